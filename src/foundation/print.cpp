/*
 * Formats a message into a fixed buffer, cutting it at 1023 characters, then sends it to the
 * console character by character with line feeds turned into NewLine calls.
 */
#include "foundation/print.h"

#include <cstdarg>
#include <cstdio>

#include "screen/console.h"

namespace zx::foundation {

void Print(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n')
      screen::NewLine();
    else
      screen::PutChar(static_cast<unsigned char>(*p));
  }
}

}  // namespace zx::foundation

/*
 * Writes text one character at a time, changing colours at the marks, and puts the caller's
 * colours back at the end.
 */
#include "screen/print_marked.h"

#include "config/config_record.h"
#include "screen/console.h"

namespace zx::screen {

void PrintMarked(std::string_view text) {
  const config::ConfigRecord& s = config::settings;
  const int foreground = foregroundColour(), background = backgroundColour();
  bool blinking = false;
  SetColours(s.OF, s.OB);
  for (char ch : text) {
    switch (ch) {
      case '[':
        SetColours(s.HF, s.HB);
        PutChar('[');
        break;
      case ']':
        PutChar(']');
        SetColours(s.OF, s.OB);
        break;
      case '%':
        blinking = !blinking;
        // Bit 0x80 makes the foreground blink; the "%" itself is not shown. A "]" changes the
        // colours but not `blinking`, so the next "%" still toggles from the old state.
        SetColours(blinking ? (s.HF | 0x80) : s.HF, s.HB);
        break;
      default:
        PutChar(static_cast<std::uint8_t>(ch));
    }
  }
  SetColours(foreground, background);
}

void PrintMarkedAt(int column, int row, std::string_view text) {
  GotoXY(column, row);
  PrintMarked(text);
}

}  // namespace zx::screen

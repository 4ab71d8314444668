/*
 * Asks through WaitKey, so macro keys can answer as well as typed ones.
 */
#include "screen/questions.h"

#include <cctype>

#include "screen/console.h"
#include "screen/keyboard.h"

namespace zx::screen {

std::uint8_t AskYesNo() {
  const int column = WhereX(), row = WhereY();
  ClearToEndOfLine();
  for (;;) {
    GotoXY(column, row);
    KeyBuffer key;
    WaitKey(key);
    if (key.extended()) continue;
    const auto c = static_cast<std::uint8_t>(std::toupper(key.character()));
    // A wrong key is shown too, and the next one overwrites it because the loop returns to the
    // same cell. Esc is not drawn.
    if (c != 27) PutChar(c);
    if (c == 'Y' || c == 'N' || c == 27) return c;
  }
}

void StrikeAnyKey(bool newLineFirst) {
  if (newLineFirst) NewLine();
  PutText(" Strike any key...");
  KeyBuffer key;
  WaitKey(key);
}

}  // namespace zx::screen

/*
 * Edits a line in a local string and copies it to the caller's buffer only when an ending key
 * arrives. InputLine derives the field's left edge from the cursor and the offset, so the other
 * functions place the cursor, and show any old text, before they call it. InputNumber also turns a
 * number into text and back.
 */
#include "screen/input_line.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "screen/console.h"
#include "screen/cursor.h"
#include "screen/keyboard.h"

namespace zx::screen {

int inputEndKey = 13;

namespace {

constexpr int kEnter = 13, kEsc = 27, kTab = 9, kBackspace = 8;

// The field on the screen: drawn cell by cell and clipped to the text window, so that a field reaching
// the window's edge never wraps or scrolls.
class Field {
 public:
  Field(int column, int row, std::size_t shown) : column_(column), row_(row), shown_(shown) {}

  void Draw(const std::string& text, std::size_t cursor) {
    const TextWindow w = textWindow();
    // Covers the longer of the old and new text: when "abcd" becomes "abc", the fourth cell is
    // still visited and gets a blank.
    const std::size_t cells = std::max(text.size(), shown_);
    for (std::size_t i = 0; i < cells; ++i) {
      const int col = w.left + column_ - 1 + static_cast<int>(i);
      if (col > w.right) break;
      PutCellAt(col, w.top + row_ - 1, i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ', currentAttribute());
    }
    shown_ = text.size();
    GotoXY(column_ + static_cast<int>(cursor), row_);
  }

 private:
  int column_, row_;
  std::size_t shown_;  // characters of the text now on the screen; blanks cover what was removed
};

}  // namespace

int InputLine(char* buffer, int maximum, int offset, InputEnd ends) {
  const auto limit = static_cast<std::size_t>(std::max(maximum, 0));
  // The length is bounded by the limit, so a buffer with no NUL in its first `maximum` characters
  // is not read past them.
  std::string text(buffer, strnlen(buffer, limit));
  offset = std::max(offset, 0);
  // With the cursor at column 20 and an offset of 3, the field starts at column 17.
  Field field(std::max(1, WhereX() - offset), WhereY(), text.size());
  std::size_t pos = std::min(static_cast<std::size_t>(offset), text.size());
  bool insert = false, first = true;
  SetCursorShape(6, 7);
  int endKey = kEnter;
  for (;;) {
    KeyBuffer key;
    WaitKey(key);
    bool extended = key.extended();
    std::uint8_t code = extended ? key.code() : key.character();
    // Up and Down are turned into a plain Enter here, so the test below ends the input and the
    // caller sees 13.
    if (extended && (code == keycode::kUp || code == keycode::kDown)) {
      extended = false;
      code = kEnter;
    }
    if (!extended && code == kEnter) break;
    if (!extended && (code == kEsc || code == kTab)) {
      if (ends == InputEnd::kEnterEscTab) {
        endKey = code;
        break;
      }
      continue;  // not allowed here: the key does nothing, and the text stays
    }
    // Only the first key can replace the old text. An extended key such as Left keeps it and ends
    // that chance, while an Esc or Tab that is not allowed leaves the chance open. Backspace
    // counts as a character here, so as the first key it empties the field.
    if (first && !extended) {
      text.clear();
      pos = 0;
    }
    first = false;
    if (extended) {
      switch (code) {
        case keycode::kHome: pos = 0; break;
        case keycode::kLeft: if (pos > 0) --pos; break;
        case keycode::kRight: if (pos < text.size()) ++pos; break;
        case keycode::kEnd: pos = text.size(); break;
        case keycode::kDel: if (pos < text.size()) text.erase(pos, 1); break;
        case keycode::kCtrlEnd: text.erase(pos); break;
        case keycode::kCtrlHome: text.clear(); pos = 0; break;
        case keycode::kIns:
          insert = !insert;
          SetCursorShape(insert ? 1 : 6, 7);
          break;
        default: break;
      }
    } else if (code == kBackspace) {
      if (pos > 0) text.erase(--pos, 1);
    } else if (code >= ' ' && code != 127) {
      const char c = static_cast<char>(code);
      // At the limit an inserted character is dropped, but overwriting still works because the
      // length does not change.
      if (insert) {
        if (text.size() < limit) text.insert(pos++, 1, c);
      } else if (pos < text.size()) {
        text[pos++] = c;
      } else if (text.size() < limit) {
        text += c;
        ++pos;
      }
    }
    field.Draw(text, pos);
  }
  SetCursorShape(6, 7);
  // The text never grows beyond the limit, so the NUL lands at buffer[maximum] at the latest.
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  inputEndKey = endKey;
  return endKey;
}

bool InputLineAt(int column, int row, char* buffer, int maximum, int offset) {
  GotoXY(column, row);
  return InputLine(buffer, maximum, offset, InputEnd::kEnterEscTab) == kEsc;
}

bool InputNewLine(char* buffer, int maximum, int offset) {
  buffer[0] = '\0';
  return InputLine(buffer, maximum, offset, InputEnd::kEnterEscTab) == kEsc;
}

bool PromptAndInput(std::string_view prompt, char* buffer, int maximum, int offset) {
  PutText(prompt);
  const int column = WhereX(), row = WhereY();
  const std::size_t length = strnlen(buffer, static_cast<std::size_t>(std::max(maximum, 0)));
  PutText(std::string_view(buffer, length));
  // Kept within the text shown, so that InputLine, taking the offset off the cursor column,
  // arrives at `column` again.
  offset = std::clamp(offset, 0, static_cast<int>(length));
  GotoXY(column + offset, row);
  return InputLine(buffer, maximum, offset, InputEnd::kEnterEscTab) == kEsc;
}

int InputNumber(long& number, int maximum) {
  // The upper bound keeps the NUL written at text[maximum] inside the 24 bytes. A number longer
  // than the maximum is cut: 12345 with a maximum of 3 is edited as 123.
  maximum = std::clamp(maximum, 1, 20);
  char text[24];
  std::snprintf(text, sizeof text, "%ld", number);
  text[maximum] = '\0';
  const int column = WhereX(), row = WhereY();
  PutText(text);
  const int length = static_cast<int>(std::strlen(text));
  GotoXY(column + length, row);
  const int key = InputLine(text, maximum, length);
  const char* p = text;
  while (*p == ' ') ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long value = 0;
  // Stops at the first character that is not a digit, so "-12x" gives -12. A value too large to
  // take another digit becomes LONG_MAX and stays there, which avoids overflow in the product and
  // in the negation below.
  for (; *p >= '0' && *p <= '9'; ++p) value = value > (LONG_MAX - 9) / 10 ? LONG_MAX : value * 10 + (*p - '0');
  number = negative ? -value : value;
  return key;
}

}  // namespace zx::screen

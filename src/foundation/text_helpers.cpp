/*
 * Edits NUL-terminated texts in place or copies parts of them. Sizes count the NUL, so a buffer of
 * 8 holds 7 characters. Positions passed in start at 1, but FindText returns an offset from 0.
 */
#include "foundation/text_helpers.h"

#include <algorithm>
#include <cstring>

namespace zx::foundation {

void CopyBounded(char* dest, const char* src, std::size_t size) {
  if (size == 0) return;
  std::size_t n = 0;
  while (n + 1 < size && src[n] != '\0') {
    dest[n] = src[n];
    ++n;
  }
  dest[n] = '\0';
}

// A position below 1 is taken as 1; a start past the end or a length of 0 or less gives an empty
// text.
void SubText(char* dest, std::size_t destSize, const char* src, int pos, int len) {
  if (destSize == 0) return;
  const int length = static_cast<int>(std::strlen(src));
  if (pos < 1) pos = 1;
  std::size_t n = 0;
  for (int i = pos - 1; i < length && len > 0 && n + 1 < destSize; ++i, --len) dest[n++] = src[i];
  dest[n] = '\0';
}

void DeleteText(char* text, int pos, int count) {
  const int length = static_cast<int>(std::strlen(text));
  if (length == 0 || pos < 1 || pos > length || count <= 0) return;
  if (pos + count - 1 >= length) {
    text[pos - 1] = '\0';
    return;
  }
  // Moves the rest of the text, NUL included, over the gap. Deleting 3 at position 2 of "ABCDEF"
  // moves three bytes and leaves "AEF".
  std::memmove(text + pos - 1, text + pos - 1 + count, static_cast<std::size_t>(length - (pos - 1 + count)) + 1);
}

// A position past the end appends. The text must already fit textSize, and ins must not overlap
// it.
void InsertText(const char* ins, char* text, std::size_t textSize, int pos) {
  if (textSize == 0) return;
  const std::size_t length = std::strlen(text);
  const std::size_t insLength = std::strlen(ins);
  std::size_t at = (pos < 1) ? 0 : static_cast<std::size_t>(pos - 1);
  if (length == 0 || length < static_cast<std::size_t>(pos)) at = length;
  const std::size_t room = textSize - 1;
  // The inserted text takes precedence over the tail when room is short. Putting "xy" at 3 in
  // "ABCDEF" with size 8 keeps 3 of the 4 tail characters: "ABxyCDE".
  const std::size_t keepTail = std::min(length - at, room > at + insLength ? room - at - insLength : 0);
  const std::size_t insKept = std::min(insLength, room > at ? room - at : 0);
  // The tail has to move first, or the insertion would overwrite it.
  std::memmove(text + at + insKept, text + at, keepTail);
  std::memcpy(text + at, ins, insKept);
  text[at + insKept + keepTail] = '\0';
}

// Add 1 to the result before using it as a position for DeleteText or SubText. An empty needle is
// found at 0.
int FindText(const char* needle, const char* hay) {
  const char* at = std::strstr(hay, needle);
  return at == nullptr ? -1 : static_cast<int>(at - hay);
}

void StripLeadingBlanks(char* text) {
  std::size_t skip = 0;
  while (text[skip] == ' ') ++skip;
  if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
}

void TrimBlanks(char* text) {
  StripLeadingBlanks(text);
  std::size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

// Also shortens: "ABCDEF" with width 4 becomes "ABCD". The width is limited to size - 1.
void PadRight(char* text, std::size_t size, int width) {
  if (size == 0 || width < 0) return;
  std::size_t w = std::min(static_cast<std::size_t>(width), size - 1);
  std::size_t n = std::strlen(text);
  while (n < w) text[n++] = ' ';
  text[w] = '\0';
}

// Meant for '0' to '9'; the range is not checked.
int DigitValue(char c) { return c - '0'; }

// Dots and spaces are replaced too, so "A.B" becomes "A_B". The length does not change.
bool SanitizeName(char* text) {
  bool replaced = false;
  for (char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '$' || c == '&' || c == '-' || c == '_';
    if (!keep) {
      *p = '_';
      replaced = true;
    }
  }
  return replaced;
}

// Keeps the width, so columns stay aligned: "00:05" becomes four blanks and "5", while "00:00"
// goes entirely blank.
void BlankLeadingZeros(char* text) {
  for (char* p = text; *p == ' ' || *p == '0' || *p == ':'; ++p) *p = ' ';
}

// Changes the letters a to z alone; accented characters stay as they are.
void UpperCase(char* text) {
  for (char* p = text; *p != '\0'; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

}  // namespace zx::foundation

// Small text operations on NUL-terminated texts in fixed-size buffers. Positions are one-based;
// every copy is bounded by the destination's size.
#pragma once

#include <cstddef>

namespace zx::foundation {

void CopyBounded(char* dest, const char* src, std::size_t size);
void SubText(char* dest, std::size_t destSize, const char* src, int pos, int len);
void DeleteText(char* text, int pos, int count);
void InsertText(const char* ins, char* text, std::size_t textSize, int pos);
int FindText(const char* needle, const char* hay);  // zero-based, -1 when absent
void TrimBlanks(char* text);
void StripLeadingBlanks(char* text);
void PadRight(char* text, std::size_t size, int width);
int DigitValue(char c);
bool SanitizeName(char* text);  // true when a character was replaced
void BlankLeadingZeros(char* text);
void UpperCase(char* text);

}  // namespace zx::foundation

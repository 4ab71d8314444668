// The format of ZX.WIN, shared by the program that reads it and the tool that writes it: section
// headers, text lines with their quotes and escapes, closing lines with the check value, and the check
// itself. Pure text work: no files, no screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zx::config::zxwin {

constexpr int kSections = 10;
constexpr std::size_t kBlockBytes = 4096;               // a section's text and its NUL
constexpr std::size_t kMaxStored = kBlockBytes - 1;
constexpr std::size_t kLineLimit = 252;                 // the longest line the format allows
constexpr std::size_t kCheckOffset = 8;                 // 0-based: the hex digits sit in columns 9 to 12
constexpr std::size_t kCheckDigits = 4;

// The check value of a section: the register starts at the first seed, the second seed's two bytes
// (high first) and then the stored characters are shifted in, two zero bytes finish it, and the mask
// is applied.
constexpr std::uint16_t kSeedFirst = 0x5A58;   // "ZX"
constexpr std::uint16_t kSeedSecond = 0x5749;  // "WI"
constexpr std::uint16_t kMask = 0xA55A;
std::uint16_t SectionCheck(std::string_view stored);

// "@S n ...": n is the decimal number from the fourth character on (blanks skipped). The section
// number 0..9, or -1 when the line is no header or its number is out of range.
int HeaderSection(std::string_view line);
// The stored characters of one text line (given without its line feed) appended to `out`. False for
// a comment line, which stores nothing.
bool DecodeTextLine(std::string_view line, std::string& out);
// The check value written in columns 9 to 12 of a closing line; false when four hex digits are not there.
bool ClosingCheck(std::string_view line, std::uint16_t& value);
// The closing line as the tool writes it: the first eight columns of `source` (padded) and the value.
std::string ClosingLine(std::string_view source, std::uint16_t value);

// Walks a file line by line and collects its sections. A section must end at a line beginning with
// the at sign whose check value matches; one ended by an empty line or by the end of the file, one
// whose text does not fit its block, or one with a wrong check marks the file damaged.
class SectionReader {
 public:
  enum class Kind { kOutside, kHeader, kText, kComment, kClosing, kCutOff };

  // One line without its line feed. `truncated`: the caller could not keep the whole line.
  Kind Line(std::string_view line, bool truncated = false);
  // The end of the file.
  void End();

  bool damaged() const { return damaged_; }
  bool inSection() const { return current_ >= 0; }
  // The section that the last line belonged to, and the check value its text gives.
  int lastSection() const { return last_; }
  std::uint16_t lastCheck() const { return lastCheck_; }
  // The last section's text did not fit its block (or one of its lines was cut).
  bool overflowed() const { return overflow_; }
  const std::optional<std::string>& section(int n) const { return sections_[static_cast<std::size_t>(n)]; }

 private:
  void Close(bool checked);

  std::array<std::optional<std::string>, kSections> sections_;
  std::string text_;
  int current_ = -1;
  int last_ = -1;
  bool overflow_ = false;
  bool damaged_ = false;
  std::uint16_t lastCheck_ = 0;
};

}  // namespace zx::config::zxwin

/*
 * Decodes the lines of a sectioned text file, collects them by section number and verifies each
 * section with a CRC-based check. SectionReader takes the lines in file order through Line, then
 * End once: a header opens a section, text lines gather in text_, and a closing line compares its
 * digits with the check of the decoded text. Close stores the text even when the check fails, so
 * the caller has to look at damaged().
 */
#include "config/window_text_format.h"

#include "foundation/crc16.h"

namespace zx::config::zxwin {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A character without a meaning of its own stands for itself, which is how a quote or a backslash
// gets into the text.
char Escaped(char c) {
  switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 'a': return '\a';
    case '0': return '\0';
    default: return c;
  }
}

}  // namespace

std::uint16_t SectionCheck(std::string_view stored) {
  std::uint16_t reg = kSeedFirst;
  reg = foundation::Crc16Step(reg, static_cast<std::uint8_t>(kSeedSecond >> 8));
  reg = foundation::Crc16Step(reg, static_cast<std::uint8_t>(kSeedSecond & 0xFF));
  reg = foundation::Crc16Feed(reg, stored);
  return static_cast<std::uint16_t>(foundation::Crc16Finish(reg) ^ kMask);
}

int HeaderSection(std::string_view line) {
  // The third character is not tested. "@S 3" gives 3; "@S 12" reaches 12, which is past the last
  // section, and gives -1.
  if (line.size() < 4 || line[0] != '@' || line[1] != 'S') return -1;
  std::size_t i = 3;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size() || line[i] < '0' || line[i] > '9') return -1;
  int number = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    number = number * 10 + (line[i] - '0');
    if (number >= kSections) return -1;  // also keeps a long run of digits from overflowing
  }
  return number;
}

bool DecodeTextLine(std::string_view line, std::string& out) {
  // Lines starting ";O" or ";R" are stored without those two characters; other lines starting with
  // a semicolon are comments.
  if (!line.empty() && line[0] == ';') {
    if (line.size() < 2 || (line[1] != 'O' && line[1] != 'R')) return false;
    line.remove_prefix(2);
  }
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') continue;
    if (c == '\\') {
      if (++i < line.size()) out += Escaped(line[i]);  // a backslash at the very end escapes nothing
      continue;
    }
    out += c;
  }
  return true;
}

bool ClosingCheck(std::string_view line, std::uint16_t& value) {
  if (line.size() < kCheckOffset + kCheckDigits) return false;
  std::uint16_t v = 0;
  for (std::size_t i = 0; i < kCheckDigits; ++i) {
    const int d = HexDigit(line[kCheckOffset + i]);
    if (d < 0) return false;
    v = static_cast<std::uint16_t>(v << 4 | d);
  }
  value = v;
  return true;
}

std::string ClosingLine(std::string_view source, std::uint16_t value) {
  std::string line(source.substr(0, kCheckOffset));
  // Padding a short source keeps the digits at the offset where ClosingCheck looks for them.
  line.resize(kCheckOffset, ' ');
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) line += kHex[(value >> shift) & 0xF];
  return line;
}

SectionReader::Kind SectionReader::Line(std::string_view line, bool truncated) {
  // Outside a section only a header counts. Inside one, a line starting with "@" closes the
  // section even if it looks like a header.
  if (current_ < 0) {
    const int n = HeaderSection(line);
    if (n < 0) return Kind::kOutside;
    current_ = last_ = n;
    text_.clear();
    overflow_ = false;
    return Kind::kHeader;
  }
  last_ = current_;
  if (line.empty()) {
    Close(false);
    return Kind::kCutOff;
  }
  if (line[0] == '@') {
    lastCheck_ = SectionCheck(text_);
    std::uint16_t written = 0;
    Close(ClosingCheck(line, written) && written == lastCheck_);
    return Kind::kClosing;
  }
  // Set before decoding, so a cut comment line counts as overflow too.
  if (truncated) overflow_ = true;
  if (!DecodeTextLine(line, text_)) return Kind::kComment;
  if (text_.size() > kMaxStored) {
    text_.resize(kMaxStored);
    overflow_ = true;
  }
  return Kind::kText;
}

void SectionReader::End() {
  if (current_ >= 0) Close(false);
}

void SectionReader::Close(bool checked) {
  // The mark is not cleared by later good sections: one bad section marks the whole file.
  if (!checked || overflow_) damaged_ = true;
  lastCheck_ = SectionCheck(text_);
  sections_[static_cast<std::size_t>(current_)] = text_;
  current_ = -1;
}

}  // namespace zx::config::zxwin

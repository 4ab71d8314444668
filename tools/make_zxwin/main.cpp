// make_zxwin: writes ZX.WIN from its source text. The source is ZX.WIN without the check values: every
// section's closing line (a line beginning with the at sign) gets the check value of the section's
// stored text in its columns 9 to 12. Everything else is copied as it stands, with CR LF line ends.
// The source is held to what the program can read: lines of at most 252 characters, no empty line and
// no end of file inside a section, section numbers 0 to 9 used once, and texts that fit their block.
//
//   make_zxwin SOURCE OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/window_text_format.h"

namespace {

namespace zxwin = zx::config::zxwin;

struct Failure {
  std::size_t line;
  std::string why;
};

bool Translate(const std::string& source, std::string& output, Failure& failure) {
  zxwin::SectionReader reader;
  bool seen[zxwin::kSections] = {};
  std::istringstream in(source);
  std::string line;
  std::size_t number = 0;
  int open = -1;
  std::size_t openedAt = 0;
  auto fail = [&](std::size_t at, std::string why) {
    failure = Failure{at, std::move(why)};
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > zxwin::kLineLimit)
      return fail(number, "line longer than " + std::to_string(zxwin::kLineLimit) + " characters");
    const zxwin::SectionReader::Kind kind = reader.Line(line);
    switch (kind) {
      case zxwin::SectionReader::Kind::kOutside:
        if (line.rfind("@S", 0) == 0) return fail(number, "not a section header of sections 0 to 9");
        output += line;
        break;
      case zxwin::SectionReader::Kind::kHeader:
        open = reader.lastSection();
        openedAt = number;
        if (seen[open]) return fail(number, "section " + std::to_string(open) + " given twice");
        seen[open] = true;
        output += line;
        break;
      case zxwin::SectionReader::Kind::kText:
      case zxwin::SectionReader::Kind::kComment:
        if (reader.overflowed())
          return fail(number, "section " + std::to_string(open) + " longer than " +
                                  std::to_string(zxwin::kMaxStored) + " characters");
        output += line;
        break;
      case zxwin::SectionReader::Kind::kClosing:
        output += zxwin::ClosingLine(line, reader.lastCheck());
        break;
      case zxwin::SectionReader::Kind::kCutOff:
        return fail(number, "empty line inside section " + std::to_string(open));
    }
    output += "\r\n";
  }
  if (reader.inSection()) return fail(openedAt, "section " + std::to_string(open) + " has no closing line");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_zxwin SOURCE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "make_zxwin: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string output;
  Failure failure;
  if (!Translate(text.str(), output, failure)) {
    std::cerr << argv[1] << ":" << failure.line << ": " << failure.why << "\n";
    return 1;
  }
  const std::string temporary = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << output;
    if (!out.flush()) {
      std::cerr << "make_zxwin: cannot write " << temporary << "\n";
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) {
    std::cerr << "make_zxwin: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}

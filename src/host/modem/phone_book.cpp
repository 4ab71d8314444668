/*
 * Turns a dialed number into a network address by scanning the phone book's text from the top. The
 * wanted number and each entry's number go through the same normalizing before they are compared.
 * The file lookup reads the whole book again on each call and hands its text to the text lookup. A
 * missing book, an unreadable one and an unlisted number all come back as the same empty result.
 */
#include "host/modem/phone_book.h"

#include <strings.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zx::host::modem {

std::string NormalizeNumber(std::string_view number) {
  std::string out;
  for (char c : number)
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#') out += c;
  return out;
}

std::optional<std::string> LookUpNumber(std::string_view bookText, std::string_view number) {
  const std::string wanted = NormalizeNumber(number);
  // Otherwise an entry without digits, such as "home bbs", would normalize to nothing too and
  // match.
  if (wanted.empty()) return std::nullopt;
  std::istringstream in{std::string(bookText)};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == ';' || line[first] == '#') continue;
    // The address is the last word; everything before it is the number, blanks and all.
    const std::size_t last = line.find_last_not_of(" \t");
    // In "555 1234 bbs:23" this is the blank before "bbs:23". A lone word has no gap, or only an
    // indent before `first`, and is skipped.
    const std::size_t gap = line.find_last_of(" \t", last);
    if (gap == std::string::npos || gap < first) continue;
    if (NormalizeNumber(std::string_view(line).substr(first, gap - first)) != wanted) continue;
    return line.substr(gap + 1, last - gap);
  }
  return std::nullopt;
}

std::optional<std::string> LookUpInPhoneBook(const std::string& programDir, std::string_view number) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path = fs::path(programDir) / kPhoneBookFile;
  // The exact name wins; the directory is scanned only when it is absent. With `ec`, a directory
  // that cannot be opened gives an empty range instead of an exception.
  if (!fs::exists(path, ec)) {
    path.clear();
    for (const auto& entry : fs::directory_iterator(programDir, ec)) {
      if (strcasecmp(entry.path().filename().c_str(), kPhoneBookFile) == 0) {
        path = entry.path();
        break;
      }
    }
    if (path.empty()) return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return LookUpNumber(text.str(), number);
}

}  // namespace zx::host::modem

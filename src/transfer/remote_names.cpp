/*
 * Turns a name sent by the other side into a plain file name. CleanRemoteName cuts, drops and
 * replaces characters in a fixed order and asks IsDeviceName last, and ReceiveNameFor makes up a
 * numbered name when nothing is left. No state is kept, and the disk is only asked whether a
 * made-up name exists.
 */
#include "transfer/remote_names.h"

#include <cctype>
#include <cstdio>

#include "foundation/file_access.h"

namespace zx::transfer {

namespace {

constexpr std::size_t kMaxNameLength = 100;

// Compares the part before the first dot, in upper case and without trailing blanks: "com1.txt"
// gives COM1 and matches, while "COM10" has five characters and does not.
bool IsDeviceName(std::string_view name) {
  std::string base;
  for (char c : name) {
    if (c == '.') break;
    base += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices)
    if (base == d) return true;
  if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '0' && base[3] <= '9')
    return true;
  return false;
}

}  // namespace

std::string CleanRemoteName(std::string_view raw) {
  const std::size_t nul = raw.find('\0');
  if (nul != std::string_view::npos) raw = raw.substr(0, nul);
  const std::size_t cut = raw.find_last_of("/\\:");
  if (cut != std::string_view::npos) raw.remove_prefix(cut + 1);
  std::string name;
  for (char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) continue;
    if (c == '<' || c == '>' || c == '|' || c == '"' || c == '*' || c == '?') {
      name += '_';
      continue;
    }
    name += static_cast<char>(c);
  }
  // Comes after the control characters are dropped, so dots hidden behind one are still found;
  // ".." ends up empty here.
  std::size_t lead = 0;
  while (lead < name.size() && (name[lead] == '.' || name[lead] == ' ')) ++lead;
  name.erase(0, lead);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
  if (!name.empty() && IsDeviceName(name)) name = std::string("_") + name;
  return name;
}

std::string ReceiveNameFor(std::string_view raw, const std::string& directory) {
  std::string name = CleanRemoteName(raw);
  if (!name.empty()) return name;
  // The directory is joined as it stands, so it must end in its separator.
  for (int n = 1; n < 10000; ++n) {
    char generated[16];
    std::snprintf(generated, sizeof generated, "NONAME%02d.DAT", n);
    if (!foundation::FileExists((directory + generated).c_str())) return generated;
  }
  return "NONAME.DAT";
}

}  // namespace zx::transfer

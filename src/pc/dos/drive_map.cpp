/*
 * Maps DOS paths onto directories of the host and host paths back to drive letters. Each drive has
 * a root, empty while it is not mounted, and a current directory held as components below that
 * root. Resolve first works out the components from the text alone, then walks the host tree to
 * find their real spelling and what exists. HostToDos goes the other way by comparing text only,
 * without looking at the disk.
 */
#include "pc/dos/drive_map.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "pc/dos/dos_errors.h"
#include "pc/dos/dos_names.h"

namespace zx::pc::dos {
namespace {

int DriveOf(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

// Follows symbolic links, so a link to a directory counts as one. `isDir` is left as it was on
// failure.
bool StatHost(const std::string& path, bool& isDir) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  isDir = S_ISDIR(st.st_mode);
  return true;
}

// The entry of `dir` that is `name`: the exact spelling when present, else the one case-insensitive
// match (the first in byte order when several differ only in case). Empty when there is none.
std::string FindEntry(const std::string& dir, const std::string& name) {
  bool isDir = false;
  // The exact name is tried first, which saves reading the directory in the common case.
  if (StatHost(dir + (dir == "/" ? "" : "/") + name, isDir)) return name;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (const dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name)) best = e->d_name;
  }
  closedir(d);
  return best;
}

}  // namespace

std::string ResolvedPath::DosPath() const {
  std::string out(1, static_cast<char>('A' + drive));
  out += ":\\";
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) out += '\\';
    out += components[i];
  }
  return out;
}

// Drive C holds the whole host tree from the start, so the initial current drive is a mounted one.
DriveMap::DriveMap() { roots_[2] = "/"; }

bool DriveMap::Mount(char letter, std::string hostDir) {
  const int drive = DriveOf(letter);
  if (drive < 0 || hostDir.empty() || hostDir.front() != '/') return false;
  while (hostDir.size() > 1 && hostDir.back() == '/') hostDir.pop_back();
  roots_[drive] = std::move(hostDir);
  // The old current directory belonged to the previous root and need not exist under the new one.
  cwd_[drive].clear();
  return true;
}

bool DriveMap::SetCurrentDrive(int drive) {
  if (!IsMounted(drive)) return false;
  current_ = drive;
  return true;
}

std::string DriveMap::Join(const std::string& root, const std::vector<std::string>& components) {
  std::string out = root;
  for (const auto& c : components) {
    // A root of "/" already ends in the separator; the others need one added.
    if (out.empty() || out.back() != '/') out += '/';
    out += c;
  }
  return out;
}

// A missing last component is not an error here: `error` stays 0 with `parentFound` true and
// `found` false, and `host` says where the entry would be. A missing directory on the way gives
// kPathNotFound.
ResolvedPath DriveMap::Resolve(std::string_view path, bool wildcards) const {
  ResolvedPath r;
  if (path.size() > kMaxPath) {
    r.error = err::kPathNotFound;
    return r;
  }
  r.drive = current_;
  if (path.size() >= 2 && path[1] == ':') {
    // A character that is no letter gives -1, which IsMounted refuses below.
    r.drive = DriveOf(path[0]);
    path.remove_prefix(2);
  }
  if (!IsMounted(r.drive)) {
    r.error = err::kInvalidDrive;
    return r;
  }
  const bool absolute = !path.empty() && (path.front() == '\\' || path.front() == '/');
  // A relative path starts from the current directory of its own drive: "D:X" uses that of D even
  // while C is current.
  std::vector<std::string> parts = absolute ? std::vector<std::string>{} : cwd_[r.drive];

  // Split into components; "." stays, ".." climbs but never above the root.
  std::vector<std::string_view> raw;
  std::size_t start = 0;
  // Runs one step past the end so that the last component is stored too. Empty components are
  // dropped, so doubled or trailing separators do no harm.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      if (i > start) raw.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  const std::size_t fixed = parts.size();
  // `literal` grows and shrinks together with `parts`; components from the current directory are
  // used as they stand, without a search for their spelling.
  std::vector<bool> literal(fixed, true);  // components already known in their host spelling
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const std::string_view c = raw[i];
    const bool last = i + 1 == raw.size();
    if (c == ".") continue;
    if (c == "..") {
      // Climbing above the drive's root is refused, which keeps the result within the mount.
      if (parts.empty()) {
        r.error = err::kPathNotFound;
        return r;
      }
      parts.pop_back();
      literal.pop_back();
      continue;
    }
    if (!IsValidNameComponent(c, wildcards && last)) {
      r.error = last ? err::kFileNotFound : err::kPathNotFound;
      return r;
    }
    parts.emplace_back(c);
    literal.push_back(false);
  }

  // Walk the host tree, matching each component without regard to case.
  const std::string& root = roots_[r.drive];
  std::string host = root;
  r.parentFound = true;
  r.found = true;
  r.isDirectory = true;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    std::string name = parts[i];
    if (!literal[i] && !(last && wildcards && HasWildcards(name))) {
      // Without a match the name stays as typed, which is the spelling a new entry would get.
      const std::string match = FindEntry(host, name);
      if (!match.empty()) name = match;
    }
    parts[i] = name;
    if (host.back() != '/') host += '/';
    host += name;
    bool isDir = false;
    const bool exists = !(last && wildcards && HasWildcards(name)) && StatHost(host, isDir);
    if (!last && (!exists || !isDir)) {
      r.parentFound = false;
      r.found = false;
      r.isDirectory = false;
      r.error = err::kPathNotFound;
      // The rest is added unchecked, so `host` is a full path even when the walk stops early.
      for (std::size_t j = i + 1; j < parts.size(); ++j) host += "/" + parts[j];
      break;
    }
    if (last) {
      r.found = exists;
      r.isDirectory = exists && isDir;
    }
  }
  r.components = std::move(parts);
  r.host = std::move(host);
  // Only the part below the root counts towards the limit, so a deep mount leaves as much room as
  // a shallow one.
  if (r.host.size() > kMaxPath + root.size()) r.error = err::kPathNotFound;
  return r;
}

std::string DriveMap::HostToDos(std::string_view hostPath) const {
  int best = -1;
  std::size_t bestLength = 0;
  for (int d = 0; d < kDrives; ++d) {
    const std::string& root = roots_[d];
    if (root.empty()) continue;
    // The character after the root must be "/" or the end; otherwise a root "/home/a" would also
    // claim "/home/ab".
    const bool holds = root == "/" ? (!hostPath.empty() && hostPath.front() == '/')
                                   : (hostPath.substr(0, root.size()) == root &&
                                      (hostPath.size() == root.size() || hostPath[root.size()] == '/'));
    // The longest root wins: with C on "/" and D on "/home/a", "/home/a/x" becomes "D:\x". Between
    // equal roots the lower letter stays.
    if (holds && (best < 0 || root.size() > bestLength)) {
      best = d;
      bestLength = root.size();
    }
  }
  if (best < 0) return {};
  std::string out(1, static_cast<char>('A' + best));
  out += ':';
  std::string_view rest = hostPath.substr(roots_[best] == "/" ? 0 : bestLength);
  if (rest.empty()) rest = "/";
  for (const char c : rest) out += c == '/' ? '\\' : c;
  while (out.size() > 3 && out.back() == '\\') out.pop_back();
  return out;
}

// Takes "C=/dir" and "C:=/dir". The outputs are written only on success, and whether the directory
// exists is not checked.
bool ParseDriveOption(std::string_view text, char& letter, std::string& dir) {
  if (text.size() < 3 || DriveOf(text[0]) < 0) return false;
  std::size_t at = 1;
  if (text[at] == ':') ++at;
  if (at >= text.size() || text[at] != '=') return false;
  std::string_view d = text.substr(at + 1);
  if (d.empty() || d.front() != '/') return false;
  letter = static_cast<char>('A' + DriveOf(text[0]));
  dir.assign(d);
  return true;
}

}  // namespace zx::pc::dos

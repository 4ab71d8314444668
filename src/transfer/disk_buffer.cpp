/*
 * Keeps one buffer for the whole program and sizes it from setting MX at each request: MX 4 asks
 * for 528 bytes, MX 255 for 32656. It grows but never shrinks, and growing may move it, so a
 * pointer from an earlier DiskBuffer call must not be kept.
 */
#include "transfer/disk_buffer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "config/config_record.h"

namespace zx::transfer {

namespace {
std::vector<std::uint8_t> buffer;

bool FlagText(const std::string& s) { return !s.empty() && (s[0] == 'T' || s[0] == 't'); }
}  // namespace

int DiskBufferRecords() { return std::clamp<int>(config::settings.MX, 4, 255); }

std::uint8_t* DiskBuffer() {
  const std::size_t want = static_cast<std::size_t>(DiskBufferRecords()) * 128 + 16;
  if (buffer.size() < want) buffer.resize(want);
  return buffer.data();
}

// A key other than these four gives false, the same answer as a setting that is off.
bool SettingOn(const char* key) {
  const config::ConfigRecord& s = config::settings;
  if (std::strcmp(key, "FD") == 0) return FlagText(s.FD);
  if (std::strcmp(key, "RS") == 0) return FlagText(s.RS);
  if (std::strcmp(key, "FC") == 0) return FlagText(s.FC);
  if (std::strcmp(key, "SLOW") == 0) return s.DM.size() >= 1 && (s.DM[0] == 'S' || s.DM[0] == 's');
  return false;
}

}  // namespace zx::transfer

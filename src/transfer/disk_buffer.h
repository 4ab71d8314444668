// The transfer disk buffer: setting MX records of 128 bytes between the line and the file, for the
// sender's reads and the receiver's writes.
#pragma once

#include <cstdint>
#include <vector>

namespace zx::transfer {

// MX clamped to 4..255.
int DiskBufferRecords();
// The buffer, sized for the current MX (16 spare bytes).
std::uint8_t* DiskBuffer();

bool SettingOn(const char* key);

}  // namespace zx::transfer

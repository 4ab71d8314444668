#include "core/node_file.h"

#include <array>
#include <cstring>
#include <string>

#include "config/config_record.h"
#include "foundation/file_access.h"
#include "pc/dos.h"
#include "serial/modem_control.h"

namespace zx::core {
namespace {

int nodeHandle = -1;
bool nodeFileOpen = false;
std::array<std::uint8_t, kNodeRecordSize> record{};

// Copies text into a field of `width` bytes, NUL-terminated within it; the rest of the field is kept.
void PutText(std::size_t offset, std::size_t width, const std::string& text) {
  const std::size_t n = std::min(text.size(), width - 1);
  std::memcpy(record.data() + offset, text.data(), n);
  record[offset + n] = 0;
}

}  // namespace

void SetNodeStatus(int code, const char* text) {
  const config::ConfigRecord& s = config::settings;
  // A node number of 32768 or more reads back negative: no record of this node can be kept.
  if (s.LR.empty() || s.LN < 0) return;
  if (!nodeFileOpen) {
    const std::string path = s.LR + "\\PID_FILE.BBS";
    if (!foundation::FileExists(path.c_str())) return;  // never created here
    nodeHandle = pc::dos::Open(path, foundation::SharedMode(pc::dos::mode::kReadWrite));
    if (nodeHandle < 0) return;
    nodeFileOpen = true;
    record.fill(0);
  }
  const std::uint32_t offset = static_cast<std::uint32_t>(s.LN) * kNodeRecordSize;
  foundation::LockRegion(nodeHandle, offset, kNodeRecordSize);
  pc::dos::Seek(nodeHandle, offset, 0);
  const long got = pc::dos::Read(nodeHandle, record);
  if (got >= 0) {
    // A file too short for this node's record reads nothing: the record is written from a cleared
    // buffer and the file grows to hold it.
    if (got < kNodeRecordSize) std::fill(record.begin() + got, record.end(), 0);
    record[0] = static_cast<std::uint8_t>(code & 0xFF);
    record[1] = static_cast<std::uint8_t>((code >> 8) & 0xFF);
    PutText(2, 20, s.LD);
    PutText(22, 14, "ZX Pulse");
    PutText(36, 32, text);
    PutText(68, 32, serial::call.callName);
    record[100] = 0;
    record[164] = 0;
    pc::dos::Seek(nodeHandle, offset, 0);
    pc::dos::Write(nodeHandle, record);
  }
  foundation::UnlockRegion(nodeHandle, offset, kNodeRecordSize);
}

void CloseNodeFile() {
  if (!nodeFileOpen) return;
  pc::dos::Close(nodeHandle);
  nodeHandle = -1;
  nodeFileOpen = false;
}

}  // namespace zx::core

// The LAN node status file PID_FILE.BBS: one 320-byte record per node, shared with the other programs
// of the network. This node writes only its own record, locked, keeping every byte it does not own.
#pragma once

#include <cstdint>

namespace zx::core {

constexpr int kNodeRecordSize = 320;

void SetNodeStatus(int code, const char* text);
void CloseNodeFile();

}  // namespace zx::core

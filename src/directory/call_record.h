// The dialed directory entry's record of its calls.
#pragma once

namespace zx::directory {

// At the end of a call: the connected minutes and the bytes moved are added to the dialed entry.
void RecordCall();

}  // namespace zx::directory

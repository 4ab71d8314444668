// The dialed directory entry's record of its calls.
#pragma once

namespace zx::directory {

// At the end of a call (OnDisconnect): the connected minutes and the bytes moved are added to the
// dialed entry, and its mark is cleared.
void EndOfCall();

}  // namespace zx::directory

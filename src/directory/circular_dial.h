// Alt-6: every marked entry called in turn, pass after pass, until one answers or the user stops.
#pragma once

namespace zx::directory {

constexpr int kPassLimit = 200;  // marked entries handled in one pass

// Returns the final dial state (kConnected when an entry answered).
int CircularDial();
// One entry's attempt, or attempts while it is busy and repeat is chosen (slot 1..16).
void DialAttempt(int slot);

}  // namespace zx::directory

/*
 * Holds the frame's shared variables; ResetProgramState restores all but videoMode, which
 * ProgramMain detects.
 */
#include "core/program_state.h"

namespace zx::core {

bool quitRequested = false;
int errorLevel = 0;
std::uint8_t videoMode = 3;
StartOptions startOptions;
bool pendingReopenDirectory = true;
bool pendingLogonScript = false;
bool automationPending = true;
int criticalErrorCount = 0;

}  // namespace zx::core

#include "script/start_script.h"

namespace zx::script {

// No interpreter yet: a script named at start-up is not run.
void RunStartScript() {}

// No interpreter yet: a dialing script reports no connection, so the directory comes back.
bool RunDialingScript(const char*) { return false; }

}  // namespace zx::script

#include "script/start_script.h"

namespace zx::script {

// No interpreter yet: a script named at start-up is not run.
void RunStartScript() {}

}  // namespace zx::script

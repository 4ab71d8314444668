/*
 * Runs the start-up and dialing scripts through RunScript, skipping empty names.
 */
#include "script/start_script.h"

#include "core/program_state.h"
#include "script/interpreter.h"

namespace zx::script {

void RunStartScript() {
  if (!core::startOptions.startScript.empty()) RunScript(core::startOptions.startScript);
}

bool RunDialingScript(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  // Cleared first, so a 1 left by an earlier script can't pass as this call's connection.
  dialOutcome = 0;
  RunScript(name);
  return dialOutcome == 1;
}

}  // namespace zx::script

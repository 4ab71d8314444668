// Scripts the terminal starts by itself.
#pragma once

namespace zx::script {

// The script named on the command line, run once the terminal is up.
void RunStartScript();
// The dialing script of the system being called, run to its end; true when it reported a connection.
bool RunDialingScript(const char* name);

}  // namespace zx::script

// Scripts the terminal starts by itself.
#pragma once

namespace zx::script {

// The script named on the command line, run once the terminal is up.
void RunStartScript();

}  // namespace zx::script

// Alt-3: the logon script the dialer left, or a script the user names.
#pragma once

namespace zx::script {

void ExecuteScriptCommand();

}  // namespace zx::script

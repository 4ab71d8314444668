/*
 * Runs the pending logon script at once, or else asks for a name until a file opens or the user
 * gives up with Esc or an empty name. Either way the windows are closed before RunScript starts.
 */
#include "script/execute_script.h"

#include <cstring>
#include <string>

#include "core/program_state.h"
#include "directory/phone_directory.h"
#include "foundation/file_access.h"
#include "foundation/reporters.h"
#include "screen/console.h"
#include "screen/input_line.h"
#include "screen/windows.h"
#include "script/interpreter.h"

namespace zx::script {

void ExecuteScriptCommand() {
  if (core::pendingLogonScript) {
    // Cleared before the run, so that a later call asks for a name again.
    core::pendingLogonScript = false;
    screen::WindowCloseAll();
    RunScript(directory::callTarget.logonScript);
    return;
  }
  screen::WindowOpen(33, 4, 77, 10, "Execute Script");
  for (;;) {
    screen::GotoXY(1, 3);
    screen::ClearToEndOfLine();
    char name[41] = {};
    const bool esc = screen::PromptAndInput(" Enter Filename: ", name, 40, 0);
    if (esc || name[0] == '\0') {
      screen::WindowClose();
      return;
    }
    const std::string path = ScriptPath(name);
    foundation::TextStream* stream = foundation::OpenTextForRead(path.c_str());
    if (stream == nullptr) {
      foundation::ReportCannotAccess(name);
      continue;
    }
    // The file was opened only to see that it can be; RunScript is given the name.
    foundation::CloseText(stream);
    screen::WindowClose();
    screen::WindowCloseAll();
    RunScript(name);
    return;
  }
}

}  // namespace zx::script

#include "script/script_transfer.h"

#include "screen/console.h"

namespace zx::script {

// The block protocols are not part of the program yet: the transfer fails and says why.
int ScriptFileTransfer(ScriptProtocol, bool receive, std::string_view file) {
  screen::PrintFormatted("\nERROR: no block protocol to %s %.*s\n", receive ? "receive" : "send",
                         static_cast<int>(file.size()), file.data());
  return 1;
}

}  // namespace zx::script

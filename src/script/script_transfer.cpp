/*
 * Runs one file transfer on behalf of a script and hands back the protocol's result. The protocol
 * is turned into its menu letter, a window is opened, and the configured download or upload
 * directory is entered before the protocol starts. Sending goes through the shared
 * transfer::fileList, which is filled from the file pattern and emptied again afterwards. Both
 * directions end by closing the window and returning to the start directory.
 */
#include "script/script_transfer.h"

#include <cctype>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "foundation/paths.h"
#include "foundation/program_dir.h"
#include "screen/console.h"
#include "screen/windows.h"
#include "transfer/protocol_menu.h"
#include "transfer/transfer_mode.h"

namespace zx::script {
namespace {

char LetterOf(ScriptProtocol protocol) {
  namespace letter = transfer::letter;
  switch (protocol) {
    case ScriptProtocol::kXmodem: return letter::kXmodem;
    case ScriptProtocol::kWxmodem: return letter::kWxmodem;
    case ScriptProtocol::kYmodem: return letter::kYmodem;
    case ScriptProtocol::kTelink: return letter::kTelink;
    case ScriptProtocol::kTelink1k: return letter::kTelink1k;
    case ScriptProtocol::kBatchYmodem: return letter::kYmodemBatch;
    case ScriptProtocol::kSealink: return letter::kSeaLink;
    case ScriptProtocol::kMegalink: return letter::kMegaLink;
  }
  // Reached only by a value outside the enumerators, which a cast could produce; it is treated as
  // Xmodem.
  return letter::kXmodem;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int ScriptFileTransfer(ScriptProtocol protocol, bool receive, std::string_view file) {
  const char letter = LetterOf(protocol);
  int result = 0;
  if (receive) {
    screen::WindowOpen(14, 1, 67, 14, "Receive");
    screen::PrintFormatted(" Receiving: %s\n", Upper(file).c_str());
    // An empty setting leaves the current directory as it is.
    if (!config::settings.TP.empty()) foundation::ChangeDirectory(config::settings.TP.c_str());
    result = transfer::RunInternalProtocol(letter, 'R', {std::string(file)});
  } else {
    screen::WindowOpen(14, 4, 67, 17, "Transmit");
    screen::PrintFormatted(" Transmiting: %s\n", Upper(file).c_str());
    if (!config::settings.UP.empty()) foundation::ChangeDirectory(config::settings.UP.c_str());
    // The list is shared, so entries left from earlier use must go before the new matches are
    // added.
    transfer::ClearFileList();
    if (transfer::BuildFileList(file) > 0) {
      std::vector<std::string> paths;
      // The listed names are joined to uploadPrefix and copied, so the paths don't depend on the
      // list.
      for (const transfer::ListedFile& f : transfer::fileList) paths.push_back(transfer::uploadPrefix + f.name);
      result = transfer::RunInternalProtocol(letter, 'T', paths);
    }
    transfer::ClearFileList();
  }
  screen::WindowClose();
  foundation::ChangeDirectory(foundation::startDir.c_str());
  return result;
}

}  // namespace zx::script

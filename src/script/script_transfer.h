// The one door from the scripts to the block protocols: XMIT, RECV and the protocol words.
#pragma once

#include <string_view>

namespace zx::script {

enum class ScriptProtocol : char {
  kXmodem = 'X', kWxmodem = 'W', kYmodem = 'Y', kTelink = 'T', kTelink1k = 'K', kBatchYmodem = 'B',
  kSealink = 'S', kMegalink = 'M'
};

// Sends the files matching `file` from the upload directory, or receives into the download directory.
// 0 when the transfer succeeded; non-zero is its failure result.
int ScriptFileTransfer(ScriptProtocol protocol, bool receive, std::string_view file);

}  // namespace zx::script

#include "transfer/external_protocols.h"

namespace zx::transfer {

// No protocol runs until the transfer subsystem is built.
int RunExternalProtocol(std::string_view, std::string_view, char) { return 1; }
void ZmodemAutoStart() { RunExternalProtocol("RX", "*.*", 'Z'); }
void ProtocolRowChanged(int, const config::ProtocolRow&, bool) {}

}  // namespace zx::transfer

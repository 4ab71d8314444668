// Protocol selection and the external protocol programs.
#pragma once

#include <string_view>

#include "config/config_record.h"

namespace zx::transfer {

// Runs an external protocol ("RX" or "TX") with the given file names and protocol letter.
int RunExternalProtocol(std::string_view direction, std::string_view names, char letter);
// The terminal loop saw a Zmodem start on the line.
void ZmodemAutoStart();
// The protocol menu line of an external row is rebuilt (available) or hidden (not).
void ProtocolRowChanged(int row, const config::ProtocolRow& entry, bool available);

}  // namespace zx::transfer

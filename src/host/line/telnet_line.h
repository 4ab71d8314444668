// `telnet:HOST[:PORT]`: a telnet connection behind a COM port, port 23 unless given
// (see host/net/network_line.h).
#pragma once

#include <memory>
#include <string>

#include "host/loop/event_loop.h"
#include "host/net/telnet_codec.h"
#include "host/net/network_line.h"
#include "pc/line_device.h"

namespace zx::host {

// `spec` is "HOST[:PORT]", with or without the leading "telnet:". On a malformed spec returns nullptr
// and says why in *error. `settings` gives the terminal type and the window size told to the server.
std::unique_ptr<net::NetworkLine> MakeTelnetLine(EventLoop& loop, const std::string& spec, std::string* error,
                                               net::TelnetSettings settings = {});

}  // namespace zx::host

// `tcp:HOST:PORT`: a raw TCP connection behind a COM port (see host/net/network_line.h).
#pragma once

#include <memory>
#include <string>

#include "host/loop/event_loop.h"
#include "host/net/network_line.h"
#include "pc/line_device.h"

namespace zx::host {

// `spec` is "HOST:PORT", with or without the leading "tcp:". On a malformed spec returns nullptr and
// says why in *error.
std::unique_ptr<net::NetworkLine> MakeTcpLine(EventLoop& loop, const std::string& spec, std::string* error);

}  // namespace zx::host

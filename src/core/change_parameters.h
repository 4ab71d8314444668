// Alt-S: the port, rate, parity, data and stop bits, asked one by one; the port is opened again.
#pragma once

namespace zx::core {

void ChangeParameters();

}  // namespace zx::core

// The free functions of pc/pc.h on the current machine.
#include "pc/pc.h"

#include "pc/machine.h"

namespace zx::pc {

// machine() dereferences the current pointer unchecked, so SetCurrentMachine must have run before
// any of these calls.
std::uint8_t In(std::uint16_t port) { return machine().In(port); }
void Out(std::uint16_t port, std::uint8_t value) { machine().Out(port, value); }
bool InterruptsEnabled() { return machine().interruptsEnabled(); }
void Cli() { machine().Cli(); }
// A request already pending is delivered inside this call, so handlers may run before it returns.
void Sti() { machine().Sti(); }
InterruptHandler GetVector(std::uint8_t n) { return machine().GetVector(n); }
void SetVector(std::uint8_t n, InterruptHandler h) { machine().SetVector(n, h); }

Micros Now() { return machine().Now(); }
Micros CoarseNow() { return machine().clock().CoarseNow(); }
DateTime LocalTime() { return machine().clock().LocalTime(); }
void ServicePoint() { machine().ServicePoint(); }
void Delay(Micros d) { machine().Delay(d); }
Micros Idle(Micros deadline) { return machine().Idle(deadline); }

// A missing UART, or one without a line device, counts as not direct.
bool LineIsDirect(std::uint16_t base) {
  const Uart* uart = machine().UartAt(base);
  return uart != nullptr && uart->line() != nullptr && uart->line()->Direct();
}

bool HasNotices() { return machine().HasNotices(); }
// Empties the machine's list, so each notice is handed out once.
std::vector<std::string> TakeNotices() { return machine().TakeNotices(); }

}  // namespace zx::pc

// The free functions of pc/pc.h on the current machine.
#include "pc/pc.h"

#include "pc/machine.h"

namespace zx::pc {

std::uint8_t In(std::uint16_t port) { return machine().In(port); }
void Out(std::uint16_t port, std::uint8_t value) { machine().Out(port, value); }
bool InterruptsEnabled() { return machine().interruptsEnabled(); }
void Cli() { machine().Cli(); }
void Sti() { machine().Sti(); }
InterruptHandler GetVector(std::uint8_t n) { return machine().GetVector(n); }
void SetVector(std::uint8_t n, InterruptHandler h) { machine().SetVector(n, h); }

std::uint8_t Peek8(std::uint16_t seg, std::uint16_t off) { return machine().Peek8(seg, off); }
std::uint16_t Peek16(std::uint16_t seg, std::uint16_t off) { return machine().Peek16(seg, off); }
void Poke8(std::uint16_t seg, std::uint16_t off, std::uint8_t v) { machine().Poke8(seg, off, v); }
void Poke16(std::uint16_t seg, std::uint16_t off, std::uint16_t v) { machine().Poke16(seg, off, v); }
std::uint8_t* Far(std::uint16_t seg, std::uint16_t off) { return machine().At(seg, off); }

Micros Now() { return machine().Now(); }
DateTime LocalTime() { return machine().clock().LocalTime(); }
void ServicePoint() { machine().ServicePoint(); }
void Delay(Micros d) { machine().Delay(d); }
Micros Idle(Micros deadline) { return machine().Idle(deadline); }

bool HasNotices() { return machine().HasNotices(); }
std::vector<std::string> TakeNotices() { return machine().TakeNotices(); }

}  // namespace zx::pc

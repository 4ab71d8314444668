// The program's view of the PC: port I/O, the interrupt flag and vectors, memory, time and waiting, and
// the host's notices, all on the current machine. Program code reaches the PC only through this header,
// pc/bios.h and pc/dos.h; the machine's internals and the host stay out of its sight.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/clock.h"

namespace zx::pc {

class Machine;

using InterruptHandler = void (*)();

namespace detail {
extern Machine* currentMachine;  // set with SetCurrentMachine
}
// The machine the free functions act on; set by whoever builds it (the program's main, a test).
inline Machine& machine() { return *detail::currentMachine; }
void SetCurrentMachine(Machine* m);

std::uint8_t In(std::uint16_t port);
void Out(std::uint16_t port, std::uint8_t value);
bool InterruptsEnabled();
void Cli();
void Sti();
InterruptHandler GetVector(std::uint8_t n);
void SetVector(std::uint8_t n, InterruptHandler h);

// Memory: the current machine's megabyte, by segment and offset, wrapping at 1 MB as an 8086's does.
// Inline, because the emulator and the screen touch it for every character shown.
constexpr std::uint32_t kMemorySize = 1u << 20;
namespace detail {
extern std::uint8_t* currentMemory;  // set with the current machine
}
inline std::uint8_t* Far(std::uint16_t seg, std::uint16_t off) {
  return detail::currentMemory + (((static_cast<std::uint32_t>(seg) << 4) + off) & (kMemorySize - 1));
}
inline std::uint8_t Peek8(std::uint16_t seg, std::uint16_t off) { return *Far(seg, off); }
inline void Poke8(std::uint16_t seg, std::uint16_t off, std::uint8_t v) { *Far(seg, off) = v; }
inline std::uint16_t Peek16(std::uint16_t seg, std::uint16_t off) {
  return static_cast<std::uint16_t>(Peek8(seg, off) | (Peek8(seg, static_cast<std::uint16_t>(off + 1)) << 8));
}
inline void Poke16(std::uint16_t seg, std::uint16_t off, std::uint16_t v) {
  Poke8(seg, off, static_cast<std::uint8_t>(v));
  Poke8(seg, static_cast<std::uint16_t>(off + 1), static_cast<std::uint8_t>(v >> 8));
}

Micros Now();
// Good to a few milliseconds, and cheap enough to read for every byte.
Micros CoarseNow();
DateTime LocalTime();
// Interrupts are delivered here (and at every port access, BIOS or DOS call and wait).
void ServicePoint();
void Delay(Micros d);
// Nothing to do until `deadline` or a byte, a key or a line change; returns the time waited.
Micros Idle(Micros deadline);

// What the host knows stands behind the UART at `base`: true for a direct line (no modem on it).
bool LineIsDirect(std::uint16_t base);

// Messages of the host for the user (a line device that could not be opened), shown by the program.
bool HasNotices();
std::vector<std::string> TakeNotices();

// Saves and restores the interrupt flag around a critical section, as PUSHF/CLI ... POPF would.
class InterruptsOff {
 public:
  InterruptsOff() : wasEnabled_(InterruptsEnabled()) { Cli(); }
  ~InterruptsOff() {
    if (wasEnabled_) Sti();
  }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  bool wasEnabled_;
};

}  // namespace zx::pc

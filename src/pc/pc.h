// The program's view of the PC: port I/O, the interrupt flag and vectors, memory, time and waiting,
// all on the current machine. Program code includes this (and pc/bios.h, pc/dos.h), never host headers.
#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "pc/machine.h"

namespace zx::pc {

Machine& machine();
void SetCurrentMachine(Machine* m);

inline std::uint8_t In(std::uint16_t port) { return machine().In(port); }
inline void Out(std::uint16_t port, std::uint8_t value) { machine().Out(port, value); }
inline void Cli() { machine().Cli(); }
inline void Sti() { machine().Sti(); }
inline InterruptHandler GetVector(std::uint8_t n) { return machine().GetVector(n); }
inline void SetVector(std::uint8_t n, InterruptHandler h) { machine().SetVector(n, h); }

inline std::uint8_t Peek8(std::uint16_t seg, std::uint16_t off) { return machine().Peek8(seg, off); }
inline std::uint16_t Peek16(std::uint16_t seg, std::uint16_t off) { return machine().Peek16(seg, off); }
inline void Poke8(std::uint16_t seg, std::uint16_t off, std::uint8_t v) { machine().Poke8(seg, off, v); }
inline void Poke16(std::uint16_t seg, std::uint16_t off, std::uint16_t v) { machine().Poke16(seg, off, v); }
inline std::uint8_t* Far(std::uint16_t seg, std::uint16_t off) { return machine().At(seg, off); }

inline Micros Now() { return machine().Now(); }
inline DateTime LocalTime() { return machine().clock().LocalTime(); }
inline void ServicePoint() { machine().ServicePoint(); }
inline void Delay(Micros d) { machine().Delay(d); }
inline Micros Idle(Micros deadline) { return machine().Idle(deadline); }

// Saves and restores the interrupt flag around a critical section, as PUSHF/CLI ... POPF would.
class InterruptsOff {
 public:
  InterruptsOff() : wasEnabled_(machine().interruptsEnabled()) { Cli(); }
  ~InterruptsOff() {
    if (wasEnabled_) Sti();
  }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  bool wasEnabled_;
};

}  // namespace zx::pc

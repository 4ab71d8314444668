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

// The machine the free functions act on; set by whoever builds it (the program's main, a test).
Machine& machine();
void SetCurrentMachine(Machine* m);

std::uint8_t In(std::uint16_t port);
void Out(std::uint16_t port, std::uint8_t value);
bool InterruptsEnabled();
void Cli();
void Sti();
InterruptHandler GetVector(std::uint8_t n);
void SetVector(std::uint8_t n, InterruptHandler h);

std::uint8_t Peek8(std::uint16_t seg, std::uint16_t off);
std::uint16_t Peek16(std::uint16_t seg, std::uint16_t off);
void Poke8(std::uint16_t seg, std::uint16_t off, std::uint8_t v);
void Poke16(std::uint16_t seg, std::uint16_t off, std::uint16_t v);
std::uint8_t* Far(std::uint16_t seg, std::uint16_t off);

Micros Now();
DateTime LocalTime();
// Interrupts are delivered here (and at every port access, BIOS or DOS call and wait).
void ServicePoint();
void Delay(Micros d);
// Nothing to do until `deadline` or a byte, a key or a line change; returns the time waited.
Micros Idle(Micros deadline);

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

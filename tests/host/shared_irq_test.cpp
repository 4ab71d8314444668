// Two UARTs on one IRQ line, as COM1 and COM3 share IRQ 4: the line towards the PIC is high while
// either drives it, and falls only when both have let go.
#include <gtest/gtest.h>

#include "host/workstation.h"
#include "pc/pic.h"

namespace zx::host {
namespace {

constexpr std::uint16_t kCom1 = 0x3F8, kCom3 = 0x3E8;
constexpr std::uint8_t kIrq4 = 0x10;

TEST(SharedIrq, TheLineFollowsTheOrOfTheUartsOnIt) {
  pc::VirtualClock clock;
  Workstation station(clock, &clock);
  pc::UnattachedLine line1, line3;
  station.AttachPort(1, &line1, pc::Uart::Chip::k16550A);
  station.AttachPort(3, &line3, pc::Uart::Chip::k16550A);
  pc::Machine& m = station.machine();
  pc::SetCurrentMachine(&m);
  m.Cli();  // nothing is delivered: the test reads the request register
  m.Out(pc::Pic::kCommandPort, 0x0A);  // port 0x20 reads the requests
  auto line = [&] { return (m.In(pc::Pic::kCommandPort) & kIrq4) != 0; };
  auto thre = [&](std::uint16_t base, bool on) { m.Out(base + 1, on ? 0x02 : 0x00); };
  for (std::uint16_t base : {kCom1, kCom3}) m.Out(base + 4, 0x08);  // OUT2

  // Each step: which UART changes its transmitter-empty interrupt, and whether the line is then high.
  const struct {
    std::uint16_t base;
    bool enable, lineHigh;
  } steps[] = {
      {kCom1, true, true},  {kCom3, true, true},   {kCom1, false, true},
      {kCom3, false, false}, {kCom3, true, true},  {kCom3, false, false},
  };
  for (const auto& step : steps) {
    thre(step.base, step.enable);
    EXPECT_EQ(line(), step.lineHigh) << std::hex << step.base << (step.enable ? " on" : " off");
  }
  m.Sti();
}

}  // namespace
}  // namespace zx::host

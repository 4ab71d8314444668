// The machine idling on a real line: bytes that reach the line device through the event loop end an
// idle wait at once and reach the program's interrupt handler, also the ones left below the FIFO's
// trigger level (they come with the character time-out). A missed wake-up shows as the wait running
// to its deadline.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "host/workstation.h"
#include "pc/pic.h"

namespace zx::host {
namespace {

constexpr std::uint16_t kBase = 0x3F8;
std::string received;

void ComHandler() {
  pc::Machine& m = pc::machine();
  while (m.In(kBase + 5) & 0x01) received.push_back(static_cast<char>(m.In(kBase)));
  m.In(kBase + 2);
  m.Out(pc::Pic::kCommandPort, 0x20);
}

struct ChipCase {
  const char* name;
  pc::Uart::Chip chip;
  std::uint8_t fcr;
};
void PrintTo(const ChipCase& c, std::ostream* os) { *os << c.name; }

class MachineWakeUp : public ::testing::TestWithParam<ChipCase> {};

TEST_P(MachineWakeUp, BytesFromTheLineEndAnIdleWait) {
  pc::RealClock clock;
  Workstation station(clock);
  pc::Machine& m = station.machine();
  pc::SetCurrentMachine(&m);
  std::string error;
  ASSERT_TRUE(station.AttachPort(1, "exec:sleep 0.2; printf 'hello, world\\r\\n'; sleep 30", GetParam().chip, "/tmp",
                                 error))
      << error;
  received.clear();
  m.SetVector(pc::Pic::kVectorBase + 4, ComHandler);
  m.Out(kBase + 3, 0x80);  // divisor 1: 115200 bit/s
  m.Out(kBase + 0, 1);
  m.Out(kBase + 1, 0);
  m.Out(kBase + 3, 0x03);
  m.Out(kBase + 2, GetParam().fcr);
  m.Out(kBase + 4, 0x0B);  // DTR starts the program; OUT2 lets the interrupt through
  m.Out(kBase + 1, 0x01);
  m.Out(pc::Pic::kMaskPort, m.In(pc::Pic::kMaskPort) & ~0x10);

  const std::string want = "hello, world\r\n";
  const pc::Micros giveUp = clock.Now() + 10 * pc::kSecond;
  pc::Micros longestWait = 0;
  while (received.size() < want.size() && clock.Now() < giveUp) {
    const pc::Micros waited = m.Idle(clock.Now() + 5 * pc::kSecond);
    longestWait = std::max(longestWait, waited);
  }
  EXPECT_EQ(received, want);
  // The first bytes come after some 0.2 s; a wait that ran to its deadline missed them.
  EXPECT_LT(longestWait, 3 * pc::kSecond);
  m.Out(kBase + 4, 0);  // DTR down hangs the program up
  pc::SetCurrentMachine(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Chips, MachineWakeUp,
                         ::testing::Values(ChipCase{"fifo16550A", pc::Uart::Chip::k16550A, 0x41},
                                           ChipCase{"plain8250", pc::Uart::Chip::k8250, 0x00}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zx::host

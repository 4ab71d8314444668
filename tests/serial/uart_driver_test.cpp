/*
 * Runs the serial driver against an emulated workstation and a scripted line, all in virtual time.
 * A test gives bytes to the line or queues them with PortPutByte, lets the machine run so that the
 * interrupt handler moves them, and then looks at the rings, the line settings, or what TakeSent
 * returns. The driver's state is global (port, portSettings and the rings), so set-up resets the
 * two structures before it opens the port. The driver works on the current machine, which must
 * therefore be set before PortOpen and stay set until PortClose.
 */
#include "serial/uart_driver.h"

#include <gtest/gtest.h>

#include "harness/scripted_line.h"
#include "host/workstation.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "screen/console.h"

namespace zx::serial {
namespace {

class UartDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line.clock = &clock;
    station.AttachPort(1, &line, pc::Uart::Chip::k16550A);
    pc::SetCurrentMachine(&station.machine());
    port = PortState{};
    portSettings = PortSettings{};
    port.portRate = 2400;
    PortOpen();
    // Throws away whatever opening the port sent, so that a test sees just its own bytes.
    line.TakeSent();
  }
  void TearDown() override {
    // Closing comes first because it still needs the current machine, which the next line takes
    // away.
    PortClose();
    pc::SetCurrentMachine(nullptr);
  }
  // Lets the machine run (and the handler take what the line gives) for d of virtual time.
  void Run(pc::Micros d) { pc::Delay(d); }
  pc::Uart& uart() { return *station.machine().UartAt(0x3F8); }

  pc::VirtualClock clock;
  host::Workstation station{clock, &clock};
  testing::ScriptedLine line;
};

// The divisor is 115200 divided by the rate: 300 gives 384 and 19200 gives 6. For 600 that would
// be 192 and for 57600 it would be 2, but both fall back to 96, the divisor of 1200.
TEST_F(UartDriverTest, RatesProgramTheirDivisorsAndUnlistedRatesRunAt1200) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t divisor;
    std::uint32_t lineRate;
  };
  for (const Case c : {Case{300, 384, 300}, Case{1200, 96, 1200}, Case{600, 96, 1200}, Case{57600, 96, 1200},
                       Case{19200, 6, 19200}, Case{115200, 1, 115200}}) {
    PortSetLine(c.rate, c.rate, 1, 8, 0);
    EXPECT_EQ(uart().divisor(), c.divisor) << c.rate;
    EXPECT_EQ(line.settings.bitsPerSecond, c.lineRate) << c.rate;
  }
  // The text is five columns wide. 2400 is padded on the left, and 115200, with six digits, is
  // shortened.
  EXPECT_EQ(RateText(115200), "115k ");
  EXPECT_EQ(RateText(2400), " 2400");
}

TEST_F(UartDriverTest, ProbesA16550AndProgramsTheLine) {
  EXPECT_EQ(UartType(), UartKind::kFifo16550A);
  EXPECT_TRUE(line.control.dtr);
  EXPECT_TRUE(line.control.rts);
  EXPECT_EQ(uart().modemControl() & 0x08, 0x08);  // OUT2 lets the IRQ through
  // After the two rates come stop bits, data bits and parity, here 2, 7 and 1 for even. The three
  // values differ, so a mix-up of the arguments would show.
  PortSetLine(2400, 2400, 2, 7, 1);
  EXPECT_EQ(line.settings.dataBits, 7);
  EXPECT_EQ(line.settings.stopBits, 2);
  EXPECT_EQ(line.settings.parity, pc::Parity::kEven);
  EXPECT_EQ(UartStatusText(), "UART Status: 16550A w/FIFO enabled\n\n");
}

TEST_F(UartDriverTest, SettingTheLinePausesBetweenStepsForAModemOnlyNotOnADirectLine) {
  for (const bool direct : {false, true}) {
    line.direct = direct;
    const pc::Micros start = clock.Now();
    PortSetLine(9600, 9600, 1, 8, 0);
    const pc::Micros took = clock.Now() - start;
    if (direct)
      EXPECT_LT(took, pc::kMillisecond);
    else
      EXPECT_GE(took, 29 * pc::kMillisecond);  // twelve steps of 2 units and 5 after
    // Leaving out the pauses on a direct line must not change the outcome: the rate is set and the
    // chip is still recognised.
    EXPECT_EQ(line.settings.bitsPerSecond, 9600u) << direct;
    EXPECT_EQ(UartType(), UartKind::kFifo16550A) << direct;
  }
}

TEST_F(UartDriverTest, TheTxRingHolds1279BytesAndThe1280thWaitsForTheHandler) {
  line.blockedUntil = clock.Now() + 3 * pc::kSecond;
  // The UART's FIFO and shift register take the first bytes; then the ring fills.
  const pc::Micros start = clock.Now();
  while (!txRing.Full()) PortPutByte('x');
  // The ring holds one byte fewer than its size, so 1280 slots take 1279 bytes.
  EXPECT_EQ(txRing.Count(), kTxRingSize - 1);
  EXPECT_EQ(clock.Now(), start) << "queuing up to the 1279th byte must not wait";
  PortPutByte('y');
  EXPECT_GE(clock.Now(), line.blockedUntil) << "the 1280th waits until the handler has sent one";
  Run(10 * pc::kSecond);
  const std::string sent = line.TakeSent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), 'y');
  // The first byte that is not an x is the last one, so y did not overtake anything queued before
  // it.
  EXPECT_EQ(sent.find_first_not_of('x'), sent.size() - 1);
}

TEST_F(UartDriverTest, XoffAt4096And5120AndOneXonBelow1048) {
  line.Give(std::string(4096, 'a'));
  Run(2 * pc::kSecond);
  EXPECT_EQ(RxCount(), 4096);
  EXPECT_EQ(line.TakeSent(), "") << "exactly 4096 is not past the threshold";
  line.Give("b");
  Run(pc::kSecond);
  EXPECT_EQ(line.TakeSent(), "\x13");
  line.Give(std::string(1024, 'c'));
  Run(2 * pc::kSecond);
  // 4096 + 1 + 1024 makes 5121, one past the second threshold.
  EXPECT_EQ(RxCount(), 5121);
  EXPECT_EQ(line.TakeSent(), "\x13") << "passing 5120 sends a second XOFF";
  while (RxCount() >= kXonLowWater) TakeRxByte();
  // The loop above stops one byte below kXonLowWater. The XON has left by then, although Run was
  // not called in between.
  EXPECT_EQ(line.TakeSent(), "\x11");
  while (RxCount() > 0) TakeRxByte();
  EXPECT_EQ(line.TakeSent(), "") << "one XON only";
  // The threshold is back at its first value, so the next filling of the ring is again answered at
  // the lower mark.
  EXPECT_EQ(port.xoffThreshold, kXoffHighWater);
}

TEST_F(UartDriverTest, XonXoffAreDataUnlessHonouredThenTheNextByteEndsThePause) {
  line.Give("\x13\x11z");
  Run(pc::kSecond);
  EXPECT_EQ(RxCount(), 3);
  // Empties the ring so that the zero counts below prove the XOFF characters were not stored.
  PurgeRx();

  HonourXonXoff(true);
  line.Give("\x13");
  Run(pc::kSecond);
  EXPECT_EQ(RxCount(), 0);
  EXPECT_TRUE(port.txPaused);
  PortPutByte('q');
  Run(pc::kSecond);
  EXPECT_EQ(line.TakeSent(), "") << "nothing goes out while paused";
  line.Give("\x13");  // any character ends the pause, a second XOFF too, and is not stored
  Run(pc::kSecond);
  EXPECT_FALSE(port.txPaused);
  EXPECT_EQ(RxCount(), 0);
  EXPECT_EQ(line.TakeSent(), "q");
}

TEST_F(UartDriverTest, MarkParitySetsBit7OutAndStripsItIn) {
  PortSetLine(2400, 2400, 1, 8, 3);
  EXPECT_EQ(line.settings.parity, pc::Parity::kNone) << "the UART itself runs without parity";
  PortPutByte('A');
  Run(100 * pc::kMillisecond);
  // Bit 7 is set in software: 'A' is 0x41 and goes out as 0xC1. On the way in 0xC2 loses the bit
  // and becomes 0x42, 'B'.
  EXPECT_EQ(line.TakeSent(), "\xC1");
  line.Give("\xC2");
  Run(100 * pc::kMillisecond);
  ASSERT_EQ(RxCount(), 1);
  EXPECT_EQ(TakeRxByte(), 'B');
}

TEST_F(UartDriverTest, DrainTxReturnsAtOnceWithoutCarrier) {
  line.status.dcd = false;
  line.blockedUntil = clock.Now() + 60 * pc::kSecond;
  // A hundred bytes are more than the UART's 16-byte FIFO and shift register can take, so some
  // must stay in the ring.
  for (int i = 0; i < 100; ++i) PortPutByte('x');
  const pc::Micros start = clock.Now();
  DrainTx();
  EXPECT_FALSE(txRing.Empty());
  EXPECT_LT(clock.Now() - start, pc::kSecond);
}

TEST_F(UartDriverTest, DrainTxEndsWhenNothingLeavesTheRingWithCarrierUp) {
  line.status.dcd = true;
  line.blockedUntil = clock.Now() + 60 * pc::kSecond;  // a peer that takes nothing
  for (int i = 0; i < 100; ++i) PortPutByte('x');
  const pc::Micros start = clock.Now();
  DrainTx();
  EXPECT_FALSE(txRing.Empty());
  EXPECT_LT(clock.Now() - start, 3 * pc::kSecond);
  line.blockedUntil = 0;
  DrainTx();
  EXPECT_TRUE(txRing.Empty()) << "a line that takes bytes is drained";
}

TEST_F(UartDriverTest, EachDataFormatSendsItsOwnNonHayesCommand) {
  // Kept by format index: 7 bits none/even/odd/mark are P0, P1, P2, P6; 8 bits are P3, P4, P5, P7.
  const char* commands[8] = {"P0", "P1", "P2", "P6", "P3", "P4", "P5", "P7"};
  // The index is four times (data bits - 7) plus the parity number. For 8 bits and parity 2 that
  // is 6, which holds P5.
  for (int i = 0; i < 8; ++i) portSettings.formatCommands[static_cast<std::size_t>(i)] = commands[i];
  struct Case {
    int data, parity;
    const char* sent;
  };
  for (const Case c : {Case{7, 3, "P6"}, Case{8, 0, "P3"}, Case{7, 0, "P0"}, Case{8, 2, "P5"}, Case{8, 3, "P7"}}) {
    line.TakeSent();
    PortSetLine(2400, 2400, 1, c.data, c.parity);
    Run(pc::kSecond);
    std::string sent = line.TakeSent();
    for (char& ch : sent) ch = static_cast<char>(ch & 0x7F);  // mark parity sets bit 7
    EXPECT_EQ(sent, c.sent) << c.data << " data bits, parity " << c.parity;
  }
}

TEST_F(UartDriverTest, CarrierLossIsReportedAfterFiveRetestsThenAtOnce) {
  line.status.dcd = true;
  Run(10 * pc::kMillisecond);
  // The carrier must have been seen once before it can be lost; the retests belong to that change.
  ASSERT_TRUE(CarrierPresent());
  line.status.dcd = false;
  Run(10 * pc::kMillisecond);
  pc::Micros start = clock.Now();
  EXPECT_FALSE(CarrierPresent());
  EXPECT_GE(clock.Now() - start, 5 * 20 * pc::kMillisecond);
  start = clock.Now();
  EXPECT_FALSE(CarrierPresent());
  // The loss is already known, so the second call answers without the five waits of 20 ms.
  EXPECT_LT(clock.Now() - start, 20 * pc::kMillisecond);

  // A carrier back within the retries counts as never lost.
  line.status.dcd = true;
  Run(10 * pc::kMillisecond);
  ASSERT_TRUE(CarrierPresent());
  line.status.dcd = false;
  // 30 ms lies inside the 100 ms that the retests take together.
  line.carrierBackAt = clock.Now() + 30 * pc::kMillisecond;
  EXPECT_TRUE(CarrierPresent());
}

// While bytes stream in the carrier is not read at every byte, but a loss is still seen a few bytes
// on, and at once when nothing more comes.
TEST_F(UartDriverTest, CarrierLossIsSeenWithinSixteenBytesOfAStreamAndAtOnceOnAQuietLine) {
  line.status.dcd = true;
  Run(10 * pc::kMillisecond);
  ASSERT_TRUE(CarrierPresent());
  line.Give(std::string(100, 'x'));
  Run(100 * pc::kMillisecond);
  for (int i = 0; i < 5; ++i) {
    ASSERT_GE(PortGetByte(), 0);
    EXPECT_TRUE(CarrierPresent());
  }
  line.status.dcd = false;
  Run(10 * pc::kMillisecond);
  int bytes = 0;
  // The limit of 17 lets the loop end even if the loss is never seen; bytes is then 17 and the
  // check below fails.
  for (; bytes < 17; ++bytes) {
    ASSERT_GE(PortGetByte(), 0);
    if (!CarrierPresent()) break;
  }
  EXPECT_LT(bytes, 16) << "the loss was not seen within sixteen bytes";

  // A quiet line: the next check after the last byte reads the carrier.
  line.incoming.clear();
  PurgeRx();
  line.status.dcd = true;
  Run(10 * pc::kMillisecond);
  ASSERT_TRUE(CarrierPresent());
  line.Give("abc");
  Run(100 * pc::kMillisecond);
  for (int i = 0; i < 3; ++i) ASSERT_GE(PortGetByte(), 0);
  line.status.dcd = false;
  Run(10 * pc::kMillisecond);
  // The ring is empty, so this read returns a negative value, and the next check must look at the
  // carrier itself instead of relying on an earlier reading.
  EXPECT_LT(PortGetByte(), 0);
  EXPECT_FALSE(CarrierPresent());
}

TEST_F(UartDriverTest, AFullRxRingLeavesBytesInTheUartAndLosesNothing) {
  std::string sent;
  for (int i = 0; i < 20000; ++i) sent.push_back(static_cast<char>('A' + i % 26));
  line.Give(sent);
  Run(5 * pc::kSecond);
  EXPECT_EQ(RxCount(), kRxRingSize - 1);
  EXPECT_FALSE(line.incoming.empty()) << "the peer ignores XOFF; the rest waits at the line";
  std::string got;
  // The bound on the rounds turns a lost byte into a failed comparison instead of an endless loop.
  for (int rounds = 0; rounds < 100000 && got.size() < sent.size(); ++rounds) {
    const int c = PortGetByte();
    if (c >= 0) {
      got.push_back(static_cast<char>(c));
    } else {
      // An empty ring is refilled by the handler, which needs machine time to fetch what still
      // waits at the line.
      Run(10 * pc::kMillisecond);
    }
  }
  EXPECT_EQ(got, sent);
}

TEST_F(UartDriverTest, AnInoperativePortReportsAndSendsNothing) {
  pc::VirtualClock c2;
  host::Workstation empty(c2, &c2);  // no UART at any address
  pc::SetCurrentMachine(&empty.machine());
  pc::bios::SetVideoMode(3);
  port = PortState{};
  PortOpen();
  EXPECT_EQ(UartType(), UartKind::kInoperative);
  std::string shown;
  for (int column = 1; column <= 80; ++column) shown += static_cast<char>(screen::CellAt(column, 2) & 0xFF);
  EXPECT_EQ(shown.substr(0, 27), "COM Port 1 is inoperative. ") << "on the line after the cursor's";
  EXPECT_EQ(UartStatusText(), "UART Status: Inoperative\n\n");
  PortPutByte('x');
  // The byte is dropped, not queued: without a UART no interrupt would come to take it out of the
  // ring.
  EXPECT_TRUE(txRing.Empty());
  EXPECT_FALSE(CarrierPresent()) << "a bus that reads all ones is no carrier";
  PortClose();
  // TearDown closes the port on the current machine, so the fixture's own must be back before this
  // test's local one is destroyed.
  pc::SetCurrentMachine(&station.machine());
}

}  // namespace
}  // namespace zx::serial

namespace zx::serial {
namespace {

// A 16450 has no FIFO, so this test builds its own station. Once the ring is full the handler has
// to leave bytes in the UART, and emptying the ring with PurgeRx must get reception going again.
TEST(UartDriverWithoutFifo, APurgeAfterAFullRingLeavesTheLineAlive) {
  pc::VirtualClock clock;
  host::Workstation station(clock, &clock);
  testing::ScriptedLine line;
  line.clock = &clock;
  station.AttachPort(1, &line, pc::Uart::Chip::k16450);
  pc::SetCurrentMachine(&station.machine());
  port = PortState{};
  portSettings = PortSettings{};
  PortOpen();
  line.Give(std::string(7000, 'x'));
  pc::Delay(5 * pc::kSecond);
  ASSERT_EQ(RxCount(), kRxRingSize - 1);
  PurgeRx();  // a window opening, a modem command: what waited is thrown away
  line.Give("HELLO");
  pc::Delay(pc::kSecond);
  std::string got;
  for (int c; (c = PortGetByte()) >= 0;) got.push_back(static_cast<char>(c));
  // Bytes of the first 7000 that had not reached the ring before the purge may still come in ahead
  // of HELLO, so just the end is compared.
  EXPECT_TRUE(got.ends_with("HELLO")) << "the UART still interrupts after the purge; got " << got.size() << " bytes";
  PortClose();
  pc::SetCurrentMachine(nullptr);
}

}  // namespace
}  // namespace zx::serial

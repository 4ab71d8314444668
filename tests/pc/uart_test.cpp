/*
 * Drives an emulated UART through its register offsets and checks three outputs: register values,
 * IRQ edges, and what a fake serial line is told or sent. A test programs the chip with SetDivisor
 * or Open, queues host bytes in line.incoming or limits line.room, and calls Service with a time
 * of its choosing to let the two exchange bytes. Edges and reads of IIR, LSR, MSR and data clear
 * what they report, so the order of expectations matters.
 */
#include "pc/uart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace zx::pc {
namespace {

// Offset 2 reads as IIR and writes as FCR. Offsets 0 and 1 reach the divisor latch while bit 7 of
// LCR is set.
enum : unsigned { kData = 0, kIer = 1, kIir = 2, kFcr = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7 };

class FakeLine : public LineDevice {
 public:
  void SetLineSettings(const LineSettings& s) override { settings.push_back(s); }
  void SetModemControl(const ModemControlLines& c) override { controls.push_back(c); }
  ModemStatusLines ModemStatus() const override { return status; }
  // Keeps what does not fit queued, so incoming.size() shows what the UART has not taken yet;
  // largestOffer shows how much room it claimed.
  std::size_t Receive(std::span<std::uint8_t> into) override {
    largestOffer = std::max(largestOffer, into.size());
    const std::size_t n = std::min(into.size(), incoming.size());
    for (std::size_t i = 0; i < n; ++i) {
      into[i] = incoming.front();
      incoming.pop_front();
    }
    return n;
  }
  bool CanTransmit() const override { return room > 0; }
  void Transmit(std::uint8_t byte) override {
    EXPECT_GT(room, 0u) << "byte handed over while the line was full";
    sent.push_back(byte);
    // kUnlimited is a marker and is not counted down; a room of 5 reaches 0 after five bytes and
    // CanTransmit turns false.
    if (room != kUnlimited) --room;
  }

  static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
  std::vector<LineSettings> settings;
  std::vector<ModemControlLines> controls;
  ModemStatusLines status;
  std::deque<std::uint8_t> incoming;
  std::vector<std::uint8_t> sent;
  std::size_t room = kUnlimited;
  std::size_t largestOffer = 0;
};

class UartTest : public ::testing::Test {
 protected:
  UartTest() { Make(Uart::Chip::k16550A); }

  // Attaching reports the current settings and modem outputs to the line, so both records are
  // cleared afterwards and a test sees just the calls it causes. edges is not cleared here and
  // carries over.
  void Make(Uart::Chip chip) {
    uart = std::make_unique<Uart>(chip, [this](bool level) { edges += level ? '+' : '-'; });
    line = FakeLine{};
    uart->AttachLine(&line);
    line.settings.clear();
    line.controls.clear();
  }
  // The IRQ edges since the last call, '+' rising and '-' falling.
  std::string Edges() { return std::exchange(edges, ""); }

  std::uint8_t R(unsigned offset) { return uart->Read(offset); }
  void W(unsigned offset, std::uint8_t value) { uart->Write(offset, value); }
  // The first LCR write opens the latch and the last one closes it, so lcr must have bit 7 clear.
  void SetDivisor(std::uint16_t divisor, std::uint8_t lcr) {
    W(kLcr, 0x80);
    W(kData, divisor & 0xFF);
    W(kIer, divisor >> 8);
    W(kLcr, lcr);
  }
  // Divisor, format, DTR + RTS + OUT2, the given interrupts.
  void Open(std::uint8_t ier, std::uint8_t fcr = 0) {
    SetDivisor(12, 0x03);
    W(kFcr, fcr);
    W(kMcr, 0x0B);
    // With 0x02 among the bits the empty THR interrupts at once, so a '+' is recorded before
    // anything is sent.
    W(kIer, ier);
  }
  void Feed(std::initializer_list<std::uint8_t> bytes) { line.incoming.insert(line.incoming.end(), bytes); }

  std::unique_ptr<Uart> uart;
  FakeLine line;
  std::string edges;
};

TEST_F(UartTest, DivisorLatchSharesOffsetsZeroAndOne) {
  SetDivisor(12, 0x03);
  line.settings.clear();
  W(kIer, 0x05);
  W(kLcr, 0x80);
  W(kData, 0x80);
  // Goes to the high half of the latch, not to IER: 0x0180 is 384, or 115200 / 384 = 300 bits per
  // second. The 0x05 in IER must reappear once the latch closes.
  W(kIer, 0x01);
  EXPECT_EQ(uart->divisor(), 384);
  EXPECT_EQ(R(kData), 0x80);
  EXPECT_EQ(R(kIer), 0x01);
  EXPECT_TRUE(line.sent.empty());
  EXPECT_TRUE(line.settings.empty()) << "a half-written divisor reached the line";
  W(kLcr, 0x03);
  EXPECT_EQ(R(kIer), 0x05);
  ASSERT_EQ(line.settings.size(), 1u);
  EXPECT_EQ(line.settings[0], (LineSettings{300, 8, Parity::kNone, 1, false}));
  W(kLcr, 0x03);  // unchanged: the line hears nothing
  EXPECT_EQ(line.settings.size(), 1u);
  W(kData, 'A');
  EXPECT_EQ(line.sent, std::vector<std::uint8_t>{'A'});
}

TEST_F(UartTest, LineControlBecomesLineSettings) {
  struct Case {
    std::uint8_t lcr;
    LineSettings expected;
    Micros characterTime;  // at divisor 12
  };
  // LCR bits 0-1 give the word length, 2 the stop bits, 3-5 the parity, 6 the break. The time
  // counts start, data, parity and stop bits and rounds up: 0x2B has 1 + 8 + 1 + 1 = 11 bits, 11 *
  // 1000000 / 9600 = 1145.8, so 1146. The 5-bit case counts two full stop bits: 8 bits, 833.3, so
  // 834.
  const Case cases[] = {
      {0x03, {9600, 8, Parity::kNone, 1, false}, 1042},  {0x06, {9600, 7, Parity::kNone, 2, false}, 1042},
      {0x0A, {9600, 7, Parity::kOdd, 1, false}, 1042},   {0x1A, {9600, 7, Parity::kEven, 1, false}, 1042},
      {0x2B, {9600, 8, Parity::kMark, 1, false}, 1146},  {0x3F, {9600, 8, Parity::kSpace, 2, false}, 1250},
      {0x04, {9600, 5, Parity::kNone, 2, false}, 834},   {0x43, {9600, 8, Parity::kNone, 1, true}, 1042},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lcr);
    SetDivisor(12, c.lcr);
    EXPECT_EQ(uart->lineSettings(), c.expected);
    ASSERT_FALSE(line.settings.empty());
    EXPECT_EQ(line.settings.back(), c.expected);
    EXPECT_EQ(uart->characterTime(), c.characterTime);
  }
  SetDivisor(0, 0x03);
  EXPECT_EQ(line.settings.back().bitsPerSecond, 0u);
}

// Two probes separate three chips: with the FIFO switched on, the 16550A alone shows the top two
// IIR bits, and the 8250 alone fails to return the scratch value.
TEST_F(UartTest, ProbingSequenceTellsTheChips) {
  struct Case {
    Uart::Chip chip;
    std::uint8_t iirAfterFifoOn;
    std::uint8_t scratch;
  };
  const Case cases[] = {
      {Uart::Chip::k8250, 0x01, 0xFF}, {Uart::Chip::k16450, 0x01, 0x5A}, {Uart::Chip::k16550A, 0xC1, 0x5A}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.chip));
    Make(c.chip);
    W(kFcr, 0x41);  // left on by an earlier run
    W(kFcr, 0x00);
    EXPECT_EQ(R(kIir) & 0xF8, 0);
    W(kFcr, 0x41);
    EXPECT_EQ(R(kIir), c.iirAfterFifoOn);
    W(kScr, 0x5A);
    EXPECT_EQ(R(kScr), c.scratch);
  }
}

// Sources come out in priority order, each cleared by its own read: 0x06 line status by LSR, 0x04
// received data by the data register, 0x02 THRE by IIR itself, 0x00 modem status by MSR. 0x01
// means nothing is pending.
TEST_F(UartTest, InterruptIdentificationFollowsPriority) {
  // Loopback makes every source reachable: an overrun, received data, THRE, a modem-status delta.
  Make(Uart::Chip::k16450);
  SetDivisor(12, 0x03);
  W(kIer, 0x0F);
  W(kMcr, 0x11);  // loopback with DTR: DSR rises
  W(kData, 'A');
  W(kData, 'B');  // the holding register is still full: overrun
  EXPECT_EQ(R(kIir), 0x06);
  EXPECT_EQ(R(kLsr), 0x63);  // data ready, overrun, THRE, TEMT
  EXPECT_EQ(R(kLsr), 0x61);
  EXPECT_EQ(R(kIir), 0x04);
  EXPECT_EQ(R(kData), 'A');
  EXPECT_EQ(R(kIir), 0x02);
  EXPECT_EQ(R(kIir), 0x00);  // the THRE read cleared it
  EXPECT_EQ(R(kMsr), 0x22);
  EXPECT_EQ(R(kIir), 0x01);
  EXPECT_EQ(Edges(), "") << "loopback must keep the IRQ output low";
}

TEST_F(UartTest, ThreInterruptClearedByIirReadAndByThrWrite) {
  Open(0x02, 0x01);
  EXPECT_EQ(Edges(), "+");  // enabled while THR is empty
  EXPECT_EQ(R(kIir), 0xC2);
  EXPECT_EQ(Edges(), "-");
  EXPECT_EQ(R(kIir), 0xC1);
  W(kData, 'x');  // goes out at once: empty again
  EXPECT_EQ(Edges(), "+");
  line.room = 0;
  W(kData, 'y');  // into the shift register, waiting for the line: THR empties again
  // The interrupt from 'x' is still pending, so the clear by this write and the raise when THR
  // empties again leave no edge between them.
  EXPECT_EQ(Edges(), "");
  W(kData, 'z');  // stays in the FIFO
  EXPECT_EQ(Edges(), "-");
  EXPECT_EQ(R(kLsr) & 0x60, 0);
  uart->Service(0);
  EXPECT_EQ(Edges(), "");
  line.room = FakeLine::kUnlimited;
  uart->Service(1);
  EXPECT_EQ(Edges(), "+");
  EXPECT_EQ(R(kLsr) & 0x60, 0x60);
  EXPECT_EQ(line.sent, (std::vector<std::uint8_t>{'x', 'y', 'z'}));
  W(kIer, 0x00);
  EXPECT_EQ(Edges(), "-");
  W(kIer, 0x02);  // newly enabled with THR empty: raised again
  EXPECT_EQ(Edges(), "+");
}

TEST_F(UartTest, TransmitterBackpressureKeepsBytesInOrder) {
  Open(0x00, 0x01);
  line.room = 0;
  for (std::uint8_t i = 0; i < 18; ++i) W(kData, i);  // shift register + 16; the 18th is lost on a chip
  EXPECT_EQ(R(kLsr) & 0x60, 0);
  // Bytes 0 to 4 leave and 12 of the 17 accepted still wait, so THRE and TEMT both stay clear.
  line.room = 5;
  uart->Service(0);
  EXPECT_EQ(line.sent.size(), 5u);
  EXPECT_EQ(R(kLsr) & 0x60, 0);
  line.room = FakeLine::kUnlimited;
  uart->Service(1);
  std::vector<std::uint8_t> expected(17);
  for (std::uint8_t i = 0; i < 17; ++i) expected[i] = i;
  EXPECT_EQ(line.sent, expected);
  EXPECT_EQ(R(kLsr) & 0x60, 0x60);
}

// The top two bits of FCR choose the level. For 0x41 the bytes 1, 2 and 3 raise nothing, 0xEE as
// the fourth raises 0xC4, and reading the 1 leaves three and drops it. At level 1 nothing is fed
// before 0xEE.
TEST_F(UartTest, ReceiveTriggerLevels) {
  const std::pair<std::uint8_t, int> cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
  for (const auto& [fcr, trigger] : cases) {
    SCOPED_TRACE(fcr);
    Make(Uart::Chip::k16550A);
    Open(0x01, fcr);
    for (int i = 1; i < trigger; ++i) Feed({static_cast<std::uint8_t>(i)});
    uart->Service(0);
    EXPECT_EQ(R(kIir), 0xC1);
    EXPECT_EQ(Edges(), "");
    EXPECT_EQ((R(kLsr) & 0x01) != 0, trigger > 1) << "bytes wait below the trigger level";
    Feed({0xEE});
    uart->Service(0);
    EXPECT_EQ(R(kIir), 0xC4);
    EXPECT_EQ(Edges(), "+");
    EXPECT_EQ(R(kData), trigger > 1 ? 1 : 0xEE);
    EXPECT_EQ(Edges(), "-");
  }
}

TEST_F(UartTest, ReadsAboveTheTriggerLevelKeepTheInterruptAndTheReadBelowItDropsIt) {
  Open(0x01, 0x41);  // trigger 4
  for (int i = 0; i < 16; ++i) Feed({static_cast<std::uint8_t>(i)});
  uart->Service(0);
  EXPECT_EQ(Edges(), "+");
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(R(kData), i);
    EXPECT_EQ(R(kIir), 0xC4) << "still at or above the trigger level";
  }
  EXPECT_EQ(Edges(), "");
  EXPECT_EQ(R(kData), 12);  // four left before the read, three after
  EXPECT_EQ(Edges(), "-");
  EXPECT_EQ(R(kIir), 0xC1);
  EXPECT_EQ(R(kLsr) & 0x01, 0x01);
}

// The holding register is one byte deep, so a data read must pull in the next byte before the IRQ
// output is updated, or a falling and a rising edge would show between bytes.
TEST_F(UartTest, WithoutAFifoEachReadRefillsFromTheLineAndOnlyTheLastDropsTheInterrupt) {
  for (const Uart::Chip chip : {Uart::Chip::k8250, Uart::Chip::k16450}) {
    Make(chip);
    Open(0x01);
    Feed({'a', 'b', 'c'});
    uart->Service(0);
    EXPECT_EQ(Edges(), "+");
    EXPECT_EQ(R(kData), 'a');
    EXPECT_EQ(line.incoming.size(), 1u) << "the freed register takes the next byte at once";
    EXPECT_EQ(R(kLsr) & 0x01, 0x01);
    EXPECT_EQ(R(kIir) & 0x0F, 0x04);
    EXPECT_EQ(R(kData), 'b');
    EXPECT_EQ(Edges(), "") << "the line never falls between bytes";
    EXPECT_EQ(R(kData), 'c');
    EXPECT_EQ(Edges(), "-");
    EXPECT_EQ(R(kLsr) & 0x01, 0);
    EXPECT_EQ(R(kIir) & 0x0F, 0x01);
    EXPECT_EQ(line.largestOffer, 1u);
    Feed({'d'});  // arrives while the register is empty: the next service point takes it
    uart->Service(1);
    EXPECT_EQ(Edges(), "+");
    EXPECT_EQ(R(kData), 'd');
    EXPECT_EQ(Edges(), "-");
  }
}

TEST_F(UartTest, CharacterTimeoutAfterFourCharacterTimesOfSilence) {
  Open(0x01, 0x81);  // trigger 8 at 9600 8N1
  // Four times 1042 is 4168, so nothing may show at 4167. The byte taken at 1000 moves the
  // deadline to 5168.
  const Micros fourChars = 4 * uart->characterTime();
  Feed({1, 2, 3});
  uart->Service(0);
  uart->Service(fourChars - 1);
  EXPECT_EQ(R(kIir), 0xC1);
  Feed({4});  // a new byte starts the interval again
  uart->Service(1000);
  uart->Service(1000 + fourChars - 1);
  EXPECT_EQ(Edges(), "");
  uart->Service(1000 + fourChars);
  EXPECT_EQ(R(kIir), 0xCC);
  EXPECT_EQ(Edges(), "+");
  EXPECT_EQ(R(kData), 1);  // a read clears it and starts the interval again
  EXPECT_EQ(Edges(), "-");
  EXPECT_EQ(R(kIir), 0xC1);
  // A register read carries no time, so the interval restarts at the next Service call: counted
  // from 20000, it ends at 24168.
  uart->Service(20000);
  uart->Service(20000 + fourChars - 1);
  EXPECT_EQ(Edges(), "");
  uart->Service(20000 + fourChars);
  EXPECT_EQ(R(kIir), 0xCC);
  EXPECT_EQ(R(kData), 2);
  EXPECT_EQ(R(kData), 3);
  EXPECT_EQ(R(kData), 4);
  EXPECT_EQ(R(kLsr) & 0x01, 0);
  uart->Service(90000);
  EXPECT_EQ(R(kIir), 0xC1);
  EXPECT_EQ(R(kLsr) & 0x01, 0);
  EXPECT_FALSE(uart->IrqLevel());
}

// Bytes without room stay queued in the line, so the chip has no overrun to report. The 8250 has
// no FIFO for 0x01 to enable and holds one byte.
TEST_F(UartTest, ReceiverTakesOnlyWhatFitsAndLosesNothing) {
  const std::pair<Uart::Chip, std::size_t> cases[] = {{Uart::Chip::k16550A, 16}, {Uart::Chip::k8250, 1}};
  for (const auto& [chip, room] : cases) {
    SCOPED_TRACE(room);
    Make(chip);
    Open(0x01, 0x01);
    for (int i = 0; i < 100; ++i) line.incoming.push_back(static_cast<std::uint8_t>(i));
    uart->Service(0);
    uart->Service(1);
    EXPECT_EQ(uart->rxFifoCount(), room);
    EXPECT_EQ(line.incoming.size(), 100 - room);
    EXPECT_EQ(line.largestOffer, room);
    std::vector<std::uint8_t> got;
    for (Micros t = 2; t < 1000 && got.size() < 100; ++t) {
      uart->Service(t);
      while (R(kLsr) & 0x01) got.push_back(R(kData));
    }
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], i);
    EXPECT_EQ(R(kLsr) & 0x1E, 0) << "no overrun from the host side";
  }
}

TEST_F(UartTest, LoopbackKeepsTheLineOutOfIt) {
  Open(0x0F, 0x01);
  EXPECT_EQ(Edges(), "+");  // THRE
  EXPECT_EQ(R(kIir), 0xC2);
  EXPECT_EQ(Edges(), "-");
  W(kLcr, 0x43);  // BREAK on
  ASSERT_EQ(line.controls.size(), 1u);
  Feed({'L'});
  // The line sees DTR, RTS and BREAK dropped, while the MCR outputs feed the chip's own MSR: DTR
  // to DSR, RTS to CTS, OUT1 to RI, OUT2 to DCD.
  W(kMcr, 0x1F);  // loopback, all outputs on
  EXPECT_EQ(line.controls.back(), (ModemControlLines{false, false}));
  EXPECT_FALSE(line.settings.back().breakOn);
  W(kData, 'Q');
  uart->Service(0);
  EXPECT_TRUE(line.sent.empty());
  EXPECT_EQ(line.incoming.size(), 1u);
  EXPECT_EQ(R(kMsr) & 0xF0, 0xF0);
  EXPECT_EQ(R(kData), 'Q');
  W(kMcr, 0x15);  // RTS and OUT2 off: CTS and DCD follow
  // Levels DSR 0x20 and RI 0x40 remain; CTS and DCD changed, which adds deltas 0x01 and 0x08.
  EXPECT_EQ(R(kMsr), 0x69);
  EXPECT_EQ(Edges(), "") << "no IRQ reaches the PIC in loopback";
  W(kMcr, 0x0B);
  EXPECT_EQ(R(kMsr) & 0xF0, 0) << "out of loopback MSR shows the line's inputs again";
  EXPECT_EQ(line.controls.back(), (ModemControlLines{true, true}));
  EXPECT_TRUE(line.settings.back().breakOn);
  uart->Service(1);
  EXPECT_EQ(R(kData), 'L');
}

TEST_F(UartTest, Out2GatesTheIrqOutput) {
  SetDivisor(12, 0x03);
  W(kIer, 0x02);
  // interruptId looks without clearing, unlike an IIR read; were THRE cleared here, OUT2 would
  // have nothing to let through below.
  EXPECT_EQ(uart->interruptId(), 0x02);
  EXPECT_EQ(Edges(), "");
  EXPECT_FALSE(uart->IrqLevel());
  W(kMcr, 0x08);
  EXPECT_EQ(Edges(), "+");
  EXPECT_TRUE(uart->IrqLevel());
  W(kMcr, 0x03);
  EXPECT_EQ(Edges(), "-");
}

TEST_F(UartTest, ModemStatusDeltasSetOnChangeAndClearedByRead) {
  Open(0x08);
  line.status.cts = true;
  uart->Service(0);
  EXPECT_EQ(Edges(), "+");
  EXPECT_EQ(R(kIir), 0x00);
  EXPECT_EQ(R(kMsr), 0x11);
  EXPECT_EQ(Edges(), "-");
  EXPECT_EQ(R(kMsr), 0x10);
  line.status.ri = true;  // a ring starting is not a delta
  uart->Service(1);
  EXPECT_EQ(R(kMsr), 0x50);
  line.status = {true, true, false, true};  // ring ends; DSR and DCD rise, seen by the read itself
  // Levels CTS, DSR and DCD make 0xB0; the deltas are 0x02 for DSR, 0x04 for the end of the ring
  // and 0x08 for DCD, together 0x0E.
  EXPECT_EQ(R(kMsr), 0xBE);
  EXPECT_EQ(R(kMsr), 0xB0);
  EXPECT_EQ(Edges(), "") << "a change the read itself saw and cleared raises nothing";
}

TEST_F(UartTest, DtrAndRtsReachTheLineOnChange) {
  W(kMcr, 0x01);
  W(kMcr, 0x03);
  W(kMcr, 0x0B);  // OUT2 is not the line's business
  W(kMcr, 0x08);
  const std::vector<ModemControlLines> expected = {{true, false}, {true, true}, {false, false}};
  EXPECT_EQ(line.controls, expected);
}

// Register state builds up with no line attached; AttachLine then reports it in one settings call
// and one modem call. Divisor 48 gives 115200 / 48 = 2400.
TEST_F(UartTest, AttachingTellsTheLineTheCurrentState) {
  uart->AttachLine(nullptr);
  SetDivisor(48, 0x1A);
  W(kMcr, 0x03);
  W(kData, 'n');  // nothing attached: the byte goes nowhere, THR empties
  EXPECT_EQ(R(kLsr) & 0x60, 0x60);
  uart->Service(0);
  EXPECT_EQ(R(kMsr), 0x00);
  FakeLine other;
  other.status.dcd = true;
  uart->AttachLine(&other);
  EXPECT_EQ(other.settings, (std::vector<LineSettings>{{2400, 7, Parity::kEven, 1, false}}));
  EXPECT_EQ(other.controls, (std::vector<ModemControlLines>{{true, true}}));
  EXPECT_EQ(R(kMsr), 0x88);
  EXPECT_TRUE(line.sent.empty());
  // other ends with this function while uart lives on in the fixture, so the pointer to it must be
  // replaced first.
  uart->AttachLine(&line);
}

}  // namespace
}  // namespace zx::pc

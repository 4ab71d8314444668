#include <gtest/gtest.h>

#include <span>

#include "host/modem_test_fixture.h"

namespace zx::test {
namespace {

using host::modem::ModemState;
constexpr pc::Micros kMs = pc::kMillisecond;

class ModemEscape : public ModemFixture {
 protected:
  void SetUp() override {
    Type("ATE0\r");
    Read();
    DialPeer(peer_);
    peer_.Read();
  }
  // Types `text` one byte every `gap`, after waiting `before`.
  void TypeSpaced(const std::string& text, pc::Micros before, pc::Micros gap) {
    clock_.Advance(before);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i > 0) clock_.Advance(gap);
      Type(text.substr(i, 1));
    }
  }
  TcpTestPeer peer_;
};

TEST_F(ModemEscape, GuardTimeDecidesBetweenCommandModeAndData) {
  // Guard S12 = 50 fiftieths = 1 s.
  struct Case {
    const char* what;
    pc::Micros before;
    pc::Micros between;
    const char* after;  // typed right after the third plus, or nothing
    bool escapes;
  } cases[] = {
      {"quiet before, quick pluses, quiet after", 1000 * kMs, 100 * kMs, "", true},
      {"too early after data", 900 * kMs, 100 * kMs, "", false},
      {"pluses too far apart", 1000 * kMs, 1000 * kMs, "", false},
      {"data inside the guard after", 1000 * kMs, 100 * kMs, "x", false},
  };
  for (const Case& c : cases) {
    Type("d");  // data just before
    TypeSpaced(std::string("+++") + c.after, c.before, c.between);
    std::string got = RunUntil(clock_.Now() + 2500 * kMs);
    EXPECT_EQ(modem_->state() == ModemState::kOnlineCommand, c.escapes) << c.what;
    EXPECT_EQ(got, c.escapes ? "\r\nOK\r\n" : "") << c.what;
    // The pluses were sent on as data either way, as a Hayes modem does.
    PumpUntil([&] { Read(); }, [] { return false; }, 20);
    EXPECT_EQ(peer_.Read(), std::string("d+++") + c.after) << c.what;
    if (c.escapes) {
      EXPECT_TRUE(modem_->ModemStatus().dcd);  // the call is held
      Type("ATO\r");
      EXPECT_EQ(Read(), "\r\nCONNECT 2400\r\n");
      EXPECT_EQ(modem_->state(), ModemState::kOnline);
    }
  }
}

TEST_F(ModemEscape, CommandModeHoldsTheCallAndNetworkDataWaits) {
  TypeSpaced("+++", 1500 * kMs, 50 * kMs);
  RunUntil(clock_.Now() + 1100 * kMs);
  ASSERT_EQ(modem_->state(), ModemState::kOnlineCommand);
  peer_.Send("while away");
  Type("ATS12=10\r");  // a command works while the call is held
  EXPECT_EQ(ReadUntil("OK"), "\r\nOK\r\n");
  Type("ATO\r");
  EXPECT_EQ(ReadUntil("away"), "\r\nCONNECT 2400\r\nwhile away");
  // The shorter guard (0.2 s) is in force now.
  TypeSpaced("+++", 250 * kMs, 50 * kMs);
  EXPECT_EQ(RunUntil(clock_.Now() + 300 * kMs), "\r\nOK\r\n");
  Type("ATH\r");
  EXPECT_EQ(Read(), "\r\nOK\r\n");
  EXPECT_EQ(peer_.Read(200), "++++++");
}

TEST_F(ModemEscape, EscapeCharacterAbove127DisablesIt) {
  TypeSpaced("+++", 1500 * kMs, 50 * kMs);
  RunUntil(clock_.Now() + 1100 * kMs);
  Type("ATS2=200O\r");
  Read();
  TypeSpaced("+++", 1500 * kMs, 50 * kMs);
  EXPECT_EQ(RunUntil(clock_.Now() + 1500 * kMs), "");
  EXPECT_EQ(modem_->state(), ModemState::kOnline);
}

TEST_F(ModemEscape, RemoteCloseInCommandModeEndsTheCall) {
  TypeSpaced("+++", 1500 * kMs, 50 * kMs);
  RunUntil(clock_.Now() + 1100 * kMs);
  ASSERT_EQ(modem_->state(), ModemState::kOnlineCommand);
  peer_.CloseClient();
  EXPECT_EQ(ReadUntil("NO CARRIER"), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem_->ModemStatus().dcd);
}

TEST_F(ModemEscape, BytesHandedOnInOnePieceAreDataAndAnEscapeStillWorks) {
  // As the UART hands them: a FIFO's worth per call, pluses among them within the guard time are data.
  const std::string data = "0123456789+++abc";
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  EXPECT_EQ(modem_->TransmitBytes(bytes), bytes.size());
  // After a quiet guard time, three pluses in one call and quiet again: command mode.
  clock_.Advance(1100 * kMs);
  const std::uint8_t pluses[] = {'+', '+', '+'};
  EXPECT_EQ(modem_->TransmitBytes(pluses), 3u);
  EXPECT_EQ(RunUntil(clock_.Now() + 1500 * kMs), "\r\nOK\r\n");
  EXPECT_EQ(modem_->state(), ModemState::kOnlineCommand);
  PumpUntil([&] { Read(); }, [] { return false; }, 20);
  EXPECT_EQ(peer_.Read(), data + "+++");
}

}  // namespace
}  // namespace zx::test

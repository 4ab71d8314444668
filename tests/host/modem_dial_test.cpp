/*
 * Drives the modem through dial commands, mainly against loopback sockets, and checks its answer,
 * its state and its carrier signal. Two clocks are at work: ReadUntil waits in real time for the
 * network while virtual time stands still, and RunUntil moves virtual time through the modem's own
 * delays. Echo is switched off first, so a read holds the answer without the typed command.
 * Settings typed in one line stay in force for the later lines of a test, so their order matters.
 */
#include <gtest/gtest.h>

#include "host/modem_test_fixture.h"

namespace zx::test {
namespace {

using host::modem::ModemState;

class ModemDial : public ModemFixture {
 protected:
  // The Read throws away the echoed ATE0 and its OK, which would otherwise turn up at the front of
  // the next answer compared.
  void Quiet() {
    Type("ATE0\r");
    Read();
  }
};

TEST_F(ModemDial, ConnectReportsTheDteRateInWordsAndNumbers) {
  struct Case {
    std::uint32_t dteRate;
    std::string setup;
    std::string want;
  } cases[] = {
      {2400, "ATV1X4", "\r\nCONNECT 2400\r\n"},
      {2400, "ATV0X4", "10\r"},
      {1200, "ATV0X1", "5\r"},
      {9600, "ATV1X1", "\r\nCONNECT 9600\r\n"},
      {19200, "ATV0X4", "18\r"},
      {115200, "ATV1X4", "\r\nCONNECT 19200/ARQ\r\n"},
      {9600, "ATV1X0", "\r\nCONNECT\r\n"},
      {115200, "ATV1X4S37=3", "\r\nCONNECT 2400\r\n"},  // S37 fixes the rate announced
  };
  // One modem serves the whole table and its settings carry over. Nothing here sets S37 back, so
  // the case that sets it to 3 has to stay last.
  for (const Case& c : cases) {
    Quiet();
    SetRate(c.dteRate);
    Type(c.setup + "\r");
    Read();
    // Nobody accepts this call: the kernel completes a connection to a listening socket on its
    // own, and that is enough for CONNECT.
    TcpTestPeer peer;
    Type("ATDT" + peer.address() + "\r");
    // Waits for all but the last character, but Read drains what the modem holds, so the whole
    // answer is compared. For "10\r" the wait ends on "10" and the CR must come in the same drain.
    const std::string got = ReadUntil(c.want.substr(0, c.want.size() - 1));
    EXPECT_EQ(got, c.want) << c.setup << " at " << c.dteRate;
    EXPECT_EQ(modem_->state(), ModemState::kOnline);
    EXPECT_TRUE(modem_->ModemStatus().dcd);
    Type("ATZ\r");  // on line this is data; hang up through DTR instead
    // Under &D2 a drop of DTR ends the call; DTR then goes up again for the next case's dial.
    modem_->SetModemControl({false, true});
    modem_->SetModemControl({true, true});
    Read();
    EXPECT_EQ(modem_->state(), ModemState::kCommand);
  }
}

// A refused connection stands for a busy line. V0 from the second dial still holds in the third,
// so the same refusal reads 7 under X4 and 3 under X1, until X4V1 brings the words back.
TEST_F(ModemDial, FailuresMapToBusyNoAnswerNoCarrier) {
  Quiet();
  const std::uint16_t closed = TcpTestPeer::ClosedPort();
  Type("ATDT127.0.0.1:" + std::to_string(closed) + "\r");
  EXPECT_EQ(ReadUntil("BUSY"), "\r\nBUSY\r\n");
  Type("ATV0DT127.0.0.1:" + std::to_string(closed) + "\r");
  EXPECT_EQ(ReadUntil("\r"), "7\r");
  Type("ATX1DT127.0.0.1:" + std::to_string(closed) + "\r");
  EXPECT_EQ(ReadUntil("\r"), "3\r");  // no busy detection under X1
  // The .invalid domain is reserved and does not resolve, so this call fails in the name lookup,
  // which gets a longer real-time limit.
  Type("ATX4V1DTnonexistent.invalid\r");
  EXPECT_EQ(ReadUntil("NO CARRIER", 5000), "\r\nNO CARRIER\r\n");
  Type("ATDT555-0000\r");  // not in the (missing) phone book
  EXPECT_EQ(ReadUntil("NO CARRIER"), "\r\nNO CARRIER\r\n");
  Type("ATDT\r");
  EXPECT_EQ(ReadUntil("ERROR"), "\r\nERROR\r\n");
}

// A dial's outcome is told S91 seconds after the dial at the soonest, as a dial on a phone line takes
// its time: a dialer that discards the echo of its command for a second or two still hears the answer.
TEST_F(ModemDial, ResultsOfADialWaitForTheCallSetupTime) {
  Quiet();
  Type("ATS91=2\r");
  EXPECT_EQ(ReadUntil("OK"), "\r\nOK\r\n");
  const std::uint16_t closed = TcpTestPeer::ClosedPort();
  // Typing moves no virtual time, so this is the exact moment of the dial, and the checks at 1.9 s
  // and 2.1 s bracket the 2 s of S91.
  const pc::Micros dialed = clock_.Now();
  Type("ATDT127.0.0.1:" + std::to_string(closed) + "\r");
  EXPECT_EQ(ReadUntil("BUSY", 300), "");  // the refusal is known by now, in real time, and held
  EXPECT_EQ(RunUntil(dialed + 1900 * pc::kMillisecond), "");
  EXPECT_EQ(RunUntil(dialed + 2100 * pc::kMillisecond), "\r\nBUSY\r\n");

  TcpTestPeer peer;
  const pc::Micros again = clock_.Now();
  Type("ATDT" + peer.address() + "\r");
  // The connection is already up at the network level here, yet CONNECT has to wait out S91 just
  // as BUSY did.
  ASSERT_TRUE(peer.Accept());
  EXPECT_EQ(ReadUntil("CONNECT", 300), "");
  EXPECT_EQ(RunUntil(again + 1900 * pc::kMillisecond), "");
  EXPECT_NE(RunUntil(again + 2100 * pc::kMillisecond).find("CONNECT"), std::string::npos);
}

TEST_F(ModemDial, NoAnswerAfterS7SecondsOfVirtualTime) {
  Quiet();
  // A listener whose queue is full lets a new call's SYN go unanswered.
  TcpTestPeer deaf(0);
  TcpTestPeer::ClosedPort();
  int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(deaf.port());
  // This connection is left unaccepted and takes up the queue of the listener, so it must stay
  // open until both dials are over.
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  for (std::string v : {"1", "0"}) {
    // S7=12 is run before the dial on the same line. Silence at 11 s and an answer by 13 s show
    // that S7 set the limit.
    Type("ATV" + v + "S7=12DT" + deaf.address() + "\r");
    const pc::Micros start = clock_.Now();
    std::string got = Read();
    EXPECT_EQ(modem_->state(), ModemState::kDialing);
    got += RunUntil(start + 11 * pc::kSecond);
    EXPECT_EQ(got, "");
    got += RunUntil(start + 13 * pc::kSecond);
    EXPECT_EQ(got, v == "1" ? "\r\nNO ANSWER\r\n" : "8\r");
    EXPECT_EQ(modem_->state(), ModemState::kCommand);
  }
  ::close(filler);
}

// Data and close can reach the modem together; the data must come out first and the result after
// it. A raw call keeps Telnet negotiation out of the exact comparison.
TEST_F(ModemDial, RemoteCloseGivesNoCarrierAfterTheLastData) {
  Quiet();
  TcpTestPeer peer;
  DialPeer(peer, "ATDTraw:");
  peer.Send("last words");
  peer.CloseClient();
  const std::string got = ReadUntil("NO CARRIER");
  EXPECT_EQ(got, "last words\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem_->ModemStatus().dcd);
  EXPECT_EQ(modem_->state(), ModemState::kCommand);
}

TEST_F(ModemDial, RawCallCarriesBytesUntouchedAndHangsUpOnDtr) {
  Quiet();
  TcpTestPeer peer;
  DialPeer(peer, "ATDTraw:");
  // The length is given because the text holds a zero byte. Telnet would double the 0xFF and add a
  // NUL after the CR; a raw call does neither.
  Type(std::string("\xFF\r\x00x", 4));
  // The condition is never true, so this pumps the loop for the full 30 ms to let the bytes reach
  // the peer.
  PumpUntil([&] { Read(); }, [] { return false; }, 30);
  EXPECT_EQ(peer.Read(), std::string("\xFF\r\x00x", 4));
  // In a Telnet call these three bytes would be a negotiation command and be swallowed; here they
  // must arrive as data.
  peer.Send(std::string("\xFF\xFD\x01", 3));
  EXPECT_EQ(ReadUntil("\x01"), std::string("\xFF\xFD\x01", 3));
  modem_->SetModemControl({false, true});  // &D2
  EXPECT_EQ(Read(), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(modem_->ModemStatus().dcd);
  EXPECT_EQ(peer.Read(200), "");  // the peer sees the end of the call
}

TEST_F(ModemDial, DtrIgnoredUnderAmpersandD0) {
  Quiet();
  Type("AT&D0\r");
  Read();
  TcpTestPeer peer;
  DialPeer(peer);
  modem_->SetModemControl({false, true});
  EXPECT_EQ(modem_->state(), ModemState::kOnline);
}

TEST_F(ModemDial, PhoneBookNumbersPausesAndSemicolon) {
  Quiet();
  TcpTestPeer peer;
  // The modem already exists when the book is written, so it cannot have loaded this text on
  // construction.
  WritePhoneBook("; test book\n555-1234  raw:" + peer.address() + "\n");
  // The semicolon returns to command mode and keeps the digits: 555 here and 1234 from the next
  // dial together make 5551234, which matches 555-1234 in the book.
  Type("ATDT555;\r");
  EXPECT_EQ(Read(), "\r\nOK\r\n");
  Type("ATDT,,1234\r");  // two pauses of S8 (2 s) before the call
  const pc::Micros start = clock_.Now();
  EXPECT_EQ(RunUntil(start + 3 * pc::kSecond), "");
  EXPECT_EQ(modem_->state(), ModemState::kDialPause);
  std::string got = RunUntil(start + 4 * pc::kSecond);
  // The pauses end at exactly 4 s of virtual time, but the connection still needs real time, so
  // CONNECT may or may not be in yet.
  if (got.find("CONNECT") == std::string::npos) got += ReadUntil("CONNECT");
  got += ReadUntil("\r\n", 100);
  EXPECT_EQ(got, "\r\nCONNECT 2400\r\n");
  EXPECT_TRUE(peer.Accept());
}

TEST_F(ModemDial, AKeyAbandonsTheCallAndAnotherDialWhileUpIsAnError) {
  Quiet();
  TcpTestPeer deaf(0);
  int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(deaf.port());
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  Type("ATDT" + deaf.address() + "\r\n");  // the LF after the CR does not abort
  Read();
  EXPECT_EQ(modem_->state(), ModemState::kDialing);
  Type("x");
  EXPECT_EQ(Read(), "\r\nNO CARRIER\r\n");
  ::close(filler);

  TcpTestPeer peer;
  DialPeer(peer);
  // The escape needs a quiet guard time on both sides of the pluses, one second by default; two
  // seconds before and after leave a margin.
  clock_.Advance(2 * pc::kSecond);
  Type("+++");
  RunUntil(clock_.Now() + 2 * pc::kSecond);
  EXPECT_EQ(modem_->state(), ModemState::kOnlineCommand);
  // The refused dial leaves the held call alone; it is ATH that ends it and drops carrier.
  Type("ATDT" + peer.address() + "\r");
  EXPECT_EQ(Read(), "\r\nERROR\r\n");
  Type("ATH\r");
  EXPECT_EQ(Read(), "\r\nOK\r\n");
  EXPECT_FALSE(modem_->ModemStatus().dcd);
}

}  // namespace
}  // namespace zx::test

// The modem against peers that misbehave, and pacing at the connect rate.
#include <gtest/gtest.h>

#include <thread>

#include "host/modem_test_fixture.h"

namespace zx::test {
namespace {

using host::modem::ModemState;

class ModemNetwork : public ModemFixture {};

// The size is reserved up front because the result can be large: 50000 copies of a 9-byte sequence
// are 450000 bytes.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Telnet commands must vanish from the stream and the data around them survive, even if the peer
// closes in the middle of a command. A doubled 0xFF stands for one data byte, so 1048576 bytes
// sent come out as 524288.
TEST_F(ModemNetwork, BadTelnetFromThePeerEndsCleanlyWithDataIntact) {
  struct Case {
    const char* what;
    std::string sent;
    std::string data;
  } cases[] = {
      {"endless negotiation", Repeat("\xFF\xFD\x03\xFF\xFB\x01\xFF\xFC\x01", 50000) + "end", "end"},
      {"IAC split at the close", "data\xFF", "data"},
      {"option verb cut off", "data\xFF\xFD", "data"},
      {"subnegotiation that never ends", "before\xFF\xFA\x18" + std::string(300000, 'x'), "before"},
      {"megabyte of doubled IAC", std::string(1 << 20, '\xFF'), std::string(1 << 19, '\xFF')},
  };
  for (const Case& c : cases) {
    Type("ATE0\r");
    Read();
    TcpTestPeer peer;
    DialPeer(peer);
    // The peer reads what the modem answers, so that its close is an orderly one and not a reset.
    std::thread reader([&] { peer.Read(2000); });
    // Sending needs its own thread: up to a megabyte does not fit the socket buffers, so the send
    // can block until the main thread below has pumped the modem. Shutting down just the sending
    // side lets the reader go on.
    std::thread writer([&] {
      peer.Send(c.sent);
      ::shutdown(peer.clientFd(), SHUT_WR);
    });
    std::string got;
    PumpUntil([&] { got += Read(); }, [&] { return got.find("NO CARRIER") != std::string::npos; }, 20000);
    // Both threads use the peer's socket, so they have to finish before it is closed.
    writer.join();
    reader.join();
    peer.CloseClient();
    const std::string want = c.data + "\r\nNO CARRIER\r\n";
    // A plain comparison would print up to half a megabyte on failure; this prints the two sizes
    // and the last 20 bytes.
    EXPECT_TRUE(got == want) << c.what << ": " << got.size() << " bytes, wanted " << want.size() << "; ends "
                             << got.substr(got.size() > 20 ? got.size() - 20 : 0);
    EXPECT_EQ(modem_->state(), ModemState::kCommand) << c.what;
    EXPECT_FALSE(modem_->ModemStatus().dcd) << c.what;
  }
}

TEST_F(ModemNetwork, TelnetCallAnswersTheServerAndStuffsCarriageReturns) {
  Type("ATE0\r");
  Read();
  TcpTestPeer peer;
  DialPeer(peer);
  PumpUntil([&] { Read(); }, [] { return false; }, 30);
  // Takes the opening negotiation out of the way, so that the later read holds just the replies to
  // the server.
  const std::string opening = peer.Read();
  EXPECT_NE(opening.find("\xFF\xFB\x1F"), std::string::npos);  // WILL NAWS
  // In order: DO NAWS, DO TERMINAL-TYPE, a request to send the type, then text. CR NUL stands for
  // a bare CR and loses its NUL, while CR LF passes as it is.
  const std::string fromServer("\xFF\xFD\x1F\xFF\xFD\x18\xFF\xFA\x18\x01\xFF\xF0hi\r\0there\r\n", 23);
  peer.Send(fromServer);
  EXPECT_EQ(ReadUntil("there\r\n"), "hi\rthere\r\n");
  PumpUntil([&] { Read(); }, [] { return false; }, 30);
  const std::string answers = peer.Read();
  // The window size is two 16-bit numbers, high byte first: 0x0050 by 0x0018 is 80 columns by 24
  // rows.
  EXPECT_NE(answers.find(std::string("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", 9)), std::string::npos);
  // The literal is split because a hex escape takes in each hex digit that follows, and the A of
  // ANSI is one.
  EXPECT_NE(answers.find(std::string("\xFF\xFA\x18\x00" "ANSI\xFF\xF0", 10)), std::string::npos);
  Type("ls\r");
  PumpUntil([&] { Read(); }, [] { return false; }, 30);
  EXPECT_EQ(peer.Read(), std::string("ls\r\0", 4));  // not binary towards the server: CR NUL
}

TEST_F(ModemNetwork, StarTChoosesTheTerminalTypeTheServerIsTold) {
  Type("ATE0\r");
  Read();
  Type("AT*TVT102 *T?\r");  // the name runs to the next blank
  EXPECT_EQ(Read(), "\r\nVT102\r\n\r\nOK\r\n");
  TcpTestPeer peer;
  DialPeer(peer);
  PumpUntil([&] { Read(); }, [] { return false; }, 30);
  peer.Read();
  const std::string askType("\xFF\xFD\x18\xFF\xFA\x18\x01\xFF\xF0", 9);
  peer.Send(askType);
  PumpUntil([&] { Read(); }, [] { return false; }, 30);
  EXPECT_NE(peer.Read().find(std::string("\xFF\xFA\x18\x00" "VT102\xFF\xF0", 11)), std::string::npos);
  // Changed during the call (after +++), the next question hears the new name.
  clock_.Advance(2 * pc::kSecond);
  Type("+++");
  clock_.Advance(2 * pc::kSecond);
  PumpUntil([&] { Read(); }, [] { return false; }, 30);
  Type("AT*TVT52\r");
  PumpUntil([&] { Read(); }, [] { return false; }, 30);
  // The option was agreed on earlier, so the question alone is enough. No ATO was typed: the modem
  // answers the server while the call is held in command mode.
  peer.Send(std::string("\xFF\xFA\x18\x01\xFF\xF0", 6));
  PumpUntil([&] { Read(); }, [] { return false; }, 30);
  EXPECT_NE(peer.Read().find(std::string("\xFF\xFA\x18\x00" "VT52\xFF\xF0", 10)), std::string::npos);
  Type("ATZ\r");
  Read();
  EXPECT_EQ(modem_->profile().terminalType, "ANSI") << "Z puts the factory name back";
}

TEST_F(ModemNetwork, PacingRunsDataAtTheConnectRate) {
  Type("ATE0S90=1\r");
  Read();
  TcpTestPeer peer;
  DialPeer(peer, "ATDTraw:");
  peer.Send(std::string(3000, 'p'));
  // Polls without reading until the 3000 bytes are queued in the session, so the speed of the
  // network has no part in the timing below.
  PumpUntil([&] { loop_.PollReady(); }, [&] { return modem_->session().Available() == 3000; });
  // 2400 bps: 240 bytes a second, plus one FIFO's burst.
  const pc::Micros start = clock_.Now();
  std::string got = RunUntil(start + pc::kSecond);
  EXPECT_GE(got.size(), 240u);
  EXPECT_LE(got.size(), 240u + 17);
  // At 240 bytes a second 3000 bytes take 12.5 s, so they must be through by 13 s.
  got += RunUntil(start + 13 * pc::kSecond);
  EXPECT_EQ(got.size(), 3000u);
  // Sending is held to the same rate.
  int sent = 0;
  // The cap of 1000 ends the loop if pacing does not hold the sender back.
  while (modem_->CanTransmit() && sent < 1000) {
    modem_->Transmit('s');
    ++sent;
  }
  EXPECT_LE(sent, 17);
  // Sending all the time for a second gets a second's worth through.
  const pc::Micros txStart = clock_.Now();
  // The count goes on from the first burst, so the limits below cover that burst and one second of
  // sending at 240 bytes.
  while (clock_.Now() < txStart + pc::kSecond) {
    RunUntil(clock_.Now() + 10 * pc::kMillisecond);
    while (modem_->CanTransmit() && sent < 1000) {
      modem_->Transmit('s');
      ++sent;
    }
  }
  EXPECT_GE(sent, 240);
  EXPECT_LE(sent, 240 + 17);
}

// S90 is left at its factory value here. Read polls without moving the clock, so a delay in
// virtual time would keep the data from arriving.
TEST_F(ModemNetwork, WithoutPacingDataFlowsAtOnce) {
  Type("ATE0\r");
  Read();
  TcpTestPeer peer;
  DialPeer(peer, "ATDTraw:");
  peer.Send(std::string(3000, 'p'));
  std::string got;
  PumpUntil([&] { got += Read(); }, [&] { return got.size() >= 3000; });
  EXPECT_EQ(got.size(), 3000u);
  EXPECT_EQ(clock_.Now(), 0);  // no virtual time passed
}

}  // namespace
}  // namespace zx::test

/*
 * Drives a TCP connection and the serial lines built on it against a peer on this machine, and
 * checks host and port parsing from a table. Nothing moves by itself: each wait repeats a step
 * that polls the socket or the event loop until a condition holds or a time limit runs out. The
 * lines are worked as a UART would, with modem control to connect, carrier to show the result, and
 * bytes sent and fetched in small pieces.
 */
#include "host/net/tcp_connection.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>

#include "host/line/tcp_line.h"
#include "host/line/telnet_line.h"
#include "host/net/host_port.h"
#include "host/net/network_line.h"
#include "host/tcp_test_peer.h"

namespace zx::host::net {
namespace {

using test::PumpUntil;
using test::TcpTestPeer;

// Waits at most 5 ms for the events the connection asks for now, and returns at once when it has
// no descriptor or wants none.
void Step(TcpConnection& c) {
  pollfd pfd{c.Fd(), c.Events(), 0};
  if (pfd.fd < 0 || pfd.events == 0) return;
  if (::poll(&pfd, 1, 5) > 0) c.OnReady(pfd.revents);
}

std::string Drain(ByteQueue& f) {
  std::string out(f.Size(), '\0');
  f.Pop(std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
  return out;
}

TEST(TcpConnection, ConnectsAndMovesBytesBothWays) {
  TcpTestPeer peer;
  TcpConnection c;
  c.Open("127.0.0.1", peer.port());
  ASSERT_TRUE(PumpUntil([&] { Step(c); }, [&] { return c.open(); }));
  ASSERT_TRUE(peer.Accept());
  const std::string hello = "hello";
  c.outbound().Push(std::span(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()));
  // Writes without a poll first: no Step runs between the push and the peer's read.
  c.WriteNow();
  EXPECT_EQ(peer.Read(), "hello");
  peer.Send("world");
  ASSERT_TRUE(PumpUntil([&] { Step(c); }, [&] { return c.inbound().Size() == 5; }));
  EXPECT_EQ(Drain(c.inbound()), "world");
  peer.CloseClient();
  ASSERT_TRUE(PumpUntil([&] { Step(c); }, [&] { return c.state() == TcpConnection::State::kClosed; }));
}

TEST(TcpConnection, FailuresAreNamed) {
  struct Case {
    std::string host;
    std::uint16_t port;
    ConnectFailure failure;
  } cases[] = {
      {"127.0.0.1", TcpTestPeer::ClosedPort(), ConnectFailure::kRefused},
      {"nonexistent.invalid", 23, ConnectFailure::kUnknownHost},
  };
  // The .invalid domain is reserved and never resolves, so the second case fails at the name and
  // not at the connection.
  for (const Case& k : cases) {
    TcpConnection c;
    c.Open(k.host, k.port);
    ASSERT_TRUE(PumpUntil([&] { Step(c); }, [&] { return c.state() == TcpConnection::State::kFailed; }, 5000))
        << k.host;
    EXPECT_EQ(c.failure(), k.failure) << k.host;
  }
}

TEST(TcpConnection, StopsReadingWhenInboundIsFullAndLosesNothing) {
  TcpTestPeer peer;
  TcpConnection c(4096);
  c.Open("127.0.0.1", peer.port());
  ASSERT_TRUE(PumpUntil([&] { Step(c); }, [&] { return c.open(); }));
  ASSERT_TRUE(peer.Accept());
  std::vector<std::uint8_t> sent(200000);
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is
  // 1793 mod 256 = 1, so a lost block of that size shows.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  // A thread of its own, so that a send waiting for room cannot stop the loop below, which makes
  // that room.
  std::thread writer([&] { peer.Send(sent); peer.CloseClient(); });
  std::vector<std::uint8_t> got;
  std::size_t most = 0;
  // Closed alone is not the end: bytes may still be queued then, so the queue must be empty too.
  PumpUntil(
      [&] {
        Step(c);
        // Measured between reading and popping, when the queue is fullest.
        most = std::max(most, c.inbound().Size());
        // Take a little at a time, like a slow UART.
        std::uint8_t buf[700];
        const std::size_t n = c.inbound().Pop(buf);
        got.insert(got.end(), buf, buf + n);
      },
      [&] { return c.state() == TcpConnection::State::kClosed && c.inbound().Empty(); }, 10000);
  writer.join();
  EXPECT_LE(most, 4096u);
  EXPECT_EQ(got, sent);
}

TEST(HostPort, Forms) {
  struct Case {
    std::string text;
    std::uint16_t defaultPort;
    std::optional<HostPort> want;
  } cases[] = {
      {"bbs.example.com", 23, HostPort{"bbs.example.com", 23}},
      {"bbs.example.com:2323", 23, HostPort{"bbs.example.com", 2323}},
      {"127.0.0.1:80", 0, HostPort{"127.0.0.1", 80}},
      {"[::1]:2000", 23, HostPort{"::1", 2000}},
      {"[::1]", 23, HostPort{"::1", 23}},
      {"host", 0, std::nullopt},
      {"host:0", 23, std::nullopt},
      {"host:65536", 23, std::nullopt},
      {"host:12x", 23, std::nullopt},
      {":23", 23, std::nullopt},
      {"a b:23", 23, std::nullopt},
      {"", 23, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHostPort(c.text, c.defaultPort), c.want) << c.text;
}

struct LineFixture {
  pc::VirtualClock clock;
  EventLoop loop{clock, &clock};
  void Step() { loop.PollReady(); }
};

// Takes pieces of up to 64 bytes until the line returns 0.
std::string ReceiveAll(pc::LineDevice& line) {
  std::string out;
  std::uint8_t buf[64];
  while (std::size_t n = line.Receive(buf)) out.append(buf, buf + n);
  return out;
}

TEST(TcpLine, ConnectsOnDtrAndCarriesBytesRaw) {
  TcpTestPeer peer;
  LineFixture f;
  std::string error;
  EXPECT_EQ(MakeTcpLine(f.loop, "tcp:nohost", &error), nullptr);
  EXPECT_FALSE(error.empty());
  auto line = MakeTcpLine(f.loop, "tcp:" + peer.address(), &error);
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->ModemStatus().dcd);
  line->SetModemControl({true, true});
  ASSERT_TRUE(PumpUntil([&] { f.Step(); }, [&] { return line->ModemStatus().dcd; }));
  ASSERT_TRUE(peer.Accept());
  for (std::uint8_t b : std::vector<std::uint8_t>{'\r', 0xFF, 'x'}) {
    ASSERT_TRUE(line->CanTransmit());
    line->Transmit(b);
  }
  // The condition never holds, so this pumps for the whole limit and gives the bytes time to
  // leave.
  PumpUntil([&] { f.Step(); }, [&] { return false; }, 50);
  EXPECT_EQ(peer.Read(), std::string("\r\xFFx"));  // no telnet here
  peer.Send(std::string("\xFF\xFB\x01tail"));
  peer.CloseClient();
  std::string got;
  // Receives on every pass, as bytes may arrive together with the close that drops carrier.
  PumpUntil([&] { f.Step(); got += ReceiveAll(*line); }, [&] { return !line->ModemStatus().dcd; });
  EXPECT_EQ(got, "\xFF\xFB\x01tail");
}

TEST(TelnetLine, NegotiatesAndDoublesIac) {
  TcpTestPeer peer;
  LineFixture f;
  std::string error;
  auto line = MakeTelnetLine(f.loop, "telnet:127.0.0.1:" + std::to_string(peer.port()), &error);
  ASSERT_NE(line, nullptr) << error;
  line->SetModemControl({true, true});
  ASSERT_TRUE(PumpUntil([&] { f.Step(); }, [&] { return line->ModemStatus().dcd; }));
  ASSERT_TRUE(peer.Accept());
  PumpUntil([&] { f.Step(); }, [&] { return false; }, 30);
  // Takes the opening offers off the socket, so that the later read holds only what follows them.
  const std::string opening = peer.Read();
  EXPECT_NE(opening.find("\xFF\xFB\x18"), std::string::npos);  // WILL TTYPE
  EXPECT_NE(opening.find("\xFF\xFD\x03"), std::string::npos);  // DO SGA
  // The literal is split because "a" would otherwise extend the hex escape. Of the 7 bytes, 3 are
  // the command and the other 4 give 3 data bytes.
  peer.Send(std::string("\xFF\xFD\x1F" "a\xFF\xFF" "b", 7));  // DO NAWS, data with a doubled IAC
  std::string got;
  PumpUntil([&] { f.Step(); got += ReceiveAll(*line); }, [&] { return got.size() >= 3; });
  EXPECT_EQ(got, "a\xFF" "b");
  line->Transmit(0xFF);
  PumpUntil([&] { f.Step(); }, [&] { return false; }, 30);
  const std::string after = peer.Read();
  // The window size reply: 0x0050 = 80 columns, 0x0018 = 24 rows. The explicit length 9 keeps the
  // zero bytes, at which a plain C string would end.
  EXPECT_NE(after.find(std::string("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0", 9)), std::string::npos);
  EXPECT_EQ(after.substr(after.size() - 2), "\xFF\xFF");
  // Dropping DTR hangs up.
  line->SetModemControl({false, true});
  // No step comes first: carrier must fall within the call itself.
  EXPECT_FALSE(line->ModemStatus().dcd);
  EXPECT_EQ(peer.Read(100), "");
}

}  // namespace
}  // namespace zx::host::net

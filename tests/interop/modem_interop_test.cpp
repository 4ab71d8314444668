// The built-in modem against servers nobody here wrote, on loopback, in real time: inetutils telnetd
// (behind socat, which hands it the accepted socket as inetd would) and socat as a raw TCP server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/loop/event_loop.h"
#include "interop/loopback_server.h"
#include "host/modem/hayes_modem.h"
#include "pc/clock.h"

namespace zx::test {
namespace {

using namespace std::chrono_literals;
using host::modem::ModemState;

bool Have(const char* path) { return ::access(path, X_OK) == 0; }

class ModemInterop : public ::testing::Test {
 protected:
  ModemInterop() {
    host::modem::ModemOptions options;
    options.programDir = std::filesystem::temp_directory_path().string();
    modem_ = std::make_unique<host::modem::HayesModem>(loop_, clock_, options);
    modem_->SetLineSettings(pc::LineSettings{38400, 8, pc::Parity::kNone, 1, false});
    modem_->SetModemControl({true, true});
  }

  void Type(const std::string& text) {
    for (char c : text) {
      while (!modem_->CanTransmit()) loop_.WaitUntil(clock_.Now() + 10 * pc::kMillisecond);
      modem_->Transmit(static_cast<std::uint8_t>(c));
    }
  }

  // Runs the loop as the UART would, reading until `want` shows or `timeout` passes.
  std::string ReadUntil(const std::string& want, std::chrono::milliseconds timeout = 5000ms) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      loop_.WaitUntil(clock_.Now() + 20 * pc::kMillisecond);
      std::uint8_t buf[16];
      while (std::size_t n = modem_->Receive(buf)) seen_.append(buf, buf + n);
      const auto at = seen_.find(want);
      if (at != std::string::npos) {
        std::string out = seen_.substr(0, at + want.size());
        seen_.erase(0, at + want.size());
        return out;
      }
    }
    ADD_FAILURE() << "no \"" << want << "\" in: " << seen_;
    return seen_;
  }

  // Waits until the server accepts connections.
  static bool WaitForPort(std::uint16_t port) {
    for (int i = 0; i < 100; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(fd);
      if (ok) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  pc::RealClock clock_;
  host::EventLoop loop_{clock_};
  std::unique_ptr<host::modem::HayesModem> modem_;
  std::string seen_;
};

std::vector<std::string> TelnetdServer(std::uint16_t port, bool fork) {
  return {"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr" + (fork ? ",fork" : ""),
          "EXEC:/usr/sbin/telnetd -h -E /bin/sh,nofork"};
}

TEST_F(ModemInterop, TelnetdPromptCommandEscapeAndHangUp) {
  if (!Have("/usr/bin/socat") || !Have("/usr/sbin/telnetd")) GTEST_SKIP() << "needs socat and inetutils-telnetd";
  const std::uint16_t port = FreeLoopbackPort();
  LoopbackServer server(TelnetdServer(port, true));
  ASSERT_TRUE(WaitForPort(port));
  Type("ATE0S12=10\r");  // a 0.2 s guard keeps the test short
  ReadUntil("OK\r\n");
  Type("ATDT127.0.0.1:" + std::to_string(port) + "\r");
  EXPECT_EQ(ReadUntil("\r\n", 5000ms), "\r\n");
  EXPECT_EQ(ReadUntil("\r\n"), "CONNECT 19200/ARQ\r\n");
  EXPECT_TRUE(modem_->ModemStatus().dcd);
  ASSERT_NE(modem_->session().telnet(), nullptr);
  ReadUntil(::geteuid() == 0 ? "# " : "$ ");  // the shell's prompt
  Type("echo zx-$((6*7))\r");
  ReadUntil("zx-42");  // the shell's answer (not the echo of the command, which has the $)
  EXPECT_TRUE(modem_->session().telnet()->RemoteEchoes());
  std::this_thread::sleep_for(300ms);
  Type("+++");
  ReadUntil("OK\r\n", 2000ms);
  EXPECT_EQ(modem_->state(), ModemState::kOnlineCommand);
  Type("ATO\r");
  ReadUntil("CONNECT 19200/ARQ\r\n");
  // The "+++" went to the shell as data, as a Hayes modem sends it: end that line first.
  Type("\r");
  Type("echo back-$((1+1))\r");
  ReadUntil("back-2");
  std::this_thread::sleep_for(300ms);
  Type("+++");
  ReadUntil("OK\r\n", 2000ms);
  Type("ATH\r");
  ReadUntil("OK\r\n");
  EXPECT_FALSE(modem_->ModemStatus().dcd);
  // Once more, and this time the shell ends the call.
  Type("ATDT127.0.0.1:" + std::to_string(port) + "\r");
  ReadUntil("CONNECT 19200/ARQ\r\n");
  Type("echo ready-$((2+3))\r");
  ReadUntil("ready-5");
  Type("exit\r");
  ReadUntil("NO CARRIER\r\n");
  EXPECT_FALSE(modem_->ModemStatus().dcd);
  EXPECT_EQ(modem_->state(), ModemState::kCommand);
}

TEST_F(ModemInterop, TelnetdSetsTermFromTheChosenTerminalType) {
  if (!Have("/usr/bin/socat") || !Have("/usr/sbin/telnetd")) GTEST_SKIP() << "needs socat and inetutils-telnetd";
  const std::uint16_t port = FreeLoopbackPort();
  LoopbackServer server(TelnetdServer(port, true));
  ASSERT_TRUE(WaitForPort(port));
  for (const char* type : {"VT102", "VT52", "ANSI"}) {
    Type("ATE0\r");
    ReadUntil("OK\r\n");
    // As a directory entry's dial prefix would choose it.
    Type(std::string("AT*T") + type + " DT127.0.0.1:" + std::to_string(port) + "\r");
    ReadUntil("CONNECT 19200/ARQ\r\n");
    ReadUntil(::geteuid() == 0 ? "# " : "$ ");
    Type("echo term=[$TERM]\r");
    std::string lower = type;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ReadUntil("term=[" + lower + "]");
    Type("exit\r");
    ReadUntil("NO CARRIER\r\n");
  }
}

TEST_F(ModemInterop, NumericResultsAgainstTelnetd) {
  if (!Have("/usr/bin/socat") || !Have("/usr/sbin/telnetd")) GTEST_SKIP() << "needs socat and inetutils-telnetd";
  const std::uint16_t port = FreeLoopbackPort();
  LoopbackServer server(TelnetdServer(port, false));
  ASSERT_TRUE(WaitForPort(port));  // this probe uses up the one connection: the server is gone after it
  std::this_thread::sleep_for(200ms);
  Type("ATE0V0X4\r");
  ReadUntil("0\r");
  Type("ATDT127.0.0.1:" + std::to_string(port) + "\r");
  EXPECT_EQ(ReadUntil("\r"), "7\r");  // refused: BUSY
}

TEST_F(ModemInterop, RawCallThroughSocat) {
  if (!Have("/usr/bin/socat")) GTEST_SKIP() << "needs socat";
  const std::uint16_t port = FreeLoopbackPort();
  LoopbackServer server({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork", "EXEC:cat"});
  ASSERT_TRUE(WaitForPort(port));
  Type("ATE0\r");
  ReadUntil("OK\r\n");
  Type("ATDTraw:127.0.0.1:" + std::to_string(port) + "\r");
  ReadUntil("CONNECT 19200/ARQ\r\n");
  std::string payload;
  for (int i = 0; i < 20000; ++i) payload += static_cast<char>((i * 31) & 0xFF);  // IAC, CR, NUL all in it
  payload += "END!";
  Type(payload);
  EXPECT_TRUE(ReadUntil("END!", 10000ms) == payload) << "the echo came back changed";
  modem_->SetModemControl({false, true});  // &D2: DTR down hangs up
  EXPECT_EQ(ReadUntil("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");

  const std::uint16_t port2 = FreeLoopbackPort();
  LoopbackServer once({"socat", "TCP-LISTEN:" + std::to_string(port2) + ",bind=127.0.0.1,reuseaddr",
               "SYSTEM:sleep 0.3; printf bye"});
  std::this_thread::sleep_for(300ms);
  modem_->SetModemControl({true, true});
  Type("ATDTraw:127.0.0.1:" + std::to_string(port2) + "\r");
  ReadUntil("CONNECT 19200/ARQ\r\n");
  EXPECT_EQ(ReadUntil("NO CARRIER\r\n"), "bye\r\nNO CARRIER\r\n");
}

}  // namespace
}  // namespace zx::test

// lrzsz through the child seam, in real time: the machine's COM1 with the built-in modem dials a socat
// server on loopback that runs `sz` on the accepted socket, and `rz` runs through pc::dos::RunProgram
// with the line bridged to it. What arrives must be byte for byte what was sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/workstation.h"
#include "interop/loopback_server.h"
#include "pc/dos.h"
#include "pc/pc.h"

namespace zx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint16_t kCom1 = 0x3F8;
enum Reg : std::uint16_t { kData = 0, kIer = 1, kLcr = 3, kMcr = 4, kLsr = 5 };

bool Have(const char* path) { return ::access(path, X_OK) == 0; }

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteRandomFile(const fs::path& p, std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The machine as the program would drive it: the UART's registers, waiting through pc::Idle.
class SeamThroughModem : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("/usr/bin/socat") || !Have("/usr/bin/sz") || !Have("/usr/bin/rz"))
      GTEST_SKIP() << "needs socat and lrzsz";
    char pattern[] = "/tmp/zx-seam-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    fs::create_directories(dir_ / "send");
    fs::create_directories(dir_ / "received");
    std::string error;
    ASSERT_TRUE(station_.AttachPort(1, "modem", pc::Uart::Chip::k16550A, dir_.string(), error)) << error;
    pc::SetCurrentMachine(&station_.machine());
    station_.machine().dos().Mount('C', (dir_ / "received").string());
    pc::Out(kCom1 + kLcr, 0x80);  // 38400 bit/s, 8N1
    pc::Out(kCom1 + kData, 3);
    pc::Out(kCom1 + kIer, 0);
    pc::Out(kCom1 + kLcr, 0x03);
    pc::Out(kCom1 + kMcr, 0x0B);  // DTR, RTS, OUT2
  }
  void TearDown() override {
    pc::SetCurrentMachine(nullptr);
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  void Type(const std::string& text) {
    for (char c : text) {
      while (!(pc::In(kCom1 + kLsr) & 0x20)) pc::Idle(pc::Now() + 10 * pc::kMillisecond);
      pc::Out(kCom1 + kData, static_cast<std::uint8_t>(c));
    }
  }
  std::string ReadUntil(const std::string& want, std::chrono::milliseconds timeout = 5000ms) {
    std::string seen;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      pc::Idle(pc::Now() + 20 * pc::kMillisecond);
      while (pc::In(kCom1 + kLsr) & 0x01) seen += static_cast<char>(pc::In(kCom1 + kData));
      if (seen.find(want) != std::string::npos) return seen;
    }
    ADD_FAILURE() << "no \"" << want << "\" in: " << seen;
    return seen;
  }

  pc::RealClock clock_;
  host::Workstation station_{clock_};
  fs::path dir_;
};

TEST_F(SeamThroughModem, RzThroughTheSeamReceivesWhatSzSentOverTheModem) {
  struct File {
    const char* name;
    std::size_t size;
  } files[] = {{"big.bin", 10 << 20}, {"small1.txt", 1}, {"small2.bin", 700}, {"small3.dat", 4099},
               {"small4.bin", 65536}};
  std::string command = "sz -q";
  unsigned seed = 1;
  for (const File& f : files) {
    WriteRandomFile(dir_ / "send" / f.name, f.size, seed++);
    command += " " + (dir_ / "send" / f.name).string();
  }
  const std::uint16_t port = FreeLoopbackPort();
  // nofork: sz itself gets the accepted socket as its standard input and output.
  LoopbackServer server({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                         "EXEC:" + command + ",nofork"});
  ASSERT_TRUE(WaitForListener(port));

  Type("ATE0\r");
  ReadUntil("OK\r\n");
  Type("ATDTraw:127.0.0.1:" + std::to_string(port) + "\r");
  ReadUntil("CONNECT");
  pc::dos::RunOptions options;
  options.linePort = 1;
  options.console = false;
  options.timeLimitSeconds = 120;
  ASSERT_EQ(pc::dos::RunProgram({"rz", "-q"}, options), 0);
  const pc::ChildResult& child = station_.machine().dos().LastChild();
  EXPECT_FALSE(child.timedOut);
  EXPECT_EQ(pc::dos::ReturnCode(), 0) << "carrier lost: " << child.carrierLost;
  EXPECT_FALSE(station_.machine().UartAt(kCom1)->lineReleased());
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const std::string got = ReadFile(dir_ / "received" / f.name);
    ASSERT_EQ(got.size(), f.size);
    EXPECT_TRUE(got == ReadFile(dir_ / "send" / f.name)) << "the bytes differ";
  }
}

}  // namespace
}  // namespace zx::test

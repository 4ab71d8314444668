// The internal protocols through `zxpulse --send/--receive` in real time: against lrzsz (sx, rx, sb, rb)
// on a socketpair, against lrzsz behind a loopback server reached through the built-in modem, and
// between two copies of ZX PULSE, clean and through the noise line. Files must arrive byte for byte;
// Xmodem may pad only with SUB.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "interop/loopback_server.h"

namespace zx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs file transfers between real processes and judges them by exit codes and by the files left
// on disk. SetUp fills send/ under a new temporary directory with seeded files; a test builds two
// shell commands, Pair starts them through Spawn on the ends of a socketpair and collects their
// codes through Wait, and ExpectSame holds recv/ against send/. The modem test goes another way:
// LoopbackServer runs the remote end and just our program goes through Spawn. Rounds of one test
// share the directory, so the received files have to be cleared between them, or a leftover could
// pass for a new result.
bool Have(const char* path) { return ::access(path, X_OK) == 0; }

// A file that can't be opened reads as an empty string, so a missing copy of f129.bin shows up as
// 0 bytes against 129.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A command run through sh with `fd` as its standard input and output, in directory `cwd`.
pid_t Spawn(const std::string& command, int fd, const fs::path& cwd, const std::string& zxpath) {
  // The child leads a process group of its own, so that Wait can kill sh together with whatever it
  // started.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    // The child has inherited both ends of the socketpair. Left open, its copy of the other end
    // would keep that end alive, and the program would not see end of file when its peer exits.
    for (int i = 3; i < 1024; ++i) ::close(i);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::setenv("ZXPATH", zxpath.c_str(), 1);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Exit code, or -1 when it had to be killed after `limit`.
int Wait(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// Empty, one byte, and one below, at and above the 128 and 1024 byte block sizes, where the last
// block is short, full or just begun.
const std::vector<std::size_t> kSizes = {0, 1, 127, 128, 129, 1023, 1024, 1025};
// 10485760 bytes are 10240 blocks of 1024, so Xmodem's one-byte block number wraps 40 times.
constexpr std::size_t kBig = 10u << 20;

class TransferInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the chosen name in place of the X's.
    char pattern[] = "/tmp/zx-xfer-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    fs::create_directories(dir_ / "send");
    fs::create_directories(dir_ / "recv");
    fs::create_directories(dir_ / "zx");
    unsigned seed = 1;
    for (std::size_t size : kSizes) Make(Name(size), size, seed++);
  }
  void TearDown() override {
    // The error_code form keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static std::string Name(std::size_t size) { return "f" + std::to_string(size) + ".bin"; }
  // The same seed gives the same bytes on each run, so a failure can be repeated. The stream is a
  // temporary, closed at the end of its statement, so the file is complete before a sender opens
  // it.
  void Make(const std::string& name, std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    std::ofstream(dir_ / "send" / name, std::ios::binary) << bytes;
  }
  // Goes unquoted into sh command lines and runs after Spawn has changed directory, so the path
  // must hold no spaces and must resolve from there.
  std::string Zx() const { return std::string(ZX_BINARY); }

  // Runs `a` and `b` on the two ends of a socketpair (a in send/, b in recv/); both exit codes.
  std::pair<int, int> Pair(const std::string& a, const std::string& b, std::chrono::seconds limit = 120s) {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const pid_t pa = Spawn(a, sv[0], dir_ / "send", (dir_ / "zx").string());
    const pid_t pb = Spawn(b, sv[1], dir_ / "recv", (dir_ / "zx").string());
    ::close(sv[0]);
    ::close(sv[1]);
    // The limits add up: `b` gets 30 s more once `a` has ended or been killed. If `b` ends first,
    // its status is kept until it is waited for.
    const int ra = Wait(pa, limit);
    const int rb = Wait(pb, 30s);
    return {ra, rb};
  }

  // The received file is the sent one, exactly or followed by SUB padding only when `padded`.
  void ExpectSame(const std::string& sent, const fs::path& got, bool padded) {
    SCOPED_TRACE(sent + " -> " + got.string());
    const std::string want = ReadFile(dir_ / "send" / sent);
    const std::string have = ReadFile(got);
    if (!padded) {
      ASSERT_EQ(have.size(), want.size());
      EXPECT_TRUE(have == want) << "the bytes differ";
      return;
    }
    ASSERT_GE(have.size(), want.size());
    EXPECT_TRUE(have.compare(0, want.size(), want) == 0) << "the bytes differ";
    // Example: 129 bytes in 128-byte blocks arrive as 256, with 127 SUBs at the end; in a
    // 1024-byte block there are 895. With no padding the search starts at the end and finds
    // nothing, which passes too.
    EXPECT_EQ(have.find_first_not_of('\x1A', want.size()), std::string::npos) << "padding other than SUB";
    EXPECT_LE(have.size() - want.size(), 1024u);
  }

  std::string AllSmall() const {
    // Each name brings its own leading space, so the list can be appended straight to a command.
    std::string list;
    for (std::size_t size : kSizes) list += " " + Name(size);
    return list;
  }

  fs::path dir_;
};

bool HaveLrzsz() { return Have("/usr/bin/sx") && Have("/usr/bin/rx") && Have("/usr/bin/sb") && Have("/usr/bin/rb"); }

TEST_F(TransferInterop, OurXmodemToRx) {
  if (!HaveLrzsz()) GTEST_SKIP() << "needs lrzsz";
  struct Case {
    const char* letter;
    // In Xmodem the receiver picks the check: plain rx asks for the checksum, -c for the CRC. Our
    // D sender has to follow both.
    const char* rx;
  } cases[] = {{"D", "rx"}, {"D", "rx -c"}, {"F", "rx -c"}};
  for (const Case& c : cases) {
    for (std::size_t size : kSizes) {
      SCOPED_TRACE(std::string(c.letter) + " to " + c.rx + ", " + std::to_string(size));
      const auto [a, b] = Pair(Zx() + " --send " + c.letter + " " + Name(size), std::string(c.rx) + " out.bin");
      EXPECT_EQ(a, 0);
      EXPECT_EQ(b, 0);
      ExpectSame(Name(size), dir_ / "recv" / "out.bin", true);
      fs::remove(dir_ / "recv" / "out.bin");
    }
  }
  Make("big.bin", kBig, 99);
  const auto [a, b] = Pair(Zx() + " --send F big.bin", "rx -c big.bin", 300s);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  ExpectSame("big.bin", dir_ / "recv" / "big.bin", true);
}

TEST_F(TransferInterop, SxToOurXmodem) {
  if (!HaveLrzsz()) GTEST_SKIP() << "needs lrzsz";
  struct Case {
    const char* sx;
    const char* letter;
  } cases[] = {{"sx", "D"}, {"sx -k", "F"}, {"sx -k", "D"}};
  for (const Case& c : cases) {
    for (std::size_t size : kSizes) {
      SCOPED_TRACE(std::string(c.sx) + " to " + c.letter + ", " + std::to_string(size));
      const auto [a, b] = Pair(std::string(c.sx) + " " + Name(size), Zx() + " --receive " + c.letter + " out.bin");
      EXPECT_EQ(a, 0);
      EXPECT_EQ(b, 0);
      ExpectSame(Name(size), dir_ / "recv" / "out.bin", true);
      fs::remove(dir_ / "recv" / "out.bin");
    }
  }
  Make("big.bin", kBig, 98);
  const auto [a, b] = Pair("sx -k big.bin", Zx() + " --receive F big.bin", 300s);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  ExpectSame("big.bin", dir_ / "recv" / "big.bin", true);
}

TEST_F(TransferInterop, YmodemBatchBothWays) {
  if (!HaveLrzsz()) GTEST_SKIP() << "needs lrzsz";
  Make("big.bin", kBig, 97);
  const std::string files = AllSmall() + " big.bin";
  {
    const auto [a, b] = Pair(Zx() + " --send G" + files, "rb", 300s);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    // Ymodem's header carries the length, so the receiver can cut the padding and the size must
    // match exactly.
    for (std::size_t size : kSizes) ExpectSame(Name(size), dir_ / "recv" / Name(size), false);
    ExpectSame("big.bin", dir_ / "recv" / "big.bin", false);
  }
  for (const char* sb : {"sb", "sb -k"}) {
    SCOPED_TRACE(sb);
    fs::remove_all(dir_ / "recv");
    fs::create_directories(dir_ / "recv");
    const auto [a, b] = Pair(std::string(sb) + files, Zx() + " --receive G .", 300s);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    for (std::size_t size : kSizes) ExpectSame(Name(size), dir_ / "recv" / Name(size), false);
    ExpectSame("big.bin", dir_ / "recv" / "big.bin", false);
    // The sender's date came with the header (to the two seconds of a DOS time).
    const auto sent = fs::last_write_time(dir_ / "send" / "f1025.bin");
    const auto got = fs::last_write_time(dir_ / "recv" / "f1025.bin");
    // Example: a file written at 7.9 s travels as 7 and is kept as 6, which is 1.9 s apart.
    EXPECT_LE(std::chrono::abs(sent - got), 2s);
  }
}

// The whole program: COM1's built-in modem dials a loopback server that runs lrzsz on the call.
TEST_F(TransferInterop, ThroughTheBuiltInModem) {
  if (!HaveLrzsz() || !Have("/usr/bin/socat")) GTEST_SKIP() << "needs lrzsz and socat";
  struct Case {
    std::string remote;       // run by the server in recv/ (receiving) or send/ (sending)
    std::string ours;         // our arguments after the modem options
    // One name means a single file to check; an empty list means all of kSizes.
    std::vector<std::string> files;
    bool oursReceives;
    bool padded;
  } cases[] = {
      {"rx -c out.bin", "--send D f1025.bin", {"f1025.bin"}, false, true},
      {"rb", "--send G" + AllSmall(), {}, false, false},
      {"sb" + AllSmall(), "--receive G .", {}, true, false},
      {"sx -k f1023.bin", "--receive F out.bin", {"f1023.bin"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote);
    fs::remove_all(dir_ / "recv");
    fs::create_directories(dir_ / "recv");
    const std::uint16_t port = FreeLoopbackPort();
    const fs::path serverDir = c.oursReceives ? dir_ / "send" : dir_ / "recv";
    // Without fork the server takes one connection, so the wait below must not connect. Each round
    // has its own server, ended when the round's scope closes.
    LoopbackServer server({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                           "SYSTEM:cd " + serverDir.string() + " && exec " + c.remote + ",nofork"});
    ASSERT_TRUE(WaitForListener(port));
    const std::string ours = Zx() + " --com1=modem --dial raw:127.0.0.1:" + std::to_string(port) + " " + c.ours;
    // The data travels over the modem's connection, so standard input and output go to /dev/null.
    // Our program works in the directory the server does not use.
    const pid_t pid = Spawn(ours + " </dev/null >/dev/null", 0, c.oursReceives ? dir_ / "recv" : dir_ / "send",
                            (dir_ / "zx").string());
    EXPECT_EQ(Wait(pid, 120s), 0);
    // Our program may exit before the remote receiver has finished its file, and the server's exit
    // is not waited for here.
    std::this_thread::sleep_for(300ms);
    if (c.files.size() == 1) {
      ExpectSame(c.files[0], dir_ / "recv" / (c.oursReceives || c.remote.rfind("rx", 0) == 0 ? "out.bin" : c.files[0]), c.padded);
    } else {
      for (std::size_t size : kSizes) ExpectSame(Name(size), dir_ / "recv" / Name(size), false);
    }
  }
}

// Two copies of ZX PULSE: every protocol, every size, and a big file.
TEST_F(TransferInterop, BetweenTwoCopies) {
  Make("big.bin", 3u << 20, 96);
  // These letters receive into a directory, take the names from the sender and must keep exact
  // lengths; the second loop's letters name their one output file and may pad it.
  for (const char* letter : {"A", "B", "G", "I", "K"}) {
    SCOPED_TRACE(letter);
    fs::remove_all(dir_ / "recv");
    fs::create_directories(dir_ / "recv");
    const auto [a, b] = Pair(Zx() + " --send " + letter + AllSmall() + " big.bin", Zx() + " --receive " + letter + " .", 300s);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    for (std::size_t size : kSizes) ExpectSame(Name(size), dir_ / "recv" / Name(size), false);
    ExpectSame("big.bin", dir_ / "recv" / "big.bin", false);
  }
  for (const char* letter : {"D", "E", "F"}) {
    for (std::size_t size : {std::size_t{0}, std::size_t{129}, std::size_t{1025}}) {
      SCOPED_TRACE(std::string(letter) + " " + std::to_string(size));
      const auto [a, b] = Pair(Zx() + " --send " + letter + " " + Name(size), Zx() + " --receive " + letter + " out.bin");
      EXPECT_EQ(a, 0);
      EXPECT_EQ(b, 0);
      ExpectSame(Name(size), dir_ / "recv" / "out.bin", true);
      fs::remove(dir_ / "recv" / "out.bin");
    }
  }
}

// The windowed protocols recover through a noisy line: what completes is whole, what does not is
// reported as failed.
TEST_F(TransferInterop, WindowsRecoverThroughTheNoiseLine) {
  Make("noisy.bin", 6000, 95);
  for (const char* letter : {"I", "K", "E"}) {
    SCOPED_TRACE(letter);
    fs::remove_all(dir_ / "recv");
    fs::create_directories(dir_ / "recv");
    // E is given its output name and may pad; the others receive into the directory. Either way
    // the file ends up as recv/noisy.bin.
    const bool batch = std::string(letter) != "E";
    const std::string target = batch ? "." : "noisy.bin";
    const auto [a, b] = Pair(Zx() + " --send " + letter + " noisy.bin",
                             Zx() + " --com1=noise:15:0.0005:fd:0,1 --receive " + letter + " " + target, 300s);
    // A failed transfer is accepted here as long as both ends return the same code; the bytes are
    // compared when the receiver claims success.
    EXPECT_EQ(a, b) << "sender and receiver disagree";
    if (b == 0) ExpectSame("noisy.bin", dir_ / "recv" / "noisy.bin", !batch);
  }
}

}  // namespace
}  // namespace zx::test

// MB/s of an sz -> rz Zmodem transfer through the child seam (rz run by pc::dos::RunProgram with COM1's
// line bridged to it) against the same transfer with sz and rz joined directly by a socketpair, in the
// same run. Two lines behind COM1: a socketpair with sz on its far end, which shows the seam's own cost,
// and the built-in modem dialing sz behind socat on loopback, which adds TCP and the modem. Several
// rounds each; the medians and their ratios are printed. Run on demand:
//   ./bench/child_bridge [megabytes] [rounds]
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/common/byte_queue.h"
#include "host/workstation.h"
#include "interop/loopback_server.h"
#include "pc/dos.h"
#include "pc/pc.h"

// Each round times one random payload over three routes: sz and rz as child processes on a
// socketpair, rz inside an emulated machine on a SocketLine, and rz behind the built-in modem. The
// first two routes make their sockets afresh each round, while one SeamMachine lives through the
// run and must Dial before it can Receive. The current machine is global state: SocketLineRound
// clears it on leaving, so the modem route sets it again. Received files are compared with the
// payload, and a mismatch in any round makes the exit status 1.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zx;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kCom1 = 0x3F8;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Takes a copy because it sorts, leaving the caller's round order alone. Needs at least one value;
// an even count averages the middle two, so 10, 40, 20, 30 gives 25.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

pid_t Spawn(std::vector<std::string> argv, int stdio, const fs::path& cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // One socket serves as both input and output, since Zmodem talks both ways. The duplicates lose
  // close-on-exec; closing everything from 3 up must come after them, and keeps the child from
  // holding other socket ends open, which would hide end of file from a peer.
  posix_spawn_file_actions_adddup2(&actions, stdio, 0);
  posix_spawn_file_actions_adddup2(&actions, stdio, 1);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A line whose far end is a socket the benchmark hands to sz: no network, no modem.
class SocketLine final : public pc::LineDevice, public host::Source {
 public:
  // Non-blocking, so the loops in OnReady and Flush stop when the socket has nothing to give or no
  // room, instead of stalling the machine.
  explicit SocketLine(int fd) : fd_(fd) { ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK); }
  ~SocketLine() override { ::close(fd_); }
  void SetLineSettings(const pc::LineSettings&) override {}
  void SetModemControl(const pc::ModemControlLines&) override {}
  // The last flag stays up after the peer closes until rx_ is drained, so bytes already received
  // are not cut off by an early hang-up.
  pc::ModemStatusLines ModemStatus() const override { return {true, true, false, !peerGone_ || !rx_.Empty()}; }
  std::size_t Receive(std::span<std::uint8_t> into) override { return rx_.Pop(into); }
  bool CanTransmit() const override { return !tx_.Full(); }
  void Transmit(std::uint8_t byte) override {
    tx_.Push(byte);
    // Sends in batches to save a system call per byte. A shorter tail waits for POLLOUT, which
    // Events requests while tx_ holds anything.
    if (tx_.Size() >= 64) Flush();
  }
  int Fd() const override { return fd_; }
  // A full rx_ stops asking for input, which pushes back on sz. After end of file POLLIN must stay
  // off, or poll would return at once forever; the same goes for POLLOUT with nothing to send.
  short Events() const override {
    return static_cast<short>((peerGone_ || rx_.Full() ? 0 : POLLIN) | (tx_.Empty() ? 0 : POLLOUT));
  }
  void OnReady(short revents) override {
    if (revents & POLLOUT) Flush();
    while (!peerGone_ && !rx_.Full()) {
      const auto room = rx_.WritableChunk();
      const ssize_t n = ::read(fd_, room.data(), room.size());
      if (n > 0) rx_.Commit(static_cast<std::size_t>(n));
      // End of file or a real error marks the peer gone; EAGAIN and EINTR only end this pass, and
      // the next poll tries again.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) peerGone_ = true;
      if (n < 0) return;
    }
  }

 private:
  void Flush() {
    while (!tx_.Empty()) {
      const auto chunk = tx_.ReadableChunk();
      // MSG_NOSIGNAL keeps a closed peer from killing the benchmark with SIGPIPE. A partial send
      // drops only what was taken; on failure the bytes stay queued.
      const ssize_t n = ::send(fd_, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      tx_.Drop(static_cast<std::size_t>(n));
    }
  }
  int fd_;
  host::ByteQueue rx_{64 * 1024};
  host::ByteQueue tx_{4096};
  bool peerGone_ = false;
};

pc::dos::RunOptions BridgedToCom1() {
  pc::dos::RunOptions options;
  options.linePort = 1;
  options.console = false;
  options.timeLimitSeconds = 300;
  return options;
}

double SocketLineRound(const fs::path& file, const fs::path& into) {
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  pc::RealClock clock;
  host::Workstation station(clock);
  SocketLine line(fds[1]);
  station.loop().Add(&line);
  station.AttachPort(1, &line, pc::Uart::Chip::k16550A);
  station.machine().dos().Mount('C', into.string());
  pc::SetCurrentMachine(&station.machine());
  const auto start = Clock::now();
  // The machine is built before the clock starts, so only the transfer and the start and exit of
  // sz are timed. The parent then closes its copy of sz's end, without which the line would not
  // see end of file.
  const pid_t sz = Spawn({"sz", "-q", file.string()}, fds[0], file.parent_path());
  ::close(fds[0]);
  pc::dos::RunProgram({"rz", "-q"}, BridgedToCom1());
  ::waitpid(sz, nullptr, 0);
  const double seconds = SecondsSince(start);
  pc::SetCurrentMachine(nullptr);
  // The line is destroyed before the station, so the loop must let go of its pointer first.
  station.loop().Remove(&line);
  return seconds;
}

// Comparing both ends catches a short or overlong file. One that cannot be opened reads as empty,
// so a missing copy fails against a non-empty payload.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

double DirectRound(const fs::path& file, const fs::path& into) {
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  const auto start = Clock::now();
  const pid_t sz = Spawn({"sz", "-q", file.string()}, fds[0], file.parent_path());
  const pid_t rz = Spawn({"rz", "-q"}, fds[1], into);
  ::close(fds[0]);
  ::close(fds[1]);
  ::waitpid(sz, nullptr, 0);
  ::waitpid(rz, nullptr, 0);
  return SecondsSince(start);
}

// The machine with the built-in modem on COM1, driven through the UART as the program drives it.
class SeamMachine {
 public:
  explicit SeamMachine(const fs::path& into) {
    std::string error;
    station_.AttachPort(1, "modem", pc::Uart::Chip::k16550A, into.string(), error);
    pc::SetCurrentMachine(&station_.machine());
    station_.machine().dos().Mount('C', into.string());
    // 0x80 opens the divisor latch, so the next two writes set divisor 3 (115200 / 3 = 38400)
    // rather than sending a byte. 0x03 closes the latch and selects 8N1; 0x0B raises DTR, RTS and
    // OUT2.
    pc::Out(kCom1 + 3, 0x80);
    pc::Out(kCom1, 3);
    pc::Out(kCom1 + 1, 0);
    pc::Out(kCom1 + 3, 0x03);
    pc::Out(kCom1 + 4, 0x0B);
  }
  ~SeamMachine() { pc::SetCurrentMachine(nullptr); }

  bool Dial(std::uint16_t port) {
    pc::SetCurrentMachine(&station_.machine());
    // E0 turns echo off and D dials, in a single command line. Each character waits for the
    // transmit holding register to empty, idling so that the machine can move on.
    const std::string command = "ATE0DTraw:127.0.0.1:" + std::to_string(port) + "\r";
    for (char c : command) {
      while (!(pc::In(kCom1 + 5) & 0x20)) pc::Idle(pc::Now() + pc::kMillisecond);
      pc::Out(kCom1, static_cast<std::uint8_t>(c));
    }
    std::string seen;
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until && seen.find("CONNECT") == std::string::npos) {
      pc::Idle(pc::Now() + 5 * pc::kMillisecond);
      while (pc::In(kCom1 + 5) & 0x01) seen += static_cast<char>(pc::In(kCom1));
    }
    return seen.find("CONNECT") != std::string::npos;
  }

  double Receive() {
    pc::SetCurrentMachine(&station_.machine());
    const auto start = Clock::now();
    pc::dos::RunProgram({"rz", "-q"}, BridgedToCom1());
    return SecondsSince(start);
  }

 private:
  // Must stay ahead of station_, which takes a reference to it on construction.
  pc::RealClock clock_;
  host::Workstation station_{clock_};
};

}  // namespace

int main(int argc, char** argv) {
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 32;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  char pattern[] = "/tmp/zx-bench-child-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  fs::create_directories(dir / "send");
  fs::create_directories(dir / "direct");
  fs::create_directories(dir / "seam");
  fs::create_directories(dir / "modem");
  const fs::path file = dir / "send" / "payload.bin";
  {
    std::mt19937_64 random(42);
    // Shifting by 17 gives 131072 eight-byte words per megabyte, exactly 1 MiB. Random words leave
    // nothing to compress, and the fixed seed repeats the payload between runs.
    std::vector<std::uint64_t> words(static_cast<std::size_t>(megabytes) << 17);
    for (auto& w : words) w = random();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(words.data()),
                                                static_cast<std::streamsize>(words.size() * 8));
  }
  const double mb = megabytes * 1.048576;  // MB of 10^6 bytes
  std::vector<double> direct, seam, modem;
  bool allSame = true;
  SeamMachine machine(dir / "modem");
  for (int round = 0; round < rounds; ++round) {
    // A copy left from the last round could pass the comparison even if this transfer failed.
    for (const char* d : {"direct", "seam", "modem"}) fs::remove(dir / d / "payload.bin");
    direct.push_back(mb / DirectRound(file, dir / "direct"));
    seam.push_back(mb / SocketLineRound(file, dir / "seam"));

    const std::uint16_t port = test::FreeLoopbackPort();
    test::LoopbackServer server({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                                 "EXEC:sz -q " + file.string() + ",nofork"});
    if (!test::WaitForListener(port) || !machine.Dial(port)) {
      std::fprintf(stderr, "round %d: the modem did not connect\n", round + 1);
      return 1;
    }
    modem.push_back(mb / machine.Receive());
    for (const char* d : {"direct", "seam", "modem"}) allSame = allSame && SameFile(file, dir / d / "payload.bin");
    std::printf("round %d: direct %6.1f MB/s   seam (socketpair line) %6.1f MB/s   seam (modem over TCP) %6.1f MB/s\n",
                round + 1, direct.back(), seam.back(), modem.back());
  }
  const double d = Median(direct), s = Median(seam), m = Median(modem);
  std::printf("%d MB, %d rounds, medians: direct %.1f MB/s; through the seam %.1f MB/s, ratio %.2f; "
              "through the seam and the modem %.1f MB/s, ratio %.2f%s\n",
              megabytes, rounds, d, s, s / d, m, m / d, allSame ? "" : "  (a received file differed!)");
  fs::remove_all(dir);
  return allSame ? 0 : 1;
}

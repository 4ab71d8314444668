// MB/s of a Zmodem download through the whole program: zxpulse (headless, cable mode) on a tcp: line to
// a socat server running `sz`, whose start makes the program run its ZMRX (lrzsz `rz`) with the line
// bridged; timed from the start of the receive (the work directory appears just before ZMRX is started)
// until the file is complete in the download directory. Beside it, interleaved round by round, `sz` and
// `rz` with the options ZMRX gives it, joined directly by a socketpair, timed from their start until
// both have ended. Medians of the rounds and their ratio are printed. Run on demand:
//   ./bench/zmodem_bridge [megabytes] [rounds]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "interop/loopback_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

pid_t Spawn(std::vector<std::string> argv, int stdio, const fs::path& cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  if (stdio >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdio, 0);
    posix_spawn_file_actions_adddup2(&actions, stdio, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool Complete(const fs::path& p, std::uintmax_t size) {
  std::error_code ec;
  return fs::exists(p, ec) && fs::file_size(p, ec) == size;
}

double DirectRound(const fs::path& file, const fs::path& into) {
  fs::remove_all(into);
  fs::create_directories(into);
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  const auto start = Clock::now();
  const pid_t sender = Spawn({"sz", "-q", "-b", file.string()}, fds[0], file.parent_path());
  const pid_t receiver = Spawn({"rz", "-b", "-R"}, fds[1], into);
  ::close(fds[0]);
  ::close(fds[1]);
  ::waitpid(sender, nullptr, 0);
  ::waitpid(receiver, nullptr, 0);
  return SecondsSince(start);
}

double ProgramRound(const fs::path& file, const fs::path& prog, const fs::path& into) {
  fs::remove_all(into);
  fs::create_directories(into);
  const std::uint16_t port = zx::test::FreeLoopbackPort();
  zx::test::LoopbackServer server({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                                   "EXEC:sz -q -b " + file.string() + ",nofork"});
  zx::test::WaitForListener(port);
  setenv("ZXPATH", prog.c_str(), 1);
  const pid_t program =
      Spawn({ZX_BINARY, "--ui=headless", "--com1=tcp:127.0.0.1:" + std::to_string(port), "/C"}, -1, prog);
  // The clock starts when the receive does (the work directory is made just before rz runs), not with
  // the program's own start-up.
  const auto launched = Clock::now();
  std::error_code ec;
  while (!fs::exists(into / "ZX$WORK$", ec) && SecondsSince(launched) < 60)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const auto start = Clock::now();
  const fs::path arrived = into / file.filename();
  const std::uintmax_t size = fs::file_size(file);
  // Looked at as often as the start is, so that neither end is seen later than the other.
  while (!Complete(arrived, size) && SecondsSince(start) < 300)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double seconds = SecondsSince(start);
  ::kill(program, SIGTERM);
  ::waitpid(program, nullptr, 0);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 10;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
  char pattern[] = "/tmp/zx-zmodem-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const fs::path prog = dir / "prog", remote = dir / "remote", dl = dir / "dl";
  fs::create_directories(prog);
  fs::create_directories(remote);
  for (const auto& entry : fs::directory_iterator(fs::path(ZX_BINARY).parent_path() / "share"))
    fs::copy(entry.path(), prog / entry.path().filename());
  std::string dlDos = "C:" + dl.string();
  std::replace(dlDos.begin(), dlDos.end(), '/', '\\');
  std::ofstream(prog / "ZX.CNF") << "TP=" << dlDos << "\r\nLG=FALSE\r\nCK=FALSE\r\n";
  const fs::path file = remote / "random.bin";
  {
    std::mt19937 random(7);
    std::string bytes(static_cast<std::size_t>(megabytes) << 20, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::vector<double> direct, program;
  for (int i = 0; i < rounds; ++i) {
    direct.push_back(DirectRound(file, dir / "direct"));
    program.push_back(ProgramRound(file, prog, dl));
    std::printf("round %d: sz|rz %.3f s, through the program %.3f s\n", i + 1, direct.back(), program.back());
  }
  const double mb = static_cast<double>(megabytes);
  const double d = Median(direct), p = Median(program);
  std::printf("%ld MB Zmodem: sz|rz on a socketpair %.1f MB/s, through zxpulse and the bridge %.1f MB/s: %.2fx\n",
              megabytes, mb / d, mb / p, d / p);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

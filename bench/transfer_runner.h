// Running transfer programs for the transfer benchmarks: two commands on the ends of a socketpair (or a
// loopback server and a dialing client), timed, with their exit codes.
#pragma once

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

namespace zx::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The child joins a process group of its own so that WaitFor can kill the shell together with
// whatever it started. An `fd` below 0 leaves standard input and output as they were. A relative
// `errFile` is resolved before the change to `cwd`.
inline pid_t SpawnShell(const std::string& command, int fd, const fs::path& cwd, const fs::path& errFile = "/dev/null") {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    if (fd >= 0) {
      ::dup2(fd, 0);
      ::dup2(fd, 1);
    }
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    // Inherited copies of the socketpair's ends must go, or a side would hold its peer's end open
    // and never see end of file.
    for (int i = 3; i < 1024; ++i) ::close(i);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// The exit code, 128 plus the signal number for a killed process (SIGKILL, 9, gives 137), or -1
// when the limit ran out and the group was killed. Polling makes measured times coarse by about 5
// ms.
inline int WaitFor(pid_t pid, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  int status = 0;
  while (Clock::now() < end) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

struct PairResult {
  int sender = -1, receiver = -1;
  double seconds = 0;
};

// `sender` runs in `sendDir`, `receiver` in `recvDir`, joined by a socketpair.
inline PairResult RunPair(const std::string& sender, const std::string& receiver, const fs::path& sendDir,
                          const fs::path& recvDir, std::chrono::seconds limit, const fs::path& recvErr = "/dev/null") {
  int sv[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  const auto t0 = Clock::now();
  const pid_t a = SpawnShell(sender, sv[0], sendDir);
  const pid_t b = SpawnShell(receiver, sv[1], recvDir, recvErr);
  ::close(sv[0]);
  ::close(sv[1]);
  PairResult r;
  r.sender = WaitFor(a, limit);
  // The receiver's 30 seconds start only after the sender has ended, so the pair may take `limit`
  // plus 30 seconds.
  r.receiver = WaitFor(b, std::chrono::seconds(30));
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return r;
}

// The same seed and size give the same bytes on each run.
inline void WriteRandom(const fs::path& p, std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  std::ofstream(p, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string.
inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zx::bench

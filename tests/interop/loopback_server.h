// A server program of the test's own on a loopback port (socat, telnetd), ended by its process group.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace zx::test {

inline std::uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// True once something listens on the port (without connecting: a one-shot server would take the probe).
inline bool WaitForListener(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", port);
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (FILE* f = std::fopen("/proc/net/tcp", "r")) {
      char line[512];
      bool found = false;
      while (std::fgets(line, sizeof line, f) != nullptr) {
        const std::string l = line;
        // local address column, state 0A = LISTEN
        if (l.find(std::string("0100007F") + hex) != std::string::npos && l.find(" 0A ") != std::string::npos)
          found = true;
      }
      std::fclose(f);
      if (found) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class LoopbackServer {
 public:
  explicit LoopbackServer(std::vector<std::string> argv) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  ~LoopbackServer() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGTERM);
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace zx::test

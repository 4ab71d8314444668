// A scripted peer on loopback for the network line tests: listens on 127.0.0.1 on a free port, accepts
// one connection, and moves bytes with short real-time waits.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zx::test {

class TcpTestPeer {
 public:
  explicit TcpTestPeer(int backlog = 4) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, backlog);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~TcpTestPeer() {
    CloseClient();
    if (listen_ >= 0) ::close(listen_);
  }

  std::uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // A port where nobody listens: bound then closed.
  static std::uint16_t ClosedPort() {
    TcpTestPeer p;
    const std::uint16_t port = p.port_;
    ::close(p.listen_);
    p.listen_ = -1;
    return port;
  }

  bool Accept(int timeoutMs = 2000) {
    pollfd pfd{listen_, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0) return false;
    client_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
  }
  bool accepted() const { return client_ >= 0; }

  void Send(const std::string& text) { Send(std::vector<std::uint8_t>(text.begin(), text.end())); }
  void Send(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // Whatever arrives within `waitMs` of quiet.
  std::string Read(int waitMs = 20) {
    std::string out;
    char buf[65536];
    pollfd pfd{client_, POLLIN, 0};
    while (::poll(&pfd, 1, waitMs) > 0) {
      const ssize_t n = ::recv(client_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  void CloseClient() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }
  int clientFd() const { return client_; }
  int listenFd() const { return listen_; }

 private:
  int listen_ = -1;
  int client_ = -1;
  std::uint16_t port_ = 0;
};

// Calls `step` (one pass of the event loop) until `done` or about `ms` of real time.
inline bool PumpUntil(const std::function<void()>& step, const std::function<bool()>& done, int ms = 2000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    step();
    if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace zx::test

// Host name look-up that never blocks the event loop: numeric addresses are answered at once, names
// are looked up on a helper thread that touches only its own record and signals an eventfd.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zx::host::net {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

class Resolver {
 public:
  enum class State { kIdle, kWaiting, kDone, kFailed };

  Resolver() = default;
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  void Start(const std::string& host, std::uint16_t port);
  void Cancel();
  // Readable when a look-up on the helper thread has finished; -1 otherwise.
  int Fd() const;
  // Collects a finished look-up; call when Fd() is readable.
  void Collect();

  State state() const { return state_; }
  const std::vector<SocketAddress>& addresses() const { return addresses_; }

 private:
  struct Pending;
  State state_ = State::kIdle;
  std::shared_ptr<Pending> pending_;
  std::vector<SocketAddress> addresses_;
};

}  // namespace zx::host::net

/*
 * Turns a host and port into socket addresses: a numeric host is answered inside Start, while a
 * name goes to a detached thread that makes the same getaddrinfo call. The thread and the Resolver
 * share one Pending record, filled under its mutex and announced through its eventfd. The owner
 * polls Fd and then calls Collect, which moves the result over and drops the record; Cancel may
 * drop it earlier.
 */
#include "host/net/resolver.h"

#include <netdb.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace zx::host::net {

// Both sides hold this by shared_ptr and the last holder closes the descriptor. A thread that
// outlives Cancel therefore still writes to its own eventfd, not to a reused number.
struct Resolver::Pending {
  explicit Pending() : fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Pending() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
  std::mutex mutex;
  bool done = false;
  int error = 0;
  std::vector<SocketAddress> addresses;
};

namespace {

int Lookup(const std::string& host, std::uint16_t port, int flags, std::vector<SocketAddress>& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) return rc;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    SocketAddress a;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(ai->ai_addr), ai->ai_addrlen,
                reinterpret_cast<std::uint8_t*>(&a.storage));
    a.length = ai->ai_addrlen;
    out.push_back(a);
  }
  ::freeaddrinfo(list);
  return out.empty() ? EAI_NONAME : 0;
}

}  // namespace

Resolver::~Resolver() { Cancel(); }

void Resolver::Cancel() {
  pending_.reset();  // a running look-up finishes into a record nobody reads
  state_ = State::kIdle;
  addresses_.clear();
}

void Resolver::Start(const std::string& host, std::uint16_t port) {
  Cancel();
  // AI_NUMERICHOST rules out a name query, so this call does not wait for a name server.
  if (Lookup(host, port, AI_NUMERICHOST, addresses_) == 0) {
    state_ = State::kDone;
    return;
  }
  addresses_.clear();
  auto pending = std::make_shared<Pending>();
  if (pending->fd < 0) {
    state_ = State::kFailed;
    return;
  }
  pending_ = pending;
  state_ = State::kWaiting;
  std::thread([pending, host, port] {
    std::vector<SocketAddress> found;
    const int rc = Lookup(host, port, AI_ADDRCONFIG, found);
    std::lock_guard lock(pending->mutex);
    pending->error = rc;
    pending->addresses = std::move(found);
    pending->done = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(pending->fd, &one, sizeof one);
  }).detach();
}

int Resolver::Fd() const { return state_ == State::kWaiting && pending_ ? pending_->fd : -1; }

void Resolver::Collect() {
  if (state_ != State::kWaiting || !pending_) return;
  {
    // The thread signals while it still holds the mutex, so a wake-up can come slightly early; the
    // lock waits until the record is complete.
    std::lock_guard lock(pending_->mutex);
    if (!pending_->done) return;
    addresses_ = std::move(pending_->addresses);
    state_ = pending_->error == 0 ? State::kDone : State::kFailed;
  }
  pending_.reset();
}

}  // namespace zx::host::net

// MB/s through the built-in modem on a telnet call over loopback, both directions, next to the same
// transfer through a plain socat relay. The modem is driven as the UART drives it: 16 bytes at most
// per Receive, and what its shift register and FIFO hold (up to 16 bytes here) per TransmitBytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/loop/event_loop.h"
#include "host/modem/hayes_modem.h"
#include "pc/clock.h"

namespace {

using Clock = std::chrono::steady_clock;
// 32 MiB, or 33,554,432 bytes, for each direction of each path.
constexpr std::size_t kBytes = 32u << 20;

// Opens a loopback listener on a port chosen by the kernel: the zeroed address asks for port 0,
// and getsockname then reads back the real number. `port` is output only; the caller owns the
// returned descriptor.
int Listen(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 4);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// Retries for about two seconds (200 tries, 10 ms apart), because a relay that was just forked may
// not be listening yet. Each try uses a fresh socket, since one whose connect failed cannot
// portably be reused. Returns -1 when all tries fail.
int Connect(std::uint16_t port) {
  for (int i = 0; i < 200; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Data without 0xFF, so that the telnet and the plain path carry the same bytes.
std::vector<std::uint8_t> Payload() {
  std::vector<std::uint8_t> data(1 << 16);
  // The remainder is at most 250, which keeps 0xFF (255) out. For example, i = 20 gives 260 % 251
  // = 9.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 13) % 251);
  return data;
}

// Sends kBytes in total and returns early on an error. After a partial send the next one starts
// again at the front of the block, which is fine because the receivers count bytes and do not
// compare them.
void SendAll(int fd) {
  const auto data = Payload();
  std::size_t sent = 0;
  while (sent < kBytes) {
    const ssize_t n = ::send(fd, data.data(), std::min(data.size(), kBytes - sent), MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Reads until at least `want` bytes have come, the peer closes or an error occurs. The last read
// may overshoot `want`, and SIZE_MAX in effect means until the connection ends.
std::size_t CountAll(int fd, std::size_t want) {
  std::vector<std::uint8_t> buf(1 << 16);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Divides by 2^20, so these are binary megabytes: 33,554,432 bytes in 0.1 s give 320.
double MBps(std::size_t bytes, Clock::duration d) {
  return static_cast<double>(bytes) / (1 << 20) / std::chrono::duration<double>(d).count();
}

struct Result {
  double down = 0, up = 0;
};

// Makes two calls in turn on one modem, download first. This thread drives both the modem and its
// event loop, while a plain socket server runs on a thread of its own. The second dial relies on
// the first call having ended in command state.
Result ThroughModem() {
  Result r;
  zx::pc::RealClock clock;
  zx::host::EventLoop loop(clock);
  zx::host::modem::ModemOptions options;
  options.programDir = "/tmp";
  zx::host::modem::HayesModem modem(loop, clock, options);
  modem.SetLineSettings({115200, 8, zx::pc::Parity::kNone, 1, false});
  modem.SetModemControl({true, true});
  std::uint8_t buf[16];
  auto type = [&](const std::string& s) {
    for (char c : s) modem.Transmit(static_cast<std::uint8_t>(c));
  };
  // Runs the event loop and drains the modem until the wanted text has appeared. There is no time
  // limit, so an answer that never comes blocks the benchmark.
  auto waitFor = [&](const std::string& want) {
    std::string seen;
    while (seen.find(want) == std::string::npos) {
      loop.WaitUntil(clock.Now() + 10 * zx::pc::kMillisecond);
      while (std::size_t n = modem.Receive(buf)) seen.append(buf, buf + n);
    }
  };
  std::uint16_t port = 0;
  const int listener = Listen(port);
  type("ATE0\r");
  waitFor("OK");

  // Down: the server sends, the modem's UART side takes 16 bytes at a time.
  {
    std::thread server([&] {
      const int fd = ::accept(listener, nullptr, nullptr);
      SendAll(fd);
      ::shutdown(fd, SHUT_WR);
      // Keeps the socket open and read until the client closes its end, so the server does not
      // close first with unread answers pending, which could reset the connection and lose data.
      CountAll(fd, SIZE_MAX);  // the client's answers, until it hangs up
      ::close(fd);
    });
    type("ATDT127.0.0.1:" + std::to_string(port) + "\r");
    waitFor("CONNECT");
    std::size_t got = 0;
    const auto start = Clock::now();
    // The download ends when the modem is back in command state, not at a byte count. The server's
    // shutdown after its last byte is what sets that off.
    while (modem.state() != zx::host::modem::ModemState::kCommand) {
      loop.PollReady();
      while (std::size_t n = modem.Receive(buf)) got += n;
      // Waits only when the session holds no more data; otherwise the next pass goes straight on,
      // and no waiting time is added while there are bytes to take.
      if (modem.session().Available() == 0) loop.WaitUntil(clock.Now() + 10 * zx::pc::kMillisecond);
    }
    r.down = MBps(got, Clock::now() - start);
    server.join();
  }
  // Up: the UART side offers up to 16 bytes at a time while the modem takes them.
  {
    std::size_t counted = 0;
    std::thread server([&] {
      const int fd = ::accept(listener, nullptr, nullptr);
      counted = CountAll(fd, kBytes);
      ::close(fd);
    });
    type("ATDT127.0.0.1:" + std::to_string(port) + "\r");
    waitFor("CONNECT");
    const auto data = Payload();
    std::size_t sent = 0;
    const auto start = Clock::now();
    while (sent < kBytes) {
      for (;;) {
        const std::size_t at = sent % data.size();
        // Limits a piece to 16 bytes, to what is left to send and to the end of the payload block.
        // At offset 65,530 of 65,536 it is 6 bytes, and the next piece starts at offset 0. It is
        // zero only once everything is sent.
        const std::size_t n = std::min<std::size_t>({16, kBytes - sent, data.size() - at});
        if (n == 0) break;
        const std::size_t taken = modem.TransmitBytes(std::span(data).subspan(at, n));
        sent += taken;
        // A short take means the modem accepts no more for now, so control goes back to the event
        // loop before the rest is offered.
        if (taken < n) break;
      }
      loop.WaitUntil(clock.Now() + 10 * zx::pc::kMillisecond);
      while (modem.Receive(buf) > 0) {
      }
    }
    while (modem.session().connected() && !modem.session().finished() && counted < kBytes) {
      loop.WaitUntil(clock.Now() + 10 * zx::pc::kMillisecond);
      while (modem.Receive(buf) > 0) {
      }
      if (modem.state() == zx::host::modem::ModemState::kCommand) break;
    }
    // The join makes `counted` final and keeps the server's last reads inside the measured time.
    server.join();
    r.up = MBps(counted, Clock::now() - start);
  }
  ::close(listener);
  return r;
}

Result ThroughSocat() {
  Result r;
  std::uint16_t serverPort = 0;
  const int listener = Listen(serverPort);
  // Listens only to learn a free port number, then closes the socket so that socat can bind that
  // port itself.
  std::uint16_t relayPort = 0;
  ::close(Listen(relayPort));
  const pid_t socat = ::fork();
  if (socat == 0) {
    // The `fork` option keeps socat listening after the first connection; the download and the
    // upload each open one.
    const std::string from = "TCP-LISTEN:" + std::to_string(relayPort) + ",bind=127.0.0.1,reuseaddr,fork";
    const std::string to = "TCP:127.0.0.1:" + std::to_string(serverPort);
    ::execlp("socat", "socat", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  {
    std::thread server([&] {
      const int fd = ::accept(listener, nullptr, nullptr);
      SendAll(fd);
      ::close(fd);
    });
    const int fd = Connect(relayPort);
    // The clock starts once the connection to the relay stands, so socat's start-up and the
    // connect retries are not measured, just as dialling is left out for the modem.
    const auto start = Clock::now();
    const std::size_t got = CountAll(fd, kBytes);
    r.down = MBps(got, Clock::now() - start);
    ::close(fd);
    server.join();
  }
  {
    std::size_t counted = 0;
    std::thread server([&] {
      const int fd = ::accept(listener, nullptr, nullptr);
      counted = CountAll(fd, kBytes);
      ::close(fd);
    });
    const int fd = Connect(relayPort);
    const auto start = Clock::now();
    SendAll(fd);
    ::shutdown(fd, SHUT_WR);
    // Waits for the server to have counted the data, so the upload time runs to its arrival, not
    // just to the last send.
    server.join();
    r.up = MBps(counted, Clock::now() - start);
    ::close(fd);
  }
  ::kill(socat, SIGTERM);
  ::waitpid(socat, nullptr, 0);
  ::close(listener);
  return r;
}

// Sorts its own copy, so the caller's rounds keep their order. An even count averages the middle
// two: {1, 2, 4, 10} gives 3. An empty list gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

// The two paths take turns, round after round, so that a busy moment of the host falls on both; the
// medians and the medians of each round's ratio are printed.
//
//   modem_throughput [--rounds R]
int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  int rounds = 7;
  // Options are read in pairs, and the bound guarantees that a value follows. Text that is not a
  // number becomes 0 and is raised to one round, so the lists below are never empty when their
  // minimum is taken.
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  const bool haveSocat = ::access("/usr/bin/socat", X_OK) == 0;
  std::vector<double> modemDown, modemUp, relayDown, relayUp, downRatio, upRatio;
  for (int round = 0; round < rounds; ++round) {
    const Result modem = ThroughModem();
    modemDown.push_back(modem.down);
    modemUp.push_back(modem.up);
    std::printf("round %d  modem %7.1f down %7.1f up", round + 1, modem.down, modem.up);
    if (haveSocat) {
      const Result relay = ThroughSocat();
      relayDown.push_back(relay.down);
      relayUp.push_back(relay.up);
      // A relay figure of zero gives a ratio of 0 instead of a division by zero, and that 0 still
      // counts in the median and the minimum.
      downRatio.push_back(relay.down > 0 ? modem.down / relay.down : 0);
      upRatio.push_back(relay.up > 0 ? modem.up / relay.up : 0);
      std::printf("   socat %7.1f down %7.1f up   ratio %.2f down %.2f up", relay.down, relay.up, downRatio.back(),
                  upRatio.back());
    }
    std::printf("\n");
    // Shows each round as it finishes, even when the output goes to a pipe or a file.
    std::fflush(stdout);
  }
  std::printf("\nmodem_throughput: %zu MB each way on loopback, medians of %d rounds\n", kBytes >> 20, rounds);
  std::printf("  %-34s %10s %10s\n", "path", "down MB/s", "up MB/s");
  std::printf("  %-34s %10.1f %10.1f\n", "modem, telnet call (UART pace 16B)", Median(modemDown), Median(modemUp));
  if (haveSocat) {
    std::printf("  %-34s %10.1f %10.1f\n", "plain socat relay", Median(relayDown), Median(relayUp));
    std::printf("  %-34s %10.2f %10.2f   (targets: down >= 0.8, up >= 0.5; lowest round %.2f down, %.2f up)\n",
                "ratio modem / relay", Median(downRatio), Median(upRatio),
                *std::min_element(downRatio.begin(), downRatio.end()), *std::min_element(upRatio.begin(), upRatio.end()));
  } else {
    std::printf("  plain socat relay: socat not installed\n");
  }
  return 0;
}

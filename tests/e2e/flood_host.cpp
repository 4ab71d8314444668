// A host for the flood tests, run on the terminal's line as `exec:flood_host MODE COUNT LOG`. It sends
// at full speed while it reads what comes back, and writes what it saw to LOG, one fact per line, with
// CLOCK_MONOTONIC times in nanoseconds (the test's steady clock):
//   text N  N bytes of text lines (a BEL every 40 lines); "sent <bytes> <hash of the printable bytes>"
//   dsr N   N cursor-position requests sent as fast as the line takes them; "answers <count> <seconds>":
//           the answers seen in the first 10 seconds of the flood (or until all N were answered)
//   sink    "READY", then never reads again: a host that stops reading
// Each mode starts on a 'g' from the terminal. In every mode each 'k' received is logged as "key <ns>";
// the program then waits for the line to close.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

namespace {

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

FILE* logFile = nullptr;

void Log(const std::string& line) {
  std::fprintf(logFile, "%s\n", line.c_str());
  std::fflush(logFile);
}

// What was received so far: keys are logged, cursor reports counted.
struct Reader {
  long answers = 0;
  std::int64_t lastAnswer = 0;
  bool closed = false;
  void Take() {
    char buffer[4096];
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n <= 0) {
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed = true;
      return;
    }
    const std::int64_t now = NowNs();
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == 'k') Log("key " + std::to_string(now));
      if (buffer[i] == 'R') {
        ++answers;
        lastAnswer = now;
      }
    }
  }
};

// Sends all of `data` (until `until`) while reading whatever comes back.
void SendAll(const std::string& data, Reader& reader, std::int64_t until = INT64_MAX) {
  std::size_t at = 0;
  while (at < data.size() && !reader.closed && NowNs() < until) {
    pollfd fds[2] = {{0, POLLIN, 0}, {1, POLLOUT, 0}};
    if (::poll(fds, 2, 1000) < 0 && errno != EINTR) return;
    if (fds[0].revents) reader.Take();
    if (fds[1].revents & POLLOUT) {
      const ssize_t n = ::write(1, data.data() + at, std::min<std::size_t>(data.size() - at, 4096));
      if (n > 0) at += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    }
  }
}

// Reads until the line closes, or for `seconds` at most when positive.
void ReadOn(Reader& reader, double seconds, long stopAtAnswers = -1, std::int64_t end = 0) {
  if (end == 0) end = seconds > 0 ? NowNs() + static_cast<std::int64_t>(seconds * 1e9) : INT64_MAX;
  while (!reader.closed && NowNs() < end && (stopAtAnswers < 0 || reader.answers < stopAtAnswers)) {
    pollfd fd = {0, POLLIN, 0};
    if (::poll(&fd, 1, 100) > 0) reader.Take();
  }
}

std::string TextStream(long count, std::uint64_t& hash) {
  std::string out;
  std::uint32_t seed = 12345;
  hash = 1469598103934665603ull;  // FNV-1a over the printable bytes
  for (long line = 0; static_cast<long>(out.size()) < count; ++line) {
    for (int i = 0; i < 78; ++i) {
      seed = seed * 1103515245u + 12345u;
      char c = static_cast<char>(0x20 + (seed >> 16) % 95);
      if (c == 'k') c = 'K';  // 'k' is the typed key's letter
      out.push_back(c);
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    out += "\r\n";
    if (line % 40 == 39) out += '\a';
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: flood_host text|dsr|sink COUNT LOG\n");
    return 2;
  }
  const std::string mode = argv[1];
  const long count = std::atol(argv[2]);
  logFile = std::fopen(argv[3], "w");
  if (logFile == nullptr) return 2;
  termios raw{};
  if (::tcgetattr(0, &raw) == 0) {
    ::cfmakeraw(&raw);
    ::tcsetattr(0, TCSANOW, &raw);
  }
  // The flood starts on a 'g' from the terminal, once it has started up (it drops what came before).
  for (char c = 0; c != 'g';)
    if (::read(0, &c, 1) <= 0) return 1;
  // Writes must never block: the reading goes on while the line is full.
  ::fcntl(1, F_SETFL, ::fcntl(1, F_GETFL) | O_NONBLOCK);
  Reader reader;
  Log("start " + std::to_string(NowNs()));
  if (mode == "text") {
    std::uint64_t hash = 0;
    const std::string data = TextStream(count, hash);
    SendAll(data, reader);
    Log("sent " + std::to_string(data.size()) + " " + std::to_string(hash) + " " + std::to_string(NowNs()));
    ReadOn(reader, 0);
  } else if (mode == "dsr") {
    std::string data;
    for (long i = 0; i < count; ++i) data += "\x1b[6n";
    const std::int64_t first = NowNs(), end = first + 10'000'000'000;
    SendAll(data, reader, end);
    ReadOn(reader, 0, count, end);
    const std::int64_t last = reader.answers >= count ? reader.lastAnswer : std::min(NowNs(), end);
    Log("answers " + std::to_string(reader.answers) + " " + std::to_string(static_cast<double>(last - first) / 1e9));
    ReadOn(reader, 0);
  } else if (mode == "sink") {
    const char ready[] = "READY\r\n";
    if (::write(1, ready, sizeof ready - 1) < 0) return 1;
    Log("ready");
    for (;;) ::pause();
  }
  return 0;
}

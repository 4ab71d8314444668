// Start-up: the time from exec to the first full screen, and the peak resident memory by then, for
// ZX PULSE (its start-up screen, on an exec: line) beside picocom (its "Terminal ready", on one end of a
// socat pty pair), in one run, interleaved, medians of several rounds. Each program runs on a pty of
// the benchmark's own (80x25, TERM=xterm-256color); the screen counts as there when its last text
// reaches the pty. The modem initialisation string is left empty, as for a direct line.
//
//   startup [--rounds R] [--zx PATH]      PATH: another build of zxpulse to measure instead
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
  bool seen = false;
  double milliseconds = 0;
  double peakMiB = 0;
};

double PeakMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// Runs `argv` on a new pty until `marker` has come out of it.
Result Measure(const std::vector<std::string>& argv, const std::string& zxpath, const std::string& marker) {
  Result r;
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const auto t0 = Clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    if (!zxpath.empty()) ::setenv("ZXPATH", zxpath.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (pid < 0) return r;
  std::string seen;
  const auto giveUp = t0 + std::chrono::seconds(5);
  while (Clock::now() < giveUp) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
    if (seen.find(marker) != std::string::npos) {
      r.seen = true;
      r.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      break;
    }
  }
  r.peakMiB = PeakMiB(pid);
  ::kill(pid, SIGTERM);
  // The terminal answers SIGTERM by putting the terminal back; give it a moment, then make sure.
  for (int i = 0; i < 50 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(master);
  return r;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  std::string zx = ZX_BINARY;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--zx") == 0) zx = argv[i + 1];
  }
  const bool picocom = std::system("command -v picocom >/dev/null 2>&1 && command -v socat >/dev/null 2>&1") == 0;
  if (!picocom) std::fprintf(stderr, "startup: picocom or socat missing (tools/install-deps.sh --bench); ZX PULSE only\n");

  char pattern[] = "/tmp/zx-startup-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string zxpath = dir + "/zx";
  ::mkdir(zxpath.c_str(), 0700);
  pid_t socat = -1;
  if (picocom) {
    socat = ::fork();
    if (socat == 0) {
      const std::string a = "PTY,rawer,link=" + dir + "/a", b = "PTY,rawer,link=" + dir + "/b";
      ::execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 200 && ::access((dir + "/a").c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<std::string> zxArgs = {zx, "--com1=exec:sleep 3600", "--printer=" + dir + "/lpt"};
  const std::vector<std::string> picoArgs = {"picocom", "--nolock", "-b", "115200", dir + "/a"};

  // The first start sets up the program directory; it is not counted. Then the modem initialisation
  // string is emptied: an exec: line has no modem, and the string is sent at 33 ms a character.
  Measure({ZX_BINARY, zxArgs[1], zxArgs[2]}, zxpath, "UART Status");
  {
    std::string cnf, line;
    std::ifstream in(zxpath + "/ZX.CNF");
    while (std::getline(in, line)) cnf += (line.rfind("MI=", 0) == 0 ? std::string("MI=\r") : line) + "\n";
    in.close();
    std::ofstream(zxpath + "/ZX.CNF") << cnf;
  }

  std::vector<double> zxMs, zxMiB, picoMs, picoMiB;
  int zxMissed = 0, picoMissed = 0;
  for (int round = 0; round < rounds; ++round) {
    const Result z = Measure(zxArgs, zxpath, "UART Status");
    if (z.seen) {
      zxMs.push_back(z.milliseconds);
      zxMiB.push_back(z.peakMiB);
    } else {
      ++zxMissed;
    }
    if (picocom) {
      const Result p = Measure(picoArgs, "", "Terminal ready");
      if (p.seen) {
        picoMs.push_back(p.milliseconds);
        picoMiB.push_back(p.peakMiB);
      } else {
        ++picoMissed;
      }
    }
  }
  if (socat > 0) {
    ::kill(socat, SIGTERM);
    ::waitpid(socat, nullptr, 0);
  }
  std::system(("rm -rf " + dir).c_str());

  std::printf("startup: exec to the first full screen, medians of %d rounds\n", rounds);
  std::printf("  ZX PULSE  %7.1f ms (target <= 50; min %.1f, max %.1f)  peak RSS %6.1f MiB%s\n", Median(zxMs),
              zxMs.empty() ? 0 : *std::min_element(zxMs.begin(), zxMs.end()),
              zxMs.empty() ? 0 : *std::max_element(zxMs.begin(), zxMs.end()), Median(zxMiB),
              zxMissed ? "  (some starts never showed their screen)" : "");
  if (picocom)
    std::printf("  picocom   %7.1f ms                                 peak RSS %6.1f MiB%s\n", Median(picoMs),
                Median(picoMiB), picoMissed ? "  (some starts never showed their screen)" : "");
  return 0;
}

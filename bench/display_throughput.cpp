// The whole program showing a 32 MiB ANSI-BBS stream that arrives on its line, beside picocom and
// tmux's own `cat` on the same stream, in one run: MB/s from the first byte written to the end marker
// appearing on the screen, and the CPU time the terminal process spent per MB. Every program runs in
// an 80x25 tmux pane and reads the stream from the same FIFO (ZX PULSE through exec:cat, picocom on a
// socat pty, tmux through cat); the cases take turns, round after round, and the medians are printed.
// ZX PULSE runs three ways: at BA=115200, the same with --uart=8250, and with BA=1200 (an exec: line
// has no real rate, so the figure should not move). Nothing lost: the screen ZX PULSE ends on is
// checked against the emulator alone fed the same bytes.
//
//   display_throughput [--mb N] [--rounds R] [--zx PATH]   PATH: another build of zxpulse instead
//   display_throughput --mb N --write FILE     only writes the stream, for trying things by hand
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bbs_stream.h"
#include "e2e/run_command.h"
#include "emulation/emulator.h"
#include "emulation/emulator_state.h"
#include "host/term/cp437.h"
#include "host/workstation.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "screen/console.h"

namespace {

using namespace zx;
using e2e::QuoteWord;
using e2e::RunCommand;
using Clock = std::chrono::steady_clock;

constexpr char kMarker[] = "ZX-BENCH-END-OF-STREAM";

double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atoll(f.c_str());
    if (i == 15) stime = std::atoll(f.c_str());
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The first rows of the screen as a terminal shows them, trailing blanks cut.
std::vector<std::string> Rows(const std::string& text, int count) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  std::string line;
  while (static_cast<int>(rows.size()) < count && std::getline(in, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  while (static_cast<int>(rows.size()) < count) rows.emplace_back();
  return rows;
}

std::uint64_t Hash(const std::vector<std::string>& rows) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const std::string& r : rows) {
    for (unsigned char c : r + "\n") h = (h ^ c) * 1099511628211ull;
  }
  return h;
}

// What the emulator alone leaves on the terminal rows after the stream: the reference screen.
std::vector<std::string> EmulatorAlone(const std::string& stream) {
  pc::VirtualClock clock;
  host::Workstation station(clock, &clock);
  pc::SetCurrentMachine(&station.machine());
  pc::bios::SetVideoMode(3);
  screen::SetOutputPath(screen::OutputPath::kDirectVideo);
  emulation::SetMode(emulation::kAnsi);
  emulation::state.terminalRows = 24;
  emulation::ResetEmulation();
  emulation::SelectTerminalWindow();
  for (char c : stream) emulation::EmulateChar(static_cast<std::uint8_t>(c));
  const pc::VideoFrame frame = station.machine().Frame();
  std::vector<std::string> rows;
  for (int row = 0; row < 24; ++row) {
    std::string line;
    for (int column = 0; column < frame.columns; ++column) {
      const std::uint8_t ch = frame.cells[static_cast<std::size_t>((row * frame.columns + column) * 2)];
      line += static_cast<char>(ch == 0 ? ' ' : ch);
    }
    line = host::Cp437ToUtf8(line);
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  pc::SetCurrentMachine(nullptr);
  return rows;
}

struct Case {
  std::string name;
  // The pane's command, given the FIFO and the working directory.
  std::function<std::string(const std::string& fifo, const std::string& dir)> command;
  std::string ready;  // text on the screen once the program is up (empty: the reader opening the FIFO)
  bool zx = false;
  std::function<void()> prepare = {};
};

struct Result {
  double seconds = 0;
  double cpuSeconds = 0;
  bool complete = false;
  bool screenMatches = false;
};

class Bench {
 public:
  Bench(std::string dir, std::string stream, std::vector<std::string> reference)
      : dir_(std::move(dir)), stream_(std::move(stream)), reference_(std::move(reference)) {}

  Result RunCase(const Case& c, int serial) {
    Result result;
    if (c.prepare) c.prepare();
    const std::string session = "zxdt" + std::to_string(::getpid()) + "_" + std::to_string(serial);
    const std::string fifo = dir_ + "/feed";
    ::unlink(fifo.c_str());
    ::mkfifo(fifo.c_str(), 0600);
    const std::string tmux = "tmux -L " + session + " ";
    std::system((tmux + "new-session -d -s b -x 80 -y 25 " + QuoteWord("TERM=xterm-256color exec " + c.command(fifo, dir_)) +
                 " >/dev/null 2>&1")
                    .c_str());
    std::system((tmux + "set-option -t b remain-on-exit on >/dev/null 2>&1").c_str());
    const auto capture = [&] { return RunCommand(tmux + "capture-pane -p -t b 2>/dev/null"); };
    const auto giveUp = Clock::now() + std::chrono::seconds(20);
    if (!c.ready.empty()) {
      while (capture().find(c.ready) == std::string::npos && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A key ends the start-up screen's wait at once (it goes to the line, where cat ignores it).
    if (c.zx) {
      std::system((tmux + "send-keys -t b Space >/dev/null 2>&1").c_str());
      // The first key read opens the dialing directory; Esc leaves it for the terminal screen before a
      // byte is written.
      const auto shown = [&] { return capture().find("[K]ill") != std::string::npos; };
      while (!shown() && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::system((tmux + "send-keys -t b Escape >/dev/null 2>&1").c_str());
      while (shown() && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const pid_t pid = static_cast<pid_t>(std::atol(RunCommand(tmux + "display-message -p -t b '#{pane_pid}'").c_str()));
    // Blocks until the program's reader has the FIFO open.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0 || pid <= 0) {
      std::fprintf(stderr, "display_throughput: %s did not start\n", c.name.c_str());
      std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
      if (fd >= 0) ::close(fd);
      return result;
    }
    const double cpu0 = CpuSeconds(pid);
    const auto t0 = Clock::now();
    std::atomic<bool> written{false};
    std::thread writer([&] {
      std::size_t at = 0;
      while (at < stream_.size()) {
        const ssize_t n = ::write(fd, stream_.data() + at, std::min<std::size_t>(65536, stream_.size() - at));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      written = true;
    });
    // The FIFO stays open until the end is seen, so no reader sees end of file and hangs up early.
    const auto deadline = t0 + std::chrono::seconds(600);
    std::string screen;
    for (;;) {
      screen = capture();
      if (written && screen.find(kMarker) != std::string::npos) {
        result.complete = true;
        break;
      }
      if (Clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    result.cpuSeconds = CpuSeconds(pid) - cpu0;
    writer.join();
    if (c.zx) result.screenMatches = Hash(Rows(screen, 24)) == Hash(reference_);
    std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
    ::close(fd);
    ::unlink(fifo.c_str());
    return result;
  }

 private:
  std::string dir_;
  std::string stream_;
  std::vector<std::string> reference_;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string zxBinary = ZX_BINARY;

std::string ZxCommand(const std::string& fifo, const std::string& dir, const std::string& cnfDir, const std::string& extra) {
  return "env ZXPATH=" + cnfDir + " " + zxBinary + " " + QuoteWord("--com1=exec:cat " + fifo) + " --printer=" + dir +
         "/lpt " + extra;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 32;
  int rounds = 3;
  std::string writeTo;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mb") == 0) megabytes = static_cast<std::size_t>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--write") == 0) writeTo = argv[i + 1];
    if (std::strcmp(argv[i], "--zx") == 0) zxBinary = argv[i + 1];
  }
  const auto streamOf = [megabytes] {
    std::string s = bench::BbsStream(megabytes << 20);
    s += "\x1b[0m\r\n";
    s += kMarker;
    s += "\r\n";
    return s;
  };
  if (!writeTo.empty()) {
    std::ofstream(writeTo, std::ios::binary) << streamOf();
    return 0;
  }
  for (const char* tool : {"tmux", "socat", "picocom"}) {
    if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
      std::fprintf(stderr, "display_throughput: %s is needed (tools/install-deps.sh --bench)\n", tool);
      return 1;
    }
  }
  char pattern[] = "/tmp/zx-display-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string plain = dir + "/zx", slow = dir + "/zx1200";
  ::mkdir(plain.c_str(), 0700);
  ::mkdir(slow.c_str(), 0700);
  // The plain case runs the line at 115200 (a fresh program directory would say 1200, the same as the
  // slow case): the shipped files, and a settings file whose other settings take their defaults.
  const std::string shipped = zxBinary.substr(0, zxBinary.rfind('/') + 1) + "share";
  std::system(("cp -r " + shipped + "/. " + plain + "/").c_str());
  std::ofstream(plain + "/ZX.CNF") << "BA=115200\r\n";
  // The BA=1200 directory is the plain one, once the program has set that up, with BA changed.
  const auto prepareSlow = [plain, slow] {
    if (::access((slow + "/ZX.WIN").c_str(), F_OK) == 0) return;
    std::system(("cp -r " + plain + "/. " + slow + "/").c_str());
    std::string cnf;
    {
      std::ifstream in(slow + "/ZX.CNF");
      std::string line;
      while (std::getline(in, line))
        if (line.rfind("BA=", 0) != 0) cnf += line + "\n";
    }
    std::ofstream(slow + "/ZX.CNF") << cnf << "BA=1200\r\n";
  };

  const std::string stream = streamOf();
  const std::vector<std::string> reference = EmulatorAlone(stream);

  const std::vector<Case> cases = {
      {"tmux showing cat", [](const std::string& fifo, const std::string&) { return "cat " + fifo; }, "", false},
      {"picocom (socat pty)",
       [](const std::string& fifo, const std::string& d) {
         return "sh -c " + QuoteWord("socat PTY,link=" + d + "/tty,rawer OPEN:" + fifo + ",rdonly & while [ ! -e " + d +
                                 "/tty ]; do sleep 0.01; done; exec picocom -q --nolock -b 115200 " + d + "/tty");
       },
       "", false},
      {"ZX PULSE BA=115200",
       [plain](const std::string& fifo, const std::string& d) { return ZxCommand(fifo, d, plain, ""); },
       "UART Status", true},
      {"ZX PULSE --uart=8250 BA=115200",
       [plain](const std::string& fifo, const std::string& d) { return ZxCommand(fifo, d, plain, "--uart=8250"); },
       "UART Status", true},
      {"ZX PULSE BA=1200",
       [slow](const std::string& fifo, const std::string& d) { return ZxCommand(fifo, d, slow, ""); }, "UART Status",
       true, prepareSlow},
  };

  Bench bench(dir, stream, reference);
  std::map<std::string, std::vector<double>> rate, cpuPerMb;
  std::map<std::string, int> complete, matches;
  const double mb = static_cast<double>(stream.size()) / 1e6;
  int serial = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const Case& c : cases) {
      const Result r = bench.RunCase(c, serial++);
      std::printf("round %d  %-31s %7.2f s  %7.2f MB/s  CPU %6.1f ms/MB%s%s\n", round + 1, c.name.c_str(), r.seconds,
                  mb / r.seconds, r.cpuSeconds * 1000 / mb, r.complete ? "" : "  INCOMPLETE",
                  c.zx ? (r.screenMatches ? "  screen matches" : "  SCREEN DIFFERS") : "");
      std::fflush(stdout);
      if (!r.complete) continue;
      rate[c.name].push_back(mb / r.seconds);
      cpuPerMb[c.name].push_back(r.cpuSeconds * 1000 / mb);
      ++complete[c.name];
      if (r.screenMatches) ++matches[c.name];
    }
  }

  std::printf("\ndisplay_throughput: %.1f MB of generated ANSI-BBS text, 80x25 tmux panes, medians of %d rounds\n",
              mb, rounds);
  const double picocom = Median(rate["picocom (socat pty)"]);
  // On a shared host the same work can take half as long again from one round to the next; each case's
  // fastest round is the one the neighbours disturbed least, shown beside the medians the target is on.
  auto best = [&](const std::string& name) {
    const std::vector<double>& r = rate[name];
    return r.empty() ? 0.0 : *std::max_element(r.begin(), r.end());
  };
  const double picocomBest = best("picocom (socat pty)");
  for (const Case& c : cases) {
    std::printf("  %-31s %8.2f MB/s  CPU %6.1f ms/MB", c.name.c_str(), Median(rate[c.name]), Median(cpuPerMb[c.name]));
    if (c.zx) {
      std::printf("  ratio to picocom %.2f (target >= 1; fastest rounds %.2f)  last screen %s (%d of %d rounds)",
                  picocom > 0 ? Median(rate[c.name]) / picocom : 0.0,
                  picocomBest > 0 ? best(c.name) / picocomBest : 0.0,
                  matches[c.name] == rounds ? "matches the emulator alone" : "DIFFERS", matches[c.name], rounds);
    }
    std::printf("\n");
  }
  std::system(("rm -rf " + dir).c_str());
  return 0;
}

// Instructions per byte shown. The whole program, with the term front end in an 80x25 tmux pane, shows
// a slice of the display benchmark's ANSI-BBS stream under callgrind, which counts only while the
// stream flows. On a shared host the time a byte takes moves with the neighbours (the same build and
// stream can take 50 or 100 ms of CPU per MB from one run to the next); the instructions do not, so
// this is the figure to compare two builds by. The drawing (the front end and ncurses) is shown apart:
// under callgrind the program runs some fifty times slower, so the 20 ms frames come that much more
// often per byte than at full speed.
//
//   display_instructions [--mb N] [--zx PATH] [zxpulse options...]    e.g. --uart=8250
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bbs_stream.h"
#include "e2e/run_command.h"

namespace {

using zx::e2e::QuoteWord;
using zx::e2e::RunCommand;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr char kMarker[] = "ZX-BENCH-END-OF-STREAM";

bool WaitFor(const std::string& tmux, const std::string& text, bool present, std::chrono::seconds limit) {
  const auto giveUp = Clock::now() + limit;
  while (Clock::now() < giveUp) {
    if ((RunCommand(tmux + "capture-pane -p -t b 2>/dev/null").find(text) != std::string::npos) == present) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

struct Counts {
  double program = 0, drawing = 0, libraries = 0;
};

// Sums callgrind_annotate's per-function lines ("1,234  file:function [object]") by where they belong.
Counts Classify(const std::string& listing) {
  Counts counts;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[at]))) continue;
    if (line.find("PROGRAM TOTALS") != std::string::npos) continue;
    std::string number;
    for (; at < line.size() && (std::isdigit(static_cast<unsigned char>(line[at])) || line[at] == ','); ++at)
      if (line[at] != ',') number += line[at];
    if (at >= line.size() || line[at] != ' ') continue;
    const double n = std::atof(number.c_str());
    if (line.find("TermFrontEnd") != std::string::npos || line.find("ncurses") != std::string::npos ||
        line.find("libtinfo") != std::string::npos)
      counts.drawing += n;
    else if (line.find("zx::") != std::string::npos)
      counts.program += n;
    else
      counts.libraries += n;
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 4;
  std::string zxBinary = ZX_BINARY, extra;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc) {
      megabytes = static_cast<std::size_t>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--zx") == 0 && i + 1 < argc) {
      zxBinary = argv[++i];
    } else {
      extra += " " + QuoteWord(argv[i]);
    }
  }
  for (const char* tool : {"tmux", "valgrind", "callgrind_control", "callgrind_annotate"}) {
    if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
      std::fprintf(stderr, "display_instructions: %s is needed (tools/install-deps.sh --bench)\n", tool);
      return 1;
    }
  }
  char pattern[] = "/tmp/zx-instructions-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  const std::string programDir = dir + "/zx", fifo = dir + "/feed", out = dir + "/cg.out";
  fs::create_directories(programDir);
  // As the display benchmark's plain case: the shipped files and the line at 115200.
  const std::string shipped = zxBinary.substr(0, zxBinary.rfind('/') + 1) + "share";
  std::system(("cp -r " + QuoteWord(shipped) + "/. " + QuoteWord(programDir) + "/").c_str());
  std::ofstream(programDir + "/ZX.CNF") << "BA=115200\r\n";
  ::mkfifo(fifo.c_str(), 0600);

  std::string stream = zx::bench::BbsStream(megabytes << 20);
  stream += "\x1b[0m\r\n";
  stream += kMarker;
  stream += "\r\n";

  const std::string tmux = "tmux -L zxdi" + std::to_string(::getpid()) + " ";
  const std::string command = "TERM=xterm-256color exec env ZXPATH=" + QuoteWord(programDir) +
                              " valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=" + QuoteWord(out) + " " +
                              QuoteWord(zxBinary) + " " + QuoteWord("--com1=exec:cat " + fifo) + " --printer=" +
                              QuoteWord(dir + "/lpt") + extra;
  std::system((tmux + "new-session -d -s b -x 80 -y 25 " + QuoteWord(command) + " >/dev/null 2>&1").c_str());
  std::system((tmux + "set-option -t b remain-on-exit on >/dev/null 2>&1").c_str());
  // Past the start-up screen and the dialing directory its first key opens, as the display bench does.
  bool ready = WaitFor(tmux, "UART Status", true, std::chrono::seconds(120));
  std::system((tmux + "send-keys -t b Space >/dev/null 2>&1").c_str());
  ready = ready && WaitFor(tmux, "[K]ill", true, std::chrono::seconds(60));
  std::system((tmux + "send-keys -t b Escape >/dev/null 2>&1").c_str());
  ready = ready && WaitFor(tmux, "[K]ill", false, std::chrono::seconds(60));
  const std::string pid = RunCommand(tmux + "display-message -p -t b '#{pane_pid}'");
  if (!ready || std::atol(pid.c_str()) <= 0) {
    std::fprintf(stderr, "display_instructions: the program did not come up\n");
    std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
    return 1;
  }
  const std::string control = "callgrind_control ";
  const std::string target = " " + std::to_string(std::atol(pid.c_str())) + " >/dev/null 2>&1";
  std::system((control + "-i on" + target).c_str());
  const int fd = ::open(fifo.c_str(), O_WRONLY);
  std::thread writer([&] {
    for (std::size_t at = 0; fd >= 0 && at < stream.size();) {
      const ssize_t n = ::write(fd, stream.data() + at, std::min<std::size_t>(65536, stream.size() - at));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
  });
  const bool complete = WaitFor(tmux, kMarker, true, std::chrono::seconds(1200));
  writer.join();
  std::system((control + "-i off" + target).c_str());
  std::system((control + "-d" + target).c_str());
  std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
  if (fd >= 0) ::close(fd);

  // The dump taken while the stream flowed is the biggest of the files callgrind wrote.
  std::string dump;
  std::uintmax_t biggest = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind("cg.out", 0) == 0 && entry.file_size() > biggest) {
      biggest = entry.file_size();
      dump = entry.path();
    }
  }
  if (!complete || dump.empty()) {
    std::fprintf(stderr, "display_instructions: the stream did not reach the screen\n");
    return 1;
  }
  const Counts c = Classify(RunCommand("callgrind_annotate --auto=no --threshold=100 " + QuoteWord(dump) + " 2>/dev/null"));
  const double bytes = static_cast<double>(stream.size());
  std::printf("display_instructions: %.1f MB of ANSI-BBS text through the whole program%s\n", bytes / (1 << 20),
              extra.c_str());
  std::printf("  instructions per byte shown: program %.1f, drawing %.1f, libraries %.1f\n", c.program / bytes,
              c.drawing / bytes, c.libraries / bytes);
  fs::remove_all(dir);
  return 0;
}

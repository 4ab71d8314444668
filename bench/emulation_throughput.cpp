// MB/s of a generated ANSI-BBS stream through EmulateChar into video memory, beside libvterm's MB/s on
// the same stream in the same run.
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "config/config_record.h"
#include "emulation/emulator.h"
#include "emulation/emulator_state.h"
#include "host/workstation.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "screen/console.h"

namespace {

using namespace zx;

// What a board's menus and art look like: positioned colour text, box drawing in code page 437, line
// ends that scroll, clears and line erases; no music.
std::string BbsStream(std::size_t bytes) {
  std::mt19937 rng(7);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::string s;
  while (s.size() < bytes) {
    switch (pick(0, 9)) {
      case 0:
        s += "\x1b[" + std::to_string(pick(1, 24)) + ";" + std::to_string(pick(1, 60)) + "H";
        break;
      case 1: case 2:
        s += "\x1b[" + std::to_string(pick(0, 1)) + ";" + std::to_string(pick(30, 37)) + ";" + std::to_string(pick(40, 47)) + "m";
        break;
      case 3:
        for (int i = pick(10, 60); i > 0; --i) s += static_cast<char>(0xB0 + pick(0, 47));
        break;
      case 4:
        s += "\r\n";
        break;
      case 5:
        s += pick(0, 30) == 0 ? "\x1b[2J" : "\x1b[K";
        break;
      default:
        for (int i = pick(10, 70); i > 0; --i) s += static_cast<char>(pick(0, 9) == 0 ? ' ' : 'a' + pick(0, 25));
        s += "\r\n";
    }
  }
  return s;
}

template <typename F>
double BestMegabytesPerSecond(const std::string& stream, F&& feed) {
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    feed();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::max(best, static_cast<double>(stream.size()) / 1e6 / seconds);
  }
  return best;
}

}  // namespace

int main() {
  const std::string stream = BbsStream(16u << 20);

  pc::VirtualClock clock;
  host::Workstation station(clock, &clock);
  pc::SetCurrentMachine(&station.machine());
  pc::bios::SetVideoMode(3);
  screen::SetOutputPath(screen::OutputPath::kDirectVideo);
  emulation::SetMode(emulation::kAnsi);
  emulation::state.terminalRows = 24;
  emulation::ResetEmulation();
  emulation::SelectTerminalWindow();
  const double ours = BestMegabytesPerSecond(stream, [&] {
    for (char c : stream) emulation::EmulateChar(static_cast<std::uint8_t>(c));
  });

  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* vs = vterm_obtain_screen(vt);
  vterm_screen_reset(vs, 1);
  // In line-sized reads, as a terminal gets its input.
  const double theirs = BestMegabytesPerSecond(stream, [&] {
    for (std::size_t at = 0; at < stream.size(); at += 4096)
      vterm_input_write(vt, stream.data() + at, std::min<std::size_t>(4096, stream.size() - at));
  });
  vterm_free(vt);

  std::printf("stream: %.1f MB of generated ANSI-BBS text\n", static_cast<double>(stream.size()) / 1e6);
  std::printf("EmulateChar into video memory: %8.1f MB/s\n", ours);
  std::printf("libvterm (vterm_input_write):  %8.1f MB/s\n", theirs);
  std::printf("ratio EmulateChar / libvterm:  %8.2f\n", ours / theirs);
  pc::SetCurrentMachine(nullptr);
  return 0;
}

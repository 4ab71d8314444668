// MB/s of a generated ANSI-BBS stream through EmulateChar into video memory, beside libvterm's MB/s on
// the same stream in the same run.
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bbs_stream.h"
#include "config/config_record.h"
#include "emulation/emulator.h"
#include "emulation/emulator_state.h"
#include "host/workstation.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "screen/console.h"

namespace {

using namespace zx;

using bench::BbsStream;

// Feeds the whole stream five times and keeps the fastest round, so a round slowed by other work
// on the host does not count. Nothing is reset between rounds: each starts with the emulator state
// and screen the previous one left. A megabyte is 10^6 bytes here: 16,777,216 bytes fed in 0.1 s
// give 167.8 MB/s.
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
  // With UTF-8 off, bytes from 0x80 up are single characters, not parts of multi-byte sequences.
  vterm_set_utf8(vt, 0);
  // Obtaining the screen layer makes libvterm keep a cell buffer too, so its figure covers storing
  // text as well as parsing. vterm_free releases it along with the terminal.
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
  // The station is a local of main, so the global pointer to its machine is cleared before it is
  // destroyed.
  pc::SetCurrentMachine(nullptr);
  return 0;
}

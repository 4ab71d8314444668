/*
 * Sends a text file to the host line by line through the serial transmit queue, with pauses and
 * prompts between lines as the settings ask. While it waits, it keeps showing received characters
 * and checking the keyboard and carrier. The shared flag transmitting holds this together: the
 * send and wait loops end once it is cleared, and stopped then tells a broken-off transfer from a
 * finished one. Flow control and carrier watching are switched on after the file is open and off
 * again at the end.
 */
#include "capture/ascii_transmit.h"

#include <cctype>
#include <cstring>

#include "config/config_record.h"
#include "core/terminal_loop.h"
#include "emulation/emulator.h"
#include "foundation/file_access.h"
#include "foundation/reporters.h"
#include "foundation/text_helpers.h"
#include "foundation/time_helpers.h"
#include "screen/console.h"
#include "screen/input_line.h"
#include "screen/keyboard.h"
#include "screen/windows.h"
#include "serial/uart_driver.h"

namespace zx::capture {
namespace {

constexpr int kLineMax = 512;

bool transmitting = false;
bool stopped = false;  // by the user or the carrier, not by the end of the file

bool FlagOn(const std::string& flag) { return !flag.empty() && std::toupper(static_cast<unsigned char>(flag[0])) == 'T'; }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Received characters shown; true when `wanted` was among them.
bool ShowReceived(int wanted) {
  // A match does not end the loop, so characters behind the wanted one are shown too. The limit of
  // 1000 lets the caller get back to its key and carrier checks on a busy line.
  bool seen = false;
  for (int n = 0; n < 1000; ++n) {
    const int got = serial::PortGetByte();
    if (got < 0) break;
    if (got == wanted) seen = true;
    emulation::EmulateChar(static_cast<std::uint8_t>(got));
  }
  return seen;
}

// The keyboard (Esc asks whether to go on) and the carrier.
void CheckKeyAndCarrier() {
  // The flag is read before and after the call, so a line that had no carrier when the transfer
  // began does not count as lost.
  const bool hadCarrier = core::terminal.transferCarrier;
  screen::KeyBuffer key;
  core::CheckCarrierLoss(key);
  if (!key.extended() && key.length == 1 && key.character() == 24) transmitting = false;
  if (hadCarrier && !core::terminal.transferCarrier) transmitting = false;
  if (!transmitting) stopped = true;
}

// Returns once at most this many bytes are still queued, or when the sending is stopped.
void WaitQueue(int most) {
  if (serial::UartType() == serial::UartKind::kInoperative) return;
  while (serial::txRing.Count() > most && transmitting) {
    serial::KickTransmitter();  // waits for CTS when that flow control is on
    serial::XoffWatchdog();
    ShowReceived(-1);
    CheckKeyAndCarrier();
    foundation::DelayUnits(1);
  }
}

// The delays of the settings, during which the host's text is shown and Esc is heard.
void Pause(int milliseconds) {
  // The clock counts hundredths, so a delay is rounded up to 10 ms steps: 15 ms ends at the second
  // tick.
  const std::int32_t start = foundation::NowHundredths();
  while (transmitting && foundation::ElapsedHundredths(start) * 10 < milliseconds) {
    ShowReceived(-1);
    CheckKeyAndCarrier();
    foundation::DelayUnits(1);
  }
}

void SendCharacters(std::string_view text) {
  const bool echo = core::terminal.halfDuplex || FlagOn(config::settings.AE);
  for (char ch : text) {
    if (!transmitting) return;
    // The queue is emptied before the pause; otherwise the delay would separate bytes entering the
    // queue, not bytes on the line.
    if (config::settings.AD != 0) {
      WaitQueue(0);
      Pause(config::settings.AD);
    }
    const auto c = static_cast<std::uint8_t>(ch);
    serial::PortPutByte(c);
    if (echo) core::LocalEcho(c, false);
    CheckKeyAndCarrier();
  }
}

// One line of at most 512 characters, without its end; false at the end of the file.
bool ReadLine(foundation::TextStream* stream, std::string& line) {
  // A longer line comes back in pieces: 600 characters give 512 and then 88, and the caller sends
  // a line ending after each. A last line without an end of its own is still returned.
  line.clear();
  for (;;) {
    const int c = foundation::ReadTextChar(stream);
    if (c < 0) return !line.empty();
    if (c == '\n' || c == '\r') return true;
    line += static_cast<char>(c);
    if (line.size() >= kLineMax) return true;
  }
}

foundation::TextStream* OpenNamed(std::string_view name) {
  const std::string path(name);
  if (!foundation::FileExists(path.c_str())) {
    foundation::ReportFileError("open", path.c_str());
    return nullptr;
  }
  return foundation::OpenTextForRead(path.c_str());
}

foundation::TextStream* AskAndOpen() {
  for (;;) {
    char name[41] = "";
    screen::ClearWindow();
    if (screen::PromptAndInput(" Enter Filename: ", name, 40, 0)) return nullptr;
    foundation::TrimBlanks(name);
    if (name[0] == '\0') return nullptr;
    if (foundation::TextStream* stream = OpenNamed(name)) return stream;
  }
}

}  // namespace

// The case is folded for the names but kept for a plain character: "cr" gives 13, "c" gives 99.
int PaceChar(const std::string& pc) {
  const std::string text = Upper(pc.substr(0, 7));
  if (text.empty()) return -1;
  if (text == "CR" || text[0] == '|') return 13;
  if (text == "LF") return 10;
  return static_cast<unsigned char>(pc[0]);
}

// CR goes first whatever order the setting has, and a setting with neither gives a line feed.
std::string LineEnd(const std::string& el) {
  const std::string text = Upper(el);
  std::string end;
  if (text.find("CR") != std::string::npos || text.find('|') != std::string::npos) end += '\r';
  if (text.find("LF") != std::string::npos) end += '\n';
  return end.empty() ? "\n" : end;
}

bool Transmitting() { return transmitting; }

int TransmitAsciiFile(std::string_view name) {
  const int paceChar = PaceChar(config::settings.PC);
  const std::string lineEnd = LineEnd(config::settings.EL);
  screen::WindowOpen(15, 6, 62, 10, "Transmit ASCII File");
  transmitting = true;
  stopped = false;
  foundation::TextStream* stream = name.empty() ? AskAndOpen() : OpenNamed(name);
  screen::WindowClose();
  if (stream == nullptr) {
    transmitting = false;
    return 1;
  }
  core::terminal.transferCarrier = serial::CarrierPresent();
  serial::HonourXonXoff(true);
  WaitQueue(0);
  std::string line;
  for (bool first = true; transmitting && ReadLine(stream, line); first = false) {
    if (!first && config::settings.ED != 0) Pause(config::settings.ED);
    // A line starting with 26, the DOS end-of-file mark, is skipped, and reading goes on behind
    // it.
    if (!line.empty() && line[0] == 26) continue;
    if (line.empty() && FlagOn(config::settings.BP)) line = "  ";
    SendCharacters(line);
    SendCharacters(lineEnd);
    WaitQueue(40);
    if (paceChar >= 0 && transmitting) {
      // The queue must be empty before the clock starts, so the five seconds are spent on the
      // host's answer and not on sending. When they run out, the next line is sent anyway.
      WaitQueue(5);
      WaitQueue(0);
      const std::int32_t start = foundation::NowHundredths();
      while (transmitting && foundation::ElapsedHundredths(start) <= 500) {
        if (ShowReceived(paceChar)) break;
        CheckKeyAndCarrier();
        foundation::DelayUnits(1);
      }
    }
  }
  foundation::CloseText(stream);
  // The host's answer to the last lines is shown until the line has been quiet for half a second.
  for (int quiet = 0; quiet < 125;) {
    if (serial::RxCount() > 0) {
      ShowReceived(-1);
      quiet = 0;
    } else {
      ++quiet;
    }
    foundation::DelayUnits(4);
  }
  serial::HonourXonXoff(false);
  transmitting = false;
  core::terminal.transferCarrier = false;
  return stopped ? 2 : 0;
}

}  // namespace zx::capture

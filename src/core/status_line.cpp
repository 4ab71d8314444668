/*
 * Builds row 25 from a left field, shared by the help hint, the call name and the capture state,
 * and a right part that DrawStatusLine rebuilds on each redraw. The base has to come first: it
 * blanks the whole row and, through serial::call.nameRedraw, asks the next DrawStatusLine to write
 * a known call name over the hint. A StatusPainter lives for one paint and gives the screen back
 * when it goes out of scope.
 */
#include "core/status_line.h"

#include <cstdio>
#include <string>

#include "capture/capture_buffer.h"
#include "config/config_record.h"
#include "core/command_keys.h"
#include "core/program_state.h"
#include "core/sounds.h"
#include "core/terminal_loop.h"
#include "emulation/emulator.h"
#include "foundation/time_helpers.h"
#include "pc/bios.h"
#include "screen/console.h"
#include "screen/cursor.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"

namespace zx::core {

bool statusFrozen = false;
bool checksumToggle = false;

namespace {

constexpr char kBar = '\xb3';
constexpr int kRow = 25;

// resize both fills and cuts, so the result has exactly this width: "2400" at width 5 gets one
// blank, and a long call name loses its tail instead of running into the next field.
std::string Padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// Status colours on the whole screen; the text window, colours and cursor put back afterwards.
class StatusPainter {
 public:
  StatusPainter()
      : window_(screen::textWindow()), fg_(screen::foregroundColour()), bg_(screen::backgroundColour()),
        hidden_(screen::CursorHidden()) {
    pc::bios::GetCursorPosition(column_, row_);
    screen::HideCursor();
    screen::SetTextWindow(1, 1, 80, 25);
    screen::SetColours(config::settings.TF, config::settings.TB);
  }
  ~StatusPainter() {
    screen::SetTextWindow(window_.left, window_.top, window_.right, window_.bottom);
    screen::SetColours(fg_, bg_);
    pc::bios::SetCursorPosition(column_, row_);
    // A cursor that was hidden before the paint stays hidden.
    if (!hidden_) screen::ShowCursor();
  }
  StatusPainter(const StatusPainter&) = delete;
  StatusPainter& operator=(const StatusPainter&) = delete;

  // Written cell by cell: the last column of row 25 must not scroll the screen.
  void At(int column, const std::string& text) {
    for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) <= 80; ++i)
      screen::PutCellAt(column + static_cast<int>(i), kRow, static_cast<std::uint8_t>(text[i]), screen::currentAttribute());
  }

 private:
  screen::TextWindow window_;
  int fg_, bg_;
  bool hidden_;
  int column_ = 0, row_ = 0;
};

void CaptureFieldAt(StatusPainter& paint) {
  const int state = capture::CaptureStateNow();
  if (state == capture::kOff) return;
  const int blocks = capture::CapturedBlocks();
  char text[40];
  std::snprintf(text, sizeof text, state == 1 ? " CAPTURE: %d" : " suspend: %d", blocks);
  // From column 2, width 37 ends at column 38, just before the online bar at 39; width 29 ends at
  // 30, before the offline bar at 31.
  paint.At(2, Padded(text, serial::call.online ? 37 : 29));
}

}  // namespace

void DrawStatusBase() {
  if (emulation::TerminalRows() != 24) return;
  StatusPainter paint;
  paint.At(1, std::string(80, ' '));
  paint.At(1, std::string(17, ' ') + kBar + " Alt-H=Help " + kBar);
  if (!serial::call.callName.empty()) serial::call.nameRedraw = true;
  CaptureFieldAt(paint);
}

void DrawCaptureField() {
  if (emulation::TerminalRows() != 24) return;
  StatusPainter paint;
  CaptureFieldAt(paint);
}

void DrawStatusLine() {
  if (statusFrozen || emulation::TerminalRows() > 24) return;
  StatusPainter paint;
  if (serial::call.nameRedraw) {
    serial::call.nameRedraw = false;
    // The capture field comes second and so covers the name while a capture is open or suspended.
    // Offline, whatever reaches beyond column 30 is overwritten below by the line state.
    paint.At(2, Padded(serial::call.callName, 37));
    CaptureFieldAt(paint);
  }
  std::string fields;
  // Both forms end at column 45, where the fields below take over: 7 characters from column 39, or
  // 15 from column 31.
  if (serial::call.online) {
    const std::string elapsed = foundation::ElapsedSince(serial::call.callStart.c_str());
    paint.At(39, std::string(1, kBar) + elapsed.substr(0, 5) + kBar);
  } else {
    paint.At(31, startOptions.cableMode ? std::string(1, kBar) + " CABLE MODE  " + kBar
                                        : std::string(1, kBar) + " OFF LINE    " + kBar);
  }
  const std::uint8_t flags = pc::bios::ShiftFlags();
  fields += (flags & 0x40) ? '^' : ' ';
  fields += (flags & 0x20) ? '#' : ' ';
  switch (emulation::Mode()) {
    case emulation::kVt100: fields += std::string(1, kBar) + "VT" + kBar; break;
    case emulation::kVt52: fields += std::string(1, kBar) + "52" + kBar; break;
    default: fields += std::string(1, kBar) + "  " + kBar; break;
  }
  // The on and off texts of a flag are equally wide, so later fields keep their columns; the whole
  // string takes 34 characters, columns 46 to 79.
  fields += terminal.halfDuplex ? std::string("HDX") + kBar : std::string("   ") + kBar;
  fields += quiet ? std::string("Q") + kBar : std::string(" ") + kBar;
  fields += terminal.logPrinter ? std::string("PR") + kBar : std::string("  ") + kBar;
  fields += serial::port.carrierWas ? std::string("CD") + kBar : std::string("  ") + kBar;
  if (checksumToggle) {
    fields += std::string("Chk") + kBar;
  } else if (scriptRunning) {
    fields += std::string("SCR") + kBar;
  } else {
    fields += std::string("   ") + kBar;
  }
  fields += Padded(serial::port.rateText, 5) + kBar + " " + std::string(foundation::CurrentTimeText()).substr(0, 5);
  paint.At(46, fields);
}

}  // namespace zx::core

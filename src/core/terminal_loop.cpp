/*
 * Carries bytes from the line to the emulator and keys to the line or to a command, one short step
 * at a time, with all progress kept in the shared terminal object. TerminalStep runs ReceivePass
 * and then reads one key through ReadKeyWithAutomation, which may put a start-up command in its
 * place. In the split layout the same step switches between two screen halves, each with its own
 * saved cursor. IdleHousekeeping and IdleWait share pollCounter, so time slept and passes made
 * both bring the periodic check nearer.
 */
#include "core/terminal_loop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "capture/capture_buffer.h"
#include "config/config_record.h"
#include "core/command_keys.h"
#include "core/command_table.h"
#include "core/program_state.h"
#include "core/sounds.h"
#include "core/status_line.h"
#include "core/zmodem_start.h"
#include "emulation/emulator.h"
#include "foundation/time_helpers.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "screen/cursor.h"
#include "screen/keyboard.h"
#include "screen/windows.h"
#include "script/start_script.h"
#include "serial/modem_control.h"
#include "serial/uart_driver.h"
#include "transfer/external_protocols.h"

namespace zx::core {

TerminalLoopState terminal;

namespace {

constexpr std::size_t kChatLineMax = 254;

bool FlagOn(const std::string& flag) { return !flag.empty() && (flag[0] == 'T' || flag[0] == 't'); }
bool ForcedCarrier() { return FlagOn(config::settings.FC); }


void ShowChatLength() {
  char text[8];
  // Three digits are enough: ChatKey empties the line at 254 characters before it calls this, so
  // the count shown is at most 253. The five characters fill columns 71 to 75 of the rule on row
  // 18.
  std::snprintf(text, sizeof text, "[%3d]", static_cast<int>(terminal.chatLine.size()));
  for (int i = 0; text[i] != '\0'; ++i)
    screen::PutCellAt(71 + i, 18, static_cast<std::uint8_t>(text[i]), screen::currentAttribute());
}

void ChatKey(const screen::KeyBuffer& key) {
  if (key.extended()) {
    terminal.localColumn = screen::WhereX();
    terminal.localRow = screen::WhereY();
    if (DispatchCommand(key, false) == 1) ResetTerminalScreen();
    return;
  }
  const std::uint8_t c = key.character();
  LocalEcho(c, true);
  terminal.localColumn = screen::WhereX();
  terminal.localRow = screen::WhereY();
  if (c == 8) {
    if (!terminal.chatLine.empty()) terminal.chatLine.pop_back();
  } else {
    terminal.chatLine.push_back(static_cast<char>(c));
  }
  // The carriage return is stored before this test, so "hi" and Enter send three bytes. A line
  // that reaches 254 characters goes out without waiting for Enter.
  if (terminal.chatLine.size() >= kChatLineMax || c == '\r') {
    serial::SendText(terminal.chatLine);
    terminal.chatLine.clear();
  }
  ShowChatLength();
}

}  // namespace

void LocalEcho(std::uint8_t c, bool crFlag) {
  // Cases that return skip the capture and the printer; those that break reach both. The control
  // codes 17 and 19 (XON, XOFF) and 26 (Ctrl-Z) leave no echo.
  switch (c) {
    case '\r':
      if (crFlag) {
        screen::PutText("\r\n");
        return;
      }
      break;  // written, captured and printed as any other character
    case 8:
      screen::PutText("\b \b");
      return;
    case 17: case 19: case 26:
      return;
    case 7:
      Beep();
      return;
    default:
      break;
  }
  screen::PutChar(c);
  capture::CaptureChar(c);
  if (terminal.logPrinter) pc::bios::PrintChar(c);
}

void HandleTypedKey(const screen::KeyBuffer& key) {
  if (key.extended()) {
    if (DispatchCommand(key, false) == 1) ResetTerminalScreen();
    return;
  }
  std::uint8_t c = key.character();
  if (c == '\r' && emulation::NewlineMode()) {
    // Newline mode turns Enter into two bytes: the return goes out here, the line feed through the
    // common send below.
    serial::PortPutByte('\r');
    c = '\n';
  } else if (c == 8 && config::derived.swapBackspace) {
    c = 127;
  } else if (c == 127 && config::derived.swapBackspace) {
    c = 8;
  }
  serial::PortPutByte(c);
  if (terminal.halfDuplex) LocalEcho(c, config::derived.autoLinefeed);
}

void ReadKeyWithAutomation(screen::KeyBuffer& key) {
  screen::GetKey(key);
  // A call starts at most one pending action and returns, so the actions follow one another over
  // several steps in the order tested here. Where key is set to a command, a key typed at that
  // moment is replaced.
  if (!automationPending) return;
  if (startOptions.captureAtStart) {
    startOptions.captureAtStart = false;
    key.SetExtended(screen::keycode::kAltC);
    return;
  }
  if (!startOptions.startScript.empty()) {
    pendingReopenDirectory = false;
    script::RunStartScript();
    startOptions.startScript.clear();
    return;
  }
  if (pendingReopenDirectory) {
    pendingReopenDirectory = false;
    key.SetExtended(screen::keycode::kAltD);
    return;
  }
  // The logon script the dialer left runs through Alt-3 once scripts are part of the program; until
  // then it stays pending and the typed key is kept.
  if (pendingLogonScript && CommandAvailable(screen::keycode::kAlt3)) {
    key.SetExtended(screen::keycode::kAlt3);
    return;
  }
  automationPending = false;
}

int ReceivePass() {
  int moved = 0;
  // However slowly the bytes show (bells, tunes, answers), the keyboard is read again soon. The coarse
  // clock every few bytes is enough for that; a precise reading for every byte cost a tenth of the time.
  const pc::Micros until = pc::CoarseNow() + kPassTime;
  // The clock is read when moved is 8, 16, 24 and so on, so a pass may run up to seven bytes past
  // its time. At zero it is not read, which lets a pass try at least one byte.
  for (; moved < 1000 && (moved % 8 != 0 || moved == 0 || pc::CoarseNow() < until); ++moved) {
    const int got = serial::PortGetByte();
    if (got < 0) {
      ResumeLineSounds();
      break;
    }
    const std::uint8_t c = static_cast<std::uint8_t>(got);
    if (ZmodemStartSeen(c)) transfer::ZmodemAutoStart();
    if (c != kCan) emulation::EmulateChar(c);  // a CAN is never shown
  }
  return moved;
}

bool TerminalStep(bool poll) {
  screen::KeyBuffer key;
  int received = 0;
  // A logon script the dialer left starts before anything received is shown: what the board sent since
  // the connection (its first prompt) is the script's to read.
  if (automationPending && pendingLogonScript) poll = false;
  if (!terminal.splitScreen) {
    if (poll) received = ReceivePass();
    ReadKeyWithAutomation(key);
    if (!key.empty()) HandleTypedKey(key);
    return received > 0 || !key.empty();
  }
  // Each half sets the window and the emulator's region together, then puts its own cursor back.
  // Positions count from the window's corner, so remote row 1 is screen row 2.
  screen::HideCursor();
  screen::SetTextWindow(1, 2, 80, 17);
  emulation::SetRegion(2, 17);
  screen::GotoXY(terminal.remoteColumn, terminal.remoteRow);
  if (poll) received = ReceivePass();
  terminal.remoteColumn = screen::WhereX();
  terminal.remoteRow = screen::WhereY();
  screen::SetTextWindow(1, 19, 80, emulation::TerminalRows());
  emulation::SetRegion(19, emulation::TerminalRows());
  screen::GotoXY(terminal.localColumn, terminal.localRow);
  screen::ShowCursor();
  ReadKeyWithAutomation(key);
  if (!key.empty()) {
    // Received text may have left other colours set; typed text uses the configured ones, and the
    // previous pair is put back for the next received bytes.
    const int fg = screen::foregroundColour(), bg = screen::backgroundColour();
    screen::SetColours(config::settings.FG, config::settings.BG);
    ChatKey(key);
    screen::SetColours(fg, bg);
  }
  return received > 0 || !key.empty();
}

void RequestStatusRedraw() { terminal.statusRedrawPending = true; }
void NoteActivity() { terminal.activity = true; }
void RestartBlanker() {
  if (terminal.running) terminal.blankTimerStart = foundation::NowHundredths();
}
bool LogPrinterOn() { return terminal.logPrinter; }

void ToggleSplitScreen() {
  terminal.splitScreen = !terminal.splitScreen;
  ResetTerminalScreen();
}

namespace {

// The rare branches of the housekeeping, out of line: it runs for every byte the terminal shows.
[[gnu::noinline, gnu::cold]] void CarrierChanged(bool carrier) {
  RequestStatusRedraw();
  if (terminal.lastCarrier && !ForcedCarrier()) {
    serial::OnDisconnect();
    Beep();
  } else if (!terminal.lastCarrier && !ForcedCarrier()) {
    // A call the user dialed by hand (ATDT typed in terminal mode) is a call too.
    if (!serial::call.online) serial::OnConnect("", "");
  }
  // Stored last because both branches test the old state; the next housekeeping then sees no
  // change.
  terminal.lastCarrier = carrier;
}

[[gnu::noinline]] void PeriodicCheck() {
  terminal.pollCounter = 0;
  RequestStatusRedraw();
  // SB counts minutes of 6000 hundredths, and zero turns blanking off: with 5 the limit is 30000.
  // The activity flag is used up here, so the timer starts from this check and not from the key or
  // byte itself.
  if (config::settings.SB > 0) {
    if (terminal.activity) {
      terminal.blankTimerStart = foundation::NowHundredths();
      terminal.activity = false;
    } else if (foundation::ElapsedHundredths(terminal.blankTimerStart) >
               static_cast<long>(config::settings.SB) * 6000) {
      ScreenBlanker();
    }
  }
}

// A line device that failed after it was opened says so on the terminal screen.
[[gnu::noinline, gnu::cold]] void ShowNotices() {
  for (const std::string& notice : pc::TakeNotices()) screen::PrintFormatted("\n%s\n", notice.c_str());
}

[[gnu::noinline]] void RedrawStatusLine(std::uint8_t locks) {
  terminal.lockKeys = locks;
  terminal.statusRedrawPending = false;
  DrawStatusLine();
}

}  // namespace

void IdleHousekeeping(bool activity) {
  if (!terminal.running) return;
  criticalErrorCount = 0;
  if (activity) terminal.activity = true;
  const bool carrier = serial::CarrierPresent();
  if (carrier != terminal.lastCarrier) CarrierChanged(carrier);
  if (++terminal.pollCounter > kPollLimit) PeriodicCheck();
  if (screen::windowDepth == 0 && pc::HasNotices()) ShowNotices();
  // The upper four bits hold the lock states; Shift, Ctrl and Alt sit in the lower ones, so
  // holding them causes no redraw.
  const std::uint8_t locks = pc::bios::ShiftFlags() & 0xF0;
  if (locks != terminal.lockKeys || terminal.statusRedrawPending) RedrawStatusLine(locks);
}

void IdleWait() {
  if (!terminal.running) return;
  // Due next: the minute on the status-line clock, and the blanker's check.
  const pc::DateTime now = pc::LocalTime();
  // At 12:30:45.50 this gives 15 seconds less half a second, 14.5 seconds.
  const pc::Micros untilMinute =
      static_cast<pc::Micros>(60 - now.second) * pc::kSecond - static_cast<pc::Micros>(now.hundredths) * 10'000;
  pc::Micros wait = untilMinute;
  if (config::settings.SB > 0 && terminal.activity) {
    // The blank timer restarts at the next check; let that check come when a busy loop's would.
    wait = std::min<pc::Micros>(wait, kMicrosPerPoll * (kPollLimit + 1));
  } else if (config::settings.SB > 0 && !terminal.blanked) {
    const long left = static_cast<long>(config::settings.SB) * 6000 - foundation::ElapsedHundredths(terminal.blankTimerStart);
    // With SB at 5 and four minutes gone, 6000 hundredths are left, which allows a wait of up to
    // 60 seconds. The floor of about one second keeps an overdue timer from giving a zero or
    // negative wait.
    wait = std::min(wait, std::max<pc::Micros>(kMicrosPerPoll * (kPollLimit + 1), left * 10'000));
  }
  // A wait of a second or more adds 1000 polls. The increment in the next IdleHousekeeping then
  // takes the counter above kPollLimit, and PeriodicCheck runs.
  const pc::Micros waited = pc::Idle(pc::Now() + wait);
  // The waited time counts as polls, so the periodic redraw and the blanker run on time.
  terminal.pollCounter += static_cast<int>(std::min<pc::Micros>(waited / kMicrosPerPoll, kPollLimit));
}

void ResetTerminalScreen() {
  emulation::ResetEmulation();
  screen::SetTextWindow(1, 1, 80, emulation::TerminalRows());
  screen::SetColours(config::settings.FG, config::settings.BG);
  screen::ClearWindow();
  if (terminal.splitScreen) EnterSplitScreen();
  DrawStatusBase();
  RequestStatusRedraw();
  DrawStatusLine();
}

void EnterSplitScreen() {
  emulation::SetOriginMode(true);
  emulation::SetMode(emulation::kAnsi);
  screen::SetTextWindow(1, 1, 80, emulation::TerminalRows());
  screen::ClearWindow();
  terminal.remoteColumn = terminal.remoteRow = terminal.localColumn = terminal.localRow = 1;
  std::string rule(80, static_cast<char>(0xC4));
  // The rules lie on rows 1 and 18, outside both halves, so the full screen is addressed while
  // they are drawn.
  screen::SetTextWindow(1, 1, 80, 25);
  screen::ShowAt(1, 1, rule);
  screen::ShowAt(37, 1, "[ Remote ]");
  screen::ShowAt(1, 18, rule);
  screen::ShowAt(37, 18, "[ Local ]");
  terminal.chatLine.clear();
  ShowChatLength();
  screen::SetTextWindow(1, 2, 80, 17);
  screen::GotoXY(1, 1);
  emulation::SetAutoWrap(true);
}

void ScreenBlanker() {
  // Bytes already waiting would end the blanking at once through the RxCount test below, so they
  // are thrown away.
  serial::PurgeRx();
  const int rows = emulation::TerminalRows();
  screen::WindowOpen(1, 1, 80, rows, "");
  const int fg = screen::foregroundColour(), bg = screen::backgroundColour();
  const screen::TextWindow saved = screen::textWindow();
  screen::SetTextWindow(1, 1, 80, 25);
  screen::SetColours(config::settings.FG, config::settings.BG);
  screen::ClearWindow();
  pc::bios::SetCursorShape(0x20, 0);
  terminal.blanked = true;
  int column = 1, row = 1;
  for (;;) {
    const std::string text = foundation::CurrentTimeText();
    screen::ShowAt(column, row, text);
    const pc::Micros deadline = pc::Now() + 10 * pc::kSecond;
    bool woke = false;
    while (pc::Now() < deadline) {
      if (screen::KeyPending() || serial::RxCount() > 0) {
        woke = true;
        break;
      }
      pc::Idle(deadline);
    }
    if (woke) break;
    screen::ClearLineAt(1, row);
    // The time moves right until its last character has reached column 80.
    column = column + static_cast<int>(text.size()) > 80 ? 1 : column + 1;
    // Row and column step together, which makes the time wander diagonally. An eight-character
    // time at column 72 moves to 73, where it ends at column 80, and then back to 1.
    row = row >= 25 ? 1 : row + 1;
  }
  // The waking key is swallowed, while a waking byte stays in the receive queue for the terminal.
  if (screen::KeyPending()) {
    screen::KeyBuffer key;
    screen::GetKey(key);
  }
  terminal.blanked = false;
  screen::SetColours(fg, bg);
  screen::ClearWindow();
  screen::SetTextWindow(saved.left, saved.top, saved.right, saved.bottom);
  pc::bios::SetCursorShape(6, 7);
  screen::WindowClose();
  // Makes the next periodic check restart the blank timer; with the old idle time still standing,
  // that check would blank the screen again.
  terminal.activity = true;
  DrawStatusBase();
  RequestStatusRedraw();
}

void CheckCarrierLoss(screen::KeyBuffer& key) {
  key.Clear();
  if (screen::KeyPending()) screen::GetKey(key);
  // Esc opens the question and leaves the carrier test to a later call; key then brings the answer
  // back to the caller as 24 or 21.
  if (!key.extended() && key.length == 1 && key.character() == 27) {
    AskContinue(key);
    return;
  }
  if (!ForcedCarrier() && terminal.transferCarrier && !serial::CarrierPresent()) {
    DrawStatusLine();
    screen::WindowOpen(60, 18, 76, 22, "");
    screen::PutText("\n Carrier Loss");
    serial::OnDisconnect();
    AlarmUntilKey(scriptRunning ? 1 : 0);
    screen::WindowClose();
    terminal.transferCarrier = false;
  }
}

void AskContinue(screen::KeyBuffer& key) {
  screen::WindowOpen(60, 18, 80, 22, "");
  pc::bios::SetCursorShape(6, 7);
  screen::PutText("\n Continue? y/n ");
  while (screen::KeyPending()) screen::ReadKeyCode();
  std::uint8_t answer = 0;
  for (;;) {
    screen::KeyBuffer k;
    screen::WaitKey(k);
    if (k.extended()) continue;
    answer = static_cast<std::uint8_t>(std::toupper(k.character()));
    if (answer == 'Y' || answer == 'N' || answer == 27) break;
  }
  if (answer != 27) screen::PutChar(answer);
  // N gives 24, the CAN code, while Y and Esc both give 21. N also clears transferCarrier, so
  // CheckCarrierLoss raises no alarm for this carrier afterwards.
  if (answer == 'N') {
    key.SetChar(24);
    terminal.transferCarrier = false;
  } else {
    key.SetChar(21);
  }
  pc::bios::SetCursorShape(0x20, 0);
  screen::WindowClose();
}

}  // namespace zx::core

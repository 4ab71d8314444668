/*
 * Turns a number or a directory entry into a modem command, sends it and follows the modem's
 * answers to a connection, a failure or Esc. BuildDialCommand has to fill dialer.dialCommand
 * before CallProgress or RedialCommand sends it, while callTarget supplies the name shown and the
 * scripts. The outcome of an attempt stays in dialer.dialState, from which the directory screen
 * and PostDial take the next step. Calls are booked by StampCall, which changes just the page
 * buffer, so its callers read the right page before it and write the page after it.
 */
#include "directory/dialer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "capture/log_file.h"
#include "config/config_record.h"
#include "core/change_parameters.h"
#include "core/program_state.h"
#include "core/sounds.h"
#include "core/terminal_loop.h"
#include "directory/phone_directory.h"
#include "emulation/emulator.h"
#include "foundation/text_helpers.h"
#include "foundation/time_helpers.h"
#include "screen/console.h"
#include "screen/cursor.h"
#include "screen/input_line.h"
#include "screen/keyboard.h"
#include "screen/print_marked.h"
#include "screen/windows.h"
#include "script/start_script.h"
#include "serial/modem_control.h"
#include "serial/result_codes.h"
#include "serial/uart_driver.h"

namespace zx::directory {

DialerState dialer;

namespace {

// Counts the whole command: PR, indicator texts, digits and PO together.
constexpr std::size_t kDialCommandMax = 59;
// Indexed by the parity number: 0 is N, 1 is E, 2 is O and 3 is M.
constexpr char kParityLetters[] = "NEOM";

bool FlagOn(const std::string& flag) { return !flag.empty() && (flag[0] == 'T' || flag[0] == 't'); }

char ParityLetter(int parity) { return parity >= 0 && parity < 4 ? kParityLetters[parity] : 'N'; }

// Esc as GetKey delivers it: the plain character, not an extended key.
bool IsEsc(const screen::KeyBuffer& key) { return !key.empty() && !key.extended() && key.character() == 27; }

// Folds a key into one number: 0 for no key, the upper-case character, or 256 plus the code. The
// offset keeps an extended key from passing for a letter such as N.
int UpperKey(const screen::KeyBuffer& key) {
  if (key.empty()) return 0;
  if (key.extended()) return 256 + key.code();
  return std::toupper(key.character());
}

// Just raises the two flags; the script itself is started elsewhere. An empty script name leaves
// both flags as they were.
void PendLogonScript() {
  if (callTarget.logonScript[0] == '\0') return;
  core::pendingLogonScript = true;
  core::automationPending = true;
}

}  // namespace

// This also empties dialCommand, so RedialCommand returns false until another command is built.
void ResetDialerState() { dialer = DialerState{}; }

// The test for the null character is needed because strchr would find the terminator and report a
// match.
bool IsIndicator(char c) { return c != '\0' && std::strchr(config::kDialIndicatorChars, c) != nullptr; }

// A character's position in kDialIndicatorChars is its index in DialIndicatorTable, so both must
// keep the same order. The pointer leads into the settings and not to a copy.
const std::string* IndicatorText(char c) {
  if (!IsIndicator(c)) return nullptr;
  const auto index = static_cast<std::size_t>(std::strchr(config::kDialIndicatorChars, c) - config::kDialIndicatorChars);
  return &config::settings.DialIndicatorTable[index];
}

// With no prefixes or suffixes passed, "-5551234+" becomes PR, the text of "-", 5551234, the text
// of "+", then PO. Up to two indicators are taken from each end of the number; further ones stay
// among the digits as typed. Passed prefixes come before the number's own, and passed suffixes
// after them.
void BuildDialCommand(std::string_view number, std::string prefixes, std::string suffixes) {
  std::string digits(number);
  for (int i = 0; i < 2; ++i) {
    if (!digits.empty() && IsIndicator(digits.front())) {
      prefixes += digits.front();
      digits.erase(0, 1);
    }
  }
  std::string body;
  for (char c : prefixes)
    if (const std::string* text = IndicatorText(c)) body += *text;
  for (int i = 0; i < 2; ++i) {
    if (!digits.empty() && IsIndicator(digits.back())) {
      // Characters come off the end backwards, so each goes in front: "555+!" yields "!" first and
      // then "+!", the order typed.
      suffixes.insert(suffixes.begin(), digits.back());
      digits.pop_back();
    }
  }
  body += digits;
  for (char c : suffixes)
    if (const std::string* text = IndicatorText(c)) body += *text;
  dialer.dialCommand = config::settings.PR + body + config::settings.PO;
  if (dialer.dialCommand.size() > kDialCommandMax) dialer.dialCommand.resize(kDialCommandMax);
}

void ApplyEntryLine(int slot0) {
  const DirEntry& e = dirPage[slot0];
  const config::ConfigRecord& s = config::settings;
  // An entry's T or F decides; with another letter the SR setting applies.
  serial::portSettings.stripHighBit = e.strip == 'T' || (e.strip != 'F' && FlagOn(s.SR));
  // The new speed takes effect at once, but together with the format from the settings.
  const auto baud = static_cast<std::uint32_t>(LimitedBaud(Baud(e)));
  serial::PortSetLine(baud, baud, s.ST, s.DA, s.PA);
  // The entry's format is the line's from the next opening of the port on.
  serial::port.stopBits = e.stopBits;
  serial::port.dataBits = e.dataBits;
  serial::port.parity = e.parity;
  switch (e.vtMode) {
    case 'F': emulation::SetMode(emulation::kAnsi); break;
    case 'T': emulation::SetMode(emulation::kVt100); break;
    case 'V': emulation::SetMode(emulation::kVt52); break;
    // An entry without a mode of its own returns to the configured one, so the mode of the
    // previous call does not linger.
    default: emulation::SetMode(config::derived.emulationMode); break;
  }
  core::terminal.halfDuplex = e.halfDuplex == 'T';
  core::RequestStatusRedraw();
}

void StampCall(int slot0) {
  DirEntry& e = dirPage[slot0];
  SetText(e.lastDate, foundation::CurrentDateText());
  char time[6];
  // Five characters and the terminator fill the six bytes exactly.
  foundation::SubText(time, sizeof time, foundation::CurrentTimeText(), 1, 5);
  SetText(e.lastTime, time);
  SetCalls(e, static_cast<std::uint16_t>(Calls(e) + 1));
}

// An unused or out-of-range slot returns before anything changes. Otherwise dialState ends as
// kScriptPending when the entry has a dialing script, as CallProgress left it when there is just a
// number, or as kNoNumber when there is neither.
void DialEntry(int slot, const std::string& prefixes, const std::string& suffixes) {
  if (slot < 1 || slot > kSlots || !InUse(dirPage[slot - 1])) return;
  serial::OnDisconnect();
  dir.dialedSlot = slot;
  dir.dialedPage = dir.currentPage;
  dialer.fromDirectory = true;
  const DirEntry& e = dirPage[slot - 1];
  ApplyEntryLine(slot - 1);
  BuildDialCommand(e.phone, prefixes, suffixes);
  LoadCallTarget(slot - 1);
  // A dialing script takes precedence over the number. It is not run here: PostDial does that when
  // it is given this state.
  if (callTarget.dialingScript[0] != '\0') {
    dialer.dialState = kScriptPending;
  } else if (e.phone[0] != '\0') {
    CallProgress();
    // After a failed attempt the slot moves to lastDialedSlot, where RedialCommand finds it to
    // book a later connection. Zero in dialedSlot keeps RecordDialOutcome from booking the
    // failure.
    if (dialer.dialState == kNothing) {
      dir.lastDialedSlot = dir.dialedSlot;
      dir.dialedSlot = 0;
    }
  } else {
    dialer.dialState = kNoNumber;
  }
}

// Sends dialCommand once and polls until a result code, the time limit or Esc. A connection sets
// dialState and a busy result sets busyFlag; a failed result, a timeout and Esc leave both at the
// values cleared here.
void CallProgress() {
  serial::call.skipDisconnectOnce = false;
  serial::OnDisconnect();
  dialer.busyFlag = false;
  dialer.dialState = kNothing;
  screen::WindowOpen(14, 10, 67, 16, "Call Progress");
  screen::PrintFormatted(" Destination ...... %s\n Dialing Status ... Dialing.\n\n", callTarget.name);
  screen::PrintMarked(" [Esc] Exit.");
  screen::ShowAt(21, 3, "Waiting for CONNECT.");
  serial::SendModemString(dialer.dialCommand);
  dialer.dialStarted = foundation::CurrentTimeText();
  // CT is in seconds and the limit in hundredths, with a floor of 40 seconds: CT 30 gives 3000,
  // raised to 4000, while CT 60 gives 6000.
  const long limit = std::max<long>(static_cast<long>(config::settings.CT) * 100, 4000);
  const std::int32_t start = foundation::NowHundredths();
  for (bool done = false; !done;) {
    const int row = serial::ReadResultCode(21, 3);
    bool result = true;
    switch (serial::ClassOfRow(row)) {
      case serial::ResultClass::kConnected: dialer.dialState = kConnected; break;
      case serial::ResultClass::kBusy: dialer.busyFlag = true; break;
      case serial::ResultClass::kFailed: break;
      default: result = false; break;
    }
    if (result) {
      done = true;
      screen::ClearLineAt(1, 5);
      // Leaves the result readable before the window closes.
      foundation::PauseSeconds(2);
    }
    if (foundation::ElapsedHundredths(start) > limit) done = true;
    if (!done) {
      screen::KeyBuffer key;
      screen::GetKey(key);
      if (IsEsc(key)) {
        // A character sent while a Hayes-type modem is dialing makes it abandon the call.
        serial::SendText("A\r");
        done = true;
      }
    }
    foundation::DelayUnits(25);
  }
  screen::ShowCursor();
  screen::WindowClose();
}

void ShowIndicatorList() {
  const auto& t = config::settings.DialIndicatorTable;
  screen::PrintFormatted(
      "\n Prefixes & Suffixes\n\n   -  .... %s\n   +  .... %s\n   *  .... %s\n   !  .... %s\n   ?  .... %s\n   &  .... %s",
      t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(), t[5].c_str());
}

// Dials a typed number with no entry behind it. The fields of callTarget are cleared so that the
// script, password and comments of the entry dialed before do not carry over to this call.
void ManualDial() {
  serial::call.skipDisconnectOnce = false;
  serial::OnDisconnect();
  screen::WindowOpen(32, 1, 75, 14, "Manual Dial");
  ShowIndicatorList();
  screen::PutText("\n\n Enter Phone Number: ");
  char number[41] = {};
  const bool esc = screen::InputNewLine(number, 40, 0);
  callTarget.logonScript[0] = callTarget.lastCalled[0] = callTarget.password[0] = '\0';
  callTarget.comment1[0] = callTarget.comment2[0] = '\0';
  // With slot 0, RecordDialOutcome and PostDial find no entry on which to book the call.
  dir.dialedSlot = dir.dialedPage = 0;
  // A redial of this number must not book its call on the entry dialed before.
  dir.lastDialedSlot = 0;
  callTarget.protocol = ' ';
  if (!esc && number[0] != '\0') {
    BuildDialCommand(number);
    core::ChangeParameters();
    const config::ConfigRecord& s = config::settings;
    serial::PortSetLine(serial::port.portRate, serial::port.portRate, s.ST, s.DA, s.PA);
    SetText(callTarget.name, "Manual Dial");
    CallProgress();
    dialer.fromDirectory = false;
  }
  screen::WindowClose();
}

// For the two script states the dialing script runs first and must connect; the other states go
// straight to the logon script. Closing all windows gives the script or the terminal a clear
// screen.
void PostDial(int state) {
  if (state == kNothing) return;
  screen::WindowCloseAll();
  if (state == kScriptPending || state == kCircularScript) {
    // Cleared first so that an old value cannot count as success. After the run, either a true
    // return or kConnected left in dialState by the script counts.
    dialer.dialState = kNothing;
    if (script::RunDialingScript(callTarget.dialingScript)) dialer.dialState = kConnected;
    if (dialer.dialState != kConnected) {
      // Without a connection the directory is asked for again, and the logon script is not
      // started.
      core::pendingReopenDirectory = true;
      core::automationPending = true;
      return;
    }
    serial::OnConnect(callTarget.name, dialer.dialCommand);
    if (dir.dialedSlot >= 1 && dir.dialedSlot <= kSlots) {
      const bool wasOpen = dir.dirOpen;
      if (wasOpen || OpenPhoneDirectory(false) == 1) {
        ReadDirPage(dir.dialedPage);
        StampCall(dir.dialedSlot - 1);
        // Taking the mark off keeps an entry that has answered out of the next circular dial.
        if (state == kCircularScript) dirPage[dir.dialedSlot - 1].mark = kUnmarked;
        WriteDirPage(dir.dialedPage);
        if (!wasOpen) ClosePhoneDirectory();
      }
    }
  }
  PendLogonScript();
}

// Can be called with the directory file open or closed, and leaves it as it was. Nothing is booked
// if the file cannot be opened or the entry is no longer in use.
void RecordCall(int page, int slot) {
  if (slot < 1 || slot > kSlots) return;
  const bool wasOpen = dir.dirOpen;
  if (!wasOpen && OpenPhoneDirectory(false) != 1) return;
  ReadDirPage(page);
  if (InUse(dirPage[slot - 1])) {
    StampCall(slot - 1);
    WriteDirPage(page);
  }
  if (wasOpen) {
    // There is one page buffer, so the page on screen must be read back after another one was
    // booked in it.
    ReadDirPage(dir.currentPage);
  } else {
    ClosePhoneDirectory();
  }
}

void ConnectNotice() {
  screen::ClearWindow();
  screen::PrintFormatted("CONNECT with %s", callTarget.name);
  screen::PutText("\nPress Any Key...");
  core::AlarmUntilKey(0);
  screen::NewLine();
}

// Repeats without a limit on attempts. True means connected; false means Esc, or that no command
// has been built yet.
bool RedialCommand(bool interactive) {
  serial::call.skipDisconnectOnce = false;
  serial::OnDisconnect();
  if (dialer.dialCommand.empty()) return false;
  const config::ConfigRecord& s = config::settings;
  screen::HideCursor();
  char title[40];
  std::snprintf(title, sizeof title, "Redial Every %d Seconds", s.RT);
  screen::WindowOpen(7, 5, 75, 17, title);
  serial::PortSetLine(serial::port.portRate, serial::port.portRate, s.ST, s.DA, s.PA);
  screen::PrintFormatted(
      "\n  Destination ....... %s\n  Last Called At .... %s\n  Dialing String .... %s\n  Parameters ........ %ld %c %d %d\n  First Dialed At ...\n  Last Dialed At ....\n  Dial Count ........ %d\n  Dialing Status ....\n",
      callTarget.name, callTarget.lastCalled, dialer.dialCommand.c_str(), static_cast<long>(serial::port.portRate),
      ParityLetter(serial::port.parity), serial::port.dataBits, serial::port.stopBits, 0);
  if (!s.SN.empty()) {
    serial::SendModemString(s.SN);
    // Gives the modem time to deal with the SN string before the dial command follows.
    foundation::DelayUnits(1000);
  }
  screen::ShowAt(23, 6, foundation::CurrentTimeText());
  for (int attempts = 1;; ++attempts) {
    screen::ClearLineAt(1, 11);
    screen::ShowAt(23, 7, foundation::CurrentTimeText());
    screen::ShowAt(23, 9, "Dialing.");
    screen::PrintAt(23, 8, "%d", attempts);
    serial::SendModemString(dialer.dialCommand);
    screen::ClearLineAt(23, 9);
    screen::ShowAt(23, 9, "Waiting for CONNECT.");
    screen::GotoXY(1, 11);
    screen::PrintMarked("  [Esc] Exit");
    // Seconds for one attempt: first the wait for an answer, then the countdown of RT seconds.
    // With RT 30 and CT 45, d starts at 73, passes 72 to 31 without a countdown, shows 30 down to
    // 1 and then dials again.
    int d = s.RT + s.CT - 2;
    while (d > 1) {
      --d;
      if (d <= s.RT) {
        screen::PrintAt(22, 9, " Countdown: %d seconds.", d);
        screen::ClearToEndOfLine();
        screen::GotoXY(1, 11);
        screen::PrintMarked("  [N]ext, [Esc] Exit");
        screen::ClearToEndOfLine();
      }
      const std::int32_t second = foundation::NowHundredths();
      // Keys and result codes are polled throughout the second, so neither has to wait for the
      // next count.
      while (foundation::ElapsedHundredths(second) < 100) {
        core::RequestStatusRedraw();
        screen::KeyBuffer key;
        screen::GetKey(key);
        const int k = UpperKey(key);
        if (k == 27) {
          screen::ClearLineAt(1, 9);
          screen::ShowAt(1, 9, "Disconnecting.");
          foundation::DelayUnits(200);
          serial::SendModemString("A\r");
          foundation::DelayUnits(1000);
          // Discards what the modem sent in reply to the abort, so that it does not turn up later
          // as received text.
          serial::PurgeRx();
          screen::WindowClose();
          screen::ShowCursor();
          return false;
        }
        if (k == 'N' && d <= s.RT) {
          // Zero ends the outer countdown too, and the next attempt starts at once.
          d = 0;
          break;
        }
        const int row = serial::ReadResultCode(23, 9);
        const serial::ResultClass c = serial::ClassOfRow(row);
        if (c == serial::ResultClass::kConnected) {
          screen::ShowCursor();
          serial::OnConnect(callTarget.name, dialer.dialCommand);
          // Set when a dial from the directory failed, and 0 after a manual dial, which therefore
          // books nothing.
          dir.dialedSlot = dir.lastDialedSlot;
          if (dir.dialedSlot != 0) RecordCall(dir.dialedPage, dir.dialedSlot);
          // The notice waits for a key, so it is left out when a logon script is due to run.
          if (interactive && callTarget.logonScript[0] == '\0') ConnectNotice();
          screen::WindowClose();
          return true;
        }
        if (c == serial::ResultClass::kBusy || c == serial::ResultClass::kFailed) {
          // Skips the rest of the answer wait. With RT 30, d becomes 31 and the next pass starts
          // the countdown at 30.
          d = s.RT + 1;
          foundation::DelayUnits(4000);
          break;
        }
      }
    }
  }
}

// Takes lines until Esc or an empty one and logs each behind "  ; ". Four characters of lead and
// at most 58 typed fit the 80-byte buffer.
void ManualLogEntry() {
  if (FlagOn(config::settings.LG)) {
    screen::WindowOpen(20, 1, 80, 6, "Manual Log Entry - Empty Line to Stop");
    for (;;) {
      screen::NewLine();
      screen::PutText(" ");
      char line[59] = {};
      const bool esc = screen::InputNewLine(line, 58, 0);
      if (esc || line[0] == '\0') break;
      char text[80];
      std::snprintf(text, sizeof text, "  ; %s", line);
      capture::LogLine(text);
    }
    screen::WindowClose();
    return;
  }
  screen::PutText("\n Logging must be enabled 1st.");
  screen::NewLine();
  screen::KeyBuffer key;
  // Holds the message on screen until a key is pressed.
  screen::WaitKey(key);
}

}  // namespace zx::directory

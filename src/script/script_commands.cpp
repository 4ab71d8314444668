// The script commands: what each command word does with the tokens of its statement.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/ascii_transmit.h"
#include "capture/capture_buffer.h"
#include "capture/log_file.h"
#include "capture/macros.h"
#include "config/config_file.h"
#include "config/config_record.h"
#include "config/normalize_settings.h"
#include "config/setup_menus.h"
#include "core/command_keys.h"
#include "core/config_file_io.h"
#include "core/program_state.h"
#include "core/sounds.h"
#include "core/status_line.h"
#include "core/terminal_loop.h"
#include "directory/dialer.h"
#include "directory/phone_directory.h"
#include "dos/dos_commands.h"
#include "emulation/emulator.h"
#include "foundation/file_access.h"
#include "foundation/paths.h"
#include "foundation/program_dir.h"
#include "foundation/reporters.h"
#include "foundation/time_helpers.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "screen/console.h"
#include "screen/cursor.h"
#include "screen/input_line.h"
#include "screen/keyboard.h"
#include "screen/windows.h"
#include "script/interpreter.h"
#include "script/script_transfer.h"
#include "serial/modem_control.h"
#include "serial/result_codes.h"
#include "serial/uart_driver.h"
#include "transfer/external_protocols.h"

namespace zx::script {
namespace {

using Tokens = std::array<std::string, kTokens>;
// These are the live tokens, not a copy. Running another script replaces them, so a handler must
// copy what it needs later.
const Tokens& T() { return state.tokens; }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }
// Text without a leading number gives 0, and anything after the digits is ignored. Handlers rely
// on this to tell a missing number from a real one.
long Number(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// ON/TRUE on, OFF/FALSE off, anything else toggles.
bool Switch(const std::string& word, bool current) {
  if (Same(word, "ON") || Same(word, "TRUE")) return true;
  if (Same(word, "OFF") || Same(word, "FALSE")) return false;
  return !current;
}

// Puts nothing between the tokens and stops at the first empty one. WRITE Hello world shows
// Helloworld; the blank has to be inside quotes.
std::string Joined(int from) {
  std::string text;
  for (int i = from; i < kTokens && !T()[i].empty(); ++i) text += T()[i];
  return text;
}

// Nothing came: wait for a byte, a key or `hundredths` at most.
void IdleFor(long hundredths) {
  if (hundredths <= 0) return;
  // One hundredth is 10,000 units of this clock. A single call waits one second at most, so the
  // callers loop and work out the remaining time again.
  pc::Idle(pc::Now() + std::min(hundredths, 100L) * 10'000);
}

int Write(ScriptFile&, const std::string&) {
  screen::PutText(Joined(1));
  return kGoOn;
}
int WriteLn(ScriptFile& f, const std::string& l) {
  Write(f, l);
  screen::NewLine();
  EchoPause();
  return kGoOn;
}
int Send(ScriptFile&, const std::string&) {
  serial::SendText(Joined(1));
  return kGoOn;
}
// Ends the text with a carriage return alone; no line feed is sent.
int SendLn(ScriptFile& f, const std::string& l) {
  Send(f, l);
  serial::PortPutByte('\r');
  return kGoOn;
}
int GotoXY(ScriptFile&, const std::string&) {
  screen::GotoXY(static_cast<int>(Number(T()[1])), static_cast<int>(Number(T()[2])));
  return kGoOn;
}
// Stores the subject and opens the block with no arm matched. The arms themselves are judged by
// ExecuteScriptFile until ESAC. A CASE inside an arm takes the place of the outer one, since there
// is one set of flags.
int Case(ScriptFile&, const std::string&) {
  state.caseSubject = T()[1].substr(0, 81);
  state.inCase = true;
  state.armMatches = state.someArmMatched = false;
  return kGoOn;
}
int Call(ScriptFile&, const std::string&) {
  // A copy, because the called script overwrites the token.
  const std::string name = T()[1];
  RunScript(name);
  return kGoOn;
}
int Chain(ScriptFile& f, const std::string&) {
  // Just notes the name. RunScript closes this file first and then opens the next, so a chain does
  // not pile up open files as CALL does.
  f.chainTarget = T()[1].substr(0, 80);
  return kEndFile;
}

// A key typed while a script waits: Esc cancels, a control key ends a CYCLE loop, others act as in
// terminal mode.
void WaitingKey(ScriptFile& f) {
  screen::KeyBuffer key;
  screen::GetKey(key);
  if (key.empty()) return;
  // Returns early for Esc alone. Another control key ends the CYCLE loop and is then still handled
  // as a typed key.
  if (!key.extended() && ScriptControlKey(key.character(), f.cycleCounter)) return;
  core::HandleTypedKey(key);
  // A typed key that asks the program to quit must not end the script that is waiting.
  core::quitRequested = false;
}

// `c` comes from PortGetByte, already translated as the terminal gets it (bit 7 stripped when the strip
// setting or mark parity asks for it), so WAIT and GETLN match and store what the screen shows.
void ShowReceived(std::uint8_t c) {
  if (state.screenOn) emulation::EmulateChar(c);
}

// Takes WAIT 30 FOR "text", WAIT 30 "text", WAIT FOR "text" and WAIT "text". Without a leading
// number the limit is 40 seconds. An empty text is met by the first byte that comes in. Timing out
// sets the fail flag, and the script goes on.
int Wait(ScriptFile& f, const std::string&) {
  long limit = Number(T()[1]) * 100;
  int from = 2;
  if (limit <= 0) {
    limit = 4000;
    from = 1;
  }
  std::string text = T()[from];
  for (int i = from; i <= 3 && i + 1 < kTokens; ++i) {
    if (Same(T()[i], "FOR")) {
      text = T()[i + 1];
      break;
    }
  }
  text = Upper(text);
  const std::size_t n = text.size();
  // Cutting must leave at least as much as the awaited text needs, or a half-received match would
  // be lost. For 5 characters the buffer may hold 50; at 51 the oldest 44 go and 7 remain.
  const std::size_t keep = std::min<std::size_t>(n + 45, 130);
  state.failFlag = false;
  std::string buffer;
  std::int32_t timer = foundation::NowHundredths();
  for (;;) {
    if (state.cancel) return kGoOn;
    const int got = serial::PortGetByte();
    if (got >= 0) {
      const std::uint8_t c = static_cast<std::uint8_t>(got);
      ShowReceived(c);
      buffer.push_back(static_cast<char>(std::toupper(c)));
      // The limit counts silence, not total time: each byte starts it again.
      timer = foundation::NowHundredths();
      if (buffer.size() > keep) buffer.erase(0, 44);
      // The awaited text is tested before the WHEN patterns, so when both end on the same byte
      // WAIT returns and no reply goes out.
      if (buffer.size() >= n && buffer.compare(buffer.size() - n, n, text) == 0) return kGoOn;
      for (const WhenSlot& slot : state.when) {
        const std::size_t m = slot.pattern.size();
        if (slot.reply.empty() || m == 0 || buffer.size() < m) continue;
        if (buffer.compare(buffer.size() - m, m, slot.pattern) != 0) continue;
        serial::SendText(slot.reply);
        // Removing the matched pattern keeps the same bytes from setting off another reply. The
        // remaining slots are compared with the shortened buffer.
        buffer.erase(buffer.size() - m);
      }
    }
    WaitingKey(f);
    if (state.cancel) return kGoOn;
    const long elapsed = foundation::ElapsedHundredths(timer);
    if (elapsed >= limit) {
      screen::PrintFormatted("\nERROR: Timeout WAITing for \"%s\"\n\n", text.c_str());
      EchoPause();
      state.failFlag = true;
      return kGoOn;
    }
    // Waits just when nothing is pending, so a stream of bytes is handled without pauses.
    if (got < 0 && serial::RxCount() == 0 && !screen::KeyPending()) IdleFor(limit - elapsed);
  }
}

// Looks for a slot in three steps: one with the same pattern, then a free one, then the next in
// turn. Storing an empty reply frees the slot, so WHEN with a pattern alone removes that pattern.
int When(ScriptFile&, const std::string&) {
  const std::string pattern = Upper(T()[1]).substr(0, 30);
  int slot = -1;
  for (int i = 0; i < kWhenSlots && slot < 0; ++i)
    if (!state.when[i].reply.empty() && state.when[i].pattern == pattern) slot = i;
  for (int i = 0; i < kWhenSlots && slot < 0; ++i)
    if (state.when[i].reply.empty()) slot = i;
  if (slot < 0) {
    // The counter runs from 1 to 6 and wraps. From 0 it becomes 1 and takes slot 0; after 6 it is
    // 1 again.
    state.whenCounter = state.whenCounter % kWhenSlots + 1;
    slot = state.whenCounter - 1;
  }
  // THEN may be left out. The reply is cut to 30 characters before each bar becomes a carriage
  // return.
  std::string reply = (Same(T()[2], "THEN") ? T()[3] : T()[2]).substr(0, 30);
  std::replace(reply.begin(), reply.end(), '|', '\r');
  state.when[slot] = {pattern, reply};
  return kGoOn;
}

int SetColor(ScriptFile&, const std::string&) {
  screen::SetColours(static_cast<int>(Number(T()[1])), static_cast<int>(Number(T()[2])));
  return kGoOn;
}
int Clear(ScriptFile&, const std::string&) {
  core::ResetTerminalScreen();
  return kGoOn;
}
int MkWin(ScriptFile&, const std::string&) {
  screen::WindowOpen(static_cast<int>(Number(T()[1])), static_cast<int>(Number(T()[2])),
                     static_cast<int>(Number(T()[3])), static_cast<int>(Number(T()[4])), T()[5]);
  return kGoOn;
}
int RmWin(ScriptFile&, const std::string&) {
  screen::WindowClose();
  return kGoOn;
}

int ReadLn(ScriptFile&, const std::string&) {
  const int n = VariableNumber(Upper(T()[1].empty() ? "0" : T()[1]));
  // Cleared before the prompt, so Esc leaves the variable empty and not with its old value.
  state.vars[n].clear();
  char text[kValueMax + 1] = {};
  const bool esc = screen::InputNewLine(text, static_cast<int>(kValueMax), 0);
  screen::NewLine();
  if (esc || text[0] == 27) {
    state.cancel = true;
    return kGoOn;
  }
  // Typed at the keyboard, so it is marked as local: ExpandLine may scan it again and puts it into
  // a SHELL line as plain text.
  StoreVariable(n, text, false);
  return kGoOn;
}

// Reads until a line end, 78 characters, a control key or 20 seconds in total. Unlike WAIT,
// arriving bytes do not extend the time. Whatever has come by then is stored, even after Esc.
int GetLn(ScriptFile& f, const std::string&) {
  const int n = VariableNumber(Upper(T()[1].empty() ? "0" : T()[1]));
  std::string value;
  const std::int32_t start = foundation::NowHundredths();
  for (;;) {
    const int got = serial::PortGetByte();
    if (got >= 0) {
      const std::uint8_t c = static_cast<std::uint8_t>(got);
      ShowReceived(c);
      // Blanks and control characters are skipped until the text starts, so the line end left over
      // from the previous line does not count as an empty answer. CR LF Bob CR gives Bob.
      if (!(value.empty() && c < '!')) value.push_back(static_cast<char>(c));
      if (!value.empty() && (value.back() == '\r' || value.back() == '\n')) {
        value.pop_back();
        break;
      }
      if (value.size() >= kValueMax) break;
    }
    screen::KeyBuffer key;
    screen::GetKey(key);
    // Control keys are left out of the terminal handling here: they end the CYCLE loop and the
    // read together.
    if (!key.empty() && !key.extended() && key.character() < 27) {
      ScriptControlKey(key.character(), f.cycleCounter);
      break;
    }
    if (!key.empty() && !key.extended() && key.character() == 27) {
      state.cancel = true;
      break;
    }
    const long elapsed = foundation::ElapsedHundredths(start);
    if (elapsed >= 2000) break;
    if (got < 0 && serial::RxCount() == 0 && !screen::KeyPending()) IdleFor(2000 - elapsed);
  }
  // The remote side wrote this value.
  StoreVariable(n, value, true);
  return kGoOn;
}

// Turns its words into a macro name and plays it. F5 or 5 gives {F5}. A first word starting with
// A, C or S adds @, ^ or $ and takes the number from the next word: A 5 gives {@F5}. Other words,
// and numbers outside 1 to 12, do nothing.
int Function(ScriptFile&, const std::string&) {
  int i = Same(T()[1], "KEY") ? 2 : 1;
  const std::string& word = T()[i];
  if (word.empty()) return kGoOn;
  std::string macro = "{";
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  std::string numberWord = word;
  if (!std::isdigit(static_cast<unsigned char>(first))) {
    if (first == 'I') {
      capture::PlayMacro(0, -1, T()[i + 1].substr(0, 95));
      numberWord.clear();
    } else if (first == 'A' || first == 'C' || first == 'S') {
      macro += first == 'A' ? "@" : first == 'C' ? "^" : "$";
      numberWord = T()[i + 1];
    } else if (first != 'F') {
      return kGoOn;
    }
    if (first != 'I') {
      if (!numberWord.empty() && (numberWord[0] == 'F' || numberWord[0] == 'f')) numberWord.erase(0, 1);
      const long k = Number(numberWord);
      if (k < 1 || k > 12) return kGoOn;
      macro += "F" + std::to_string(k) + "}";
      capture::PlayMacro(0, -1, macro);
    }
  } else {
    const long k = Number(word);
    if (k < 1 || k > 12) return kGoOn;
    macro += "F" + std::to_string(k) + "}";
    capture::PlayMacro(0, -1, macro);
  }
  // PlayMacro leaves its text pending, so the terminal is stepped until it is used up. The limit
  // on turns ends the loop if the macro stays pending.
  for (int turns = 0; capture::MacroPending() && turns < 100000; ++turns) {
    if (!core::TerminalStep(state.screenOn)) IdleFor(1);
  }
  // A quit asked for while the macro ran must not end the script.
  core::quitRequested = false;
  return kGoOn;
}

// Does not jump by itself: it turns the search on, and ExecuteScriptFile skips statements until
// the label comes by. If no line has it, the script ends at the end of the file.
int Goto(ScriptFile& f, const std::string&) {
  // If a label has gone by, the target may lie behind, so the search starts from the top. With
  // none seen since the start it can only lie ahead, and the file need not be opened again.
  if (state.labelSeen) {
    RewindScript(f);
    state.labelSeen = false;
  }
  state.searching = true;
  state.gotoTarget = T()[1].substr(0, 30);
  // The jump may leave a CASE block, and with its flags still set the statements after the label
  // would be skipped.
  state.inCase = state.armMatches = state.someArmMatched = false;
  return kGoOn;
}

int Cursor(ScriptFile&, const std::string&) {
  if (Same(T()[1], "OFF")) {
    screen::HideCursor();
  } else {
    screen::ShowCursor();
  }
  return kGoOn;
}

// Keeps texts of the previous entry from showing up in the next call. With the dialed slot at 0 no
// directory entry counts as the one being called.
void ClearCallTarget() {
  directory::CallTarget& t = directory::callTarget;
  t.name[0] = t.logonScript[0] = t.dialingScript[0] = t.password[0] = '\0';
  t.comment1[0] = t.comment2[0] = t.lastCalled[0] = '\0';
  t.protocol = ' ';
  directory::dir.dialedSlot = 0;
}

// Loads directory entry n, counted from 1 over the whole file and not by page. A number outside
// the file sets the fail flag and leaves the call target cleared.
int Fetch(ScriptFile& f, const std::string&) {
  if (directory::OpenPhoneDirectory(false) != 1) {
    foundation::ReportCannotAccess(directory::DirectoryFilePath().c_str());
    SkipToEnd(f);
    return kGoOn;
  }
  ClearCallTarget();
  const long n = Number(T()[1]);
  const std::int64_t length = pc::dos::Seek(directory::dir.dirHandle, 0, 2);
  // A piece of an entry at the end of the file is not counted, because the division rounds down.
  const long entries = length > directory::kHeaderSize ? static_cast<long>((length - directory::kHeaderSize) / directory::kEntrySize) : 0;
  if (n >= 1 && n <= entries) {
    // Entry 1 starts right after the header, and entry 3 starts two entry sizes further on.
    const std::int64_t offset = directory::kHeaderSize + (n - 1) * static_cast<std::int64_t>(directory::kEntrySize);
    pc::dos::Seek(directory::dir.dirHandle, offset, 0);
    // The entry is read into slot 0 of the shared page buffer, which then no longer holds a whole
    // directory page.
    foundation::ReadBlock(directory::dir.dirHandle, reinterpret_cast<std::uint8_t*>(&directory::dirPage[0]),
                          directory::kEntrySize);
    directory::ApplyTerminators(directory::dirPage[0]);
    directory::LoadCallTarget(0);
    state.failFlag = false;
  } else {
    state.failFlag = true;
  }
  directory::ClosePhoneDirectory();
  return kGoOn;
}

// Runs the terminal until something there asks to quit. Here that request means leaving the
// session, so it is cleared before and after, and the script continues with its next line.
int Online(ScriptFile&, const std::string&) {
  core::quitRequested = false;
  state.onlineSession = true;
  while (!core::quitRequested) {
    if (!core::TerminalStep(true)) core::IdleWait();
  }
  state.onlineSession = false;
  core::quitRequested = false;
  if (state.echoOn) {
    screen::PutText("\nExit from ONLINE status.\n");
    EchoPause();
  }
  return kGoOn;
}

// Ends every nested script, because the quit flag outlasts RunScript. QUIT ends its own file
// alone.
int Exit(ScriptFile&, const std::string&) {
  core::quitRequested = true;
  return kGoOn;
}
int Capture(ScriptFile&, const std::string&) {
  capture::CaptureCommand(T()[1]);
  return kGoOn;
}
int Break(ScriptFile&, const std::string&) {
  serial::SendBreak();
  return kGoOn;
}

// Keeps the present port rate and takes stop bits, data bits and parity from the settings.
void ProgramLine() {
  const config::ConfigRecord& s = config::settings;
  serial::PortSetLine(serial::port.portRate, serial::port.portRate, s.ST, s.DA, s.PA);
}

// Result lines until a connection, a failure, `limit` or Esc; true when connected.
bool AwaitConnection(bool& escaped) {
  escaped = false;
  // A setting below 40 seconds is raised to 40, so CT at 20 waits 4000 hundredths.
  const long limit = std::max<long>(config::settings.CT, 40) * 100;
  const std::int32_t start = foundation::NowHundredths();
  for (;;) {
    const serial::ResultClass c = serial::ClassOfRow(serial::ReadResultCode(0, 0));
    if (c == serial::ResultClass::kBusy) {
      // Kept for %BUSY, so a script can tell a busy line from other failures.
      directory::dialer.busyFlag = true;
      return false;
    }
    if (c == serial::ResultClass::kFailed) return false;
    if (c == serial::ResultClass::kConnected) return true;
    screen::KeyBuffer key;
    screen::GetKey(key);
    if (!key.empty() && !key.extended() && key.character() == 27) {
      state.cancel = true;
      escaped = true;
      return false;
    }
    if (foundation::ElapsedHundredths(start) >= limit) return false;
    // Result lines that decide nothing, or none at all, lead here, and the next look follows after
    // a short pause.
    foundation::DelayUnits(25);
  }
}

// DIAL steps 1 to 8 with the number and option; true when connected (and whether the redial did the
// accounting).
bool Dial(ScriptFile& f, const std::string& number, const std::string& option, bool& byRedial) {
  byRedial = false;
  // Set at the start, so each early return leaves the call marked as failed; a connection clears
  // it.
  state.failFlag = true;
  serial::OnDisconnect();
  ProgramLine();
  directory::CallTarget& t = directory::callTarget;
  // END clears the name, so a call by plain number shows the number as its destination.
  if (t.name[0] == '\0') directory::SetText(t.name, number.substr(0, 31).c_str());
  directory::BuildDialCommand(number);
  screen::PrintFormatted("\nDestination ...... %s\nDialing String ... %s\n\n", t.name,
                         directory::dialer.dialCommand.c_str());
  serial::SendModemString(directory::dialer.dialCommand);
  directory::dialer.busyFlag = false;
  bool escaped = false;
  bool connected = AwaitConnection(escaped);
  // Esc needs no skipping to END, since the cancel flag ends the script anyway.
  if (escaped) return false;
  const char o = option.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(option[0])));
  // Option R or W goes on dialing after the first failure. The caller is told when the redial made
  // the connection, because it then did the accounting itself.
  if (!connected && (o == 'R' || o == 'W')) {
    foundation::DelayUnits(3000);
    connected = directory::RedialCommand(false);
    byRedial = connected;
  }
  if (!connected) {
    screen::PrintFormatted("\nCannot make connection with %s\n\n", t.name);
    EchoPause();
    // Passes over the part of the script meant for the session. This has to follow the message,
    // because it clears the name shown there.
    SkipToEnd(f);
    return false;
  }
  directory::dialer.busyFlag = false;
  state.failFlag = false;
  screen::ClearWindow();
  screen::PrintFormatted("CONNECT with %s", t.name);
  core::Alarm(3);
  screen::NewLine();
  return true;
}

// Dials a number given in the script. No directory entry is involved, so nothing is stamped or
// written back.
int DialCommand(ScriptFile& f, const std::string&) {
  bool byRedial = false;
  Dial(f, T()[1], T()[2], byRedial);
  return kGoOn;
}

// Sends the dial command built earlier once more. A failure neither redials nor skips to END; the
// script has to test %FAIL itself.
int Dialer(ScriptFile&, const std::string&) {
  state.failFlag = true;
  serial::OnDisconnect();
  ProgramLine();
  serial::SendModemString(directory::dialer.dialCommand);
  directory::dialer.busyFlag = false;
  bool escaped = false;
  state.failFlag = !AwaitConnection(escaped);
  return kGoOn;
}

// Dials the first entry in use whose name contains the given text, in either case. The search
// stops with the found page still in the shared buffer, and the lines after it depend on that.
int DDial(ScriptFile& f, const std::string&) {
  if (directory::OpenPhoneDirectory(false) != 1) {
    foundation::ReportCannotAccess(directory::DirectoryFilePath().c_str());
    SkipToEnd(f);
    return kGoOn;
  }
  ClearCallTarget();
  const std::string wanted = Upper(T()[1]);
  int foundPage = -1, foundSlot = 0;
  const int pages = directory::DirPageCount();
  for (int page = 0; page < pages && foundPage < 0; ++page) {
    directory::ReadDirPage(page);
    for (int s = 0; s < directory::kSlots; ++s) {
      const directory::DirEntry& e = directory::dirPage[s];
      if (!directory::InUse(e)) continue;
      // A name may fill its whole field without a null character, so its length is bounded by the
      // field.
      if (Upper(std::string(e.name, strnlen(e.name, sizeof e.name))).find(wanted) == std::string::npos) continue;
      foundPage = page;
      // Slot numbers in the directory state count from 1, with 0 for none, while the page array
      // counts from 0; hence each minus one below.
      foundSlot = s + 1;
      break;
    }
  }
  if (foundPage < 0) {
    screen::PrintFormatted("\nCannot find \"%s\" in the directory.\n\n", T()[1].c_str());
    EchoPause();
    SkipToEnd(f);
    directory::ClosePhoneDirectory();
    return kGoOn;
  }
  directory::LoadCallTarget(foundSlot - 1);
  const directory::DirEntry& e = directory::dirPage[foundSlot - 1];
  // Copied out, because the entry lies in the shared page buffer, which can be read anew while the
  // call is made.
  const std::string number(e.phone, strnlen(e.phone, sizeof e.phone));
  directory::dir.lastDialedSlot = foundSlot;
  directory::dir.dialedPage = foundPage;
  bool byRedial = false;
  // A connection made by the redial is already accounted for; doing it here as well would count
  // the call twice.
  if (Dial(f, number, T()[2], byRedial) && !byRedial) {
    serial::OnConnect(directory::callTarget.name, directory::dialer.dialCommand);
    // The page is read again before the stamp, so what is written back is the page from the file
    // and not what the buffer held after dialing.
    directory::ReadDirPage(foundPage);
    directory::StampCall(foundSlot - 1);
    directory::WriteDirPage(foundPage);
    directory::dir.dialedSlot = foundSlot;
    directory::dir.dialedPage = foundPage;
  }
  directory::ClosePhoneDirectory();
  return kGoOn;
}

int Cd(ScriptFile&, const std::string&) {
  if (foundation::ChangeDirectory(T()[1].c_str()) == 1) return kGoOn;
  screen::PutText("\nERROR: Bad directory, ");
  // This result makes ExecuteStatement print the statement after the message and end the script.
  return kSyntaxError;
}

int Duplex(ScriptFile&, const std::string&) {
  core::terminal.halfDuplex = Switch(T()[1], core::terminal.halfDuplex);
  return kRedrawStatus;
}
int Quiet(ScriptFile&, const std::string&) {
  core::quiet = Switch(T()[1], core::quiet);
  return kRedrawStatus;
}
int Print(ScriptFile&, const std::string&) {
  core::terminal.logPrinter = Switch(T()[1], core::terminal.logPrinter);
  return kRedrawStatus;
}
int HangUp(ScriptFile&, const std::string&) {
  serial::HangUp();
  serial::OnDisconnect();
  return kGoOn;
}
int Name(ScriptFile&, const std::string&) {
  directory::SetText(directory::callTarget.name, T()[1].substr(0, 31).c_str());
  return kGoOn;
}

// Sends a character up to 15 times until the host answers. That is a carriage return, or a blank
// when the statement has an argument other than one blank.
int Autobaud(ScriptFile& f, const std::string&) {
  foundation::DelayUnits(1000);
  // Bytes that came in earlier would otherwise pass for the answer.
  serial::PurgeRx();
  const bool blank = !T()[1].empty() && T()[1] != " ";
  for (int i = 0; i < 15 && serial::RxCount() == 0; ++i) {
    serial::PortPutByte(blank ? ' ' : '\r');
    foundation::DelayUnits(250);
  }
  if (serial::RxCount() == 0) {
    screen::PutText("\nNo response from host.\n");
    EchoPause();
    SkipToEnd(f);
  }
  return kGoOn;
}

int Flush(ScriptFile&, const std::string&) {
  serial::PurgeRx();
  return kGoOn;
}
int TWait(ScriptFile& f, const std::string&) {
  foundation::DelayUnits(Number(T()[1]));
  ScriptKeyCheck(f.cycleCounter);
  return kGoOn;
}

// hours[:minutes[:seconds]] as seconds since midnight.
long SecondsOf(const std::string& text) {
  // Reads up to three numbers separated by colon, comma or dot; missing ones count as 0 and
  // letters are passed over. 7:30 gives 7 * 3600 + 30 * 60 = 27000, and so does 7:30pm.
  long parts[3] = {0, 0, 0};
  int part = 0;
  const char* p = text.c_str();
  while (*p != '\0' && part < 3) {
    parts[part] = std::strtol(p, const_cast<char**>(&p), 10);
    while (*p != '\0' && std::strchr(":,.", *p) == nullptr && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p != '\0' && std::strchr(":,.", *p) != nullptr) ++p;
    ++part;
  }
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

int Await(ScriptFile&, const std::string&) {
  const long target = SecondsOf(T()[1]);
  screen::PrintFormatted("\nWaiting for : %s\n  Currently : %s\n", T()[1].c_str(), foundation::CurrentTimeText());
  for (;;) {
    foundation::DelayUnits(250);
    const std::string now = foundation::CurrentTimeText();
    screen::KeyBuffer key;
    screen::GetKey(key);
    if (!key.empty() && !key.extended() && key.character() == 27) {
      state.cancel = true;
      return kGoOn;
    }
    // The text before the clock is 14 characters wide, so column 15 overwrites the old time. The
    // line feed takes the cursor below again, where the next turn counts one row up.
    screen::ShowAt(15, screen::WhereY() - 1, now + "\n");
    const long seconds = SecondsOf(now);
    // Five seconds of room, because the clock is looked at in steps and could miss the exact
    // second. A time that passed longer ago is met when the clock comes round to it the next day;
    // Esc ends the wait.
    if (seconds >= target && seconds <= target + 5) return kGoOn;
  }
}

int Beep(ScriptFile&, const std::string&) {
  core::Beep();
  return kGoOn;
}

// Settings a script changed take effect the way the setup menus' changes do: the on-line colours (and
// what the screen shows in the old ones), the screen output, the keyboard, the emulation, the port.
void ApplyChangedSettings(std::uint8_t oldOnline) {
  // The old attribute must be read before the settings change; afterwards it could no longer be
  // worked out from them.
  config::RedrawForColours(oldOnline);
  config::ApplyReconfigure();
  core::RequestStatusRedraw();
}

int Emulate(ScriptFile&, const std::string&) {
  // The choice is the VT setting's, read the same way ("VT52" or 52, "ON", "VT100", 100 or T..., else ANSI).
  const std::uint8_t oldOnline = config::OnlineAttribute();
  config::settings.VT = Upper(T()[1]).substr(0, 5);
  config::RecomputeEmulationMode(config::settings, config::derived);
  // The strip choice of the entry being called stays.
  const bool strip = serial::portSettings.stripHighBit;
  ApplyChangedSettings(oldOnline);
  serial::portSettings.stripHighBit = strip;
  return kGoOn;
}

int Split(ScriptFile&, const std::string&) {
  const std::string& word = Same(T()[1], "SCREEN") ? T()[2] : T()[1];
  core::terminal.splitScreen = Switch(word, core::terminal.splitScreen);
  core::ResetTerminalScreen();
  return kGoOn;
}
int Screen(ScriptFile&, const std::string&) {
  // Governs just what is shown of received bytes. WRITE and the messages of the script still
  // appear.
  state.screenOn = !Same(T()[1], "OFF");
  return kGoOn;
}
// The script runs on past END. The word clears the name and marks the place where SkipToEnd stops
// after a failed call.
int End(ScriptFile&, const std::string&) {
  directory::callTarget.name[0] = '\0';
  return kGoOn;
}

// Repeats the file until it has run n times, 10 if no number is given. With 3, the first two
// passes ask for a restart and the third reaches the count and goes on to the next line.
int Cycle(ScriptFile& f, const std::string&) {
  // Looked at before the count is compared, so a control key pressed during the pass ends the loop
  // here.
  ScriptKeyCheck(f.cycleCounter);
  ++f.cycleCounter;
  const long n = T()[1].empty() ? 10 : Number(T()[1]);
  if (f.cycleCounter >= n) return kGoOn;
  f.restart = true;
  if (state.echoOn) screen::PrintFormatted("\nCycle Count: %d", f.cycleCounter);
  return kEndFile;
}

std::string ExchName(const std::string& token) {
  // The cut to 13 characters comes first, then the extension is dropped: work.key gives WORK, and
  // the caller adds the ending it needs.
  std::string name = Upper(token).substr(0, 13);
  const std::size_t dot = name.find('.', 1);
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

void SaveSettings() {
  core::ConfigFileIoOverDos io;
  config::SaveConfig(io);
}

// Another configuration file, in force at once: its colours, screen, emulation and port (its COM port,
// and its speed and format; a call that is up keeps the rate it connected at).
void LoadOtherConfig(const std::string& file) {
  // Both old values are taken before the file is loaded, because they are compared with the new
  // ones further down.
  const std::uint8_t oldOnline = config::OnlineAttribute();
  const int oldPort = serial::portSettings.comPort;
  core::ConfigFileIoOverDos io;
  config::LoadConfig(file, io);
  config::ConfigRecord& s = config::settings;
  config::NormalizeSettings(s, config::derived, pc::bios::ModelByte() == pc::bios::kModelPcJr);
  serial::port.stopBits = s.ST;
  serial::port.dataBits = s.DA;
  serial::port.parity = s.PA;
  // A live call keeps its rate. Otherwise the speed is held between the two limits, which are put
  // in order first because clamp needs the lower one on the left.
  if (!serial::call.online)
    serial::port.portRate = static_cast<std::uint32_t>(std::clamp<long>(s.BA, std::min<long>(s.LB, s.MB), std::max<long>(s.LB, s.MB)));
  // A port number outside 1 to 4 means port 1.
  const int newPort = s.CM >= 1 && s.CM <= 4 ? s.CM : 1;
  // Another COM port is opened afresh; on the same one the line is only set again, so nothing received
  // is lost.
  if (newPort != oldPort) config::portChosen = true;
  ApplyChangedSettings(oldOnline);
  if (newPort == oldPort) {
    const std::uint32_t rate = serial::port.portRate;
    serial::PortSetLine(rate, serial::call.online ? serial::port.connectRate : rate, s.ST, s.DA, s.PA);
  }
}

// Switches the macro file, the configuration or the phone directory. The settings are changed
// after the file is found to exist, so a wrong name leaves the old choice in force, is reported
// and cancels the script.
int Exch(ScriptFile&, const std::string&) {
  const std::string what = Upper(T()[1]);
  std::string name = ExchName(T()[2]);
  std::string path;
  bool done = false;
  // Any beginning of MACROS will do, such as MAC. This test comes first, so an empty word lands
  // here too and fails for want of a name.
  if (std::string("MACROS").rfind(what, 0) == 0) {
    path = foundation::ProgramPath((name + ".KEY").c_str());
    if (!name.empty() && foundation::FileExists(path.c_str())) {
      config::settings.KY = name;
      capture::LoadMacroFile();
      SaveSettings();
      done = true;
    }
  } else if (what == "CONFIG") {
    path = foundation::ProgramPath((name + ".CNF").c_str());
    if (!name.empty() && foundation::FileExists(path.c_str())) {
      LoadOtherConfig(name + ".CNF");
      done = true;
    }
  } else {
    // The current call belongs to the old directory, so it is closed off before the directory is
    // switched.
    serial::OnDisconnect();
    if (directory::dir.dirOpen) directory::ClosePhoneDirectory();
    // The word DIRECTORY may be left out; the first argument is then the name.
    if (what != "DIRECTORY") name = ExchName(T()[1]);
    char dirPath[foundation::kPathText];
    foundation::DirectoryFilePath(dirPath, sizeof dirPath, config::settings.DP.c_str(), name.c_str());
    path = dirPath;
    if (!name.empty() && foundation::FileExists(path.c_str())) {
      config::settings.PD = name;
      SaveSettings();
      done = true;
    }
  }
  if (done) {
    // The old position means nothing in another directory, so it goes back to the first entry.
    directory::dir.currentPage = 0;
    directory::dir.currentSlot = 1;
  } else {
    foundation::ReportCannotAccess(path.c_str());
    state.cancel = true;
  }
  return kGoOn;
}

// The statement's text after its command word: one quoted argument loses its quotes.
std::string RestOfLine(const std::string& line) {
  const char* separators = " \t,";
  std::size_t at = line.find_first_not_of(separators);
  // Finds the end of the command word, then the start of the text after it. The line has its
  // values substituted already but is not split, so inner blanks and quotes reach the command as
  // written.
  at = at == std::string::npos ? line.size() : line.find_first_of(separators, at);
  at = at == std::string::npos ? line.size() : line.find_first_not_of(separators, at);
  if (at == std::string::npos) return "";
  std::string rest = line.substr(at);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
  // Quotes go just when the first one closes at the very end: "dir *.txt" loses them, "a" "b"
  // keeps all four.
  if (rest.size() >= 2 && rest.front() == '"' && rest.find('"', 1) == rest.size() - 1)
    rest = rest.substr(1, rest.size() - 2);
  return rest;
}

int Shell(ScriptFile&, const std::string& line) {
  // The result of the command is not looked at, so %FAIL keeps its value; SPAWN does set it.
  dos::RunDosCommand(RestOfLine(line));
  // The values handed to the command over the environment go again.
  for (int n = 0; n < kVariables; ++n)
    if (pc::dos::GetEnv("ZXV" + std::to_string(n))) pc::dos::SetEnv("ZXV" + std::to_string(n), "");
  return kGoOn;
}

int Spawn(ScriptFile&, const std::string&) {
  // Each token is one argument of the program, never read by a shell.
  std::vector<std::string> args;
  // Empty tokens are left out, so a pair of quotes does not reach the program as an empty
  // argument.
  for (int i = 1; i <= 15 && i < kTokens; ++i)
    if (!T()[i].empty()) args.push_back(T()[i]);
  state.failFlag = args.empty() || dos::SpawnProgram(args) != 0;
  return kGoOn;
}

int Host(ScriptFile&, const std::string&) {
  screen::PutText("\nHost Mode not available in ZOZ version!\n");
  EchoPause();
  return kEndFile;
}

int Ascii(ScriptFile&, const std::string&) {
  capture::TransmitAsciiFile(Same(T()[1], "XMIT") ? T()[2] : T()[1]);
  return kGoOn;
}

int Transfer(ScriptProtocol protocol, bool receive, const std::string& file) {
  // Zero means success here, as it does for SPAWN and the external protocols.
  state.failFlag = ScriptFileTransfer(protocol, receive, file) != 0;
  return kGoOn;
}
int Xmit(ScriptFile&, const std::string&) { return Transfer(ScriptProtocol::kXmodem, false, T()[1]); }
int Recv(ScriptFile&, const std::string&) { return Transfer(ScriptProtocol::kXmodem, true, T()[1]); }
// Gives each protocol a plain function the table can point to. RECV as the first argument
// receives; any other word sends, and the file name is the second argument either way.
template <ScriptProtocol P>
int ProtocolWord(ScriptFile&, const std::string&) {
  return Transfer(P, Same(T()[1], "RECV"), T()[2]);
}

int Swap(ScriptFile&, const std::string&) {
  const std::string& word = Same(T()[1], "KEYS") ? T()[2] : T()[1];
  config::derived.swapBackspace = Switch(word, config::derived.swapBackspace);
  // The setting holds the choice as text and the derived flag as a switch; both change together,
  // so a later save writes what is in force.
  config::settings.BS = config::derived.swapBackspace ? "TRUE" : "FALSE";
  return kGoOn;
}
// Ends this file alone; a calling script goes on after its CALL.
int Quit(ScriptFile&, const std::string&) { return kEndFile; }
int Alarm(ScriptFile&, const std::string&) {
  if (T()[1].empty()) {
    core::AlarmUntilKey(0);
  } else {
    core::Alarm(static_cast<int>(Number(T()[1])));
  }
  return kGoOn;
}
int Log(ScriptFile&, const std::string&) {
  std::string text = "  ;";
  for (int i = 1; i < kTokens; ++i) text += " " + T()[i];
  capture::LogLine(text);
  return kGoOn;
}

// Takes the short forms 19, 38 and 115. A speed not in the list, such as 14400, gives way to the
// configured one, and the result is held within the limits of the settings.
long NormalisedSpeed(const std::string& token) {
  long speed = Number(token);
  if (speed == 19) speed = 19200;
  if (speed == 38) speed = 38400;
  if (speed == 115) speed = 115200;
  static constexpr long kSpeeds[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  if (std::find(std::begin(kSpeeds), std::end(kSpeeds), speed) == std::end(kSpeeds)) speed = config::settings.BA;
  // The upper limit is raised to the lower one if it is smaller, because clamp needs them in
  // order.
  return std::clamp<long>(speed, config::settings.LB, std::max(config::settings.LB, config::settings.MB));
}

// Two statements in one. SET ONLINE reports the outcome of a dialing script and ends it. Otherwise
// the line is set up from an optional port, then speed, parity, data bits and stop bits, as in SET
// COM2 2400 E 7 1; a part that is missing or unknown keeps its setting.
int Set(ScriptFile&, const std::string&) {
  if (Same(T()[1], "ONLINE")) {
    dialOutcome = Switch(T()[2], dialOutcome != 0) ? 1 : 0;
    return kEndFile;
  }
  int from = 1;
  config::ConfigRecord& s = config::settings;
  const std::string first = Upper(T()[1]);
  if (first.size() >= 4 && first.compare(0, 3, "COM") == 0 && first[3] >= '1' && first[3] <= '4') {
    s.CM = static_cast<std::int16_t>(first[3] - '0');
    serial::portSettings.comPort = s.CM;
    from = 2;
  }
  s.BA = static_cast<std::int32_t>(NormalisedSpeed(T()[from]));
  const char parity = T()[from + 1].empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(T()[from + 1][0])));
  const char* letters = "NEOM";
  // The position in the letters is the stored value: N 0, E 1, O 2, M 3. The null test is needed
  // because strchr also finds the end of the string.
  if (const char* at = std::strchr(letters, parity); at != nullptr && parity != '\0') s.PA = static_cast<std::int16_t>(at - letters);
  if (const long bits = Number(T()[from + 2]); bits == 7 || bits == 8) s.DA = static_cast<std::int16_t>(bits);
  if (const long stop = Number(T()[from + 3]); stop == 1 || stop == 2) s.ST = static_cast<std::int16_t>(stop);
  // The port may be another one now, so it is closed and opened before the line is set.
  serial::PortClose();
  serial::PortOpen();
  serial::PortSetLine(static_cast<std::uint32_t>(s.BA), static_cast<std::uint32_t>(s.BA), s.ST, s.DA, s.PA);
  return kGoOn;
}

int Echo(ScriptFile&, const std::string&) {
  state.echoOn = Switch(T()[1], state.echoOn);
  return kGoOn;
}
int Delay(ScriptFile&, const std::string&) {
  state.echoDelay = Number(T()[1]);
  return kGoOn;
}
int Single(ScriptFile&, const std::string&) {
  const std::string& word = Same(T()[1], "STEP") ? T()[2] : T()[1];
  state.stepOn = Switch(word, state.stepOn);
  return kGoOn;
}

struct CommandEntry {
  std::string_view word;
  CommandHandler handler;
};

// Words must be in upper case and are matched whole, so their order does not matter.
// ExecuteStatement takes words starting with V, and one- or two-letter words from A to U without a
// D second, before it looks here.
constexpr CommandEntry kCommands[] = {
    {"WRITELN", WriteLn}, {"WRITE", Write}, {"SENDLN", SendLn}, {"SEND", Send}, {"GOTOXY", GotoXY},
    {"CASE", Case}, {"CALL", Call}, {"CHAIN", Chain}, {"WAIT", Wait}, {"WHEN", When},
    {"SETCOLOR", SetColor}, {"CLEAR", Clear}, {"MKWIN", MkWin}, {"RMWIN", RmWin}, {"READLN", ReadLn},
    {"GETLN", GetLn}, {"FUNCTION", Function}, {"GOTO", Goto}, {"CURSOR", Cursor}, {"FETCH", Fetch},
    {"ONLINE", Online}, {"EXIT", Exit}, {"CAPTURE", Capture}, {"BREAK", Break}, {"DIAL", DialCommand},
    {"DDIAL", DDial}, {"DIALER", Dialer}, {"CD", Cd}, {"DUPLEX", Duplex}, {"QUIET", Quiet},
    {"PRINT", Print}, {"HANG-UP", HangUp}, {"NAME", Name}, {"AUTOBAUD", Autobaud}, {"FLUSH", Flush},
    {"TWAIT", TWait}, {"AWAIT", Await}, {"BEEP", Beep}, {"EMULATE", Emulate}, {"SPLIT", Split},
    {"SCREEN", Screen}, {"END", End}, {"CYCLE", Cycle}, {"EXCH", Exch}, {"SHELL", Shell},
    {"SPAWN", Spawn}, {"HOST", Host}, {"ASCII", Ascii}, {"XMIT", Xmit}, {"RECV", Recv},
    {"WXMODEM", ProtocolWord<ScriptProtocol::kWxmodem>}, {"YMODEM", ProtocolWord<ScriptProtocol::kYmodem>},
    {"TELINK", ProtocolWord<ScriptProtocol::kTelink>}, {"1KTELINK", ProtocolWord<ScriptProtocol::kTelink1k>},
    {"BATCH-YMDM", ProtocolWord<ScriptProtocol::kBatchYmodem>}, {"SEALINK", ProtocolWord<ScriptProtocol::kSealink>},
    {"MEGALINK", ProtocolWord<ScriptProtocol::kMegalink>}, {"SWAP", Swap}, {"QUIT", Quit}, {"ALARM", Alarm},
    {"LOG", Log}, {"SET", Set}, {"ECHO", Echo}, {"DELAY", Delay}, {"SINGLE", Single},
};

}  // namespace

// A null result lets ExecuteStatement try the external protocol names, so a protocol named like a
// command is not reached.
CommandHandler FindScriptCommand(std::string_view word) {
  for (const CommandEntry& entry : kCommands)
    if (entry.word == word) return entry.handler;
  return nullptr;
}

// Receiving works in the TP directory and sending in UP. The program is started there, so a plain
// file name refers to that directory.
void ExternalTransfer(int row) {
  const config::ProtocolRow& r = config::settings.ExternalProtocolTable[static_cast<std::size_t>(row)];
  const bool receive = Same(T()[1], "RECV");
  const std::string& dir = receive ? config::settings.TP : config::settings.UP;
  foundation::ChangeDirectory(dir.c_str());
  // In a batch the sender supplies the names, so receiving passes a pattern in place of the file
  // token.
  const std::string file = receive && (r.batch == 'Y' || r.batch == 'y') ? std::string("*.*") : T()[2];
  state.failFlag = transfer::RunExternalProtocol(receive ? "RX" : "TX", file, r.menuChar) != 0;
  // Returns to the directory the program started in, not to one an earlier CD chose.
  foundation::ChangeDirectory(foundation::startDir.c_str());
}

}  // namespace zx::script

// The dialer: the dial command built from a number and its dial indicators, the entry's line settings,
// one attempt followed in the Call Progress window, the manual dial, the redial command with its
// countdown, what follows a connection, and the manual log entry.
#pragma once

#include <string>
#include <string_view>

namespace zx::directory {

// What a dial from the directory ended in.
enum DialState : int { kNothing = 0, kConnected = 1, kNoNumber = 2, kScriptPending = 3, kCircularScript = 4 };

struct DialerState {
  std::string dialCommand;  // at most 59 characters, kept for the redial command and the scripts
  int dialState = kNothing;
  bool busyFlag = false;      // the last attempt ended in NO CARRIER or BUSY
  bool fromDirectory = false; // the call was placed from the directory screen
  std::string dialStarted;
};
extern DialerState dialer;

void ResetDialerState();

// The text of a dial indicator character (- + * ! ? &), or null for any other character.
const std::string* IndicatorText(char c);
bool IsIndicator(char c);
// PR + prefix texts + number + suffix texts + PO, cut to 59 characters, into dialer.dialCommand.
void BuildDialCommand(std::string_view number, std::string prefixes = "", std::string suffixes = "");
// The entry's speed, format and terminal options (slot 0..15 of the page buffer).
void ApplyEntryLine(int slot0);
// Enter or Auto Dial on the directory screen (slot 1..16 of the page shown).
void DialEntry(int slot, const std::string& prefixes, const std::string& suffixes);
void CallProgress();
void ManualDial();
void PostDial(int state);
// Alt-G: repeats the dial command until a connection or Esc; true when connected.
bool RedialCommand(bool interactive);
// Last date, last time and calls + 1 in entry `slot` (1..16) of `page`; the file is opened for it.
void RecordCall(int page, int slot);
// The entry's last date, last time and calls + 1 in the page buffer.
void StampCall(int slot0);
void ConnectNotice();
void ManualLogEntry();
// Prefixes and suffixes the way Auto Dial and Manual Dial list them.
void ShowIndicatorList();

}  // namespace zx::directory

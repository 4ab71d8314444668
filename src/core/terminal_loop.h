// Terminal mode: a loop of small steps. Each step moves what the line received through the emulator to
// the screen, watches for the start of a Zmodem download, and takes at most one key, which goes to the
// line or to the command dispatcher. Between and inside the steps, IdleHousekeeping keeps the status
// line current, follows the carrier and blanks the screen after a while without activity.
#pragma once

#include <cstdint>
#include <string>

#include "screen/keyboard.h"

namespace zx::core {

struct TerminalLoopState {
  bool splitScreen = false;
  bool halfDuplex = false;
  bool logPrinter = false;
  char autoStartBuffer[16] = {};
  int autoStartLength = 0;
  std::string chatLine;
  int remoteColumn = 1, remoteRow = 1, localColumn = 1, localRow = 1;
  bool activity = false;
  std::int64_t blankTimerStart = 0;  // hundredths of a second
  int pollCounter = 0;
  bool lastCarrier = false;
  bool running = false;  // from start-up to exit: until then nobody keeps house and waits never sleep
  std::uint8_t lockKeys = 0;         // the lock-key bits of the shift flags the status line shows
  bool statusRedrawPending = true;
  bool transferCarrier = false;
  bool blanked = false;
};
extern TerminalLoopState terminal;

constexpr int kPollLimit = 1000;
// A receive pass ends after this long (or 1000 bytes), so that keys are read between passes.
constexpr std::int64_t kPassTime = 50'000;
// The time an idle wait counts as one poll of the housekeeping.
constexpr std::int64_t kMicrosPerPoll = 1000;

// One pass; returns whether it found anything to do (a byte or a key).
bool TerminalStep(bool poll);
void IdleHousekeeping(bool activity);
// The status line is drawn again at the next housekeeping.
void RequestStatusRedraw();
// Something happened on the line or the keyboard: the blank timer starts over at its next check.
void NoteActivity();
// The blanker's reference time becomes now.
void RestartBlanker();
// Ctrl-PrtSc: what the terminal shows goes to the printer too.
bool LogPrinterOn();
// Alt-7: the chat layout on or off, and the terminal screen reset.
void ToggleSplitScreen();
// Nothing came: sleep until the next thing that is due, or until a byte, a key or a line change.
void IdleWait();
int ReceivePass();
void ResetTerminalScreen();
void EnterSplitScreen();
void LocalEcho(std::uint8_t c, bool crFlag);
void CheckCarrierLoss(screen::KeyBuffer& key);
void AskContinue(screen::KeyBuffer& key);
void ScreenBlanker();
// Reads a key with the start-up automation: K option, command-line script, directory, logon script.
void ReadKeyWithAutomation(screen::KeyBuffer& key);
void HandleTypedKey(const screen::KeyBuffer& key);

}  // namespace zx::core

/*
 * Dials the marked directory entries in turn, pass after pass, until one connects, the user leaves
 * or no mark is left. CircularDial walks the pages and numbers the marked entries in run.seq;
 * DialAttempt tries one of them and answers through dialer.dialState, run.running and the cancel
 * mark in run.table. Both work on dirPage, which holds a single page, so a changed mark is written
 * back before the next page is read.
 */
#include "directory/circular_dial.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "config/config_record.h"
#include "core/program_state.h"
#include "core/sounds.h"
#include "core/terminal_loop.h"
#include "directory/dialer.h"
#include "directory/phone_directory.h"
#include "foundation/reporters.h"
#include "foundation/text_helpers.h"
#include "foundation/time_helpers.h"
#include "screen/console.h"
#include "screen/cursor.h"
#include "screen/keyboard.h"
#include "screen/print_marked.h"
#include "screen/questions.h"
#include "screen/windows.h"
#include "serial/modem_control.h"
#include "serial/result_codes.h"
#include "serial/uart_driver.h"

namespace zx::directory {
namespace {

constexpr std::uint8_t kCancelled = 24;
constexpr char kParityLetters[] = "NEOM";

struct Attempts {
  char firstTime[10] = {};  // byte 0 = 24: cancelled for the rest of the run
  std::uint16_t count = 0;
};

struct Run {
  // Indexed by run.seq, which counts from 1, hence the extra element.
  std::array<Attempts, kPassLimit + 1> table{};
  int seq = 0;
  bool running = true;
} run;

int UpperKey(const screen::KeyBuffer& key) {
  if (key.empty()) return 0;
  // Extended keys are lifted above 255, so none can be taken for a letter; 0 is left to mean no
  // key.
  if (key.extended()) return 256 + key.code();
  return std::toupper(key.character());
}

bool Cancelled(int seq) { return run.table[static_cast<std::size_t>(seq)].firstTime[0] == static_cast<char>(kCancelled); }
void Cancel(int seq) { run.table[static_cast<std::size_t>(seq)].firstTime[0] = static_cast<char>(kCancelled); }

// Waits up to `units` for a key; 0 when none came.
int KeyWithin(int units) {
  const std::int32_t start = foundation::NowHundredths();
  for (;;) {
    screen::KeyBuffer key;
    screen::GetKey(key);
    if (!key.empty()) return UpperKey(key);
    // A unit is a thousandth of a second here: 3000 gives 300 hundredths, three seconds.
    if (foundation::ElapsedHundredths(start) >= units / 10) return 0;
    foundation::DelayUnits(5);
  }
}

void Disconnect(int key, bool sent) {
  screen::ClearLineAt(1, 9);
  screen::ShowAt(1, 9, "Disconnecting.");
  // A modem that is still dialing gives up when it receives a character. The purge below drops its
  // answer, which the next attempt could otherwise read as its own result.
  if (sent) {
    foundation::DelayUnits(500);
    serial::SendModemString("A\r");
  }
  foundation::DelayUnits(1000);
  serial::PurgeRx();
  // Other keys, N among them, end just this attempt.
  if (key == 27) run.running = false;
  if (key == 'C') Cancel(run.seq);
  screen::ShowCursor();
}

}  // namespace

void DialAttempt(int slot) {
  LoadCallTarget(slot - 1);
  screen::HideCursor();
  screen::ClearWindow();
  BuildDialCommand(dirPage[slot - 1].phone);
  bool repeatOnBusy = false;
  Attempts& record = run.table[static_cast<std::size_t>(run.seq)];
  for (;;) {
    char now[16];
    foundation::CopyBounded(now, foundation::CurrentTimeText(), sizeof now);
    // Set at the first dial and kept through repeats and later passes, while the count goes up
    // with each turn of the loop.
    if (record.firstTime[0] == '\0') foundation::CopyBounded(record.firstTime, now, sizeof record.firstTime);
    ++record.count;
    ApplyEntryLine(slot - 1);
    const int parity = serial::port.parity;
    screen::PrintFormatted(
        "\n  Destination ....... %s\n  Last Called At .... %s\n  Dialing String .... %s\n  Parameters ........ %ld %c %d %d\n  First Dialed At ... %s\n  Now Dialing At .... %s\n  Dial Count ........ %d\n  Dial Status ....... Dialing\n\n",
        callTarget.name, callTarget.lastCalled, dialer.dialCommand.c_str(), static_cast<long>(serial::port.portRate),
        parity >= 0 && parity < 4 ? kParityLetters[parity] : 'N', serial::port.dataBits, serial::port.stopBits,
        record.firstTime, now, record.count);
    if (callTarget.dialingScript[0] != '\0') {
      dialer.dialState = kCircularScript;
      screen::PrintMarked("  [N]ext, [C]ancel, [Esc] Exit");
      // An entry with a dialing script is not dialed here. Three seconds without a key leave
      // kCircularScript set, on which CircularDial calls PostDial; a key takes the state back to
      // kNothing first.
      const int key = KeyWithin(3000);
      if (key == 0) {
        screen::ShowCursor();
        return;
      }
      dialer.dialState = kNothing;
      Disconnect(key, false);
      return;
    }
    screen::PrintMarked("  [N]ext, [C]ancel, [R]epeat, [Esc] Exit");
    serial::DrainAndPurge();
    serial::SendModemString(dialer.dialCommand);
    int n = std::max<int>(config::settings.CT, 40);
    screen::ShowAt(23, 9, "Waiting for CONNECT.");
    while (n > 0) {
      screen::PrintAt(45, 9, "%d. ", n);
      --n;
      const std::int32_t second = foundation::NowHundredths();
      // Each turn lasts one second, 100 hundredths, and polls for keys and results. Testing n here
      // as well lets the assignment of -1 below leave both loops at once.
      while (n >= 0 && foundation::ElapsedHundredths(second) < 100) {
        core::RequestStatusRedraw();
        screen::KeyBuffer k;
        screen::GetKey(k);
        const int key = UpperKey(k);
        if (key == 'R') {
          repeatOnBusy = true;
          screen::ClearLineAt(1, 11);
          screen::GotoXY(1, 11);
          screen::PutText("  Repeat, if BUSY, is selected.");
        } else if (key != 0) {
          Disconnect(key, true);
          return;
        }
        const int row = serial::ReadResultCode(23, 9);
        if (serial::ClassOfRow(row) == serial::ResultClass::kConnected) {
          dialer.dialState = kConnected;
          screen::ShowCursor();
          return;
        }
        // While no repeat is selected, rows 3, 7 and 8 ask the user, 4 and 12 cancel the entry,
        // and 6 ends the whole run.
        const bool busyLike = row == 3 || row == 7 || row == 8;
        if (!busyLike && row != 4 && row != 6 && row != 12) continue;
        screen::GotoXY(1, 11);
        if (!repeatOnBusy) {
          if (busyLike) {
            screen::PrintMarked("  [N]ext, [R]epeat, [Esc] Exit");
            screen::ClearToEndOfLine();
            // Six seconds without a key count like N: the attempt ends and the next entry follows.
            const int answer = KeyWithin(6000);
            if (answer == 27) run.running = false;
            if (answer == 'R') {
              repeatOnBusy = true;
              screen::ClearLineAt(1, 11);
              screen::GotoXY(1, 11);
            }
            if (!repeatOnBusy) {
              screen::ShowCursor();
              return;
            }
          } else if (row == 4 || row == 12) {
            Cancel(run.seq);
            return;
          } else {
            run.running = false;
            return;
          }
        }
        if (busyLike) {
          screen::PutText("  Repeating on BUSY.");
          screen::ClearToEndOfLine();
          foundation::DelayUnits(1000);
          n = -1;
          screen::ClearWindow();
        }
      }
    }
    // When the wait runs out, the attempt ends unless a repeat is selected; then the outer loop
    // dials the same entry again.
    if (!repeatOnBusy) {
      screen::ShowCursor();
      return;
    }
  }
}

int CircularDial() {
  run = Run{};
  serial::call.skipDisconnectOnce = false;
  serial::OnDisconnect();
  dialer.dialState = kNothing;
  bool started = false;
  if (!config::settings.SN.empty()) {
    serial::SendModemString(config::settings.SN);
    foundation::DelayUnits(1000);
  }
  if (OpenPhoneDirectory(false) != 1) {
    foundation::ReportCannotAccess(DirectoryFilePath().c_str());
    core::AlarmUntilKey(0);
    return dialer.dialState;
  }
  screen::WindowOpen(7, 5, 75, 17, "Circular Dialing");
  bool windowOpen = true;
  bool connected = false;
  while (run.running && !connected) {
    int count = 0;
    run.seq = 0;
    const int pages = DirPageCount();
    for (int page = 0; page <= pages && run.running && run.seq < kPassLimit && !connected; ++page) {
      ReadDirPage(page);
      dir.dialedPage = page;
      for (int slot = 1; slot <= kSlots && run.running && !connected; ++slot) {
        dir.dialedSlot = slot;
        // The first pass begins at the entry highlighted on the directory screen.
        if (!started && (page > dir.currentPage || (page == dir.currentPage && slot >= dir.currentSlot))) started = true;
        DirEntry& e = dirPage[slot - 1];
        if (!InUse(e) || e.mark != kMarked) continue;
        // Numbers of cancelled entries are passed over, which keeps each remaining entry on its
        // own record. With A, B and C as 1, 2 and 3 and B cancelled and unmarked, the next pass
        // gives A 1, finds 2 cancelled and gives C 3.
        int next = run.seq + 1;
        while (next <= kPassLimit && Cancelled(next)) ++next;
        if (next > kPassLimit) break;  // the pass handles no more than its limit
        run.seq = next;
        ++count;
        if (started) DialAttempt(slot);
        if (Cancelled(run.seq)) {
          e.mark = kUnmarked;
          WriteDirPage(page);
        }
        if (dialer.dialState == kCircularScript) {
          PostDial(kCircularScript);
          windowOpen = false;
          if (dialer.dialState == kConnected) {
            connected = true;
            break;
          }
          screen::WindowOpen(7, 5, 75, 17, "Circular Dialing");
          windowOpen = true;
          core::pendingReopenDirectory = false;
          // PostDial may have left another page in dirPage, so this one is read again before the
          // next slot.
          ReadDirPage(page);
        }
        if (dialer.dialState == kConnected) {
          serial::OnConnect(callTarget.name, dialer.dialCommand);
          dirPage[slot - 1].mark = kUnmarked;
          StampCall(slot - 1);
          WriteDirPage(page);
          connected = true;
        }
      }
      if (!connected) {
        // Without a connection there is no call for EndOfCall to book. After one, dialedPage and
        // dialedSlot stay set, and EndOfCall finds the entry by them.
        dir.lastDialedSlot = dir.dialedSlot;
        dir.dialedSlot = 0;
      }
    }
    if (connected) break;
    started = true;
    // Cancelled entries lose their mark, so cancelling the last one also ends the run here, one
    // pass later. Entries passed over before the highlighted one were counted, so they do not end
    // the first pass.
    if (count == 0) {
      run.running = false;
      screen::PutText("\n\n\n");
      screen::ClearToEndOfLine();
      screen::PutText(" No entries marked!");
      screen::StrikeAnyKey(false);
    }
  }
  if (connected && windowOpen && callTarget.logonScript[0] == '\0') ConnectNotice();
  ClosePhoneDirectory();
  if (windowOpen) screen::WindowClose();
  return dialer.dialState;
}

}  // namespace zx::directory

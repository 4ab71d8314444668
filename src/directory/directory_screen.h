// The directory screen: one page of 16 entries in one of six views, with the commands that browse,
// edit, mark, find and dial its entries and switch to another directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zx::directory {

struct ScreenState {
  int view = 0;  // 0..5, kept for the session
  int drawnSlot = 0;
  bool highlightPending = true;
  int exitKey = 0;  // 256 + scan code for an extended key
  char locateText[31] = {};
  int locateNext = 0;  // slot index (0..15) where the next search continues
  bool totalsAllowed = false;
};
extern ScreenState screenState;

struct DirectoryResult {
  int dialState = 0;
  std::uint8_t key = 0;  // an extended key for terminal mode to run, or 0
};

// Alt-D.
DirectoryResult DirectoryScreen();

// The pieces the commands are made of, for the screen and its tests.
// Which entries a Mark answer toggles: numbers and ranges separated by blanks, commas or semicolons.
std::vector<int> MarkList(const std::string& answer);  // 1 2 3 7 for "1-3,7"
// True when the entry contains `text` (upper-case) in one of the searched fields, ignoring case.
bool EntryMatches(const struct DirEntry& e, const char* text);
// The Edit form's baud answer.
std::int32_t BaudOfAnswer(const char* answer);
// A Exch Ph Dir name is refused when it has a control character, a blank, a character above 'z' or
// one of | : \ / ' `.
bool ValidDirectoryName(const std::string& name);
// The three-character protocol column of views 1 and 2.
std::string ProtocolColumn(std::uint8_t letter);
// One entry line as shown (78 characters) in view `view`.
std::string EntryLine(const struct DirEntry& e, int number, int view);

}  // namespace zx::directory

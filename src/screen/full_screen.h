// Stepping out of the current text window to the whole screen and back, and the status-line row.
#pragma once

namespace zx::screen {

// Remembers the cursor (it stays where it is on the screen), makes the whole screen the text window
// and selects the online colours.
void SaveAndUseFullScreen();
// The text window of the top open window in its colours, or the terminal area in the online colours
// when none is open; the cursor goes back where SaveAndUseFullScreen found it, no lower than the last
// terminal row.
void RestoreTextWindow();
// While the status line is shown: `width` blanks from `column` of row 25 in the status-line colours.
// The cursor and the text window stay as they are.
void ClearStatusArea(int width, int column);

}  // namespace zx::screen

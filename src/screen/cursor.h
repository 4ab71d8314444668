// The cursor's shape and visibility.
#pragma once

namespace zx::screen {

// Scan lines of the cursor; on the monochrome adapter 5 is added to both.
void SetCursorShape(int start, int end);
void HideCursor();
void ShowCursor();  // the last shape set
bool CursorHidden();

}  // namespace zx::screen

// The interpreter of what the line sends: every received character passes through EmulateChar, which
// writes it on the terminal area of the screen or acts on it (ANSI, VT100 or VT52, and ANSI music).
// The emulator owns its modes; the rest of the program reads and changes them through the verbs below.
#pragma once

#include <cstdint>

namespace zx::emulation {

enum : std::uint8_t { kAnsi = 0, kVt100 = 1, kVt52 = 2 };

void ResetEmulation();
void EmulateChar(std::uint8_t c);

// The emulation in force (kAnsi, kVt100, kVt52).
std::uint8_t Mode();
void SetMode(std::uint8_t mode);

// Rows of the terminal area: 24 with the status line, 25 without. A scrolling region that ended at the
// old last row follows the new one.
int TerminalRows();
void SetTerminalRows(int rows);

// The scrolling region, 1-based rows of the screen.
int RegionTop();
int RegionBottom();
void SetRegion(int top, int bottom);
// The region becomes the whole terminal area and origin mode goes off.
void ResetRegion();
void SetOriginMode(bool on);
void SetAutoWrap(bool on);

// Modes the host switches, which decide what typed keys send.
bool NewlineMode();    // Enter sends CR LF
bool CursorKeyMode();  // cursor keys send ESC O x

// Control characters and sequences shown instead of acted on (Alt-Z).
bool ShowControls();
void ToggleShowControls();

// The terminal area as the current text window, in the emulator's colours.
void SelectTerminalWindow();
// After something else used the screen: the text window the emulator writes in, chosen by where the
// cursor is (the scrolling region when it is inside it).
void SyncTerminalWindow();

}  // namespace zx::emulation

// The executor: one function per action of the sequence tables, acting on the terminal area through the
// console layer. The parser calls Execute with the finished sequence.
#pragma once

#include <cstdint>

#include "emulation/emulator_state.h"
#include "emulation/sequence_tables.h"

namespace zx::emulation {

enum class Outcome : std::uint8_t { kEnded, kGoesOn, kCollect };
// Runs `action` for the character c of `sequence`: the sequence has ended, goes on, or collects c.
Outcome Execute(Action action, const Sequence& sequence, std::uint8_t c);

void CursorUp(int n);
void CursorDown(int n);
void CursorRight(int n);
void CursorLeft(int n);
// Row and column as the sequence gives them (0 counts as 1), relative to the region in origin mode.
void CursorPosition(int row, int column);
void Index();
void ReverseIndex();
void EraseDisplay(int mode);
void EraseLine(int mode);
void SelectGraphicRendition(const Sequence& sequence);
void ReportCursor();
void SaveCursor();
void RestoreCursor();
void SetMode(const Sequence& sequence, bool on);
void MediaCopy(const Sequence& sequence);
void SetScrollingRegion(int top, int bottom);
void InsertLines(int n);
void DeleteLines(int n);
void DeleteChars(int n);
void ClearTabStops(int mode);
void SetTabStop();
void SendAnswer(const char* text);
// ESC c: the emulator reset and a cleared terminal area.
void HardReset();

}  // namespace zx::emulation

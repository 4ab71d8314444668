// What a character inside an escape sequence means, per emulation: one table for ANSI, one shared by
// VT100 and VT52. The parser looks the character up and hands the action to the executor.
#pragma once

#include <cstdint>

#include "emulation/emulator_state.h"

namespace zx::emulation {

enum class Action : std::uint8_t {
  kCollect,         // part of the sequence text (parameters, intermediates, music)
  kContinue,        // ignored; the sequence goes on
  kIntroducer,      // ( ) [ {
  kMusicLine,       // ANSI CR: play what was collected, start again
  kMusicEnd,        // ANSI SO: play what was collected, end
  kCursorUp,
  kCursorDown,
  kCursorRight,
  kCursorLeft,
  kCursorPosition,
  kEraseDisplay,
  kEraseLine,
  kDisconnectAck,   // { b
  kGraphicRendition,
  kReportCursor,
  kSaveCursor,
  kRestoreCursor,
  // VT100 and VT52 only.
  kDesignateGraphics,   // 0
  kAsciiOrCursorUp,     // A
  kAsciiOrCursorDown,   // B
  kIndexOrCursorLeft,   // D
  kNextLine,            // E
  kPositionOrTabSet,    // H
  kReverseIndex,        // I
  kInsertLines,         // L
  kReverseIndexOrDeleteLines,  // M
  kDeleteChars,         // P
  kIgnoredFinal,        // R \ q
  kControllerOn,        // W
  kControllerOff,       // X
  kPrintOn,             // ^
  kPrintOff,            // _
  kPrintScreen,         // ]
  kVt52Address,         // Y
  kIdentify,            // Z
  kAttributesOrReset,   // c
  kTabClear,            // g
  kSetMode,             // h
  kResetMode,           // l
  kMediaCopy,           // i
  kSetRegion,           // r
  kSaveCursorPlain,     // 7 without introducer
  kRestoreCursorPlain,  // 8 without introducer
  kLeaveVt52,           // <
  kKeypadOn,            // =
  kKeypadOff,           // >
};

// The action for c in the current sequence under emulation mode `mode`.
Action LookupAction(std::uint8_t mode, const Sequence& sequence, std::uint8_t c);

}  // namespace zx::emulation

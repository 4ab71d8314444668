/*
 * Turns a character inside an escape sequence into an action by indexing a 256-entry table built
 * at compile time, one for ANSI and one for the other modes. LookupAction picks the table, then
 * checks the entry's guard against the introducer and the text collected so far. A character that
 * is not listed, or whose guard fails, comes back as kCollect, and the parser decides what that
 * means in its mode. Nothing here changes the sequence.
 */
#include "emulation/sequence_tables.h"

#include <array>
#include <utility>

#include "emulation/emulator.h"

namespace zx::emulation {
namespace {

// Finals that need a condition besides their character.
enum class Guard : std::uint8_t {
  kNone,
  kControlDigit,    // introducer [ or {, and the text empty or starting with a digit
  kBraceOnly,       // introducer {
};

// The defaults matter: table slots without a row keep them, so unlisted characters are collected
// unconditionally.
struct Entry {
  Action action = Action::kCollect;
  Guard guard = Guard::kNone;
};

using Table = std::array<Entry, 256>;

// The cast keeps the index in 0..255 where char is signed. If a character is listed twice, the
// later row wins.
constexpr Table MakeTable(std::initializer_list<std::pair<char, Entry>> rows) {
  Table table{};
  for (const auto& [c, entry] : rows) table[static_cast<std::uint8_t>(c)] = entry;
  return table;
}

// A to D are both cursor finals and note letters, which is why they carry a guard: in ESC [ 5 A
// the text is "5" and A moves the cursor, while in ESC [ M C the text is "M" and C is collected as
// a note. Blanks and line feeds go on without being collected, so they take no room in the tune's
// text.
constexpr Table kAnsiTable = MakeTable({
    {'\n', {Action::kContinue}},
    {' ', {Action::kContinue}},
    {'\r', {Action::kMusicLine}},
    {'\x0e', {Action::kMusicEnd}},
    {'[', {Action::kIntroducer}},
    {'{', {Action::kIntroducer}},
    {'A', {Action::kCursorUp, Guard::kControlDigit}},
    {'B', {Action::kCursorDown, Guard::kControlDigit}},
    {'C', {Action::kCursorRight, Guard::kControlDigit}},
    {'D', {Action::kCursorLeft, Guard::kControlDigit}},
    {'H', {Action::kCursorPosition}},
    {'f', {Action::kCursorPosition}},
    {'J', {Action::kEraseDisplay}},
    {'K', {Action::kEraseLine}},
    {'k', {Action::kEraseLine}},
    {'b', {Action::kDisconnectAck, Guard::kControlDigit}},
    {'m', {Action::kGraphicRendition}},
    {'n', {Action::kReportCursor, Guard::kControlDigit}},
    {'s', {Action::kSaveCursor, Guard::kControlDigit}},
    {'u', {Action::kRestoreCursor}},
});

// Several characters mean different things by introducer, so their actions name both meanings and
// the choice is left to the executor. kNextLine is the exception: the parser carries it out
// itself. In VT100 mode the parser also takes parameter characters after ESC [ before any lookup,
// so the rows for 0, <, = and > are not reached from there.
constexpr Table kVtTable = MakeTable({
    {'(', {Action::kIntroducer}},
    {')', {Action::kIntroducer}},
    {'[', {Action::kIntroducer}},
    {'{', {Action::kIntroducer}},
    {'0', {Action::kDesignateGraphics}},
    {'A', {Action::kAsciiOrCursorUp}},
    {'B', {Action::kAsciiOrCursorDown}},
    {'C', {Action::kCursorRight}},
    {'D', {Action::kIndexOrCursorLeft}},
    {'E', {Action::kNextLine}},
    {'H', {Action::kPositionOrTabSet}},
    {'f', {Action::kCursorPosition}},
    {'I', {Action::kReverseIndex}},
    {'J', {Action::kEraseDisplay}},
    {'K', {Action::kEraseLine}},
    {'L', {Action::kInsertLines}},
    {'M', {Action::kReverseIndexOrDeleteLines}},
    {'P', {Action::kDeleteChars}},
    {'R', {Action::kIgnoredFinal}},
    {'\\', {Action::kIgnoredFinal}},
    {'q', {Action::kIgnoredFinal}},
    {'W', {Action::kControllerOn}},
    {'X', {Action::kControllerOff}},
    {'^', {Action::kPrintOn}},
    {'_', {Action::kPrintOff}},
    {']', {Action::kPrintScreen}},
    {'Y', {Action::kVt52Address}},
    {'Z', {Action::kIdentify}},
    {'c', {Action::kAttributesOrReset}},
    {'g', {Action::kTabClear}},
    {'h', {Action::kSetMode}},
    {'l', {Action::kResetMode}},
    {'i', {Action::kMediaCopy}},
    {'m', {Action::kGraphicRendition}},
    {'n', {Action::kReportCursor}},
    {'r', {Action::kSetRegion}},
    {'s', {Action::kSaveCursor}},
    {'u', {Action::kRestoreCursor}},
    {'7', {Action::kSaveCursorPlain}},
    {'8', {Action::kRestoreCursorPlain}},
    {'<', {Action::kLeaveVt52}},
    {'=', {Action::kKeypadOn}},
    {'>', {Action::kKeypadOff}},
    {'b', {Action::kDisconnectAck, Guard::kBraceOnly}},
});

bool GuardHolds(Guard guard, const Sequence& s) {
  switch (guard) {
    case Guard::kNone:
      return true;
    case Guard::kControlDigit:
      // Only the first character of the text is tested, so "12;5" passes and ";5" does not.
      return (s.introducer == '[' || s.introducer == '{') && (s.length == 0 || s.textStartsWithDigit());
    case Guard::kBraceOnly:
      return s.introducer == '{';
  }
  return false;
}

}  // namespace

Action LookupAction(std::uint8_t mode, const Sequence& sequence, std::uint8_t c) {
  // Every mode other than kAnsi shares the VT table; c is a byte, so the index cannot leave it.
  const Entry& entry = (mode == kAnsi ? kAnsiTable : kVtTable)[c];
  if (!GuardHolds(entry.guard, sequence)) return Action::kCollect;
  // ANSI's b needs both conditions: a control sequence with digits, and the brace.
  if (mode == kAnsi && entry.action == Action::kDisconnectAck && sequence.introducer != '{') return Action::kCollect;
  // For b in ANSI, ESC { 1 b arrives here, while ESC [ 1 b has already been turned into kCollect.
  return entry.action;
}

}  // namespace zx::emulation

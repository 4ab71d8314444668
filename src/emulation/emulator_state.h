// The emulator's state, private to this folder: the modes behind the verbs of emulator.h, the sequence
// being collected, the printer and character-set modes, tab stops, colours and the saved cursor.
#pragma once

#include <array>
#include <cstdint>

namespace zx::emulation {

constexpr int kColumns = 80;
constexpr int kSequenceMax = 254;  // longer sequences are dropped
constexpr int kTabEnd = 81;         // the end marker among the tab stops

struct Sequence {
  char introducer = ' ';  // ' ' none yet, '[' or '{' control sequence, '(' or ')' character set
  int length = 0;
  std::array<char, kSequenceMax + 1> text{};  // upper-cased, without the introducer
  // One more parameter than the text can delimit, so no separator can index past the end.
  std::array<std::uint16_t, kSequenceMax + 2> params{};
  int paramCount = 1;
  int vt52AddressLeft = 0;  // ESC Y: row and column bytes still expected
  bool unsupported = false;  // VT100: an intermediate or private marker this terminal does not act on

  bool textStartsWithDigit() const { return length > 0 && text[0] >= '0' && text[0] <= '9'; }
  bool textIs(const char* s) const;
  std::uint16_t param(int i) const { return i < paramCount ? params[static_cast<std::size_t>(i)] : 0; }
};

struct Colours {
  int boldOffset = 0, blinkOffset = 0;
  std::array<int, 8> map{0, 1, 2, 3, 4, 5, 6, 7};
};

struct SavedCursor {
  int column = 1, row = 1;  // relative to the text window at the time
  std::uint16_t shape = 0;  // start << 8 | end, as the BIOS keeps it
  bool shapeValid = false;
  int foreground = 7, background = 0;
  std::uint8_t charsetG0 = 0, charsetG1 = 0, activeCharset = 0;  // kept by the VT emulations
};

struct EmulatorState {
  std::uint8_t mode = 0;  // kAnsi, kVt100, kVt52
  int terminalRows = 24;
  int regionTop = 1, regionBottom = 24;
  bool newlineMode = false;
  bool cursorKeyMode = false;
  bool keypadMode = false;
  bool showControls = false;
  bool originMode = false;
  bool autoWrap = true;
  bool insertMode = false;

  bool inSequence = false;
  Sequence sequence;
  bool justWrapped = false;
  // VT100: a character went into column 80; the next printable character wraps first.
  bool wrapPending = false;
  bool displayOn = true;
  bool printOn = false;
  int printedLines = 0;  // for the page breaks of setting PG
  std::uint8_t charsetG0 = 0, charsetG1 = 0, activeCharset = 0;  // 0 ASCII, 1 graphics
  std::array<bool, kTabEnd + 1> tabStops{};                    // [1..81]
  Colours colours;
  SavedCursor saved;
};

extern EmulatorState state;

void StartSequence();
void EndSequence();
// map[i] = i + bold + blink.
void RecomputeColourMap();

}  // namespace zx::emulation

// The parser: plain characters and controls are handled here; inside an escape sequence each character
// is looked up in the emulation's table and either collected or handed to the executor.
#include <cctype>
#include <string>

#include "capture/macros.h"
#include "config/config_record.h"
#include "core/sounds.h"
#include "emulation/emulator.h"
#include "emulation/emulator_state.h"
#include "emulation/executor.h"
#include "emulation/graphics_charset.h"
#include "emulation/sequence_tables.h"
#include "emulation/terminal_output.h"
#include "foundation/time_helpers.h"
#include "screen/console.h"

namespace zx::emulation {
namespace {

constexpr std::uint8_t kEnq = 5, kBel = 7, kTab = 9, kLf = 10, kVt = 11, kFf = 12, kCr = 13, kSo = 14,
                       kSi = 15, kDc1 = 17, kDc3 = 19, kSub = 26, kEsc = 27, kDel = 127;

void ShowControl(std::uint8_t c) {
  if (c == 255) {
    screen::PutChar(' ');
  } else if (c < 32) {
    screen::PutChar('^');
    screen::PutChar(static_cast<std::uint8_t>(c + 64));
  } else {
    screen::PutChar(c);
  }
}

void Printable(std::uint8_t c) {
  state.justWrapped = false;
  if (c == kDel) return;
  if (c == 255) c = ' ';
  const std::uint8_t set = state.activeCharset == 0 ? state.charsetG0 : state.charsetG1;
  if (set == 1) c = GraphicsGlyph(c);
  if (state.insertMode) {
    if (state.displayOn) {
      screen::InsertAtCursor(c);
      PlaceCursor(CursorColumn() + 1, CursorRow());
    }
    CopyOut(c);
  } else if (CursorColumn() >= kColumns) {
    if (state.displayOn) screen::WriteAtCursor(c);
    CopyOut(c);
    if (state.autoWrap) {
      state.justWrapped = true;
      if (state.displayOn) WrapLine();
    }
  } else {
    OrdinaryOutput(c);
  }
}

void Tab() {
  const int column = CursorColumn();
  int stop = column + 1;
  while (stop < kTabEnd && !state.tabStops[static_cast<std::size_t>(stop)]) ++stop;
  for (int passed = column; passed < stop; ++passed) CopyOut(' ');
  if (stop >= kTabEnd) {
    LineFeed(true);
  } else {
    PlaceCursor(stop, CursorRow());
  }
}

void AnswerBack() {
  const std::string& text = config::settings.EQ;
  if (text.empty()) return;
  foundation::DelayUnits(30);
  capture::PlayAnswerBack(text.c_str());
}

void Control(std::uint8_t c) {
  switch (c) {
    case 0: case kDc1: case kDc3: case kSub:
      return;
    case kSo:
      state.activeCharset = 1;
      return;
    case kSi:
      state.activeCharset = 0;
      return;
    case kBel:
      core::LineBeep();
      return;
    case kEsc:
      state.justWrapped = false;
      StartSequence();
      return;
    case kFf:
      if (state.displayOn) screen::ClearWindow();
      CopyOut(kFf);
      return;
    case kLf: case kVt:
      if (state.justWrapped) {
        state.justWrapped = false;
        return;
      }
      LineFeed(state.newlineMode);
      return;
    case kCr:
      CarriageReturn();
      if (config::derived.autoLinefeed) {
        if (state.justWrapped) {
          state.justWrapped = false;
        } else {
          LineFeed(false);
        }
      }
      return;
    case kTab:
      Tab();
      return;
    case kEnq:
      AnswerBack();
      return;
    default:
      state.justWrapped = false;
      OrdinaryOutput(c);
  }
}

bool KeptInText(std::uint8_t c) {
  if ((c >= 'A' && c <= 'G') || (c >= 'L' && c <= 'P') || c == 'S' || c == 'T') return true;
  switch (c) {
    case '#': case '+': case '-': case '.': case '<': case '>': case '?':
      return true;
    case 'W': case 'X': case ']': case '^': case '_':
      return state.mode == kVt52;
    default:
      return false;
  }
}

// An unknown final: what was collected is shown as received text, then its parameters select colours.
void Abort() {
  const Sequence collected = state.sequence;
  EndSequence();
  for (int i = 0; i < collected.length; ++i) EmulateChar(static_cast<std::uint8_t>(collected.text[static_cast<std::size_t>(i)]));
  SelectGraphicRendition(collected);
}

void Collect(std::uint8_t c) {
  Sequence& s = state.sequence;
  c = static_cast<std::uint8_t>(std::toupper(c));
  s.text[static_cast<std::size_t>(s.length++)] = static_cast<char>(c);
  if (KeptInText(c)) return;
  if (c == ',' || c == ';') {
    s.params[static_cast<std::size_t>(s.paramCount++)] = 0;
    return;
  }
  if (c >= '0' && c <= '9') {
    std::uint16_t& p = s.params[static_cast<std::size_t>(s.paramCount - 1)];
    p = static_cast<std::uint16_t>(std::min(65535, p * 10 + (c - '0')));
    return;
  }
  Abort();
}

void Vt52AddressByte(std::uint8_t c) {
  Sequence& s = state.sequence;
  const std::uint16_t value = static_cast<std::uint16_t>(c > 31 ? c - 31 : 0);
  if (s.vt52AddressLeft == 2) {
    s.params[0] = value;
    s.vt52AddressLeft = 1;
    return;
  }
  s.params[1] = value;
  s.paramCount = 2;
  EndSequence();
  CursorPosition(s.params[0], s.params[1]);
}

void SequenceChar(std::uint8_t c) {
  Sequence& s = state.sequence;
  if (s.length >= kSequenceMax) {
    EndSequence();
    return;
  }
  if (state.mode != kAnsi && s.vt52AddressLeft > 0) {
    Vt52AddressByte(c);
    return;
  }
  const Action action = LookupAction(state.mode, s, c);
  if (action == Action::kNextLine) {
    EndSequence();
    EmulateChar(kLf);
    return;
  }
  switch (Execute(action, s, c)) {
    case Outcome::kCollect:
      Collect(c);
      return;
    case Outcome::kGoesOn:
      return;
    case Outcome::kEnded:
      EndSequence();
      return;
  }
}

}  // namespace

void EmulateChar(std::uint8_t c) {
  if (state.showControls) {
    ShowControl(c);
    return;
  }
  if (state.inSequence) {
    SequenceChar(c);
  } else if (c >= 32) {
    Printable(c);
  } else {
    Control(c);
  }
}

}  // namespace zx::emulation

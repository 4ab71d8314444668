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
  if (state.wrapPending) {
    state.wrapPending = false;
    if (state.autoWrap && CursorColumn() >= kColumns && state.displayOn) WrapLine();
  }
  if (state.insertMode) {
    if (state.displayOn) {
      screen::InsertAtCursor(c);
      PlaceCursor(CursorColumn() + 1, CursorRow());
    }
    CopyOut(c);
  } else if (CursorColumn() >= kColumns) {
    if (state.displayOn) screen::WriteAtCursor(c);
    CopyOut(c);
    if (state.mode == kVt100) {
      // The VT100 wraps on the next printable character, so the last column of the last row can be
      // written without scrolling.
      state.wrapPending = state.autoWrap;
    } else if (state.autoWrap) {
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
  // A VT100 stops at the last column when no stop follows; hosts place text there with it.
  if (stop >= kTabEnd && state.mode == kVt100) stop = kColumns;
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
    case 0: case kDc1: case kDc3: case kSub: case kSo: case kSi: case kBel: case kEnq: case kEsc:
      break;
    default:
      state.wrapPending = false;  // the cursor moves or the line is left
  }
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

constexpr std::uint8_t kCan = 24;

// A character collected as it is, for the actions that read the text ("?5", "4").
void Append(Sequence& s, std::uint8_t c) { s.text[static_cast<std::size_t>(s.length++)] = static_cast<char>(c); }

// ESC # 8: the screen alignment pattern, the terminal area full of E, the cursor home.
void AlignmentPattern() {
  ResetRegion();
  SelectTerminalWindow();
  screen::ClearWindow();
  const std::uint8_t attr = static_cast<std::uint8_t>((config::settings.BG << 4) | (config::settings.FG & 0x0F));
  for (int row = 1; row <= state.terminalRows; ++row)
    for (int column = 1; column <= kColumns; ++column) screen::PutCellAt(column, row, 'E', attr);
  PlaceCursor(1, 1);
}

// Actions that leave the VT100's last-column flag as it is.
bool KeepsPendingWrap(Action action) {
  switch (action) {
    case Action::kGraphicRendition: case Action::kDesignateGraphics: case Action::kSaveCursor:
    case Action::kSaveCursorPlain: case Action::kReportCursor: case Action::kIdentify: case Action::kIgnoredFinal:
    case Action::kKeypadOn: case Action::kKeypadOff: case Action::kAttributesOrReset: case Action::kIntroducer:
    case Action::kContinue:
      return true;
    default:
      return false;
  }
}

void RunFinal(Action action, const Sequence& s, std::uint8_t c) {
  if (!KeepsPendingWrap(action)) state.wrapPending = false;
  if (Execute(action, s, c) != Outcome::kGoesOn) EndSequence();
}

// VT100 mode follows the terminal's own rules for what a sequence is: after ESC, intermediates
// (0x20-0x2F) and then one final; after ESC [, parameters (0x30-0x3F), intermediates and one final
// (0x40-0x7E). What this terminal does not do is consumed and ignored. Controls inside a sequence act
// and the sequence goes on; ESC starts a new one, CAN and SUB cancel it.
void Vt100SequenceChar(std::uint8_t c) {
  Sequence& s = state.sequence;
  if (c < 0x20) {
    if (c == kEsc) {
      StartSequence();
    } else if (c == kCan || c == kSub) {
      EndSequence();
    } else {
      Control(c);
    }
    return;
  }
  if (c == kDel) return;
  if (s.length >= kSequenceMax) {
    EndSequence();
    return;
  }
  if (s.introducer == '(' || s.introducer == ')') {
    EndSequence();
    const bool ascii = c == 'A' || c == 'B';
    const bool graphics = c == '0';
    if (ascii || graphics) {
      if (s.introducer == '(') state.charsetG0 = graphics ? 1 : 0;
      if (s.introducer == ')') state.charsetG1 = graphics ? 1 : 0;
    }
    return;
  }
  if (s.introducer == '[' || s.introducer == '{') {
    if (c >= 0x30 && c <= 0x3F) {
      if (c >= '0' && c <= '9') {
        std::uint16_t& p = s.params[static_cast<std::size_t>(s.paramCount - 1)];
        p = static_cast<std::uint16_t>(std::min(65535, p * 10 + (c - '0')));
      } else if (c == ';' || c == ':') {
        s.params[static_cast<std::size_t>(s.paramCount++)] = 0;
      } else if (c != '?' || s.length > 0) {
        s.unsupported = true;  // < = > are other terminals' private markers; ? only leads
      }
      Append(s, c);
      return;
    }
    if (c < 0x40) {
      s.unsupported = true;  // an intermediate: no such sequence here
      Append(s, c);
      return;
    }
    const Action action = LookupAction(state.mode, s, c);
    switch (action) {
      case Action::kCollect: case Action::kContinue: case Action::kIntroducer: case Action::kVt52Address:
      case Action::kLeaveVt52: case Action::kKeypadOn: case Action::kKeypadOff: case Action::kSaveCursorPlain:
      case Action::kRestoreCursorPlain: case Action::kDesignateGraphics: case Action::kIdentify:
      case Action::kReverseIndex:
        EndSequence();  // not a control sequence of the VT100: ignored
        return;
      default:
        break;
    }
    if (s.unsupported) {
      EndSequence();
      return;
    }
    if (action == Action::kNextLine) {
      EndSequence();
      EmulateChar(kLf);
      return;
    }
    RunFinal(action, s, c);
    return;
  }
  // Right after ESC.
  if (c >= 0x20 && c <= 0x2F && c != '(' && c != ')') {
    Append(s, c);  // an intermediate: ESC # 8, ESC * B ...
    return;
  }
  if (s.length > 0) {
    EndSequence();
    if (s.textIs("#") && c == '8') AlignmentPattern();
    return;
  }
  const Action action = LookupAction(state.mode, s, c);
  if (action == Action::kCollect) {
    EndSequence();
    return;
  }
  if (action == Action::kNextLine) {
    EndSequence();
    state.wrapPending = false;
    EmulateChar(kCr);
    EmulateChar(kLf);
    return;
  }
  RunFinal(action, s, c);
}

void SequenceChar(std::uint8_t c) {
  Sequence& s = state.sequence;
  if (state.mode == kVt100) {
    Vt100SequenceChar(c);
    return;
  }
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

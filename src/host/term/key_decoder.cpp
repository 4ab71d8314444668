#include "host/term/key_decoder.h"

#include <optional>

#include "host/term/cp437.h"
#include "host/term/us_keyboard.h"

namespace zx::host {
namespace {

constexpr std::uint8_t kEscByte = 0x1B;

pc::KeyStroke Key(std::uint8_t scan, bool extended = false) {
  pc::KeyStroke k{scan};
  k.extended = extended;
  return k;
}

void EmitStroke(const pc::KeyStroke& stroke, std::vector<DecodedKey>& out) {
  out.push_back(DecodedKey{DecodedKey::Kind::kStroke, stroke, 0});
}

void EmitCharacter(std::uint8_t code, std::vector<DecodedKey>& out) {
  out.push_back(DecodedKey{DecodedKey::Kind::kCharacter, {}, code});
}

struct Modifiers {
  bool shift = false, alt = false, ctrl = false;
};

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta); meta counts as Alt.
std::optional<Modifiers> XtermModifiers(int param) {
  if (param < 1 || param > 16) return std::nullopt;
  const int bits = param - 1;
  return Modifiers{(bits & 1) != 0, (bits & 2) != 0 || (bits & 8) != 0, (bits & 4) != 0};
}

pc::KeyStroke With(pc::KeyStroke k, const Modifiers& m) {
  k.shift = k.shift || m.shift;
  k.alt = k.alt || m.alt;
  k.ctrl = k.ctrl || m.ctrl;
  return k;
}

// The cursor block keys that CSI and SS3 name by letter.
std::optional<pc::KeyStroke> CursorKey(std::uint8_t final) {
  switch (final) {
    case 'A': return Key(pc::scan::kUp, true);
    case 'B': return Key(pc::scan::kDown, true);
    case 'C': return Key(pc::scan::kRight, true);
    case 'D': return Key(pc::scan::kLeft, true);
    case 'H': return Key(pc::scan::kHome, true);
    case 'F': return Key(pc::scan::kEnd, true);
    case 'E': return Key(pc::scan::kKeypad5);  // the keypad's middle key
    case 'P': return Key(pc::scan::kF1);
    case 'Q': return Key(pc::scan::kF1 + 1);
    case 'R': return Key(pc::scan::kF1 + 2);
    case 'S': return Key(pc::scan::kF1 + 3);
    default: return std::nullopt;
  }
}

// The keys of the CSI number ~ form.
std::optional<pc::KeyStroke> TildeKey(int number) {
  switch (number) {
    case 1: case 7: return Key(pc::scan::kHome, true);
    case 2: return Key(pc::scan::kIns, true);
    case 3: return Key(pc::scan::kDel, true);
    case 4: case 8: return Key(pc::scan::kEnd, true);
    case 5: return Key(pc::scan::kPgUp, true);
    case 6: return Key(pc::scan::kPgDn, true);
    case 23: return Key(pc::scan::kF11);
    case 24: return Key(pc::scan::kF12);
    default: break;
  }
  if (number >= 11 && number <= 15) return Key(static_cast<std::uint8_t>(pc::scan::kF1 + number - 11));
  if (number >= 17 && number <= 21) return Key(static_cast<std::uint8_t>(pc::scan::kF1 + 5 + number - 17));
  return std::nullopt;
}

// The keypad in application mode (SS3 letter).
std::optional<pc::KeyStroke> ApplicationKeypadKey(std::uint8_t final) {
  switch (final) {
    case 'M': return Key(pc::scan::kEnter, true);
    case 'j': return Key(pc::scan::kKeypadStar);
    case 'k': return Key(pc::scan::kKeypadPlus);
    case 'm': return Key(pc::scan::kKeypadMinus);
    case 'o': return Key(0x35, true);  // keypad /
    case 'n': return StrokeForAscii('.');
    case 'X': return StrokeForAscii('=');
    default: break;
  }
  // Digits go to the top row: the virtual PC's Num Lock state is not ours to guess.
  if (final >= 'p' && final <= 'y') return StrokeForAscii(static_cast<std::uint8_t>('0' + final - 'p'));
  return std::nullopt;
}

// "12;5" into numbers; a missing number is 0. Only digits and ';' are valid.
std::optional<std::vector<int>> ParseParams(const std::string& text) {
  std::vector<int> values(1, 0);
  for (char c : text) {
    if (c == ';') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9') {
      int& v = values.back();
      v = v > 9999 ? v : v * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  if (text.empty()) values.clear();
  return values;
}

int Param(const std::vector<int>& p, std::size_t i, int missing) {
  return i < p.size() && p[i] != 0 ? p[i] : missing;
}

// The modifiers of a letter-final key: ESC [ 1 ; m X, or the older ESC [ m X.
std::optional<Modifiers> LetterModifiers(const std::vector<int>& p) {
  if (p.size() > 2) return std::nullopt;
  if (p.size() == 2) return XtermModifiers(Param(p, 1, 1));
  return XtermModifiers(Param(p, 0, 1));
}

// A character named by its code with modifiers (CSI u, and xterm's CSI 27 ; m ; code ~).
void EmitCodedKey(int code, const Modifiers& m, std::vector<DecodedKey>& out) {
  if (code < 0x80) {
    if (auto k = StrokeForAscii(static_cast<std::uint8_t>(code))) EmitStroke(With(*k, m), out);
    return;
  }
  if (m.alt || m.ctrl) return;
  if (auto c = UnicodeToCp437(static_cast<char32_t>(code))) EmitCharacter(*c, out);
}

}  // namespace

void KeyDecoder::Reset() {
  state_ = State::kGround;
  params_.clear();
  length_ = 0;
  privateMarker_ = false;
  intermediate_ = false;
  codePoint_ = 0;
  continuationLeft_ = 0;
  utf8Length_ = 0;
}

void KeyDecoder::Feed(std::span<const std::uint8_t> bytes, std::vector<DecodedKey>& out) {
  for (std::uint8_t b : bytes) Byte(b, out);
}

void KeyDecoder::Byte(std::uint8_t b, std::vector<DecodedKey>& out) {
  switch (state_) {
    case State::kGround: Ground(b, out); break;
    case State::kEscape: AfterEscape(b, out); break;
    case State::kCsi:
    case State::kSs3:
    case State::kLinuxFunction: Sequence(b, out); break;
    case State::kUtf8: Utf8(b, out); break;
  }
}

void KeyDecoder::Ground(std::uint8_t b, std::vector<DecodedKey>& out) {
  if (b == kEscByte) {
    state_ = State::kEscape;
    return;
  }
  if (b < 0x80) {
    if (auto k = StrokeForAscii(b)) EmitStroke(*k, out);
    return;
  }
  // A UTF-8 lead byte; anything else up here (a stray continuation, 8-bit meta) is dropped.
  if (b >= 0xC2 && b <= 0xDF) {
    continuationLeft_ = 1, codePoint_ = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    continuationLeft_ = 2, codePoint_ = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    continuationLeft_ = 3, codePoint_ = b & 0x07;
  } else {
    return;
  }
  utf8Length_ = continuationLeft_ + 1;
  state_ = State::kUtf8;
}

void KeyDecoder::Utf8(std::uint8_t b, std::vector<DecodedKey>& out) {
  if ((b & 0xC0) != 0x80) {  // cut short: drop it, the byte starts afresh
    Reset();
    Byte(b, out);
    return;
  }
  codePoint_ = (codePoint_ << 6) | (b & 0x3F);
  if (--continuationLeft_ > 0) return;
  const char32_t cp = codePoint_;
  const char32_t shortest = utf8Length_ == 2 ? 0x80 : utf8Length_ == 3 ? 0x800 : 0x10000;
  Reset();
  if (cp < shortest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return;
  if (auto c = UnicodeToCp437(cp)) EmitCharacter(*c, out);
}

void KeyDecoder::AfterEscape(std::uint8_t b, std::vector<DecodedKey>& out) {
  switch (b) {
    case '[':
      state_ = State::kCsi;
      length_ = 2;
      return;
    case 'O':
      state_ = State::kSs3;
      length_ = 2;
      return;
    case kEscByte:  // Esc pressed twice: the first is a key, the second may start a sequence
      EmitStroke(Key(pc::scan::kEsc), out);
      return;
    case 'P': {  // stand-in: Alt-Shift-P is Ctrl-PrtSc
      pc::KeyStroke k = Key(pc::scan::kKeypadStar);
      k.ctrl = true;
      EmitStroke(k, out);
      Reset();
      return;
    }
    case 'D': {  // stand-in: Alt-Shift-D is Ctrl-Down
      pc::KeyStroke k = Key(pc::scan::kDown, true);
      k.ctrl = true;
      EmitStroke(k, out);
      Reset();
      return;
    }
    default: break;
  }
  Reset();
  if (b >= 0x80) {  // ESC then a non-ASCII character: no Alt form of it
    EmitStroke(Key(pc::scan::kEsc), out);
    Byte(b, out);
    return;
  }
  if (auto k = StrokeForAscii(b)) {
    k->alt = true;
    EmitStroke(*k, out);
  }
}

void KeyDecoder::Sequence(std::uint8_t b, std::vector<DecodedKey>& out) {
  if (b < 0x20 || b > 0x7E) {  // not part of any key sequence: drop what we have, keep the byte
    Reset();
    Byte(b, out);
    return;
  }
  ++length_;
  const bool tooLong = length_ > kMaxSequence;
  if (state_ == State::kLinuxFunction) {
    if (b >= 'A' && b <= 'E') EmitStroke(Key(static_cast<std::uint8_t>(pc::scan::kF1 + b - 'A')), out);
    Reset();
    return;
  }
  if (state_ == State::kCsi && length_ == 3 && b == '[') {
    state_ = State::kLinuxFunction;
    return;
  }
  const bool isFinal = (b >= 0x40 && b <= 0x7E) || (b == '$' && state_ == State::kCsi && !intermediate_);
  if (isFinal) {
    if (!tooLong && !privateMarker_) {
      if (state_ == State::kCsi)
        FinishCsi(b, out);
      else
        FinishSs3(b, out);
    }
    Reset();
    return;
  }
  if (tooLong) return;
  if (b >= 0x30 && b <= 0x3F) {
    if (b >= 0x3C || intermediate_) privateMarker_ = true;  // mouse reports, replies: not keys
    params_.push_back(static_cast<char>(b));
  } else {
    intermediate_ = true;
  }
}

void KeyDecoder::FinishCsi(std::uint8_t final, std::vector<DecodedKey>& out) {
  const auto parsed = ParseParams(params_);
  if (!parsed || intermediate_) return;
  const std::vector<int>& p = *parsed;

  if (auto key = CursorKey(final)) {
    if (auto m = LetterModifiers(p)) EmitStroke(With(*key, *m), out);
    return;
  }
  switch (final) {
    case 'Z': {  // back tab
      pc::KeyStroke k = Key(pc::scan::kTab);
      k.shift = true;
      if (auto m = LetterModifiers(p)) EmitStroke(With(k, *m), out);
      return;
    }
    case 'a': case 'b': case 'c': case 'd': {  // rxvt: Shift+arrow
      if (!p.empty()) return;
      pc::KeyStroke k = *CursorKey(static_cast<std::uint8_t>(final - 'a' + 'A'));
      k.shift = true;
      EmitStroke(k, out);
      return;
    }
    case 'u': {  // CSI code ; modifiers u
      if (p.empty() || p.size() > 2) return;
      if (auto m = XtermModifiers(Param(p, 1, 1))) EmitCodedKey(p[0], *m, out);
      return;
    }
    case '~': {
      if (p.empty() || p.size() > 3) return;
      if (p[0] == 27) {  // xterm modifyOtherKeys: CSI 27 ; modifiers ; code ~
        if (p.size() != 3) return;
        if (auto m = XtermModifiers(Param(p, 1, 1))) EmitCodedKey(p[2], *m, out);
        return;
      }
      if (p.size() > 2) return;
      auto key = TildeKey(p[0]);
      auto m = XtermModifiers(Param(p, 1, 1));
      if (key && m) EmitStroke(With(*key, *m), out);
      return;
    }
    case '$': case '^': case '@': {  // rxvt: Shift, Ctrl, Ctrl+Shift forms of the ~ keys
      if (p.size() != 1) return;
      auto key = TildeKey(p[0]);
      if (!key) return;
      Modifiers m;
      m.shift = final != '^';
      m.ctrl = final != '$';
      EmitStroke(With(*key, m), out);
      return;
    }
    default: return;
  }
}

void KeyDecoder::FinishSs3(std::uint8_t final, std::vector<DecodedKey>& out) {
  const auto parsed = ParseParams(params_);
  if (!parsed || intermediate_) return;
  const auto m = LetterModifiers(*parsed);
  if (!m) return;
  if (final >= 'a' && final <= 'd') {  // rxvt: Ctrl+arrow
    if (!parsed->empty()) return;
    pc::KeyStroke k = *CursorKey(static_cast<std::uint8_t>(final - 'a' + 'A'));
    k.ctrl = true;
    EmitStroke(k, out);
    return;
  }
  auto key = CursorKey(final);
  if (!key) key = ApplicationKeypadKey(final);
  if (key) EmitStroke(With(*key, *m), out);
}

void KeyDecoder::Flush(std::vector<DecodedKey>& out) {
  if (state_ == State::kEscape) {
    EmitStroke(Key(pc::scan::kEsc), out);
  } else if ((state_ == State::kCsi || state_ == State::kSs3) && length_ == 2) {
    // ESC [ and ESC O with nothing after them were Alt+[ and Alt+Shift+O.
    if (auto k = StrokeForAscii(state_ == State::kCsi ? '[' : 'O')) {
      k->alt = true;
      EmitStroke(*k, out);
    }
  }
  Reset();
}

}  // namespace zx::host

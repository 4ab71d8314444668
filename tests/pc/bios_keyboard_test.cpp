/*
 * Checks how scan codes become BIOS key words and shift flags. A key stroke or a raw byte list is
 * queued in the keyboard controller, then drained one byte at a time into the BIOS translator,
 * which may return a word and updates the flags byte the test owns. Two tables drive most of the
 * checks: one of whole strokes, one of byte orders that a single stroke cannot express. Both
 * compare the words produced and the flags left at the end, and start each row with a new
 * translator so that held keys don't leak between rows.
 */
#include "pc/bios_keyboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/keyboard_controller.h"

namespace zx::pc {
namespace {

namespace sf = shift_flags;

// Words shown in hex, so a failure reads like a buffer dump.
std::vector<std::string> Hex(const std::vector<std::uint16_t>& words) {
  std::vector<std::string> out;
  for (std::uint16_t w : words) {
    // Six characters and the terminating NUL need seven bytes, since a 16-bit value has at most
    // four hex digits.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", w);
    out.emplace_back(text);
  }
  return out;
}

// Controller, translator and flags live as long as one test, so a key pressed in one Feed call is
// still down in the next. Tests that loop over a table must reset the translator and flags
// themselves.
class BiosKeyboardTest : public ::testing::Test {
 protected:
  // Feeds every queued byte through the controller's data port, as the INT 09h chain would.
  std::vector<std::uint16_t> Drain() {
    std::vector<std::uint16_t> words;
    // LoadNext has to succeed before ReadData, as it brings the next queued byte to the data port.
    // The loop ends when nothing is left, so the next call starts with an empty queue.
    while (controller_.LoadNext()) {
      // Many bytes yield no word, such as prefixes, modifiers and releases. The optional must be
      // tested for presence, because 0x0000 is a real word (Alt-keypad 0).
      if (auto word = bios_.OnScanCode(controller_.ReadData(), flags_)) words.push_back(*word);
    }
    return words;
  }
  // Press queues the bytes of the stroke and its modifiers. The expected flags hold no modifier
  // bits, so the releases have to be among those bytes.
  std::vector<std::uint16_t> Type(const KeyStroke& stroke) {
    controller_.Press(stroke);
    return Drain();
  }
  // Takes raw bytes, so a test can leave a key down, repeat a make code or send a release that had
  // no press.
  std::vector<std::uint16_t> Feed(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) controller_.QueueScanCode(b);
    return Drain();
  }

  KeyboardController controller_;
  BiosKeyboard bios_;
  // Passed to OnScanCode with each byte and changed there. Locks and Insert can therefore be
  // preset here without typing them, while the translator keeps what the flags don't show, such as
  // a half-typed Alt number.
  std::uint8_t flags_ = 0;
};

// An empty word list means the stroke must put nothing in the buffer, which differs from a word
// whose character byte is zero.
struct StrokeCase {
  const char* name;
  KeyStroke stroke;
  std::uint8_t flagsBefore;  // lock and Insert state going in
  std::vector<std::uint16_t> words;
  std::uint8_t flagsAfter;   // every key released again
};

constexpr std::uint8_t kNone = 0;

KeyStroke Key(std::uint8_t code) { return {.scanCode = code}; }
// Grey keys share their scan code with a keypad key and differ only in the extended mark: 0x48 is
// keypad Up through Key and grey Up through Grey. Num Lock turns the first into a digit but not
// the second.
KeyStroke Grey(std::uint8_t code) { return {.scanCode = code, .extended = true}; }
// The modifier helpers take the stroke by value and return the changed copy, so they nest:
// Ctrl(Shift(Key(0x1E))) holds both modifiers.
KeyStroke Shift(KeyStroke s) { s.shift = true; return s; }
KeyStroke Ctrl(KeyStroke s) { s.ctrl = true; return s; }
KeyStroke Alt(KeyStroke s) { s.alt = true; return s; }

// A word carries a key code in its high byte and a character in its low byte: 0x1E61 is scan code
// 0x1E with 'a' (0x61). Keys without a character have zero there. The high byte isn't always the
// scan code: Shift, Ctrl and Alt move F1 from 0x3B to 0x54, 0x5E and 0x68, and Alt-1 turns 0x02
// into 0x78.
const std::vector<StrokeCase>& StrokeCases() {
  // Several rows pin down precedence. Shift undoes Caps Lock for letters (0x1E41 becomes 0x1E61),
  // but Caps Lock leaves digits and punctuation alone. Shift likewise inverts Num Lock on the
  // keypad, so Shift-8 gives 0x4838 without the lock and 0x4800 with it. Alt wins over Ctrl and
  // Shift, as Ctrl-Alt-A gives 0x1E00.
  static const std::vector<StrokeCase> cases = {
      // Typing keys, Shift and Caps Lock.
      {"a", Key(0x1E), kNone, {0x1E61}, kNone},
      {"Shift-a", Shift(Key(0x1E)), kNone, {0x1E41}, kNone},
      {"Caps a", Key(0x1E), sf::kCapsLock, {0x1E41}, sf::kCapsLock},
      {"Caps Shift-a", Shift(Key(0x1E)), sf::kCapsLock, {0x1E61}, sf::kCapsLock},
      {"Caps 1 (not a letter)", Key(0x02), sf::kCapsLock, {0x0231}, sf::kCapsLock},
      {"Caps Shift-1", Shift(Key(0x02)), sf::kCapsLock, {0x0221}, sf::kCapsLock},
      {"Caps [", Key(0x1A), sf::kCapsLock, {0x1A5B}, sf::kCapsLock},
      {"Shift-/", Shift(Key(0x35)), kNone, {0x353F}, kNone},
      {"backquote", Key(0x29), kNone, {0x2960}, kNone},
      {"Shift-'", Shift(Key(0x28)), kNone, {0x2822}, kNone},
      {"Space", Key(0x39), kNone, {0x3920}, kNone},
      {"Enter", Key(0x1C), kNone, {0x1C0D}, kNone},
      {"Ctrl-Enter", Ctrl(Key(0x1C)), kNone, {0x1C0A}, kNone},
      {"keypad Enter", Grey(0x1C), kNone, {0x1C0D}, kNone},
      {"Ctrl-keypad Enter", Ctrl(Grey(0x1C)), kNone, {0x1C0A}, kNone},
      {"keypad /", Grey(0x35), kNone, {0x352F}, kNone},
      {"Backspace", Key(0x0E), kNone, {0x0E08}, kNone},
      {"Ctrl-Backspace", Ctrl(Key(0x0E)), kNone, {0x0E7F}, kNone},
      {"Tab", Key(0x0F), kNone, {0x0F09}, kNone},
      {"Shift-Tab", Shift(Key(0x0F)), kNone, {0x0F00}, kNone},
      {"Esc", Key(0x01), kNone, {0x011B}, kNone},
      // Ctrl characters.
      {"Ctrl-A", Ctrl(Key(0x1E)), kNone, {0x1E01}, kNone},
      {"Ctrl-Shift-A", Ctrl(Shift(Key(0x1E))), kNone, {0x1E01}, kNone},
      {"Ctrl-Z", Ctrl(Key(0x2C)), kNone, {0x2C1A}, kNone},
      {"Ctrl-[", Ctrl(Key(0x1A)), kNone, {0x1A1B}, kNone},
      {"Ctrl-backslash", Ctrl(Key(0x2B)), kNone, {0x2B1C}, kNone},
      {"Ctrl-]", Ctrl(Key(0x1B)), kNone, {0x1B1D}, kNone},
      {"Ctrl-6", Ctrl(Key(0x07)), kNone, {0x071E}, kNone},
      {"Ctrl-minus", Ctrl(Key(0x0C)), kNone, {0x0C1F}, kNone},
      {"Ctrl-2", Ctrl(Key(0x03)), kNone, {0x0300}, kNone},
      {"Ctrl-1 (none)", Ctrl(Key(0x02)), kNone, {}, kNone},
      {"Ctrl-Tab (none)", Ctrl(Key(0x0F)), kNone, {}, kNone},
      // Function keys.
      {"F1", Key(0x3B), kNone, {0x3B00}, kNone},
      {"F10", Key(0x44), kNone, {0x4400}, kNone},
      {"Shift-F1", Shift(Key(0x3B)), kNone, {0x5400}, kNone},
      {"Shift-F10", Shift(Key(0x44)), kNone, {0x5D00}, kNone},
      {"Ctrl-F1", Ctrl(Key(0x3B)), kNone, {0x5E00}, kNone},
      {"Ctrl-F10", Ctrl(Key(0x44)), kNone, {0x6700}, kNone},
      {"Alt-F1", Alt(Key(0x3B)), kNone, {0x6800}, kNone},
      {"Alt-F10", Alt(Key(0x44)), kNone, {0x7100}, kNone},
      {"F11 (hook's)", Key(0x57), kNone, {}, kNone},
      {"F12 (hook's)", Key(0x58), kNone, {}, kNone},
      {"Shift-F12 (hook's)", Shift(Key(0x58)), kNone, {}, kNone},
      {"Ctrl-F11 (hook's)", Ctrl(Key(0x57)), kNone, {}, kNone},
      {"Alt-F12 (hook's)", Alt(Key(0x58)), kNone, {}, kNone},
      // Alt keys.
      {"Alt-Q", Alt(Key(0x10)), kNone, {0x1000}, kNone},
      {"Alt-M", Alt(Key(0x32)), kNone, {0x3200}, kNone},
      {"Alt-Shift-A", Alt(Shift(Key(0x1E))), kNone, {0x1E00}, kNone},
      {"Ctrl-Alt-A", Ctrl(Alt(Key(0x1E))), kNone, {0x1E00}, kNone},
      {"Alt-1", Alt(Key(0x02)), kNone, {0x7800}, kNone},
      {"Alt-9", Alt(Key(0x0A)), kNone, {0x8000}, kNone},
      {"Alt-0", Alt(Key(0x0B)), kNone, {0x8100}, kNone},
      {"Alt-minus", Alt(Key(0x0C)), kNone, {0x8200}, kNone},
      {"Alt-=", Alt(Key(0x0D)), kNone, {0x8300}, kNone},
      {"Alt->", Alt(Shift(Key(0x34))), kNone, {0x9800}, kNone},
      {"Alt-.", Alt(Key(0x34)), kNone, {0x9900}, kNone},
      {"Alt-<", Alt(Shift(Key(0x33))), kNone, {0x9A00}, kNone},
      {"Alt-, (none)", Alt(Key(0x33)), kNone, {}, kNone},
      {"Alt-/", Alt(Key(0x35)), kNone, {0x9B00}, kNone},
      {"Alt-;", Alt(Key(0x27)), kNone, {0x9C00}, kNone},
      {"Alt-backquote", Alt(Key(0x29)), kNone, {0x9600}, kNone},
      {"Alt-keypad / (none)", Alt(Grey(0x35)), kNone, {}, kNone},
      {"Alt-Esc (none)", Alt(Key(0x01)), kNone, {}, kNone},
      {"Alt-Space (none)", Alt(Key(0x39)), kNone, {}, kNone},
      {"Alt-[ (none)", Alt(Key(0x1A)), kNone, {}, kNone},
      {"Alt-grey Up (none)", Alt(Grey(0x48)), kNone, {}, kNone},
      // Cursor block, keypad and grey.
      {"Home", Key(0x47), kNone, {0x4700}, kNone},
      {"Up", Key(0x48), kNone, {0x4800}, kNone},
      {"PgUp", Key(0x49), kNone, {0x4900}, kNone},
      {"Left", Key(0x4B), kNone, {0x4B00}, kNone},
      {"Right", Key(0x4D), kNone, {0x4D00}, kNone},
      {"End", Key(0x4F), kNone, {0x4F00}, kNone},
      {"Down", Key(0x50), kNone, {0x5000}, kNone},
      {"PgDn", Key(0x51), kNone, {0x5100}, kNone},
      {"Del", Key(0x53), kNone, {0x5300}, kNone},
      {"keypad 5 (none)", Key(0x4C), kNone, {}, kNone},
      {"grey Home", Grey(0x47), kNone, {0x4700}, kNone},
      {"grey Down", Grey(0x50), kNone, {0x5000}, kNone},
      {"grey Del", Grey(0x53), kNone, {0x5300}, kNone},
      {"grey Up, Num Lock", Grey(0x48), sf::kNumLock, {0x4800}, sf::kNumLock},
      {"Shift-grey Left", Shift(Grey(0x4B)), kNone, {0x4B00}, kNone},
      {"Ctrl-Left", Ctrl(Key(0x4B)), kNone, {0x7300}, kNone},
      {"Ctrl-Right", Ctrl(Key(0x4D)), kNone, {0x7400}, kNone},
      {"Ctrl-End", Ctrl(Key(0x4F)), kNone, {0x7500}, kNone},
      {"Ctrl-PgDn", Ctrl(Key(0x51)), kNone, {0x7600}, kNone},
      {"Ctrl-Home", Ctrl(Key(0x47)), kNone, {0x7700}, kNone},
      {"Ctrl-PgUp", Ctrl(Key(0x49)), kNone, {0x8400}, kNone},
      {"Ctrl-grey Home", Ctrl(Grey(0x47)), kNone, {0x7700}, kNone},
      {"Ctrl-Home, Num Lock", Ctrl(Key(0x47)), sf::kNumLock, {0x7700}, sf::kNumLock},
      {"Ctrl-Down (hook's)", Ctrl(Key(0x50)), kNone, {}, kNone},
      {"Ctrl-grey Down (hook's)", Ctrl(Grey(0x50)), kNone, {}, kNone},
      {"Ctrl-Up (none)", Ctrl(Grey(0x48)), kNone, {}, kNone},
      // Keypad digits.
      {"keypad 7, Num Lock", Key(0x47), sf::kNumLock, {0x4737}, sf::kNumLock},
      {"keypad 5, Num Lock", Key(0x4C), sf::kNumLock, {0x4C35}, sf::kNumLock},
      {"keypad 0, Num Lock", Key(0x52), sf::kNumLock, {0x5230}, sf::kNumLock},
      {"keypad ., Num Lock", Key(0x53), sf::kNumLock, {0x532E}, sf::kNumLock},
      {"Shift-keypad 8", Shift(Key(0x48)), kNone, {0x4838}, kNone},
      {"Shift-keypad 8, Num Lock", Shift(Key(0x48)), sf::kNumLock, {0x4800}, sf::kNumLock},
      {"grey minus", Key(0x4A), kNone, {0x4A2D}, kNone},
      {"grey plus", Key(0x4E), kNone, {0x4E2B}, kNone},
      {"Shift-grey plus", Shift(Key(0x4E)), kNone, {0x4E2B}, kNone},
      {"keypad star", Key(0x37), kNone, {0x372A}, kNone},
      {"Ctrl-PrtSc", Ctrl(Key(0x37)), kNone, {0x7200}, kNone},
      {"Ctrl-grey PrtSc", Ctrl(Grey(0x37)), kNone, {0x7200}, kNone},
      {"grey PrtSc (none)", Grey(0x37), kNone, {}, kNone},
      // Insert and the locks toggle on make.
      {"Ins", Key(0x52), kNone, {0x5200}, sf::kInsert},
      {"Ins again", Key(0x52), sf::kInsert, {0x5200}, kNone},
      {"grey Ins", Grey(0x52), sf::kNumLock, {0x5200}, sf::kNumLock | sf::kInsert},
      {"Caps Lock", Key(0x3A), kNone, {}, sf::kCapsLock},
      {"Caps Lock off", Key(0x3A), sf::kCapsLock | sf::kNumLock, {}, sf::kNumLock},
      {"Num Lock", Key(0x45), kNone, {}, sf::kNumLock},
      {"Scroll Lock", Key(0x46), kNone, {}, sf::kScrollLock},
      {"Ctrl-Num Lock (Pause)", Ctrl(Key(0x45)), kNone, {}, kNone},
      {"Ctrl-Scroll Lock (Break)", Ctrl(Key(0x46)), kNone, {}, kNone},
      {"SysRq (none)", Key(0x54), kNone, {}, kNone},
  };
  return cases;
}

TEST_F(BiosKeyboardTest, StrokesGiveTheirWordsAndLeaveTheFlagsReleased) {
  for (const StrokeCase& c : StrokeCases()) {
    SCOPED_TRACE(c.name);
    // One fixture serves the whole table, so without a new translator a key still marked as held
    // could make a later row look like a repeat. The controller needs no reset because Drain
    // empties it.
    bios_ = BiosKeyboard{};
    flags_ = c.flagsBefore;
    // Type must run before the flags are compared, as it is what changes them.
    EXPECT_EQ(Hex(Type(c.stroke)), Hex(c.words));
    EXPECT_EQ(flags_, c.flagsAfter);
  }
}

TEST_F(BiosKeyboardTest, ShiftFlagsFollowModifiersWhileHeld) {
  Feed({0x2A});
  EXPECT_EQ(flags_, sf::kLeftShift);
  // Left Shift is still down from the previous call. The three bytes are right Shift, Ctrl and
  // Alt, and the flags must add up rather than replace one another.
  Feed({0x36, 0x1D, 0x38});
  EXPECT_EQ(flags_, sf::kLeftShift | sf::kRightShift | sf::kCtrl | sf::kAlt);
  // A release is the make code with bit 7 set, so 0x2A becomes 0xAA. Both Shift bits have to clear
  // separately.
  Feed({0xAA, 0xB6, 0x9D, 0xB8});
  EXPECT_EQ(flags_, kNone);
}

// Like StrokeCase but with explicit bytes, and keys may still be down at the end of a row.
struct SequenceCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::uint8_t flagsBefore;
  std::vector<std::uint16_t> words;
  std::uint8_t flagsAfter;
};

TEST_F(BiosKeyboardTest, ByteSequences) {
  // Alt-keypad digits build a decimal number, delivered as a word only when the last Alt is
  // released: 0x4F, 0x51, 0x52 give 1, 13, 130, which is 0x0082. It is kept modulo 256, so 257
  // becomes 1. The 0xE0 0x2A and 0xE0 0xAA pairs are faked shifts that must leave the flags alone.
  // The 0xE1 sequence contains Ctrl and Num Lock codes (0x1D, 0x45), which must be swallowed whole
  // or Pause would toggle the lock.
  const std::vector<SequenceCase> cases = {
      {"Alt-keypad 1 3 0", {0x38, 0x4F, 0xCF, 0x51, 0xD1, 0x52, 0xD2, 0xB8}, kNone, {0x0082}, kNone},
      {"Alt-keypad with Num Lock", {0x38, 0x4B, 0xCB, 0x4D, 0xCD, 0xB8}, sf::kNumLock, {0x002E},
       sf::kNumLock},
      {"Alt-keypad 2 5 7 wraps to 1", {0x38, 0x50, 0x4C, 0x47, 0xB8}, kNone, {0x0001}, kNone},
      {"Alt-keypad 0 gives NUL", {0x38, 0x52, 0xD2, 0xB8}, kNone, {0x0000}, kNone},
      {"right Alt-keypad 6 5", {0xE0, 0x38, 0x4D, 0x4C, 0xE0, 0xB8}, kNone, {0x0041}, kNone},
      {"Alt-keypad then a letter drops the number",
       {0x38, 0x4F, 0xCF, 0x1E, 0x9E, 0xB8}, kNone, {0x1E00}, kNone},
      {"number starts afresh after Alt", {0x38, 0x4F, 0xB8, 0x38, 0x50, 0xB8}, kNone,
       {0x0001, 0x0002}, kNone},
      {"Alt-keypad Del is no digit", {0x38, 0x53, 0xD3, 0x4F, 0xB8}, kNone, {0x0001}, kNone},
      {"both Ctrls, one released", {0x1D, 0xE0, 0x1D, 0x9D, 0x1E, 0x9E, 0xE0, 0x9D}, kNone,
       {0x1E01}, kNone},
      {"both Alts: number waits for the last", {0x38, 0xE0, 0x38, 0x4F, 0xB8, 0x50, 0xE0, 0xB8},
       kNone, {0x000C}, kNone},
      {"grey Up with faked shifts", {0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xAA}, sf::kNumLock,
       {0x4800}, sf::kNumLock},
      {"Shift-grey Left with faked shifts",
       {0x2A, 0xE0, 0xAA, 0xE0, 0x4B, 0xE0, 0xCB, 0xE0, 0x2A, 0xAA}, kNone, {0x4B00}, kNone},
      {"Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, kNone, {}, kNone},
      {"Pause between keys", {0x1E, 0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1F}, kNone,
       {0x1E61, 0x1F73}, kNone},
      {"Caps Lock repeating toggles once", {0x3A, 0x3A, 0x3A, 0xBA}, kNone, {}, sf::kCapsLock},
      {"Caps Lock twice", {0x3A, 0xBA, 0x3A, 0xBA}, kNone, {}, kNone},
      {"Ins repeating toggles once", {0x52, 0x52, 0x52, 0xD2}, kNone, {0x5200}, sf::kInsert},
      {"grey Ins then keypad Ins", {0xE0, 0x52, 0xE0, 0xD2, 0x52, 0xD2}, kNone, {0x5200, 0x5200},
       kNone},
      {"letter repeating", {0x1E, 0x1E, 0x9E}, kNone, {0x1E61, 0x1E61}, kNone},
      {"stray break codes", {0x9E, 0xC8, 0xE0, 0xC8, 0xD7}, kNone, {}, kNone},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Some rows end without releasing a key, for example 0x47 in the wrapping row, so the held
    // state has to be dropped here.
    bios_ = BiosKeyboard{};
    flags_ = c.flagsBefore;
    EXPECT_EQ(Hex(Feed(c.bytes)), Hex(c.words));
    EXPECT_EQ(flags_, c.flagsAfter);
  }
}

}  // namespace
}  // namespace zx::pc

// The translation half of the BIOS INT 09h handler: set-1 scan codes read from port 0x60 become
// keyboard-buffer words (scan code high, character low) and the shift flags at 0040:0017 follow the
// modifier and lock keys. It models a PC/AT-class BIOS as INT 16h function 00h sees it: no F11/F12, no
// grey-key extras, plus the few Alt combinations this machine's program gives meaning to.
// The handler that calls it owns the buffer ring and the port; this class touches neither.
#pragma once

#include <cstdint>
#include <optional>

namespace zx::pc {

// Shift-flag bits of the BIOS data area byte at 0040:0017.
namespace shift_flags {
constexpr std::uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08,
                       kScrollLock = 0x10, kNumLock = 0x20, kCapsLock = 0x40, kInsert = 0x80;
}  // namespace shift_flags

class BiosKeyboard {
 public:
  // Feeds one byte read from port 0x60. Updates `shiftFlags` (the byte at 0040:0017) and returns the
  // word to store in the keyboard buffer (scan code high byte, character low byte), if the key makes one.
  std::optional<std::uint16_t> OnScanCode(std::uint8_t code, std::uint8_t& shiftFlags);

 private:
  std::optional<std::uint16_t> OnModifier(std::uint8_t make, bool released, bool extended,
                                          std::uint8_t& shiftFlags);
  void OnLockKey(std::uint8_t make, std::uint8_t& shiftFlags);
  std::optional<std::uint16_t> AltWord(std::uint8_t make, bool extended, std::uint8_t shiftFlags);
  std::optional<std::uint16_t> CtrlWord(std::uint8_t make, bool extended);
  std::optional<std::uint16_t> PlainWord(std::uint8_t make, bool extended, std::uint8_t& shiftFlags);
  std::optional<std::uint16_t> CursorWord(std::uint8_t make, std::uint8_t& shiftFlags);

  bool extendedPending_ = false;  // an E0 came; it qualifies the next code
  int pauseBytesLeft_ = 0;        // bytes still to swallow after an E1 (the Pause key)
  // Each side of Ctrl and Alt, so that releasing one while the other is held keeps the flag.
  bool leftCtrl_ = false, rightCtrl_ = false, leftAlt_ = false, rightAlt_ = false;
  // Lock and Ins keys currently held (shift_flags bit values): typematic repeats do not toggle again.
  std::uint8_t heldToggles_ = 0;
  // Alt + keypad digits: the decimal number typed so far, kept modulo 256 as a byte.
  std::uint8_t altNumber_ = 0;
  bool altDigitsTyped_ = false;
};

}  // namespace zx::pc

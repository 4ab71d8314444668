// The keyboard side of the PC: front ends report key strokes, the controller turns them into set-1 scan
// codes that the program reads from port 0x60 one at a time, each announced on IRQ 1.
#pragma once

#include <cstdint>
#include <deque>

namespace zx::pc {

// One key as pressed on a PC keyboard: its set-1 make code (with the E0 prefix for the grey keys) and
// the shift keys held with it.
struct KeyStroke {
  std::uint8_t scanCode = 0;
  bool extended = false;  // E0-prefixed (grey cursor block, right Ctrl/Alt, keypad Enter and /)
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

namespace scan {  // set-1 make codes used by name
constexpr std::uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C, kCtrl = 0x1D,
                       kLeftShift = 0x2A, kRightShift = 0x36, kKeypadStar = 0x37, kAlt = 0x38,
                       kSpace = 0x39, kCapsLock = 0x3A, kF1 = 0x3B, kF10 = 0x44, kNumLock = 0x45,
                       kScrollLock = 0x46, kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kKeypadMinus = 0x4A,
                       kLeft = 0x4B, kKeypad5 = 0x4C, kRight = 0x4D, kKeypadPlus = 0x4E, kEnd = 0x4F,
                       kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53, kF11 = 0x57, kF12 = 0x58;
constexpr std::uint8_t kBreakBit = 0x80;
constexpr std::uint8_t kExtendedPrefix = 0xE0;
}  // namespace scan

class KeyboardController {
 public:
  // Queues the scan codes of a whole stroke: modifiers down, the key down and up, modifiers up.
  void Press(const KeyStroke& stroke);
  void QueueScanCode(std::uint8_t code) { queue_.push_back(code); }

  // Port 0x60. Reading does not advance: the same code stays there until the next one is loaded, so a
  // hook and the BIOS handler after it both see it.
  std::uint8_t ReadData() {
    outputFull_ = false;
    return data_;
  }
  // Loads the next queued code into the output buffer. Returns true when one was loaded (IRQ 1 rises).
  bool LoadNext();
  bool HasQueued() const { return !queue_.empty(); }
  bool OutputFull() const { return outputFull_; }

 private:
  std::deque<std::uint8_t> queue_;
  std::uint8_t data_ = 0;
  bool outputFull_ = false;
};

}  // namespace zx::pc

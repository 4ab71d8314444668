/*
 * Expands key strokes into a queue of make and break codes, fed singly into a one-byte output
 * buffer. LoadNext refuses while a code is unread, so ReadData must come between two loads.
 */
#include "pc/keyboard_controller.h"

namespace zx::pc {

void KeyboardController::Press(const KeyStroke& stroke) {
  auto key = [this, &stroke](std::uint8_t make, bool down) {
    // The prefix precedes both codes: extended 0x48 queues E0 48 E0 C8.
    if (stroke.extended) queue_.push_back(scan::kExtendedPrefix);
    queue_.push_back(down ? make : static_cast<std::uint8_t>(make | scan::kBreakBit));
  };
  if (stroke.ctrl) queue_.push_back(scan::kCtrl);
  if (stroke.alt) queue_.push_back(scan::kAlt);
  if (stroke.shift) queue_.push_back(scan::kLeftShift);
  key(stroke.scanCode, true);
  key(stroke.scanCode, false);
  if (stroke.shift) queue_.push_back(scan::kLeftShift | scan::kBreakBit);
  if (stroke.alt) queue_.push_back(scan::kAlt | scan::kBreakBit);
  if (stroke.ctrl) queue_.push_back(scan::kCtrl | scan::kBreakBit);
}

bool KeyboardController::LoadNext() {
  if (outputFull_ || queue_.empty()) return false;
  data_ = queue_.front();
  queue_.pop_front();
  outputFull_ = true;
  return true;
}

}  // namespace zx::pc

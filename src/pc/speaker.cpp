#include "pc/speaker.h"

namespace zx::pc {

std::uint8_t Speaker::Read(std::uint16_t port) const {
  if (port == kPortB) return portB_;
  return 0xFF;
}

double Speaker::frequency() const { return divisor_ == 0 ? kPitHz / 65536.0 : kPitHz / divisor_; }

void Speaker::Write(std::uint16_t port, std::uint8_t value, Micros now) {
  switch (port) {
    case kModePort:
      // Only channel 2 with low-then-high byte access is modelled; a new mode word restarts the pair.
      if ((value >> 6) == 2) lowByteNext_ = true;
      return;
    case kChannel2Port:
      if (lowByteNext_) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
      } else {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
      }
      lowByteNext_ = !lowByteNext_;
      if (lowByteNext_ && on_) {
        // A new frequency while sounding ends one tone and starts the next.
        tones_.push_back(ToneEvent{onHz_, onSince_, now});
        onHz_ = frequency();
        onSince_ = now;
        if (sink_) sink_->ToneOn(onHz_);
      }
      return;
    case kPortB:
      portB_ = value;
      Update(now);
      return;
    default:
      return;
  }
}

void Speaker::Update(Micros now) {
  const bool shouldSound = (portB_ & 0x03) == 0x03;
  if (shouldSound && !on_) {
    on_ = true;
    onHz_ = frequency();
    onSince_ = now;
    if (sink_) sink_->ToneOn(onHz_);
  } else if (!shouldSound && on_) {
    on_ = false;
    tones_.push_back(ToneEvent{onHz_, onSince_, now});
    if (sink_) sink_->ToneOff();
  }
}

}  // namespace zx::pc

// The PC speaker: PIT channel 2 sets the frequency, port 0x61 bits 0 (gate) and 1 (data) switch it on.
// Every on/off change becomes a tone event; a sound sink may make it audible.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/clock.h"

namespace zx::pc {

struct ToneEvent {
  double hz = 0;
  Micros start = 0;
  Micros end = 0;
};

class SoundSink {
 public:
  virtual ~SoundSink() = default;
  virtual void ToneOn(double hz) = 0;
  virtual void ToneOff() = 0;
};

class Speaker {
 public:
  static constexpr double kPitHz = 1193182.0;
  static constexpr std::uint16_t kChannel2Port = 0x42, kModePort = 0x43, kPortB = 0x61;

  std::uint8_t Read(std::uint16_t port) const;
  void Write(std::uint16_t port, std::uint8_t value, Micros now);

  void SetSink(SoundSink* sink) { sink_ = sink; }
  // Finished tones, oldest first; a sounding tone is added when it stops.
  const std::vector<ToneEvent>& tones() const { return tones_; }
  void ClearTones() { tones_.clear(); }
  bool sounding() const { return on_; }
  double frequency() const;

 private:
  void Update(Micros now);

  SoundSink* sink_ = nullptr;
  std::uint8_t portB_ = 0;
  std::uint16_t divisor_ = 0;
  bool lowByteNext_ = true;
  bool on_ = false;
  double onHz_ = 0;
  Micros onSince_ = 0;
  std::vector<ToneEvent> tones_;
};

}  // namespace zx::pc

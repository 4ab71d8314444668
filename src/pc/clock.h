// Time as the virtual PC sees it: a monotonic microsecond count and the wall-clock date and time.
// RealClock follows the host; VirtualClock only moves when told to, so tests wait minutes in no time.
#pragma once

#include <cstdint>

namespace zx::pc {

using Micros = std::int64_t;
constexpr Micros kNever = INT64_MAX;
constexpr Micros kMillisecond = 1000;
constexpr Micros kSecond = 1000 * kMillisecond;

struct DateTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  int weekday = 0;  // 0 = Sunday, as DOS reports it
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Micros Now() const = 0;
  // The same time to within a few milliseconds (the host's timer tick), for per-byte stamps where a
  // fine reading would cost more than the work it times. Never ahead of Now().
  virtual Micros CoarseNow() const { return Now(); }
  virtual DateTime LocalTime() const = 0;
  virtual bool IsVirtual() const = 0;
};

class RealClock final : public Clock {
 public:
  Micros Now() const override;
  Micros CoarseNow() const override;
  DateTime LocalTime() const override;
  bool IsVirtual() const override { return false; }
};

class VirtualClock final : public Clock {
 public:
  // The wall clock starts at `start` when Now() is 0.
  explicit VirtualClock(DateTime start = DateTime{2026, 12, 22, 12, 0, 0, 0, 2});
  Micros Now() const override { return now_; }
  DateTime LocalTime() const override;
  bool IsVirtual() const override { return true; }
  void AdvanceTo(Micros t) {
    if (t > now_) now_ = t;
  }
  void Advance(Micros d) { AdvanceTo(now_ + d); }

 private:
  Micros now_ = 0;
  std::int64_t startSeconds_;  // seconds since 1970-01-01 of `start`, as if UTC
  Micros startOffset_ = 0;     // the hundredths of `start`
};

}  // namespace zx::pc

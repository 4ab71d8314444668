#include "pc/clock.h"

#include <chrono>
#include <ctime>

namespace zx::pc {
namespace {

DateTime FromTm(const std::tm& tm, int hundredths) {
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min,         tm.tm_sec,     hundredths, tm.tm_wday};
}

}  // namespace

Micros RealClock::Now() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

Micros RealClock::CoarseNow() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<Micros>(ts.tv_sec) * kSecond + ts.tv_nsec / 1000;
}

DateTime RealClock::LocalTime() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  return FromTm(tm, static_cast<int>(ts.tv_nsec / 10'000'000));
}

VirtualClock::VirtualClock(DateTime start) {
  std::tm tm{};
  tm.tm_year = start.year - 1900;
  tm.tm_mon = start.month - 1;
  tm.tm_mday = start.day;
  tm.tm_hour = start.hour;
  tm.tm_min = start.minute;
  tm.tm_sec = start.second;
  startSeconds_ = static_cast<std::int64_t>(timegm(&tm));
  startOffset_ = static_cast<Micros>(start.hundredths) * 10'000;
}

DateTime VirtualClock::LocalTime() const {
  const Micros since = now_ + startOffset_;
  std::time_t t = static_cast<std::time_t>(startSeconds_ + since / kSecond);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return FromTm(tm, static_cast<int>((since % kSecond) / 10'000));
}

}  // namespace zx::pc

#include "pc/clock.h"

#include <chrono>
#include <cstdint>
#include <ctime>

#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#define ZX_CLOCK_TSC 1
#endif

namespace zx::pc {
namespace {

Micros ReadMonotonic() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

#ifdef ZX_CLOCK_TSC
// Only a TSC that runs at one rate whatever the core does can stand for elapsed time.
bool InvariantTsc() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(0x80000007, &a, &b, &c, &d) != 0 && ((d >> 8) & 1) != 0;
}

// Per thread, so that no reading is shared between threads.
struct TscCache {
  std::uint64_t tsc = 0;              // when `now` was read
  Micros now = 0;
  std::uint64_t ticksPerMicro = 0;    // 0 until measured: every call reads the clock
  std::uint64_t startTsc = 0;         // the measurement's start
  Micros startNow = -1;
};
constexpr Micros kTscMeasureTime = 20 * kMillisecond;
#endif

DateTime FromTm(const std::tm& tm, int hundredths) {
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min,         tm.tm_sec,     hundredths, tm.tm_wday};
}

}  // namespace

Micros RealClock::Now() const {
#ifdef ZX_CLOCK_TSC
  // A busy program asks the time for every byte it receives. Readings less than a microsecond apart
  // give the same answer, and the TSC tells that for less than half the cost of a reading.
  static const bool invariant = InvariantTsc();
  if (!invariant) return ReadMonotonic();
  thread_local TscCache cache;
  const std::uint64_t tsc = __rdtsc();
  if (tsc - cache.tsc < cache.ticksPerMicro) return cache.now;  // a TSC that went back is far off
  const Micros now = ReadMonotonic();
  if (cache.startNow < 0) {
    cache.startTsc = tsc;
    cache.startNow = now;
  } else if (cache.ticksPerMicro == 0 && now - cache.startNow >= kTscMeasureTime) {
    // Less than measured, so the window stays inside a microsecond; a rate no real TSC has (a move to
    // a core whose TSC is elsewhere) is measured again.
    const std::uint64_t rate = (tsc - cache.startTsc) / static_cast<std::uint64_t>(now - cache.startNow) * 7 / 8;
    if (rate >= 100 && rate <= 10000) {
      cache.ticksPerMicro = rate;
    } else {
      cache.startTsc = tsc;
      cache.startNow = now;
    }
  }
  cache.tsc = tsc;
  cache.now = now;
  return now;
#else
  return ReadMonotonic();
#endif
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

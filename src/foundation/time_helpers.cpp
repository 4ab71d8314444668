#include "foundation/time_helpers.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/print.h"
#include "foundation/text_helpers.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "screen/console.h"

namespace zx::foundation {

std::int32_t speedIndex = 0;
char timeFixStart[16] = " 0:00.00";
char sessionStart[16] = " 0:00.00";

namespace {

void CountTo(std::int32_t limit) {
  [[maybe_unused]] static volatile std::int32_t sink;
  for (std::int32_t i = 0; i < limit; ++i) sink = i;
}

int ReadNumber(const char* p) { return std::atoi(p); }

}  // namespace

std::int32_t NowHundredths() {
  const pc::DateTime t = pc::dos::GetTime();
  return t.hour * 360000 + t.minute * 6000 + t.second * 100 + t.hundredths;
}

std::int32_t ElapsedHundredths(std::int32_t start) {
  std::int32_t now = NowHundredths();
  while (now < start) now += kHalfDay;
  return now - start;
}

void DelayUnits(long units) {
  if (units > 0) pc::Delay(static_cast<pc::Micros>(units) * pc::kMillisecond);
}

void PauseSeconds(int seconds) {
  if (seconds > 0) pc::Delay(static_cast<pc::Micros>(seconds) * pc::kSecond);
}

void Calibrate() {
  // One unit is the count of empty loop passes that take a millisecond. Counting until the hundredths
  // clock shows a tenth of a second took over half a second and varied with whatever else the host
  // was doing; the host's monotonic clock resolves nanoseconds, so a few short runs suffice, and the
  // fastest of them is the loop's own speed, undisturbed by the scheduler.
  using namespace std::chrono;
  constexpr std::int32_t kPasses = 300'000;
  constexpr int kRuns = 5;
  CountTo(kPasses);  // warm up: the first run pays for the page and the branch predictor
  std::int64_t fastest = INT64_MAX;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = steady_clock::now();
    CountTo(kPasses);
    fastest = std::min<std::int64_t>(fastest, duration_cast<nanoseconds>(steady_clock::now() - start).count());
  }
  const std::int64_t perMillisecond = static_cast<std::int64_t>(kPasses) * 1'000'000 / std::max<std::int64_t>(fastest, 1);
  speedIndex = static_cast<std::int32_t>(std::clamp<std::int64_t>(perMillisecond, 1, INT32_MAX));
}

const char* TimeText(int hours, int minutes, int seconds) {
  static char text[40];
  std::snprintf(text, sizeof text, "%2d:%02d.%02d", hours, minutes, seconds);
  return text;
}

const char* DateText(int month, int day, int year) {
  static char text[40];
  // The year within its century, so that the text keeps its width after 1999.
  const int shortYear = year >= 1900 ? year % 100 : year;
  std::snprintf(text, sizeof text, "%2d-%02d-%02d", month, day, shortYear);
  return text;
}

const char* CurrentTimeText() {
  static char text[16];
  const pc::DateTime t = pc::dos::GetTime();
  CopyBounded(text, TimeText(t.hour == 0 ? 24 : t.hour, t.minute, t.second), sizeof text);
  return text;
}

const char* CurrentDateText() {
  static char text[16];
  const pc::DateTime t = pc::dos::GetDate();
  CopyBounded(text, DateText(t.month, t.day, t.year), sizeof text);
  return text;
}

void ParseTimeText(const char* text, int& hours, int& minutes, int& seconds) {
  char copy[16];
  CopyBounded(copy, text, sizeof copy);
  PadRight(copy, sizeof copy, 8);
  copy[2] = ':';
  if (copy[0] == ' ') copy[0] = '0';
  if (copy[3] == ' ') copy[3] = '0';
  hours = ReadNumber(copy);
  minutes = ReadNumber(copy + 3);
  seconds = ReadNumber(copy + 6);
}

const char* ElapsedSince(const char* timeText) {
  static char text[16];
  int h0, m0, s0, h1, m1, s1;
  ParseTimeText(timeText, h0, m0, s0);
  ParseTimeText(CurrentTimeText(), h1, m1, s1);
  int h = h1 - h0, m = m1 - m0, s = s1 - s0;
  if (s < 0) {
    s += 60;
    --m;
  }
  if (m < 0) {
    m += 60;
    --h;
  }
  if (h < 0) h += 24;
  if (h >= 24) h -= 24;  // a start text with the hour 0 against a current hour shown as 24
  CopyBounded(text, TimeText(h, m, s), sizeof text);
  return text;
}

int MinutesBetween(const char* a, const char* b) {
  int ha, ma, sa, hb, mb, sb;
  ParseTimeText(a, ha, ma, sa);
  ParseTimeText(b, hb, mb, sb);
  return (ha * 60 + ma) - (hb * 60 + mb);
}

void TransferRates(long bytes, const char* elapsedText, long lineSpeed, long& charsPerSecond,
                   long& efficiencyPercent) {
  int h, m, s;
  ParseTimeText(elapsedText, h, m, s);
  long seconds = h * 3600L + m * 60L + s;
  if (seconds < 1) seconds = 1;
  charsPerSecond = bytes / seconds;
  efficiencyPercent = lineSpeed > 0 ? static_cast<long>(static_cast<long long>(bytes) * 1000 /
                                                        (static_cast<long long>(lineSpeed) * seconds))
                                    : 0;
}

void StartStopwatches() {
  CopyBounded(timeFixStart, CurrentTimeText(), sizeof timeFixStart);
  StartSession();
}

void StartSession() { CopyBounded(sessionStart, CurrentTimeText(), sizeof sessionStart); }

void ShowTimeFix() {
  const char* rule = "            --------   --------\n";
  Print("\n            Time Fix   Session\n");
  Print("%s", rule);
  Print("Starting :  %s", timeFixStart);
  screen::GotoXY(24, screen::WhereY());
  Print("%s\n", sessionStart);
  char now[16];
  CopyBounded(now, CurrentTimeText(), sizeof now);
  Print("Current  :  %s", now);
  screen::GotoXY(24, screen::WhereY());
  Print("%s\n", now);
  Print("%s", rule);
  Print("Used     :  %s", ElapsedSince(timeFixStart));
  screen::GotoXY(24, screen::WhereY());
  Print("%s\n", ElapsedSince(sessionStart));
}

void ResetTimeFix() {
  CopyBounded(timeFixStart, CurrentTimeText(), sizeof timeFixStart);
  Print("\nTime Fix :  %s\n", timeFixStart);
}

}  // namespace zx::foundation

#include "foundation/time_helpers.h"

#include <chrono>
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

// The delay loop's own clock: loop passes are a property of the host CPU, so they are measured on the
// host's monotonic clock, in hundredths, whatever clock the virtual PC runs on.
std::int32_t HostHundredths() {
  using namespace std::chrono;
  return static_cast<std::int32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() / 10 % (2 * kHalfDay));
}

std::int32_t HostElapsed(std::int32_t start) {
  std::int32_t now = HostHundredths();
  while (now < start) now += kHalfDay;
  return now - start;
}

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
  speedIndex = 1320;
  for (;;) {
    // Start on a fresh tick of the clock.
    std::int32_t t0;
    for (;;) {
      const std::int32_t before = HostHundredths();
      CountTo(100);
      t0 = HostHundredths();
      if (t0 != before) break;
    }
    CountTo(speedIndex);
    const std::int32_t e = HostElapsed(t0);
    if (e < 10 && speedIndex < (1 << 28)) {
      speedIndex *= 5;
      continue;
    }
    speedIndex = speedIndex / (e > 0 ? e * 10 : 1);
    if (speedIndex < 1) speedIndex = 1;
    return;
  }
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

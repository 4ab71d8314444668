// The program's clock: the time of day in hundredths, elapsed time across midnight, delays that
// wait while interrupts are serviced, the text forms of times and dates, and the Time Fix stopwatches.
#pragma once

#include <cstdint>

namespace zx::foundation {

// Empty loop passes per millisecond, measured at start-up by Calibrate.
extern std::int32_t speedIndex;
// Stopwatch starts, time texts ("%2d:%02d.%02d").
extern char timeFixStart[16];
extern char sessionStart[16];

constexpr std::int32_t kHalfDay = 4'320'000;

std::int32_t NowHundredths();
std::int32_t ElapsedHundredths(std::int32_t start);
void DelayUnits(long units);   // about a millisecond each
void PauseSeconds(int seconds);
void Calibrate();

// Each returns its own static buffer, overwritten by the next call.
const char* TimeText(int hours, int minutes, int seconds);
const char* DateText(int month, int day, int year);
const char* CurrentTimeText();
const char* CurrentDateText();
const char* ElapsedSince(const char* timeText);
int MinutesBetween(const char* a, const char* b);
// `lineSpeed` is the connect speed of the call.
void TransferRates(long bytes, const char* elapsedText, long lineSpeed, long& charsPerSecond,
                   long& efficiencyPercent);

// Both stopwatches start now (start-up); a new connection restarts `sessionStart`.
void StartStopwatches();
void StartSession();
void ShowTimeFix();
// The reset of the Time Fix command: `timeFixStart` is now, and says so.
void ResetTimeFix();

// Hours, minutes and seconds of a time text.
void ParseTimeText(const char* text, int& hours, int& minutes, int& seconds);

}  // namespace zx::foundation

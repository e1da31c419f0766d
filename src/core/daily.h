// The daily race: one game for everyone each UTC day.
//
// A day is a UTC calendar date, counted as its day number: days since
// 1970-01-01 (day 0).  Its game -- seed, mode and skill -- is a fixed
// function of the day number alone, the same on every platform, so the game
// offline, the headless runner, the browser build and the score server all
// agree on it by calling this code:
//
//   seed  = Mix32(uint32(day) + kDailySeedOffset)
//   mode  = 1 + day % 3          (1 Classic, 2 Arcade, 3 Adrenaline)
//   skill = (day / 3) % 2        (0 or 1)
//
// so six days in a row play the six kinds of game once each.  Mix32 is an
// invertible 32-bit mix (xor-shift and odd multiplications), which spreads
// neighbouring days over all 32 bits and lets DayOfSeed tell the day back
// from a seed alone.  A daily game is an ordinary game (and its replay an
// ordinary replay) whose seed, mode and skill are those of a day.
#pragma once

#include <cstdint>
#include <string>

// The first day that has a daily game (2026-01-01): a clock that reads an
// earlier date is taken as unset, and such days have no daily.
extern const int64_t kFirstDailyDay;
// The last day that has one (9999-12-31), the last a date string can name.
extern const int64_t kLastDailyDay;
extern const uint32_t kDailySeedOffset;

// Day number of a proleptic Gregorian date (month 1-12, day 1-31 valid for
// that month); negative before 1970.  No time zones: the date is UTC's.
int64_t DayFromCivil(int64_t year, int month, int day);
// The date of a day number.
void CivilFromDay(int64_t dayNumber, int64_t* year, int* month, int* day);
// The day number of a time in seconds since 1970-01-01 00:00 UTC (rounded
// down, so negative times give negative days).
int64_t DayOfUnixTime(int64_t seconds);
// Today by the machine's clock, UTC.
int64_t TodayUtc();

// Reads exactly "YYYY-MM-DD" (four, two and two digits) naming a real date
// from 1970-01-01 to 9999-12-31; anything else (signs, spaces, 29 February
// of a common year, a 13th month) is refused with false.
bool ParseDate(const std::string& text, int64_t* dayNumber);
// "YYYY-MM-DD" of a day number from 0 to kLastDailyDay.
std::string FormatDate(int64_t dayNumber);

// Whether a day has a daily game: kFirstDailyDay to kLastDailyDay.  A game
// whose clock reads an earlier day offers no daily.
bool DailyAvailable(int64_t dayNumber);

// The invertible mix and its inverse: Unmix32(Mix32(x)) == x for every x.
uint32_t Mix32(uint32_t x);
uint32_t Unmix32(uint32_t x);

struct DailyGame {
    int64_t day;
    uint32_t seed;
    int mode;   // GlobalState.gameMode: 1 Classic, 2 Arcade, 3 Adrenaline
    int skill;  // GlobalState.skillLevel: 0 or 1
};

// The game of a day (any day from 0 to 2^32 - 1; only those DailyAvailable
// are offered).
DailyGame DailyGameOf(int64_t dayNumber);
// The one day number, 0 to 2^32 - 1, whose seed is `seed`.  Every seed is
// some number's: whether a game is a daily is DailyOfGame's to say.
int64_t DayOfSeed(uint32_t seed);
// Whether a game of this seed, mode and skill is a day's daily game: the
// seed's day is DailyAvailable and its mode and skill are that day's.  On
// true sets *dayNumber.
bool DailyOfGame(uint32_t seed, int mode, int skill, int64_t* dayNumber);

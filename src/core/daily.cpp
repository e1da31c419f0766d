/*
 * Converts between dates and day numbers and derives each day's game from its number. DailyGameOf
 * mixes the number into a seed; DayOfSeed runs the mix backwards. DailyOfGame joins the two: it
 * recovers the day from a seed, then compares mode and skill with that day's game.
 */
#include "core/daily.h"

#include <cstdio>
#include <ctime>

const int64_t kFirstDailyDay = 20454;    // 2026-01-01
const int64_t kLastDailyDay = 2932896;   // 9999-12-31
const uint32_t kDailySeedOffset = 0x6a09e667u;

namespace {

// Division rounding down, where C++ rounds toward zero: -1 / 86400 gives 0, less 1 for the
// remainder and differing signs, so one second before 1970 falls on day -1.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

bool leap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int days_in_month(int64_t y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

}  // namespace

// The calendar counted in 400-year eras of 146097 days, each year starting
// on 1 March so that the leap day is the last of its year.
int64_t DayFromCivil(int64_t y, int m, int d) {
    // January and February belong to the year that began the March before. For 2026-01-01, y
    // becomes 2025, era 5, yoe 25, doy 306 and doe 9437, so the result is 730485 + 9437 - 719468 =
    // 20454.
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;                                  // 0..399
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // 0..365
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;           // 0..146096
    return era * 146097 + doe - 719468;  // 719468: days from 0000-03-01 to 1970-01-01
}

void CivilFromDay(int64_t z, int64_t* year, int* month, int* day) {
    z += 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;                                   // 0..146096
    // Takes out the leap days so that 365 divides evenly. The last term matters on an era's final
    // day: doe 146096 gives 145999 / 365 = 399, where 146000 would give year 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);            // 0..365
    const int64_t mp = (5 * doy + 2) / 153;                                 // 0..11, from March
    *day = (int)(doy - (153 * mp + 2) / 5 + 1);
    *month = (int)(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2);
}

int64_t DayOfUnixTime(int64_t seconds) { return floor_div(seconds, 86400); }

int64_t TodayUtc() { return DayOfUnixTime((int64_t)std::time(nullptr)); }

bool ParseDate(const std::string& text, int64_t* dayNumber) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    int64_t fields[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        for (int i = starts[f]; i < starts[f] + lengths[f]; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            fields[f] = fields[f] * 10 + (text[i] - '0');
        }
    }
    const int64_t y = fields[0];
    const int m = (int)fields[1], d = (int)fields[2];
    // The month is checked before days_in_month uses it as an index. *dayNumber is written only
    // once every check has passed.
    if (y < 1970 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return false;
    *dayNumber = DayFromCivil(y, m, d);
    return true;
}

std::string FormatDate(int64_t dayNumber) {
    int64_t y;
    int m, d;
    CivilFromDay(dayNumber, &y, &m, &d);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d", (long long)y, m, d);
    return text;
}

bool DailyAvailable(int64_t dayNumber) { return dayNumber >= kFirstDailyDay && dayNumber <= kLastDailyDay; }

// Each step is invertible: x ^= x >> s undoes itself for s >= 16 and is
// undone by x ^= x >> 15 ^ x >> 30 for s = 15; an odd multiplier has an
// inverse modulo 2^32.
uint32_t Mix32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Undoes the steps of Mix32 in reverse order, so a change to a shift or multiplier there needs its
// inverse here.
uint32_t Unmix32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x43021123u;  // 0x846ca68b^-1 mod 2^32
    x ^= x >> 15 ^ x >> 30;
    x *= 0x1d69e2a5u;  // 0x7feb352d^-1 mod 2^32
    x ^= x >> 16;
    return x;
}

DailyGame DailyGameOf(int64_t dayNumber) {
    DailyGame g;
    g.day = dayNumber;
    g.seed = Mix32((uint32_t)dayNumber + kDailySeedOffset);
    // A negative day would give negative remainders, so mode and skill are taken from 0 instead.
    // Day 20454 gives mode 1, skill 0; day 20457 gives mode 1, skill 1.
    const int64_t n = dayNumber < 0 ? 0 : dayNumber;
    g.mode = (int)(1 + n % 3);
    g.skill = (int)(n / 3 % 2);
    return g;
}

// The subtraction wraps modulo 2^32, undoing the wrapping addition in DailyGameOf, and the
// unsigned cast keeps the day from turning negative.
int64_t DayOfSeed(uint32_t seed) { return (int64_t)(uint32_t)(Unmix32(seed) - kDailySeedOffset); }

bool DailyOfGame(uint32_t seed, int mode, int skill, int64_t* dayNumber) {
    const int64_t day = DayOfSeed(seed);
    if (!DailyAvailable(day)) return false;
    const DailyGame g = DailyGameOf(day);
    // The seed alone does not decide: the same seed played in another mode or skill is an ordinary
    // game.
    if (g.mode != mode || g.skill != skill) return false;
    *dayNumber = day;
    return true;
}

/*
 * Checks that a calendar date, its day number counted from 1970-01-01, and the seed, mode and
 * skill of that day's game all lead to one another. Fixed cases pin the absolute values, and
 * sweeps over long runs of days then check that each conversion undoes its partner. The remaining
 * tests cover which games count as a daily, which date strings are refused, and how Unix seconds
 * become days.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/daily.h"

namespace {

// Day numbers from the standard library's calendar, seeds from a separate
// implementation of the mix (Python), for dates at the calendar's corners.
struct DayCase {
    const char* date;
    int64_t day;
    uint32_t seed;
    int mode;
    int skill;
};
// 2100 is not a leap year, so its 28 February and 1 March have consecutive numbers, 47540 and
// 47541; 2000 and 2400 do have a 29 February.
const DayCase kDays[] = {
    {"1970-01-01", 0, 0x7ba971dfu, 1, 0},       {"1999-12-31", 10956, 0x985090c5u, 1, 0},
    {"2000-01-01", 10957, 0xe8053da1u, 2, 0},   {"2000-02-29", 11016, 0xdfa930d5u, 1, 0},
    {"2025-12-31", 20453, 0x4a8feedeu, 3, 1},   {"2026-01-01", 20454, 0xab1da505u, 1, 0},
    {"2028-02-29", 21243, 0x46a6d420u, 1, 1},   {"2038-01-19", 24855, 0x6ad779a9u, 1, 1},
    {"2038-01-20", 24856, 0x992c15bbu, 2, 1},   {"2100-02-28", 47540, 0xcdf2a109u, 3, 0},
    {"2100-03-01", 47541, 0x9cf265e4u, 1, 1},   {"2400-02-29", 157113, 0x3eac3e41u, 1, 1},
    {"9999-12-31", 2932896, 0xe9a8ea47u, 1, 0},
};

TEST(Daily, FixedDatesHaveTheirDayNumbersAndGames) {
    for (const DayCase& c : kDays) {
        SCOPED_TRACE(c.date);
        int64_t day = -1;
        ASSERT_TRUE(ParseDate(c.date, &day));
        EXPECT_EQ(day, c.day);
        EXPECT_EQ(FormatDate(c.day), c.date);
        const DailyGame g = DailyGameOf(c.day);
        EXPECT_EQ(g.seed, c.seed);
        EXPECT_EQ(g.mode, c.mode);
        EXPECT_EQ(g.skill, c.skill);
        // The seed alone gives back the day, even for days outside the available range; only
        // DailyOfGame below also depends on DailyAvailable.
        EXPECT_EQ(DayOfSeed(c.seed), c.day);
        int64_t back = -1;
        EXPECT_EQ(DailyOfGame(c.seed, c.mode, c.skill, &back), DailyAvailable(c.day));
        if (DailyAvailable(c.day)) {
            EXPECT_EQ(back, c.day);
        }
    }
    EXPECT_FALSE(DailyAvailable(20453));  // 2025-12-31: a clock left unset
    EXPECT_TRUE(DailyAvailable(kFirstDailyDay));
    EXPECT_TRUE(DailyAvailable(kLastDailyDay));
    EXPECT_FALSE(DailyAvailable(kLastDailyDay + 1));
}

TEST(Daily, CalendarAndSeedRoundTrip) {
    // Every day from before 1970 to past 2400: day -> date -> day, with the
    // month lengths and leap years the dates imply.
    int64_t prev_y = 0;
    int prev_m = 0, prev_d = 0;
    // The day before the loop's first supplies the date that the first step is compared with.
    CivilFromDay(-800000, &prev_y, &prev_m, &prev_d);
    for (int64_t n = -800000 + 1; n <= 200000; ++n) {
        int64_t y;
        int m, d;
        CivilFromDay(n, &y, &m, &d);
        ASSERT_EQ(DayFromCivil(y, m, d), n);
        const bool next_day = y == prev_y && m == prev_m && d == prev_d + 1;
        const bool next_month = y == prev_y && m == prev_m + 1 && d == 1;
        const bool next_year = y == prev_y + 1 && m == 1 && d == 1 && prev_m == 12 && prev_d == 31;
        // Years must rise by exactly one, so the count passes through a year 0 between -1 and 1.
        ASSERT_TRUE(next_day || next_month || next_year) << n;
        prev_y = y, prev_m = m, prev_d = d;
    }
    // The mix is one to one: its inverse undoes it over a spread of values,
    // and neighbouring days' seeds differ in about half their bits.
    for (uint64_t x = 0; x <= 0xffffffffu; x += 65521) {
        // The counter is 64 bits wide because a 32-bit one would wrap before it could exceed
        // 0xffffffff, and the loop would not end.
        ASSERT_EQ(Unmix32(Mix32((uint32_t)x)), (uint32_t)x);
        ASSERT_EQ(Mix32(Unmix32((uint32_t)x)), (uint32_t)x);
    }
    std::set<uint32_t> seeds;
    int bits = 0;
    for (int64_t n = kFirstDailyDay; n < kFirstDailyDay + 20000; ++n) {
        const DailyGame g = DailyGameOf(n);
        ASSERT_EQ(DayOfSeed(g.seed), n);
        seeds.insert(g.seed);
        bits += __builtin_popcount(g.seed ^ DailyGameOf(n + 1).seed);
    }
    EXPECT_EQ(seeds.size(), 20000u);
    // Two unrelated 32-bit words differ in 16 bits on average.
    EXPECT_NEAR(bits / 20000.0, 16.0, 0.5);
}

TEST(Daily, SixDaysPlayTheSixKindsAndOnlyTheDaysGameIsItsDaily) {
    std::set<int> kinds;
    for (int64_t n = kFirstDailyDay; n < kFirstDailyDay + 6; ++n) {
        const DailyGame g = DailyGameOf(n);
        // Numbers the pairs 0 to 5: mode 1 with skill 0 gives 0, mode 3 with skill 1 gives 5. Six
        // distinct values in six days mean no kind repeats.
        kinds.insert((g.mode - 1) * 2 + g.skill);
        int64_t day = -1;
        for (int mode = 1; mode <= 3; ++mode)
            for (int skill = 0; skill <= 1; ++skill)
                EXPECT_EQ(DailyOfGame(g.seed, mode, skill, &day), mode == g.mode && skill == g.skill);
    }
    EXPECT_EQ(kinds.size(), 6u);
}

TEST(Daily, DateStringsAreReadStrictly) {
    const char* const bad[] = {"",           "2026-1-01",   "2026-01-1",   "26-01-01",   "2026/01/01",
                               "2026-01-01 ", " 2026-01-01", "2026-00-10",  "2026-13-01", "2026-01-00",
                               "2026-01-32", "2026-02-29",  "1900-02-29",  "2026-04-31", "1969-12-31",
                               "+026-01-01", "2026-0x-01",  "2026-01-01Z", "20260101"};
    for (const char* text : bad) {
        // A value no failed parse should write, showing that the output is left untouched.
        int64_t day = 7;
        EXPECT_FALSE(ParseDate(text, &day)) << text;
        EXPECT_EQ(day, 7) << text;
    }
    int64_t day = 0;
    EXPECT_TRUE(ParseDate("2024-02-29", &day));
    EXPECT_EQ(DayOfUnixTime(0), 0);
    EXPECT_EQ(DayOfUnixTime(86399), 0);
    EXPECT_EQ(DayOfUnixTime(86400), 1);
    // Division rounds down, not towards zero: one second before 1970 belongs to day -1.
    EXPECT_EQ(DayOfUnixTime(-1), -1);
    EXPECT_EQ(DayOfUnixTime(2147483648LL), 24855);  // 2038-01-19 03:14:08
}

}  // namespace

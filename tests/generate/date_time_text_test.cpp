// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "generate/date_time_text.h"

#include "generate_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pins down the date text helpers with fixed cases. ContainsDateTimePattern looks for a
// 'YYYY-MM-DD hh:mm:ss' shape anywhere in a string. ParseDateTimeText reads such text from its
// start into ticks of 100 nanoseconds counted from 1601-01-01 00:00:00, and gives 0 for anything
// it cannot read or that is not a real time. CalendarTicks builds ticks from the six numbers.
// Because the first instant of 1601 is also tick 0, 0 stands both for that instant and for
// failure. The PrintTo overloads make gtest name each case by its escaped text.
struct PatternCase {
    std::u16string text;
    bool contains;
};

void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << Escaped(c.text);
}

class DateTimePatternTest : public testing::TestWithParam<PatternCase> {};

// Digits must be ASCII and there must be exactly one space between date and time. A match inside
// longer digit runs still counts, since only the shape is sought, not where it starts or ends.
TEST_P(DateTimePatternTest, FindsThePatternAnywhere) {
    EXPECT_EQ(ContainsDateTimePattern(GetParam().text), GetParam().contains);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimePatternTest,
    testing::Values(PatternCase{u"2025-04-22 07:43:39", true},
                    PatternCase{u"from 2025-04-22 07:43:39 JST", true},
                    PatternCase{u"12025-04-22 07:43:390", true},
                    PatternCase{u"9999-99-99 99:99:99", true}, // shape only, not the calendar
                    PatternCase{u"x 2025-04-22 07:43:3", false},
                    PatternCase{u"2025-04-22 7:43:39", false},
                    PatternCase{u"2025-04-22T07:43:39", false},
                    PatternCase{u"2025/04/22 07:43:39", false},
                    PatternCase{u"2025-04-22  07:43:39", false},
                    PatternCase{u"\uFF12025-04-22 07:43:39", false}, // a full-width digit
                    PatternCase{u"", false}));

struct ParseCase {
    std::u16string text;
    std::int64_t ticks;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << Escaped(c.text);
}

class ParseDateTimeTextTest : public testing::TestWithParam<ParseCase> {};

// One second is 10,000,000 ticks and one day is 86,400 times that, 864,000,000,000, as the second
// and third valid cases show.
TEST_P(ParseDateTimeTextTest, GivesTicksSince1601) {
    EXPECT_EQ(ParseDateTimeText(GetParam().text), GetParam().ticks);
}

// 1970-01-01 lies 134,774 days after 1601-01-01, and 134,774 × 864,000,000,000 gives the 1970
// value. The 2025 and 2026 cases differ by 365 days, which is 315,360,000,000,000 ticks. The 30827
// case is the last second still read.
INSTANTIATE_TEST_SUITE_P(
    ValidDates, ParseDateTimeTextTest,
    testing::Values(ParseCase{u"1601-01-01 00:00:00", 0},
                    ParseCase{u"1601-01-01 00:00:01", 10'000'000},
                    ParseCase{u"1601-01-02 00:00:00", 864'000'000'000},
                    ParseCase{u"1970-01-01 00:00:00", 116'444'736'000'000'000},
                    ParseCase{u"2000-02-29 12:34:56", 125'963'012'960'000'000},
                    ParseCase{u"2025-04-22 07:43:39", 133'897'814'190'000'000},
                    ParseCase{u"2026-04-22 07:43:39", 134'213'174'190'000'000},
                    ParseCase{u"30827-12-31 23:59:59", 9'223'149'887'990'000'000},
                    // Trailing text is ignored; separators are not compared; integers skip white
                    // space and need no leading zeros.
                    ParseCase{u"1970-01-01 00:00:00 (local)", 116'444'736'000'000'000},
                    ParseCase{u"1970/01/01\n00.00.00", 116'444'736'000'000'000},
                    ParseCase{u"  1970-1-1   0:0:0", 116'444'736'000'000'000},
                    ParseCase{u"+1970-+1-01 00:00:00", 116'444'736'000'000'000},
                    ParseCase{u"1970-01-01 00-00-01", 116'444'736'010'000'000}));

// Every field is range-checked, with February 29 allowed only in leap years, so 1900 fails. Years
// before 1601 or after 30827 give 0. The text must start with the date, hold all six numbers and
// split date from time by white space, so the T form, a leading word and a missing second all give
// 0.
INSTANTIATE_TEST_SUITE_P(
    ImpossibleOrUnreadableGiveZero, ParseDateTimeTextTest,
    testing::Values(ParseCase{u"2025-13-01 00:00:00", 0}, ParseCase{u"2025-00-01 00:00:00", 0},
                    ParseCase{u"2023-02-29 00:00:00", 0}, ParseCase{u"1900-02-29 00:00:00", 0},
                    ParseCase{u"2025-04-31 00:00:00", 0}, ParseCase{u"2025-01-32 00:00:00", 0},
                    ParseCase{u"2025-01-00 00:00:00", 0}, ParseCase{u"2025-01-01 24:00:00", 0},
                    ParseCase{u"2025-01-01 00:60:00", 0}, ParseCase{u"2025-01-01 00:00:60", 0},
                    ParseCase{u"2025-01-01 -1:00:00", 0}, ParseCase{u"1600-12-31 23:59:59", 0},
                    ParseCase{u"30828-01-01 00:00:00", 0},
                    // 65536 + 1601: a 16-bit year field would have wrapped this to 1601.
                    ParseCase{u"67137-01-01 00:00:00", 0},
                    ParseCase{u"99999999999-01-01 00:00:00", 0}, ParseCase{u"", 0},
                    ParseCase{u"2025-04-22", 0}, ParseCase{u"2025-04-22 07:43", 0},
                    ParseCase{u"2025-04-22 07:43:", 0}, ParseCase{u"2025-04-22T07:43:39", 0},
                    ParseCase{u"from 2025-04-22 07:43:39", 0},
                    ParseCase{u"2025--04-22 07:43:39", 0}));

// Differences of whole days around February 29 and New Year show the rule. 2024 and 2000 have a
// leap day, while 2100 and 1700, divisible by 100 but not by 400, do not.
TEST(CalendarTicks, LeapYearsFollowTheGregorianRule) {
    const std::int64_t feb28 = CalendarTicks(2024, 2, 28, 0, 0, 0);
    EXPECT_EQ(CalendarTicks(2024, 2, 29, 0, 0, 0) - feb28, kTicksPerDay);
    EXPECT_EQ(CalendarTicks(2024, 3, 1, 0, 0, 0) - feb28, 2 * kTicksPerDay);
    EXPECT_EQ(CalendarTicks(2100, 3, 1, 0, 0, 0) - CalendarTicks(2100, 2, 28, 0, 0, 0),
              kTicksPerDay);
    EXPECT_EQ(CalendarTicks(2001, 1, 1, 0, 0, 0) - CalendarTicks(2000, 1, 1, 0, 0, 0),
              366 * kTicksPerDay);
    EXPECT_EQ(CalendarTicks(1701, 1, 1, 0, 0, 0) - CalendarTicks(1700, 1, 1, 0, 0, 0),
              365 * kTicksPerDay);
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/certificate_expiry.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

// 2026-03-10 12:00:00 UTC to 2026-06-10 12:00:00 UTC.
const CertificateValidity kPeriod{sys_days{2026y / March / 10} + 12h,
                                  sys_days{2026y / June / 10} + 12h};

// The table pins every edge of ExpiryStateAt. notBefore itself is already Valid. The final 30
// days, up to and including notAfter, are ExpiringSoon. That window also covers the fraction of a
// second after notAfter (notAfter + 999ms). Expired begins only once a full second has passed
// notAfter.
TEST(CertificateExpiryTest, StateFollowsTheClockAcrossEveryBoundary) {
    // Each case carries a label, which the loop streams into a failure so the broken boundary is
    // named.
    struct Case {
        const char* what;
        system_clock::time_point now;
        ExpiryState state;
    } cases[] = {
        {"a second before the start", kPeriod.notBefore - 1s, ExpiryState::NotYetValid},
        {"half a second before the start", kPeriod.notBefore - 500ms, ExpiryState::NotYetValid},
        {"the first second", kPeriod.notBefore, ExpiryState::Valid},
        {"31 days before the end", kPeriod.notAfter - days{31}, ExpiryState::Valid},
        {"30 days and a second before the end", kPeriod.notAfter - days{30} - 1s,
         ExpiryState::Valid},
        {"30 days before the end", kPeriod.notAfter - days{30}, ExpiryState::ExpiringSoon},
        {"the last second", kPeriod.notAfter, ExpiryState::ExpiringSoon},
        {"within the last second", kPeriod.notAfter + 999ms, ExpiryState::ExpiringSoon},
        {"after the last second", kPeriod.notAfter + 1s, ExpiryState::Expired},
        {"years later", kPeriod.notAfter + years{3}, ExpiryState::Expired},
    };
    // EXPECT rather than ASSERT, so a failing boundary does not hide the ones after it.
    for (const Case& c : cases)
        EXPECT_EQ(ExpiryStateAt(kPeriod, c.now), c.state) << c.what;
}

// The cases fix how ExpiryText rounds. Before the end, anything under a full day reads "less than
// a day"; longer spans round up, so 9 days 23:59:59 reads "10 days". After the end, spans round
// down, so 45 days 5 hours reads "45 days ago", and the first whole day after notAfter reads "1
// day ago".
TEST(CertificateExpiryTest, TextCountsWholeDays) {
    // The offset only shifts the "valid from" timestamp. For example, notBefore at 12:00 UTC plus
    // 9h prints 21:00 the same day, while -15h crosses back to 2026-03-09 21:00.
    const seconds tokyo = 9h;
    // Days are counted to and from notAfter itself.
    const system_clock::time_point end = kPeriod.notAfter;
    // The offset is in seconds east of UTC; it is zero in every case that counts days.
    struct Case {
        system_clock::time_point now;
        seconds offset;
        std::u16string text;
    } cases[] = {
        {end - days{80}, 0s, u"Expires in 80 days"},
        {end - days{10}, 0s, u"Expires in 10 days"},
        {end - days{10} + 1s, 0s, u"Expires in 10 days"},
        {end - days{2} + 1h, 0s, u"Expires in 2 days"},
        {end - days{1}, 0s, u"Expires in 1 day"},
        {end - days{1} + 1s, 0s, u"Expires in less than a day"},
        {end - 1ms, 0s, u"Expires in less than a day"},
        {end, 0s, u"Expires in less than a day"},
        {end + 1s, 0s, u"Expired less than a day ago"},
        {end + days{1} - 1s, 0s, u"Expired less than a day ago"},
        {end + days{1}, 0s, u"Expired 1 day ago"},
        {end + days{45} + 5h, 0s, u"Expired 45 days ago"},
        {kPeriod.notBefore - 1s, 0s, u"Not yet valid: valid from 2026-03-10 12:00:00"},
        {kPeriod.notBefore - days{400}, tokyo, u"Not yet valid: valid from 2026-03-10 21:00:00"},
        {kPeriod.notBefore - days{1}, -15h, u"Not yet valid: valid from 2026-03-09 21:00:00"},
    };
    // On failure the message is the distance from notAfter in system_clock ticks, so its unit is
    // that clock's period.
    for (const Case& c : cases)
        EXPECT_EQ(ExpiryText(kPeriod, c.now, c.offset), c.text)
            << (c.now - kPeriod.notAfter).count();
}

// Days left are rounded up: a certificate made now for 397 days has 397 left, one that expired
// 579 days and some hours ago has -579, and the state agrees with the number for any warning.
TEST(CertificateExpiryTest, DaysLeftAndStateFollowOneRule) {
    // A fixed noon instant, so every expected day count below is exact.
    const sys_seconds now = sys_days{2026y / May / 1} + 12h;
    // The validity always started 100 days before now and ends `left` after now, so only the time
    // remaining changes between cases.
    const auto ending = [&](system_clock::duration left) {
        // floor to whole seconds rounds toward the past for any sub-second part of `left`.
        return CertificateValidity{now - days{100}, floor<seconds>(now + left)};
    };
    // The warning field is the window handed to ExpiryStateWithin. The state flips to ExpiringSoon
    // exactly when the rounded-up days left reach the warning: 14 days and an hour gives 15 days,
    // which is still Valid at 14.
    struct Case {
        const char* what;
        CertificateValidity validity;
        days warning;
        ExpiryState state;
        // The "ended a second ago" case is 0 rather than -1 because -1s rounds up to 0; "starts
        // tomorrow" still counts its 400 days to notAfter.
        long long daysLeft;
    } cases[] = {
        {"made seconds ago for 397 days", ending(days{397} - 5s), days{30}, ExpiryState::Valid,
         397},
        {"made seconds ago for 10 days", ending(days{10} - 5s), days{10}, ExpiryState::ExpiringSoon,
         10},
        {"15 days left, warned at 14", ending(days{15}), days{14}, ExpiryState::Valid, 15},
        {"14 days left, warned at 14", ending(days{14}), days{14}, ExpiryState::ExpiringSoon, 14},
        {"14 days and an hour left, warned at 14", ending(days{14} + 1h), days{14},
         ExpiryState::Valid, 15},
        {"ends within the hour, warned at 0", ending(1h), days{0}, ExpiryState::Valid, 1},
        {"ends this very second", ending(0s), days{0}, ExpiryState::ExpiringSoon, 0},
        {"ended a second ago", ending(-1s), days{30}, ExpiryState::Expired, 0},
        {"ended 3 days ago", ending(-days{3}), days{30}, ExpiryState::Expired, -3},
        {"ended 579 days and 5 hours ago", ending(-days{579} - 5h), days{30}, ExpiryState::Expired,
         -579},
        {"starts tomorrow",
         {now + days{1}, now + days{400}},
         days{30},
         ExpiryState::NotYetValid,
         400},
    };
    // Both functions see the same validity and now, so the state and the day count are checked
    // against one another case by case.
    for (const Case& c : cases) {
        EXPECT_EQ(ExpiryStateWithin(c.validity, now, c.warning), c.state) << c.what;
        EXPECT_EQ(DaysLeft(c.validity, now), c.daysLeft) << c.what;
    }
    // The window's 30 days are the same rule.
    EXPECT_EQ(ExpiryStateAt(ending(days{30}), now), ExpiryState::ExpiringSoon);
    // ExpiryStateAt behaves as a 30-day warning: 30 days left is ExpiringSoon and 31 days is
    // Valid.
    EXPECT_EQ(ExpiryStateAt(ending(days{31}), now), ExpiryState::Valid);
}

// Certificate dates run from year 0 to 9999 (99991231235959Z is RFC 5280's "no well-defined
// expiration"), far past where nanoseconds since 1970 overflow (2262); so do warning periods.
TEST(CertificateExpiryTest, FarDatesAndWarningsNeverOverflow) {
    // 10:00 here, while the end below is 23:59:59, so the part-day left over makes DaysLeft round
    // up.
    const sys_seconds now = sys_days{2026y / December / 13} + 10h;
    // notAfter at the last second of year 9999.
    const CertificateValidity noExpiration{sys_days{2020y / January / 1},
                                           sys_days{9999y / December / 31} + 23h + 59min + 59s};
    // The whole days between the two dates, plus one for the 13-odd hours that round up.
    const long long toYear9999 = (sys_days{9999y / December / 31} - floor<days>(now)).count() + 1;
    EXPECT_EQ(DaysLeft(noExpiration, now), toYear9999);
    // More than 2.9 million days left.
    EXPECT_GT(DaysLeft(noExpiration, now), 2900000);
    EXPECT_EQ(ExpiryStateAt(noExpiration, now), ExpiryState::Valid);
    // A warning exactly as long as the days left already counts as ExpiringSoon.
    EXPECT_EQ(ExpiryStateWithin(noExpiration, now, days{toYear9999}), ExpiryState::ExpiringSoon);
    // A warning of 106752 days still falls short of the remaining span, so the state stays Valid.
    EXPECT_EQ(ExpiryStateWithin(noExpiration, now, days{106752}), ExpiryState::Valid);
    // Even the largest representable warning must compare without wrapping, and it yields
    // ExpiringSoon.
    EXPECT_EQ(ExpiryStateWithin(noExpiration, now, days::max()), ExpiryState::ExpiringSoon);
    // Only the prefix is checked; the count itself is asserted by the DaysLeft tests above.
    EXPECT_EQ(ExpiryText(noExpiration, now, 0s).substr(0, 12), u"Expires in 2");

    // Both dates lie in 2262, the year the header comment names as the limit of nanoseconds since
    // 1970.
    const CertificateValidity past2262{sys_days{2262y / April / 1}, sys_days{2262y / May / 1}};
    EXPECT_EQ(ExpiryStateAt(past2262, now), ExpiryState::NotYetValid);
    // Midnight UTC with a +9h offset prints as 09:00.
    EXPECT_EQ(ExpiryText(past2262, now, 9h), u"Not yet valid: valid from 2262-04-01 09:00:00");
    // Spans year 0 to year 1, far before 1970.
    const CertificateValidity year0{sys_days{0y / January / 1}, sys_days{1y / January / 1}};
    EXPECT_EQ(ExpiryStateAt(year0, now), ExpiryState::Expired);
    // Roughly two thousand years of days in the past, so the count is well below -700000.
    EXPECT_LT(DaysLeft(year0, now), -700000);
    // A certificate due within a warning of any size, down to nothing at all.
    const CertificateValidity soon{now - days{1}, now + days{3}};
    // With 3 days left, any warning of 3 days or more reports ExpiringSoon, including the largest
    // ones.
    EXPECT_EQ(ExpiryStateWithin(soon, now, days{106752}), ExpiryState::ExpiringSoon);
    EXPECT_EQ(ExpiryStateWithin(soon, now, days::max()), ExpiryState::ExpiringSoon);
    // A 2-day warning is shorter than the 3 days left, so the certificate stays Valid.
    EXPECT_EQ(ExpiryStateWithin(soon, now, days{2}), ExpiryState::Valid);
}

} // namespace

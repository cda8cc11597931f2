// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/details_sections.h"

#include "support/cert_builder.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(DetailsSections, PlainTextAndTimes) {
    using namespace std::chrono;
    // The time is 23:30 on 31 January. +9 hours crosses both midnight and the month end to reach
    // 08:30 on 1 February. -5 hours stays on the same day at 18:30.
    const sys_seconds time = sys_days{2026y / 1 / 31} + hours{23} + minutes{30};
    // The dates are the list's own form, shifted by the offset given.
    EXPECT_EQ(LocalDateTimeText(time, seconds{0}), u"2026-01-31 23:30:00");
    EXPECT_EQ(LocalDateTimeText(time, hours{9}), u"2026-02-01 08:30:00");
    EXPECT_EQ(LocalDateTimeText(time, -hours{5}), u"2026-01-31 18:30:00");

    const std::vector<DetailsSection> sections = {
        {u"File", {{u"Name", u"web.crt"}}},
        {u"Fingerprints", {{u"SHA-1", u"AB:CD", true}}},
    };
    // The text is the title, one "Name: value" line per row, and a blank line between sections.
    // The row's third field, true, does not show.
    EXPECT_EQ(DetailsPlainText(sections), u"File\nName: web.crt\n\nFingerprints\nSHA-1: AB:CD\n");
}

TEST(DetailsSections, DaysLeftFollowTheRuleOfEveryView) {
    using namespace std::chrono;
    const sys_seconds now = sys_days{2026y / 6 / 1};
    // notAfter is one second short of three days after now. At now, 3 days minus 1 s rounds up to
    // "3". At now+3 days, -1 s rounds up to "0". At now+4 days, -1 day -1 s gives "-1".
    FileDetails details = DetailsOfBytes(
        CertBuilder()
            .NotBefore(CertTime::Utc((now - days{10}).time_since_epoch().count()))
            .NotAfter(CertTime::Utc((now + days{3} - seconds{1}).time_since_epoch().count()))
            .BuildDer(),
        FileKind::Certificate);
    const auto daysLeft = [&](sys_seconds at) {
        for (const DetailsSection& section : DetailsSectionsOf(details, {}, at, 0))
            for (const DetailsRow& row : section.rows)
                if (row.name == u"Days left")
                    return row.value;
        return std::u16string(u"<none>");
    };
    EXPECT_EQ(daysLeft(now), u"3");
    EXPECT_EQ(daysLeft(now + days{3}), u"0");
    EXPECT_EQ(daysLeft(now + days{4}), u"-1");
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "jobs/monitoring_output.h"

#include "platform/text_codec.h"
#include "records/certificate_expiry.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>
#include <map>
#include <regex>
#include <sstream>

namespace {

using namespace std::chrono;
using namespace std::string_literals;

const sys_seconds kNow = sys_days{2026y / May / 1} + 12h;

// An outcome at kNow with these thresholds, to which certificates are added by the check's own
// rules (DaysLeft and CheckedStateOf).
struct Outcome {
    // The outcome that Add, AddPeriod and Unreadable fill in, with kNow and the thresholds already
    // set.
    CheckOutcome outcome;

    // Thresholds are in days. The default critical of 0 means only certificates already past their
    // end are critical on days alone.
    explicit Outcome(int warning = 30, int critical = 0) {
        outcome.time = kNow;
        outcome.warning = days{warning};
        outcome.critical = days{critical};
    }
    // A certificate whose period ends `left` after kNow (before it when negative).
    Outcome& Add(std::u16string name, system_clock::duration left, bool root = false) {
        // Starting 400 days back keeps every period begun at kNow, so only the end decides the
        // state. The end is floored so sub-second durations still fit the seconds-based validity.
        return AddPeriod(std::move(name), {kNow - days{400}, floor<seconds>(kNow + left)}, root);
    }
    Outcome& AddPeriod(std::u16string name, CertificateValidity validity, bool root = false) {
        CheckedCertificate certificate;
        // The path is derived from the name, so the Prometheus labels below expect "/etc/ssl/"
        // plus the file name.
        certificate.path = "/etc/ssl/" + Utf16ToUtf8(name);
        certificate.name = std::move(name);
        certificate.subjectCommonName = u"host.example";
        certificate.issuerCommonName = u"Example CA";
        // Hex "0A" is what the Prometheus tests expect to see written as serial_number "10".
        certificate.serial = "0A";
        certificate.validity = validity;
        // Using the check's own DaysLeft and CheckedStateOf means the cases exercise the real
        // rounding and state rules, not a copy of them.
        certificate.daysLeft = DaysLeft(validity, outcome.time);
        certificate.state = CheckedStateOf(validity, outcome, root);
        outcome.certificates.push_back(std::move(certificate));
        return *this;
    }
    Outcome& Unreadable(std::u16string name) {
        // Each unreadable entry holds the display name, the path and the reason text that output
        // lines end with.
        outcome.unreadable.push_back({name, "/etc/ssl/" + Utf16ToUtf8(name), u"not a certificate"});
        return *this;
    }
};

// std::getline splits on '\n' and drops a final empty piece, so text ending in a newline gives no
// trailing empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The first line of plugin output read as the monitoring-plugin guidelines define it:
// "TEXT|PERFDATA", where PERFDATA is blank-separated 'label'=value[UOM];[warn];[crit];[min];[max]
// (label quoted when it holds blanks, value a number or "U", warn and crit ranges, the trailing
// semicolons optional).
struct PerfDatum {
    // Each field holds the captured text, and is empty when that optional part is absent from the
    // datum.
    std::string value, uom, warn, crit, min, max;
};
struct PluginLine {
    std::string service, status, summary;
    std::map<std::string, PerfDatum> perf;
};

::testing::AssertionResult ParsePluginLine(const std::string& line, PluginLine& parsed) {
    // Everything after the first '|' is parsed as performance data, so a name written with a raw
    // '|' would corrupt the parse. The output tests therefore count bars.
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos)
        return ::testing::AssertionFailure() << "no performance data: " << line;
    std::smatch match;
    const std::string text = line.substr(0, bar);
    // The text must be the service, a status word, " - ", the summary, and exactly one blank
    // before the bar. The summary is captured without that blank.
    static const std::regex kText(R"(^(\S+) (OK|WARNING|CRITICAL|UNKNOWN) - (.*\S) $)");
    if (!std::regex_match(text, match, kText))
        return ::testing::AssertionFailure() << "status text: " << text;
    parsed.service = match[1];
    parsed.status = match[2];
    parsed.summary = match[3];
    // A range: [@][start:][end], start may be "~".
    const std::string range =
        R"((?:@?(?:(?:~|-?[0-9]+(?:\.[0-9]+)?):)?(?:-?[0-9]+(?:\.[0-9]+)?)?))";
    const std::string number = R"((?:-?[0-9]+(?:\.[0-9]+)?))";
    // The value may be a number or "U" for unknown, followed by an optional unit. The nested
    // optional groups let a datum stop after any field, so "x=5;1" matches with crit, min and max
    // empty.
    const std::regex datum("^('[^'=]+'|[^' =]+)=(" + number + "|U)(s|ms|us|%|B|KB|MB|TB|c)?(?:;(" +
                           range + ")(?:;(" + range + ")(?:;(" + number + ")?(?:;(" + number +
                           ")?)?)?)?)?$");
    std::istringstream in(line.substr(bar + 1));
    for (std::string item; in >> item;) {
        if (!std::regex_match(item, match, datum))
            return ::testing::AssertionFailure() << "performance datum: " << item;
        // Keying the map by label makes PerfText list data alphabetically, which is why the
        // expected strings run expired, expiring, soonest_days, unreadable.
        parsed.perf[match[1]] = {match[2], match[3], match[4], match[5], match[6], match[7]};
    }
    return ::testing::AssertionSuccess();
}

// Every datum is written with all four semicolons and a trailing blank, so absent fields show as
// empty gaps. For "expired=0;;;0;" the value is 0, warn and crit are absent, min is 0 and max is
// absent.
std::string PerfText(const PluginLine& line) {
    std::string out;
    for (const auto& [label, datum] : line.perf)
        out += label + "=" + datum.value + datum.uom + ";" + datum.warn + ";" + datum.crit + ";" +
               datum.min + ";" + datum.max + " ";
    return out;
}

// The cases fix the status ranking: Expired (CRITICAL) over Unreadable (UNKNOWN) over Expiring
// (WARNING) over Fine. Trust roots are left out of every count and only noted. soonest_days is "U"
// when no certificate is counted. A not-yet-valid certificate makes the status Expired. The
// critical threshold is inclusive: 7 days with critical 7 is Expired, 8 is Expiring. With warning
// 7 and critical 14, 10 days is Expired.
TEST(PluginOutput, FirstLineStatusSummaryAndPerformanceData) {
    struct Case {
        const char* what;
        Outcome outcome;
        CheckStatus status;
        std::string summary;
        std::string perf; // in label order: expired, expiring, soonest_days, unreadable
    } cases[] = {
        {"all fine", Outcome().Add(u"a.crt", days{200}).Add(u"b.crt", days{100}), CheckStatus::Fine,
         "0 expiring, soonest b.crt in 100 days; 0 expired; 0 unreadable",
         "expired=0;;;0; expiring=0;;;0; soonest_days=100;@~:30;@~:0;; unreadable=0;;;0; "},
        {"two expiring",
         Outcome().Add(u"a.crt", days{200}).Add(u"web.crt", days{5}).Add(u"api.crt", days{20}),
         CheckStatus::Expiring, "2 expiring, soonest web.crt in 5 days; 0 expired; 0 unreadable",
         "expired=0;;;0; expiring=2;;;0; soonest_days=5;@~:30;@~:0;; unreadable=0;;;0; "},
        {"one expired", Outcome().Add(u"web.crt", days{5}).Add(u"old.crt", -days{3} - 1h),
         CheckStatus::Expired,
         "1 expiring, soonest web.crt in 5 days; 1 expired, earliest old.crt 3 days ago; "
         "0 unreadable",
         "expired=1;;;0; expiring=1;;;0; soonest_days=-3;@~:30;@~:0;; unreadable=0;;;0; "},
        {"one unreadable", Outcome().Add(u"a.crt", days{200}).Unreadable(u"bad.crt"),
         CheckStatus::Unreadable, "0 expiring, soonest a.crt in 200 days; 0 expired; 1 unreadable",
         "expired=0;;;0; expiring=0;;;0; soonest_days=200;@~:30;@~:0;; unreadable=1;;;0; "},
        {"unreadable outranks expiring",
         Outcome().Add(u"web.crt", days{5}).Unreadable(u"bad.crt").Unreadable(u"worse.crt"),
         CheckStatus::Unreadable, "1 expiring, soonest web.crt in 5 days; 0 expired; 2 unreadable",
         "expired=0;;;0; expiring=1;;;0; soonest_days=5;@~:30;@~:0;; unreadable=2;;;0; "},
        {"expired outranks unreadable", Outcome().Add(u"old.crt", -days{40}).Unreadable(u"bad.crt"),
         CheckStatus::Expired, "0 expiring; 1 expired, earliest old.crt 40 days ago; 1 unreadable",
         "expired=1;;;0; expiring=0;;;0; soonest_days=-40;@~:30;@~:0;; unreadable=1;;;0; "},
        {"roots only", Outcome().Add(u"root.crt", -days{10}, true).Add(u"ca.crt", days{3}, true),
         CheckStatus::Fine, "0 expiring; 0 expired; 0 unreadable; 2 trust roots not counted",
         "expired=0;;;0; expiring=0;;;0; soonest_days=U;@~:30;@~:0;; unreadable=0;;;0; "},
        {"a root counted like any certificate", Outcome().Add(u"root.crt", -days{10}, false),
         CheckStatus::Expired, "0 expiring; 1 expired, earliest root.crt 10 days ago; 0 unreadable",
         "expired=1;;;0; expiring=0;;;0; soonest_days=-10;@~:30;@~:0;; unreadable=0;;;0; "},
        {"within the critical days",
         Outcome(30, 7).Add(u"web.crt", days{7}).Add(u"api.crt", days{8}), CheckStatus::Expired,
         "2 expiring, soonest web.crt in 7 days; 0 expired; 0 unreadable",
         "expired=0;;;0; expiring=2;;;0; soonest_days=7;@~:30;@~:7;; unreadable=0;;;0; "},
        {"beyond the critical days", Outcome(30, 7).Add(u"api.crt", days{8}), CheckStatus::Expiring,
         "1 expiring, soonest api.crt in 8 days; 0 expired; 0 unreadable",
         "expired=0;;;0; expiring=1;;;0; soonest_days=8;@~:30;@~:7;; unreadable=0;;;0; "},
        {"critical days beyond the warning days", Outcome(7, 14).Add(u"web.crt", days{10}),
         CheckStatus::Expired, "1 expiring, soonest web.crt in 10 days; 0 expired; 0 unreadable",
         "expired=0;;;0; expiring=1;;;0; soonest_days=10;@~:7;@~:14;; unreadable=0;;;0; "},
        {"not yet valid",
         Outcome()
             .AddPeriod(u"new.crt", {kNow + days{2}, kNow + days{300}})
             .Add(u"a.crt", days{90}),
         CheckStatus::Expired,
         "0 expiring, soonest a.crt in 90 days; 0 expired; 1 not yet valid; 0 unreadable",
         "expired=0;;;0; expiring=0;;;0; soonest_days=90;@~:30;@~:0;; unreadable=0;;;0; "},
        {"days rounded up", Outcome().Add(u"web.crt", 10h).Add(u"old.crt", -5h),
         CheckStatus::Expired,
         "1 expiring, soonest web.crt in 1 day; 1 expired, earliest old.crt less than a day ago; "
         "0 unreadable",
         "expired=1;;;0; expiring=1;;;0; soonest_days=0;@~:30;@~:0;; unreadable=0;;;0; "},
        {"nothing found", Outcome(), CheckStatus::Fine,
         "0 expiring; 0 expired; 0 unreadable; no certificates found",
         "expired=0;;;0; expiring=0;;;0; soonest_days=U;@~:30;@~:0;; unreadable=0;;;0; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The status is computed separately from the text, and both must agree through
        // PluginStatusWord.
        EXPECT_EQ(StatusOfCheck(c.outcome.outcome), c.status);
        const std::string output = PluginOutput(c.outcome.outcome);
        PluginLine line;
        ASSERT_TRUE(ParsePluginLine(Lines(output).at(0), line));
        EXPECT_EQ(line.service, "QUILLET");
        EXPECT_EQ(line.status, PluginStatusWord(c.status));
        EXPECT_EQ(line.summary, c.summary);
        EXPECT_EQ(PerfText(line), c.perf);
        // Performance data may follow a "|" on any line: only the first has one.
        EXPECT_EQ(std::count(output.begin(), output.end(), '|'), 1);
    }
    EXPECT_EQ(PluginStatusWord(CheckStatus::Fine), "OK");
    EXPECT_EQ(PluginStatusWord(CheckStatus::Unreadable), "UNKNOWN");
}

// Whether `value` lies in the plugin range `range` ([@][start:][end], "~" for minus infinity):
// an alert when it lies outside, or with "@" inside, as the monitoring-plugin guidelines define it.
bool RangeAlerts(const std::string& range, double value) {
    // An empty range, as in the perf data's absent warn or crit fields, never alerts.
    if (range.empty())
        return false;
    const bool inside = range.front() == '@';
    const std::string bounds = inside ? range.substr(1) : range;
    const std::size_t colon = bounds.find(':');
    double start = 0;
    double end = std::numeric_limits<double>::infinity();
    if (colon == std::string::npos) {
        // Without a colon the whole text is the end and the start stays 0.
        end = std::stod(bounds);
    } else {
        const std::string low = bounds.substr(0, colon);
        start = low == "~" ? -std::numeric_limits<double>::infinity() : std::stod(low);
        // For "10:" nothing follows the colon, so the end stays infinite.
        if (colon + 1 < bounds.size())
            end = std::stod(bounds.substr(colon + 1));
    }
    const bool within = start <= value && value <= end;
    return inside ? within : !within;
}

// An engine that judges soonest_days by its own thresholds (Icinga's and Nagios's graphers colour
// values so) judges it as the check's status does.
TEST(PluginOutput, ThresholdsOfTheSoonestDaysAgreeWithTheStatus) {
    const struct {
        system_clock::duration left;
        CheckStatus status;
    } cases[] = {
        {days{100}, CheckStatus::Fine},    {days{31}, CheckStatus::Fine},
        {days{30}, CheckStatus::Expiring}, {days{8}, CheckStatus::Expiring},
        {days{7}, CheckStatus::Expired},   {10h, CheckStatus::Expired},
        {-5h, CheckStatus::Expired},       {-days{3}, CheckStatus::Expired},
    };
    for (const auto& c : cases) {
        Outcome outcome(30, 7);
        outcome.Add(u"web.crt", c.left);
        EXPECT_EQ(StatusOfCheck(outcome.outcome), c.status);
        PluginLine line;
        ASSERT_TRUE(ParsePluginLine(Lines(PluginOutput(outcome.outcome)).at(0), line));
        const PerfDatum& soonest = line.perf.at("soonest_days");
        const double value = std::stod(soonest.value);
        // The critical range is tested first because a value inside both must count as the worse
        // status.
        const CheckStatus judged = RangeAlerts(soonest.crit, value)   ? CheckStatus::Expired
                                   : RangeAlerts(soonest.warn, value) ? CheckStatus::Expiring
                                                                      : CheckStatus::Fine;
        EXPECT_EQ(judged, c.status)
            << soonest.value << " against " << soonest.warn << " and " << soonest.crit;
    }
}

// The expected order is expired (longest ago first), expiring, not yet valid, unreadable, and then
// trust roots marked [OK]. Certificates that need no action, fine-root.crt included, get no line,
// which is why there are seven lines: the status line plus six.
TEST(PluginOutput, LongOutputListsWhatNeedsActionSoonestFirstThenUnreadableThenRoots) {
    Outcome outcome;
    outcome.Add(u"fine.crt", days{200})
        .Add(u"web.crt", days{5})
        .Add(u"old.crt", -days{3})
        .AddPeriod(u"new.crt", {kNow + days{1}, kNow + days{300}})
        .Add(u"older.crt", -days{40})
        .Add(u"fine-root.crt", days{900}, true)
        .Add(u"root.crt", -days{100}, true)
        .Unreadable(u"bad.crt");
    const std::vector<std::string> lines = Lines(PluginOutput(outcome.outcome));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].substr(0, 17), "QUILLET CRITICAL ");
    // kNow is noon UTC, so each date printed keeps the time 12:00:00.
    EXPECT_EQ(lines[1], "[CRITICAL] older.crt: expired 40 days ago, on 2026-03-22 12:00:00 UTC");
    EXPECT_EQ(lines[2], "[CRITICAL] old.crt: expired 3 days ago, on 2026-04-28 12:00:00 UTC");
    EXPECT_EQ(lines[3], "[WARNING] web.crt: expires in 5 days, on 2026-05-06 12:00:00 UTC");
    EXPECT_EQ(lines[4], "[CRITICAL] new.crt: not yet valid: valid from 2026-05-02 12:00:00 UTC");
    EXPECT_EQ(lines[5], "[UNKNOWN] bad.crt: cannot be read: not a certificate");
    EXPECT_EQ(lines[6],
              "[OK] root.crt: trust root, not counted: expired 100 days ago, on 2026-01-21 "
              "12:00:00 UTC");
}

// A certificate whose issuer expires first, or whose chain breaks, has a line for it in the plugin
// output and the notification, whatever its own days; a broken chain is a warning.
TEST(PluginOutput, NotesOfIssuersAndChainsAreOnTheCertificatesLines) {
    // Setting chainsChecked lets the chain problem count into the summary and into api.crt's
    // status.
    Outcome outcome;
    outcome.outcome.chainsChecked = true;
    outcome.Add(u"ca.crt", days{12}).Add(u"web.crt", days{200}).Add(u"api.crt", days{300});
    // The last field is the issuer's days left. It drives the "in 12 days" wording, and setting it
    // negative below changes that wording.
    outcome.outcome.certificates[1].earlierIssuer =
        EarlierIssuer{u"ca.crt", "/etc/ssl/ca.crt", outcome.outcome.certificates[0].validity, 12};
    outcome.outcome.certificates[2].chainProblem = u"chain incomplete: issuer \"CN=X\" not found";
    // An earlier-expiring issuer alone leaves the certificate Fine, yet it still gets an [OK]
    // line. A chain problem makes it Expiring, shown as [WARNING].
    EXPECT_EQ(StatusOfCertificate(outcome.outcome.certificates[1], outcome.outcome),
              CheckStatus::Fine);
    EXPECT_EQ(StatusOfCertificate(outcome.outcome.certificates[2], outcome.outcome),
              CheckStatus::Expiring);
    const std::vector<std::string> lines = Lines(PluginOutput(outcome.outcome));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("; 1 chain incomplete or invalid |"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "[WARNING] ca.crt: expires in 12 days, on 2026-05-13 12:00:00 UTC");
    EXPECT_EQ(lines[2], "[OK] web.crt: expires in 200 days, on 2026-11-17 12:00:00 UTC; its issuer "
                        "ca.crt expires first, in 12 days");
    EXPECT_EQ(lines[3], "[WARNING] api.crt: expires in 300 days, on 2027-02-25 12:00:00 UTC; chain "
                        "incomplete: issuer \"CN=X\" not found");
    // Both copies of the days left are set to -2, so the note switches to "expired first, 2 days
    // ago".
    outcome.outcome.certificates[0].daysLeft = -2;
    outcome.outcome.certificates[1].earlierIssuer->daysLeft = -2;
    EXPECT_EQ(Utf16ToUtf8(CertificateNotes(outcome.outcome.certificates[1])),
              "; its issuer ca.crt expired first, 2 days ago");
    // With a zero offset the notification prints the noon times without the "UTC" suffix that
    // plugin lines carry.
    const std::string body = NotificationOfCheck(outcome.outcome, 0s).value().body;
    EXPECT_NE(body.find("web.crt: expires in 200 days, on 2026-11-17 12:00:00; its issuer ca.crt "
                        "expired first, 2 days ago\n"),
              std::string::npos)
        << body;
}

// Line feeds, carriage returns, '|' and other control or bidirectional characters in names are
// written as <U+XXXX>. A name therefore cannot start a new line or add a datum. Four perf data and
// four lines (status, expiring, expired, unreadable) show the injected text stayed inert.
TEST(PluginOutput, NoNameCanAddALineOrPerformanceData) {
    Outcome outcome;
    outcome.Add(u"a\nQUILLET OK - fine | x=1.crt", days{3})
        .Add(u"b\u202Egnp.crt", -days{1})
        .Unreadable(u"c|d\r.crt");
    const std::string output = PluginOutput(outcome.outcome);
    const std::vector<std::string> lines = Lines(output);
    ASSERT_EQ(lines.size(), 4u);
    PluginLine line;
    ASSERT_TRUE(ParsePluginLine(lines[0], line));
    EXPECT_EQ(line.perf.size(), 4u);
    EXPECT_EQ(line.summary, "1 expiring, soonest a<U+000A>QUILLET OK - fine <U+007C> x=1.crt in 3 "
                            "days; 1 expired, earliest b<U+202E>gnp.crt 1 day ago; 1 unreadable");
    EXPECT_EQ(std::count(output.begin(), output.end(), '|'), 1);
    EXPECT_EQ(lines[3], "[UNKNOWN] c<U+007C>d<U+000D>.crt: cannot be read: not a certificate");
    // Messages given to PluginUnknownOutput are escaped the same way and end in a single newline.
    EXPECT_EQ(PluginUnknownOutput(u"unknown option --dayz\n| x=1"),
              "QUILLET UNKNOWN - unknown option --dayz<U+000A><U+007C> x=1\n");
}

// Trust roots are left out, and each metric block has its HELP and TYPE lines before its series,
// in certificate order. Hex serials are written in decimal ("01F4" as 500, "0A" as 10). An empty
// common name still gets its label, as "". Unreadable files count only in x509_read_errors.
TEST(PrometheusText, MetricsOfEveryCountedCertificateWithHelpAndType) {
    Outcome outcome;
    outcome.Add(u"web.crt", days{5}).Add(u"old.crt", -days{3}).Add(u"root.crt", days{9}, true);
    outcome.outcome.certificates[0].serial = "01F4";
    outcome.outcome.certificates[1].subjectCommonName = u"";
    outcome.Unreadable(u"bad.crt");
    const long long now = kNow.time_since_epoch().count();
    // Add starts every period 400 days before kNow, so not_before is the same for both series.
    const long long notBefore = now - 400 * 86400;
    const std::string web = R"({filepath="/etc/ssl/web.crt",subject_CN="host.example",)"
                            R"(issuer_CN="Example CA",serial_number="500"})";
    const std::string old = R"({filepath="/etc/ssl/old.crt",subject_CN="",)"
                            R"(issuer_CN="Example CA",serial_number="10"})";
    const std::string expected =
        "# HELP x509_cert_not_before The first second of the certificate's validity, in seconds "
        "since 1970-01-01 UTC.\n"
        "# TYPE x509_cert_not_before gauge\n"
        "x509_cert_not_before" +
        web + " " + std::to_string(notBefore) +
        "\n"
        "x509_cert_not_before" +
        old + " " + std::to_string(notBefore) +
        "\n"
        "# HELP x509_cert_not_after The last second of the certificate's validity, in seconds "
        "since 1970-01-01 UTC.\n"
        "# TYPE x509_cert_not_after gauge\n"
        "x509_cert_not_after" +
        web + " " + std::to_string(now + 5 * 86400) +
        "\n"
        "x509_cert_not_after" +
        old + " " + std::to_string(now - 3 * 86400) +
        "\n"
        "# HELP x509_cert_expired 1 when the certificate had expired at the time of the check, 0 "
        "otherwise.\n"
        "# TYPE x509_cert_expired gauge\n"
        "x509_cert_expired" +
        web +
        " 0\n"
        "x509_cert_expired" +
        old +
        " 1\n"
        "# HELP x509_read_errors The number of files and folders the check could not read.\n"
        "# TYPE x509_read_errors gauge\n"
        "x509_read_errors 1\n"
        "# HELP quillet_check_timestamp_seconds When the check ran, in seconds since 1970-01-01 "
        "UTC.\n"
        "# TYPE quillet_check_timestamp_seconds gauge\n"
        "quillet_check_timestamp_seconds " +
        std::to_string(now) + "\n";
    EXPECT_EQ(PrometheusText(outcome.outcome), expected);

    // Without certificates, only the counts.
    EXPECT_EQ(PrometheusText(Outcome().outcome),
              "# HELP x509_read_errors The number of files and folders the check could not read.\n"
              "# TYPE x509_read_errors gauge\n"
              "x509_read_errors 0\n"
              "# HELP quillet_check_timestamp_seconds When the check ran, in seconds since "
              "1970-01-01 UTC.\n"
              "# TYPE quillet_check_timestamp_seconds gauge\n"
              "quillet_check_timestamp_seconds " +
                  std::to_string(now) + "\n");
}

// The line of x509_cert_expired in `text` (the one series there is).
std::string ExpiredLine(const std::string& text) {
    for (const std::string& line : Lines(text)) {
        if (line.rfind("x509_cert_expired{", 0) == 0)
            return line;
    }
    return {};
}

// Only backslash, double quote and line feed are escaped. Tab, carriage return and all other
// characters are written raw as UTF-8. Bytes that are not UTF-8 in a path, and an unpaired
// surrogate in a name, both become the same replacement sequence.
TEST(PrometheusText, LabelValuesEscapedAsTheExpositionFormatRequires) {
    struct Case {
        const char* what;
        std::u16string subject;
        std::string path;
        std::string labels;
    } cases[] = {
        {"plain", u"web", "/a.crt", R"(filepath="/a.crt",subject_CN="web")"},
        {"double quote", u"a\"b", "/a\".crt", R"(filepath="/a\".crt",subject_CN="a\"b")"},
        {"backslash", u"a\\b", "/a\\.crt", R"(filepath="/a\\.crt",subject_CN="a\\b")"},
        {"line feed", u"a\nb", "/a\n.crt", R"(filepath="/a\n.crt",subject_CN="a\nb")"},
        {"all three", u"\"\\\n", "/x", R"(filepath="/x",subject_CN="\"\\\n")"},
        {"other characters as they are", u"t\tr\r\u00e9\u202e}", "/b{,}.crt",
         "filepath=\"/b{,}.crt\",subject_CN=\"t\tr\r\xc3\xa9\xe2\x80\xae}\""},
        {"a name that is not UTF-8, an unpaired surrogate", u"x\xD800y", "/n\xff.crt",
         "filepath=\"/n\xef\xbf\xbd.crt\",subject_CN=\"x\xef\xbf\xbdy\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome;
        outcome.Add(u"a.crt", days{9});
        outcome.outcome.certificates[0].subjectCommonName = c.subject;
        outcome.outcome.certificates[0].path = c.path;
        const std::string line = ExpiredLine(PrometheusText(outcome.outcome));
        // Add gives every certificate issuer "Example CA" and serial "0A", which appears as "10".
        EXPECT_EQ(line, "x509_cert_expired{" + c.labels +
                            R"(,issuer_CN="Example CA",serial_number="10"} 0)");
    }
}

TEST(PrometheusText, ExpiredAfterTheLastSecondRepeatedSeriesOnceRootsWhenCounted) {
    Outcome lastSecond;
    // On its very last second a certificate has not yet expired, so the metric is 0. One second
    // later it is 1.
    lastSecond.Add(u"a.crt", 0s);
    EXPECT_EQ(ExpiredLine(PrometheusText(lastSecond.outcome)).back(), '0');
    Outcome past;
    past.Add(u"a.crt", -1s);
    EXPECT_EQ(ExpiredLine(PrometheusText(past.outcome)).back(), '1');

    // The same certificate twice in a bundle; a root that the check counts; one it leaves out.
    Outcome outcome;
    // The first two entries share the path set below and the serial "0A", so they form one series.
    // The third gets serial "0B" and a series of its own.
    outcome.Add(u"chain.pem#1", days{9}).Add(u"chain.pem#2", days{9});
    outcome.Add(u"chain.pem#3", days{9}).Add(u"counted-root.crt", days{9}, false);
    outcome.Add(u"root.crt", days{9}, true);
    // With the counted root, three not_after series are expected: the deduplicated pair, the third
    // bundle entry, and the root.
    for (std::size_t i = 0; i < 3; ++i)
        outcome.outcome.certificates[i].path = "/etc/ssl/chain.pem";
    outcome.outcome.certificates[2].serial = "0B";
    const std::string text = PrometheusText(outcome.outcome);
    std::size_t notAfter = 0;
    for (const std::string& line : Lines(text))
        notAfter += line.rfind("x509_cert_not_after{", 0) == 0;
    EXPECT_EQ(notAfter, 3u) << text;
    EXPECT_NE(text.find(R"(filepath="/etc/ssl/counted-root.crt")"), std::string::npos);
    EXPECT_EQ(text.find(R"(filepath="/etc/ssl/root.crt")"), std::string::npos);
}

// Serials of up to 128 hex digits (512 bits) are converted to decimal, with a leading '-' kept
// except on zero. Empty converts to "0". Anything longer is written as hex with "0x" after any
// sign.
TEST(PrometheusText, SerialNumbersInDecimalAsTheExporterWritesThem) {
    const std::pair<std::string, std::string> cases[] = {
        {"00", "0"},
        {"0A", "10"},
        {"FF", "255"},
        {"0100", "256"},
        {"7FFFFFFFFFFFFFFF", "9223372036854775807"},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
         "1461501637330902918203684832716283019655932542975"},
        {"-01", "-1"},
        {"-00", "0"},
        {"", "0"},
        {std::string(129, 'A'), "0x" + std::string(129, 'A')},
        {"-" + std::string(129, 'A'), "-0x" + std::string(129, 'A')},
    };
    for (const auto& [hex, decimal] : cases)
        EXPECT_EQ(SerialNumberDecimal(hex), decimal) << hex;
    // The longest that is converted: 2^512 - 1.
    EXPECT_EQ(SerialNumberDecimal(std::string(128, 'F')),
              "134078079299425970995740249982058461274793658205923933777235614437217640300735469768"
              "01874298166903427690031858186486050853753882811946569946433649006084095");
}

// Sets the umask for the life of the object.
class Umask {
public:
    // umask returns the previous mask, which the destructor restores. Copying is deleted, so the
    // mask is restored exactly once.
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_old;
};

mode_t ModeOf(const std::filesystem::path& path) {
    // lstat reports a symbolic link itself, not its target. If the call fails, the test fails and
    // the zeroed mode is returned.
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

// Under umask 077 a plainly created file would be 0600, so 0644 shows the mode is set regardless
// of the umask. A symbolic link at the destination is replaced by a regular file while its target
// keeps "kept". The listing proves no temporary file is left behind. An empty error_code, tested
// as false, means success.
TEST(WritePrometheusFile, ReplacesTheFileWholeWithMode0644WhateverTheUmask) {
    const TempFolder folder;
    const std::filesystem::path file = folder.path() / "quillet.prom";
    const Umask privateMask(077);
    EXPECT_FALSE(WritePrometheusFile(file, "first 1\n"));
    EXPECT_EQ(ModeOf(file) & 07777, 0644u);
    WriteFileBytes(folder.path() / "target", "kept");
    std::filesystem::remove(file);
    std::filesystem::create_symlink("target", file);
    EXPECT_FALSE(WritePrometheusFile(file, "second 2\n"));
    EXPECT_TRUE(S_ISREG(ModeOf(file)));
    EXPECT_EQ(ModeOf(file) & 07777, 0644u);
    EXPECT_EQ(ReadFileBytes(file), "second 2\n");
    EXPECT_EQ(ReadFileBytes(folder.path() / "target"), "kept");
    EXPECT_EQ(SortedEntryNames(folder.path()),
              (std::vector<std::filesystem::path>{"quillet.prom", "target"}));
}

// Each failure is reported as the errno value of the underlying error. The listings afterwards
// show that no failed write left a temporary file in either folder.
TEST(WritePrometheusFile, FailsWithoutLeavingAnything) {
    const TempFolder folder;
    std::filesystem::create_directory(folder.path() / "taken.prom");
    WriteFileBytes(folder.path() / "taken.prom" / "inside", "x");
    const struct {
        const char* what;
        std::filesystem::path file;
        int error;
    } cases[] = {
        {"missing folder", folder.path() / "missing" / "quillet.prom", ENOENT},
        {"a folder's name", folder.path() / "taken.prom", EISDIR},
        {"a folder's path", folder.path() / "taken.prom/", EISDIR},
        {"a file as the folder", folder.path() / "taken.prom" / "inside" / "x.prom", ENOTDIR},
    };
    for (const auto& c : cases) {
        const std::error_code error = WritePrometheusFile(c.file, "x 1\n");
        EXPECT_EQ(error.value(), c.error) << c.what << ": " << error.message();
    }
    EXPECT_EQ(SortedEntryNames(folder.path()), std::vector<std::filesystem::path>{"taken.prom"});
    EXPECT_EQ(SortedEntryNames(folder.path() / "taken.prom"),
              std::vector<std::filesystem::path>{"inside"});
}

// No notification is sent when nothing needs action, and trust roots never count. The summary
// names the body's first item. The body lists expired certificates before expiring ones, and
// unreadable files after all certificates. The notification is urgent when anything has expired or
// falls within the critical days (3 days with critical 3 is urgent, with critical 2 it is not).
// Not yet valid is not urgent here, although it makes the plugin status Expired.
TEST(NotificationOfCheck, SummaryBodyAndUrgency) {
    struct Case {
        const char* what;
        Outcome outcome;
        bool sent;
        std::string summary;
        std::string body;
        bool critical;
    } cases[] = {
        {"nothing needs action", Outcome().Add(u"a.crt", days{90}).Add(u"root.crt", -days{3}, true),
         false, "", "", false},
        {"one expiring", Outcome().Add(u"a.crt", days{90}).Add(u"web.crt", days{3}), true,
         "Quillet: web.crt expires in 3 days", "web.crt: expires in 3 days, on 2026-05-04 21:00:00",
         false},
        {"expired first, roots left out",
         Outcome()
             .Add(u"web.crt", days{3})
             .Add(u"root.crt", -days{30}, true)
             .Add(u"old.crt", -days{2}),
         true, "Quillet: old.crt expired 2 days ago",
         "old.crt: expired 2 days ago, on 2026-04-29 21:00:00\n"
         "web.crt: expires in 3 days, on 2026-05-04 21:00:00",
         true},
        {"within the critical days", Outcome(30, 3).Add(u"web.crt", days{3}), true,
         "Quillet: web.crt expires in 3 days", "web.crt: expires in 3 days, on 2026-05-04 21:00:00",
         true},
        {"beyond the critical days", Outcome(30, 2).Add(u"web.crt", days{3}), true,
         "Quillet: web.crt expires in 3 days", "web.crt: expires in 3 days, on 2026-05-04 21:00:00",
         false},
        {"not yet valid", Outcome().AddPeriod(u"new.crt", {kNow + days{1}, kNow + days{100}}), true,
         "Quillet: new.crt is not yet valid",
         "new.crt: not yet valid: valid from 2026-05-02 21:00:00", false},
        {"a root that counts", Outcome().Add(u"root.crt", -days{30}, false), true,
         "Quillet: root.crt expired 30 days ago",
         "root.crt: expired 30 days ago, on 2026-04-01 21:00:00", true},
        {"unreadable after the certificates", Outcome().Unreadable(u"bad.crt").Add(u"web.crt", 2h),
         true, "Quillet: web.crt expires in 1 day",
         "web.crt: expires in 1 day, on 2026-05-01 23:00:00\n"
         "bad.crt: cannot be read: not a certificate",
         false},
        {"only unreadable", Outcome().Unreadable(u"bad.crt").Add(u"root.crt", -days{3}, true), true,
         "Quillet: bad.crt cannot be read", "bad.crt: cannot be read: not a certificate", false},
        {"names escaped", Outcome().Add(u"a\nb.crt", -days{1}), true,
         "Quillet: a<U+000A>b.crt expired 1 day ago",
         "a<U+000A>b.crt: expired 1 day ago, on 2026-04-30 21:00:00", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A nine-hour offset moves the printed noon times to 21:00:00, with no UTC suffix. With
        // two hours left, "in 1 day" shows partial days are rounded up.
        const std::optional<CheckNotification> notification =
            NotificationOfCheck(c.outcome.outcome, hours{9});
        ASSERT_EQ(notification.has_value(), c.sent);
        if (!notification)
            continue;
        EXPECT_EQ(notification->summary, c.summary);
        EXPECT_EQ(notification->body, c.body);
        EXPECT_EQ(notification->critical, c.critical);
    }
}

// Certificates are added latest first, so the check's own sorting has to produce the order c1, c2,
// and so on.
TEST(NotificationOfCheck, TenLinesThenHowManyMore) {
    for (const int count : {10, 11, 14}) {
        SCOPED_TRACE(count);
        Outcome outcome;
        // Added latest first: the body lists them soonest first.
        for (int i = count; i >= 1; --i)
            outcome.Add(u"c" + Utf8ToUtf16(std::to_string(i)) + u".crt", days{i});
        const std::vector<std::string> lines =
            Lines(NotificationOfCheck(outcome.outcome, 0s).value().body);
        // Exactly ten certificates give ten lines with no "more" line. Any beyond ten collapse
        // into one line counting them, so 14 gives "and 4 more".
        ASSERT_EQ(lines.size(), count > 10 ? 11u : 10u);
        for (int i = 1; i <= 10; ++i) {
            EXPECT_EQ(lines[i - 1].substr(0, lines[i - 1].find(':')),
                      "c" + std::to_string(i) + ".crt");
        }
        if (count > 10) {
            EXPECT_EQ(lines[10], "and " + std::to_string(count - 10) + " more");
        }
    }
}

} // namespace

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "jobs/monitoring_output.h"

#include "catalogue/display_text.h"
#include "fileio/file_io.h"
#include "platform/text_codec.h"
#include "platform/unique_fd.h"
#include "records/certificate_expiry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <vector>

namespace {

using std::chrono::seconds;

// Renders a CheckOutcome for three readers: the monitoring-plugin text, Prometheus exposition text
// and its file, and a desktop notification. Each reads only the outcome and the status and
// selection helpers of check_outcome, so all of them agree on order and status, and shared phrase
// builders (InDays, DaysAgo, PeriodText, CertificateNotes) keep their wording alike. Plugin text
// passes names through PluginShown so that no "|" can start performance data, and Prometheus
// labels go through LabelValue. WritePrometheusFile replaces its target through a temporary file
// in the same folder, and the notification body is cut to kNotificationLines lines.
constexpr std::size_t kNotificationLines = 10;
// Serial numbers are at most 20 octets (RFC 5280); a few times that still converts in no time.
constexpr std::size_t kMaxDecimalSerialDigits = 128;

std::string Number(long long value) {
    return std::to_string(value);
}

// `count` and the noun, singular or plural.
std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Display text for a one-line medium: hidden and reordering characters (line breaks included)
// as "<U+XXXX>", the rest as it is.
std::string Shown(std::u16string_view text) {
    return Utf16ToUtf8(EscapeForDisplay(text));
}

// Shown, with "|" escaped too: in plugin output it starts the performance data.
std::string PluginShown(std::u16string_view text) {
    std::string out;
    for (const char c : Shown(text)) {
        if (c == '|')
            out += "<U+007C>";
        else
            out += c;
    }
    return out;
}

// "in 5 days", "in 1 day", "in less than a day" (DaysLeft rounds up, so 0 is the last second).
std::string InDays(long long daysLeft) {
    if (daysLeft <= 0)
        return "in less than a day";
    // daysLeft is positive here, so the cast to size_t keeps its value.
    return "in " + Counted(static_cast<std::size_t>(daysLeft), "day", "days");
}

// "3 days ago", "1 day ago", "less than a day ago", of a certificate that expired `daysLeft`
// (zero or less) days from now.
std::string DaysAgo(long long daysLeft) {
    // Zero means the certificate expired within the last day, since DaysLeft rounds up.
    if (daysLeft >= 0)
        return "less than a day ago";
    return Counted(static_cast<std::size_t>(-daysLeft), "day ago", "days ago");
}

std::string DateText(std::chrono::sys_seconds time, seconds utcOffset) {
    return Utf16ToUtf8(LocalDateTimeText(time, utcOffset));
}

std::string UtcDateText(std::chrono::sys_seconds time) {
    return DateText(time, seconds{0}) + " UTC";
}

// "expires in 5 days, on <date>", "expired 3 days ago, on <date>", "not yet valid: valid from
// <date>", with the dates made by `date`.
template <typename DateFormat>
std::string PeriodText(const CheckedCertificate& certificate, ExpiryState state,
                       const DateFormat& date) {
    const CertificateValidity& validity = certificate.validity;
    switch (state) {
    case ExpiryState::Expired:
        return "expired " + DaysAgo(certificate.daysLeft) + ", on " + date(validity.notAfter);
    case ExpiryState::NotYetValid:
        return "not yet valid: valid from " + date(validity.notBefore);
    case ExpiryState::Valid:
    case ExpiryState::ExpiringSoon:
        break;
    }
    // Valid shares the "expires" wording: such a certificate is listed only for an earlier issuer
    // or a chain problem.
    return "expires " + InDays(certificate.daysLeft) + ", on " + date(validity.notAfter);
}

// A plugin threshold that is met when the value is at or below `days`, as the monitoring-plugin
// guidelines write ranges ("@~:30": alert inside minus infinity to 30). A plain "30" would mean
// "alert outside 0 to 30": when more than 30 days are left.
std::string AtOrBelow(long long days) {
    // E.g. a warning of 30 days gives "@~:30", which alerts when soonest_days is 30 or fewer.
    return "@~:" + Number(days);
}

// --- Prometheus -------------------------------------------------------------------------------

// `text` as a label value of the exposition format: backslash, double quote and line feed
// escaped, everything else as it is.
std::string LabelValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A path as UTF-8: its bytes when they are UTF-8, else with U+FFFD for the bad bytes (label
// values must be UTF-8).
std::string PathLabelText(const std::filesystem::path& path) {
    return Utf16ToUtf8(PathToDisplayText(path));
}

struct MetricFamily {
    std::string_view name;
    std::string_view help;
};

constexpr MetricFamily kNotBefore{"x509_cert_not_before",
                                  "The first second of the certificate's validity, in seconds "
                                  "since 1970-01-01 UTC."};
constexpr MetricFamily kNotAfter{"x509_cert_not_after",
                                 "The last second of the certificate's validity, in seconds since "
                                 "1970-01-01 UTC."};
constexpr MetricFamily kExpired{"x509_cert_expired",
                                "1 when the certificate had expired at the time of the check, 0 "
                                "otherwise."};
constexpr MetricFamily kReadErrors{"x509_read_errors",
                                   "The number of files and folders the check could not read."};
constexpr MetricFamily kTimestamp{"quillet_check_timestamp_seconds",
                                  "When the check ran, in seconds since 1970-01-01 UTC."};

void Header(std::string& out, const MetricFamily& family) {
    out += "# HELP ";
    out += family.name;
    out += ' ';
    out += family.help;
    out += "\n# TYPE ";
    out += family.name;
    out += " gauge\n";
}

// Long division of a base-16 digit string by 10, repeated: enough for the serials it is given.
std::string HexDigitsToDecimal(std::string_view hex) {
    std::vector<unsigned> digits;
    // Hex digits are accepted in either case; any other character, such as a stray space, is
    // skipped.
    for (const char c : hex) {
        if (c >= '0' && c <= '9')
            digits.push_back(static_cast<unsigned>(c - '0'));
        else if (c >= 'A' && c <= 'F')
            digits.push_back(static_cast<unsigned>(c - 'A' + 10));
        else if (c >= 'a' && c <= 'f')
            digits.push_back(static_cast<unsigned>(c - 'a' + 10));
    }
    std::string decimal;
    // Each pass divides the base-16 digits by 10 and keeps the remainder as the next decimal
    // digit, from the least significant. The quotient drops leading zeros, so the loop ends. E.g.
    // "FF" is [15,15], giving remainder 5 and [1,9]; then remainder 5 and [2]; then 2 and [].
    // Reversed, that is "255".
    while (!digits.empty()) {
        unsigned remainder = 0;
        std::vector<unsigned> quotient;
        for (const unsigned digit : digits) {
            const unsigned value = remainder * 16 + digit;
            if (!quotient.empty() || value / 10 != 0)
                quotient.push_back(value / 10);
            remainder = value % 10;
        }
        decimal += static_cast<char>('0' + remainder);
        digits = std::move(quotient);
    }
    // Empty input or only zero digits yield "0".
    if (decimal.empty())
        decimal = "0";
    std::reverse(decimal.begin(), decimal.end());
    return decimal;
}

} // namespace

std::string_view PluginStatusWord(CheckStatus status) {
    switch (status) {
    case CheckStatus::Fine:
        return "OK";
    case CheckStatus::Expiring:
        return "WARNING";
    case CheckStatus::Expired:
        return "CRITICAL";
    case CheckStatus::Unreadable:
        return "UNKNOWN";
    }
    return "UNKNOWN";
}

std::string PluginOutput(const CheckOutcome& outcome) {
    std::size_t expiring = 0, expired = 0, early = 0, roots = 0;
    for (const CheckedCertificate& certificate : outcome.certificates) {
        switch (certificate.state) {
        case CheckedState::Expiring:
            ++expiring;
            break;
        case CheckedState::Expired:
            ++expired;
            break;
        case CheckedState::NotYetValid:
            ++early;
            break;
        case CheckedState::Root:
            ++roots;
            break;
        case CheckedState::Valid:
            break;
        }
    }
    // "valid" takes Valid and Expiring, so "soonest" names the earliest-ending counted certificate
    // even when none is expiring; "started" leaves out not-yet-valid ones and roots and feeds
    // soonest_days, which is "U" when it is empty.
    const auto valid = SoonestFirst(outcome, {CheckedState::Valid, CheckedState::Expiring});
    const auto gone = SoonestFirst(outcome, {CheckedState::Expired});
    const auto started =
        SoonestFirst(outcome, {CheckedState::Valid, CheckedState::Expiring, CheckedState::Expired});

    std::string summary = Counted(expiring, "expiring", "expiring");
    if (!valid.empty())
        summary +=
            ", soonest " + PluginShown(valid.front()->name) + " " + InDays(valid.front()->daysLeft);
    summary += "; " + Counted(expired, "expired", "expired");
    if (!gone.empty())
        summary +=
            ", earliest " + PluginShown(gone.front()->name) + " " + DaysAgo(gone.front()->daysLeft);
    if (early != 0)
        summary += "; " + Counted(early, "not yet valid", "not yet valid");
    summary += "; " + Counted(outcome.unreadable.size(), "unreadable", "unreadable");
    if (outcome.chainsChecked) {
        const auto broken = std::count_if(outcome.certificates.begin(), outcome.certificates.end(),
                                          [](const CheckedCertificate& certificate) {
                                              return !certificate.chainProblem.empty();
                                          });
        summary += "; " + Counted(static_cast<std::size_t>(broken), "chain", "chains") +
                   " incomplete or invalid";
    }
    if (roots != 0)
        summary += "; " + Counted(roots, "trust root", "trust roots") + " not counted";
    if (outcome.certificates.empty() && outcome.unreadable.empty())
        summary += "; no certificates found";

    std::string out = "QUILLET ";
    out += PluginStatusWord(StatusOfCheck(outcome));
    // Each performance value is "label=value;warn;crit;min" with min 0; only soonest_days carries
    // thresholds, as at-or-below ranges of the warning and critical days.
    out += " - " + summary + " | expiring=" + Number(static_cast<long long>(expiring)) +
           ";;;0 expired=" + Number(static_cast<long long>(expired)) +
           ";;;0 unreadable=" + Number(static_cast<long long>(outcome.unreadable.size())) +
           ";;;0 soonest_days=" + (started.empty() ? "U" : Number(started.front()->daysLeft)) +
           ";" + AtOrBelow(outcome.warning.count()) + ";" + AtOrBelow(outcome.critical.count()) +
           "\n";

    // The long output: what needs action, soonest first, then what could not be read, then the
    // trust roots that would need it if they counted.
    for (const CheckedCertificate* certificate : NeedingActionSoonestFirst(outcome)) {
        out += "[";
        // The per-line word comes from StatusOfCertificate, so a Valid certificate listed only for
        // an earlier issuer shows OK, and one with a chain problem shows WARNING.
        out += PluginStatusWord(StatusOfCertificate(*certificate, outcome));
        out += "] " + PluginShown(certificate->name) + ": " +
               PeriodText(*certificate, PeriodStateOf(*certificate, outcome), UtcDateText) +
               PluginShown(CertificateNotes(*certificate)) + "\n";
    }
    for (const UnreadableEntry& entry : outcome.unreadable)
        out += "[UNKNOWN] " + PluginShown(entry.name) +
               ": cannot be read: " + PluginShown(entry.reason) + "\n";
    // Roots are labelled OK because they never raise the check's status.
    for (const CheckedCertificate* root : RootsNotFineSoonestFirst(outcome))
        out += "[OK] " + PluginShown(root->name) + ": trust root, not counted: " +
               PeriodText(*root, PeriodStateOf(*root, outcome), UtcDateText) + "\n";
    return out;
}

std::u16string CertificateNotes(const CheckedCertificate& certificate) {
    std::string notes;
    if (const std::optional<EarlierIssuer>& issuer = certificate.earlierIssuer) {
        // An issuer with days left is said to expire first; at 0 or fewer days it is said to have
        // expired first. Each note starts with "; " so it can follow the period text directly.
        notes += "; its issuer " + Utf16ToUtf8(issuer->name) +
                 (issuer->daysLeft > 0 ? " expires first, " + InDays(issuer->daysLeft)
                                       : " expired first, " + DaysAgo(issuer->daysLeft));
    }
    if (!certificate.chainProblem.empty())
        notes += "; " + Utf16ToUtf8(certificate.chainProblem);
    return Utf8ToUtf16(notes);
}

std::string PluginUnknownOutput(std::u16string_view message) {
    return "QUILLET UNKNOWN - " + PluginShown(message) + "\n";
}

std::string PluginOutputOfUntrustedFolder(const CheckOutcome& outcome,
                                          std::u16string_view message) {
    // PluginOutput's first line always ends in a newline, so the substring keeps exactly its long
    // output under the new CRITICAL line.
    const std::string checked = PluginOutput(outcome);
    return "QUILLET CRITICAL - " + PluginShown(message) + "\n" +
           checked.substr(std::min(checked.find('\n') + 1, checked.size()));
}

std::string SerialNumberDecimal(std::string_view serial) {
    const bool negative = !serial.empty() && serial.front() == '-';
    const std::string_view hex = negative ? serial.substr(1) : serial;
    // More than 128 hex digits are returned as hex with "0x", which bounds the repeated division;
    // a negative serial that comes out as zero prints without a sign, e.g. "-0A" gives "-10" and
    // "-00" gives "0".
    if (hex.size() > kMaxDecimalSerialDigits)
        return (negative ? "-0x" : "0x") + std::string(hex);
    const std::string decimal = HexDigitsToDecimal(hex);
    return negative && decimal != "0" ? "-" + decimal : decimal;
}

std::string PrometheusText(const CheckOutcome& outcome) {
    struct Series {
        std::string labels;
        const CheckedCertificate* certificate;
    };
    std::vector<Series> series;
    std::set<std::string> written;
    // Roots get no series, and label sets are deduplicated: the same certificate read twice from
    // one file makes one series, the first in outcome order.
    for (const CheckedCertificate& certificate : outcome.certificates) {
        if (certificate.state == CheckedState::Root)
            continue;
        std::string labels =
            "{filepath=\"" + LabelValue(PathLabelText(certificate.path)) + "\",subject_CN=\"" +
            LabelValue(Utf16ToUtf8(certificate.subjectCommonName)) + "\",issuer_CN=\"" +
            LabelValue(Utf16ToUtf8(certificate.issuerCommonName)) + "\",serial_number=\"" +
            LabelValue(SerialNumberDecimal(certificate.serial)) + "\"}";
        if (written.insert(labels).second)
            series.push_back({std::move(labels), &certificate});
    }

    // The time is floored to whole seconds; x509_cert_expired is 1 only when notAfter is strictly
    // before that second, so a certificate on its last second still counts as not expired.
    const long long now = std::chrono::floor<seconds>(outcome.time).time_since_epoch().count();
    std::string out;
    const auto family = [&](const MetricFamily& metric, const auto& value) {
        // With no series, the three certificate families are left out, headers included, while
        // read errors and the timestamp are always written.
        if (series.empty())
            return;
        Header(out, metric);
        for (const Series& one : series)
            out += std::string(metric.name) + one.labels + " " + Number(value(*one.certificate)) +
                   "\n";
    };
    family(kNotBefore, [](const CheckedCertificate& certificate) {
        return static_cast<long long>(certificate.validity.notBefore.time_since_epoch().count());
    });
    family(kNotAfter, [](const CheckedCertificate& certificate) {
        return static_cast<long long>(certificate.validity.notAfter.time_since_epoch().count());
    });
    family(kExpired, [&](const CheckedCertificate& certificate) {
        return certificate.validity.notAfter.time_since_epoch().count() < now ? 1LL : 0LL;
    });
    Header(out, kReadErrors);
    out += std::string(kReadErrors.name) + " " +
           Number(static_cast<long long>(outcome.unreadable.size())) + "\n";
    Header(out, kTimestamp);
    out += std::string(kTimestamp.name) + " " + Number(now) + "\n";
    return out;
}

std::error_code WritePrometheusFile(const std::filesystem::path& file, std::string_view text) {
    const auto failure = [](int error) { return std::error_code(error, std::generic_category()); };
    const std::filesystem::path name = file.filename();
    // A path with no file name, such as "out/" or "..", fails with EISDIR before anything is
    // created.
    if (name.empty() || name == "." || name == "..")
        return failure(EISDIR);
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    // The temporary is created, filled and renamed relative to this one folder descriptor, so all
    // of them happen in the same folder as the target.
    const UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0)
        return failure(errno);

    constexpr mode_t kMode = 0644;
    std::string temporary;
    int fd = -1;
    if (const std::error_code error =
            CreateFilledTemporary(directory.get(), kAtomicWritePrefix, text, kMode, temporary, fd))
        return error;
    UniqueFd written(fd);
    // Used for every failure once the temporary exists: it closes the file if it is still open,
    // removes the temporary, and returns the given errno.
    const auto discard = [&](int error) {
        if (written.get() >= 0)
            written.Close();
        ::unlinkat(directory.get(), temporary.c_str(), 0);
        return failure(error);
    };
    // The umask may have taken bits away; the collector's user must read the file.
    if (::fchmod(written.get(), kMode) != 0 || ::fsync(written.get()) != 0)
        return discard(errno);
    if (written.Close() != 0)
        return discard(errno);
    if (const std::error_code error =
            RenameInFolder(directory.get(), temporary.c_str(), name.c_str(), WriteMode::Replace))
        return discard(error.value());
    ::fsync(directory.get());
    return {};
}

std::optional<CheckNotification> NotificationOfCheck(const CheckOutcome& outcome,
                                                     seconds utcOffset) {
    const auto needing = NeedingActionSoonestFirst(outcome);
    // With nothing that needs action and nothing unreadable, no notification is made.
    if (needing.empty() && outcome.unreadable.empty())
        return std::nullopt;

    // Notification dates are in local time at utcOffset, unlike the plugin text, which is in UTC.
    const auto localDate = [&](std::chrono::sys_seconds time) { return DateText(time, utcOffset); };
    CheckNotification notification;
    std::vector<std::string> lines;
    for (const CheckedCertificate* certificate : needing) {
        const ExpiryState state = PeriodStateOf(*certificate, outcome);
        lines.push_back(Shown(certificate->name) + ": " +
                        PeriodText(*certificate, state, localDate) +
                        Shown(CertificateNotes(*certificate)));
        // Not yet valid is no emergency: the certificate is not in use yet.
        const bool urgent =
            state == ExpiryState::Expired || (state == ExpiryState::ExpiringSoon &&
                                              certificate->daysLeft <= outcome.critical.count());
        // The notification is critical when any listed certificate has expired or expires within
        // the critical days; not-yet-valid certificates and those listed only for issuer or chain
        // reasons never make it critical.
        notification.critical = notification.critical || urgent;
    }
    for (const UnreadableEntry& entry : outcome.unreadable)
        lines.push_back(Shown(entry.name) + ": cannot be read: " + Shown(entry.reason));

    // The summary names the first certificate that needs action, soonest end first; otherwise the
    // first unreadable entry, which exists because of the early return.
    if (!needing.empty()) {
        const CheckedCertificate& first = *needing.front();
        std::string what;
        switch (PeriodStateOf(first, outcome)) {
        case ExpiryState::Expired:
            what = "expired " + DaysAgo(first.daysLeft);
            break;
        case ExpiryState::NotYetValid:
            what = "is not yet valid";
            break;
        case ExpiryState::Valid:
        case ExpiryState::ExpiringSoon:
            what = "expires " + InDays(first.daysLeft);
            break;
        }
        notification.summary = "Quillet: " + Shown(first.name) + " " + what;
    } else {
        notification.summary =
            "Quillet: " + Shown(outcome.unreadable.front().name) + " cannot be read";
    }
    // The body holds at most ten lines, then a count of the rest; e.g. 13 lines give ten lines and
    // "and 3 more".
    for (std::size_t i = 0; i < lines.size() && i < kNotificationLines; ++i) {
        if (i != 0)
            notification.body += "\n";
        notification.body += lines[i];
    }
    if (lines.size() > kNotificationLines)
        notification.body +=
            "\nand " + Number(static_cast<long long>(lines.size() - kNotificationLines)) + " more";
    return notification;
}

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// quillet-cli check: the expiry of the folder's certificates, or of the files and folders named on
// the command line (cli/check_inputs.h), described once (jobs/certificate_check.h) and reported as
// text, JSON, monitoring-plugin output or node_exporter metrics, and optionally as one desktop
// notification.

#include "cli/check_inputs.h"
#include "cli/cli_format.h"
#include "cli/commands.h"
#include "cli/notification.h"
#include "cli/record_views.h"
#include "inspect/certificate_decoder.h"
#include "jobs/monitoring_output.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <vector>

namespace {

using std::chrono::system_clock;

// A notification that cannot be sent is reported on the error stream, but it does not change the
// check's status or its exit code. SendDesktopNotification returns an empty string when the
// notification is sent.
void Notify(const CliContext& context, const DesktopNotification& notification) {
    if (const std::string failure = SendDesktopNotification(notification); !failure.empty())
        PrintError(context, "the notification was not sent: " + failure);
}

// The text is written exactly as given, with no line end added, unlike PrintLine. The
// monitoring-plugin output reaches the terminal this way.
void Print(const CliContext& context, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), context.out);
}

// The worse of two statuses, in the order of the check: fine, warning, unknown, critical.
CheckStatus Worse(CheckStatus a, CheckStatus b) {
    // Unreadable ranks above Expiring but below Expired. For example, Worse(Expiring, Unreadable)
    // is Unreadable, and Worse(Unreadable, Expired) is Expired.
    const auto rank = [](CheckStatus status) {
        switch (status) {
        case CheckStatus::Fine:
            return 0;
        case CheckStatus::Expiring:
            return 1;
        case CheckStatus::Unreadable:
            return 2;
        case CheckStatus::Expired:
            return 3;
        }
        // This is reached only by a value outside the four named statuses, and such a value ranks
        // as Fine.
        return 0;
    };
    // On equal rank the first argument wins, so Worse(Fine, Fine) returns a.
    return rank(a) >= rank(b) ? a : b;
}

// A certificate's phrase: "expires in 21 days, on ..." (also for one that is valid beyond the
// warning days but has a line for its notes), "expired 3 days ago, on ...", "not yet valid: ...".
std::string PeriodPhrase(const CheckedCertificate& certificate, const CheckOutcome& outcome,
                         std::optional<long> utcOffset) {
    ExpiryState state = PeriodStateOf(certificate, outcome);
    // A certificate still inside its warning days is listed only because it has notes. It is
    // phrased like an expiring one ("expires in N days") rather than with the wording for a valid
    // period.
    if (state == ExpiryState::Valid)
        state = ExpiryState::ExpiringSoon;
    return ExpiryPhrase(certificate.validity, state, outcome.time, utcOffset);
}

void PrintText(const CliContext& context, const CheckOutcome& outcome) {
    // The offset is read once, so every phrase in one report uses the same local time.
    const std::optional<long> utcOffset = CurrentUtcOffset();
    // There are three groups in a fixed order: counted certificates needing action soonest first,
    // then entries that cannot be read, then trust roots that are not fine. The roots are marked
    // as not counted.
    for (const CheckedCertificate* certificate : NeedingActionSoonestFirst(outcome))
        PrintLine(context, TerminalText(certificate->name) + ": " +
                               PeriodPhrase(*certificate, outcome, utcOffset) +
                               TerminalText(CertificateNotes(*certificate)));
    for (const UnreadableEntry& entry : outcome.unreadable)
        PrintLine(context,
                  TerminalText(entry.name) + ": cannot be read: " + TerminalText(entry.reason));
    for (const CheckedCertificate* root : RootsNotFineSoonestFirst(outcome))
        PrintLine(context, TerminalText(root->name) + ": trust root, not counted: " +
                               PeriodPhrase(*root, outcome, utcOffset));
}

void WriteCertificateJson(JsonWriter& writer, const CheckedCertificate& certificate,
                          const CheckOutcome& outcome) {
    writer.BeginObject();
    WriteFileIdentity(writer, certificate.path);
    // Place 0 marks a file that holds a single certificate, so "index" is left out. In a file
    // holding several certificates they are numbered from 1.
    if (certificate.place != 0) {
        writer.Key("index");
        writer.Number(certificate.place);
    }
    writer.Key("kind");
    writer.String(std::string_view("certificate"));
    // Roots get fixed fields and the state "root" instead of WriteValidity. This keeps them apart
    // from the certificates that decide the status.
    if (certificate.state == CheckedState::Root) {
        writer.Key("notBefore");
        writer.String(Rfc3339(certificate.validity.notBefore));
        writer.Key("notAfter");
        writer.String(Rfc3339(certificate.validity.notAfter));
        writer.Key("daysLeft");
        writer.Number(certificate.daysLeft);
        writer.Key("state");
        writer.String(std::string_view("root"));
    } else {
        // The larger threshold is passed, so with --days 30 and a critical threshold of 45 the
        // validity is judged against 45 days.
        WriteValidity(writer, certificate.validity, outcome.time,
                      std::max(outcome.warning, outcome.critical));
    }
    // This field is present only when the describer found an issuer that expires before the
    // certificate itself.
    if (const std::optional<EarlierIssuer>& issuer = certificate.earlierIssuer) {
        writer.Key("issuerExpiresFirst");
        writer.BeginObject();
        writer.Key("name");
        writer.String(issuer->name);
        writer.Key("path");
        writer.String(PathToDisplayText(issuer->path));
        writer.Key("notAfter");
        writer.String(Rfc3339(issuer->validity.notAfter));
        writer.Key("daysLeft");
        writer.Number(issuer->daysLeft);
        writer.EndObject();
    }
    if (certificate.chain) {
        writer.Key("chainStatus");
        writer.String(ChainStatusName(*certificate.chain));
    }
    if (!certificate.chainProblem.empty()) {
        writer.Key("chainProblem");
        writer.String(certificate.chainProblem);
    }
    writer.EndObject();
}

// The array keeps the same three groups in the same order as the text report, and it is printed as
// one line.
void PrintJson(const CliContext& context, const CheckOutcome& outcome) {
    JsonWriter writer;
    writer.BeginArray();
    for (const CheckedCertificate* certificate : NeedingActionSoonestFirst(outcome))
        WriteCertificateJson(writer, *certificate, outcome);
    for (const UnreadableEntry& entry : outcome.unreadable) {
        writer.BeginObject();
        WriteFileIdentity(writer, entry.path);
        writer.Key("kind");
        // A walk failure or a folder that could not be listed has folder set. A file that could
        // not be read does not.
        writer.String(std::string_view(entry.folder ? "folder" : "certificate"));
        writer.Key("error");
        writer.String(entry.reason);
        writer.EndObject();
    }
    for (const CheckedCertificate* root : RootsNotFineSoonestFirst(outcome))
        WriteCertificateJson(writer, *root, outcome);
    writer.EndArray();
    PrintLine(context, writer.text());
}

} // namespace

// The exit code is the integer value of the final CheckStatus.
int RunCheck(const CliContext& context, const CommandLine& line) {
    CheckReading reading;
    std::string exposure; // why the certificate folder cannot be trusted, when it is checked
    // Named files and folders take the place of the certificate folder. The folder's exposure is
    // then never examined, so exposure stays empty.
    if (!line.operands.empty()) {
        const std::vector<std::filesystem::path> paths(line.operands.begin(), line.operands.end());
        reading = ReadCheckedPaths(paths, line.recursive);
    } else if (context.folder.empty()) {
        PrintError(context, kNoFolderText);
        if (line.plugin)
            Print(context, PluginUnknownOutput(Utf8ToUtf16(kNoFolderText)));
        return static_cast<int>(CheckStatus::Unreadable);
    } else {
        // A non-empty exposure is warned about before reading. Later it adds a notification and
        // forces the status to critical.
        exposure = FolderExposureText(context);
        if (!exposure.empty())
            PrintError(context, "warning: " + exposure);
        reading = ReadCheckedFolder(context.folder);
        // A new user's folder does not exist until Quillet first runs: nothing to check yet.
        if (reading.folderMissing && !context.folderGiven) {
            reading.set.unreadable.clear();
            reading.folderError.clear();
        }
    }

    CheckSettings settings;
    // The time is taken once, so every certificate, and the days left of each, is measured against
    // the same instant.
    settings.time = system_clock::now();
    settings.warning = line.warning;
    settings.critical = line.critical;
    settings.includeRoots = line.includeRoots;
    settings.chains = line.chain;
    if (line.chain)
        settings.trustStore = SystemTrustStore();
    const CheckOutcome outcome = DescribeCheck(reading.set, settings);
    CheckStatus status = StatusOfCheck(outcome);

    // A metrics file that cannot be written raises the status to at least Unreadable. The report
    // is still printed.
    if (line.prometheus) {
        if (const std::error_code error =
                WritePrometheusFile(*line.prometheus, PrometheusText(outcome))) {
            PrintError(context, TerminalPath(*line.prometheus) + ": cannot be written (" +
                                    error.message() + ")");
            status = Worse(status, CheckStatus::Unreadable);
        }
    }
    // Plugin output takes the place of every other report, including the folder error below. The
    // folder warning then goes into the plugin's own answer.
    if (line.plugin && !exposure.empty()) {
        Print(context, PluginOutputOfUntrustedFolder(outcome, Utf8ToUtf16(exposure)));
    } else if (line.plugin) {
        Print(context, PluginOutput(outcome));
    } else if (reading.folderError) {
        // The certificate folder itself: said as an error, as every command says it.
        PrintError(context, TerminalPath(context.folder) + ": cannot be read (" +
                                reading.folderError.message() + ")");
    } else if (line.json) {
        // JSON is printed only when the folder itself was read, because a folder error is said in
        // its place.
        PrintJson(context, outcome);
    } else {
        PrintText(context, outcome);
    }

    // The untrusted-folder notification, marked critical, is sent before the result of the check.
    // The check's notification is sent only when NotificationOfCheck returns one.
    if (line.notify) {
        if (!exposure.empty())
            Notify(context, {"Quillet: the certificate folder cannot be trusted", exposure, true});
        // When the offset is unknown, the notification's times are given with an offset of zero
        // seconds.
        const std::optional<long> utcOffset = CurrentUtcOffset();
        if (const std::optional<CheckNotification> notification =
                NotificationOfCheck(outcome, std::chrono::seconds(utcOffset.value_or(0))))
            Notify(context, {notification->summary, notification->body, notification->critical});
    }
    // A folder that others can change may hold their certificates in place of the user's: the
    // check says so, as critical, whatever it finds.
    if (!exposure.empty())
        status = Worse(status, CheckStatus::Expired);
    return static_cast<int>(status);
}

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// quillet-cli check: the expiry check of the folder's certificates (jobs/expiry_check.h), one line
// or JSON object per certificate that is not fine, and optionally one desktop notification.

#include "cli/cli_format.h"
#include "cli/commands.h"
#include "cli/notification.h"
#include "cli/record_views.h"
#include "inspect/certificate_decoder.h"
#include "jobs/expiry_check.h"

#include <cerrno>

namespace {

void Notify(const CliContext& context, const DesktopNotification& notification) {
    if (const std::string failure = SendDesktopNotification(notification); !failure.empty())
        PrintError(context, "the notification was not sent: " + failure);
}

} // namespace

int RunCheck(const CliContext& context, const CommandLine& line) {
    if (context.folder.empty()) {
        PrintError(context, kNoFolderText);
        return static_cast<int>(CheckStatus::Unreadable);
    }
    // A folder that others can change may hold their certificates in place of the user's: the
    // check says so, as critical, whatever it finds.
    const std::string exposure = FolderExposureText(context);
    if (!exposure.empty())
        PrintError(context, "warning: " + exposure);
    std::vector<FolderFile> files;
    std::error_code error;
    const FileKinds certificates{true, false, false};
    const bool read = ReadFolderFiles(context.folder, certificates, certificates,
                                      FolderReading::Records, files, error);
    // A new user's folder does not exist until Quillet first runs: nothing to check yet.
    const bool notMadeYet =
        !read && error == std::errc::no_such_file_or_directory && !context.folderGiven;
    if (notMadeYet && exposure.empty())
        return static_cast<int>(CheckStatus::Fine);
    if (!read && !notMadeYet) {
        PrintError(context,
                   TerminalPath(context.folder) + ": cannot be read (" + error.message() + ")");
        if (line.notify)
            Notify(context, {"Quillet: the certificate folder cannot be read",
                             TerminalPath(context.folder) + ": " + error.message(), true});
        return static_cast<int>(CheckStatus::Unreadable);
    }
    std::vector<const FileRecord*> records;
    records.reserve(files.size());
    for (const FolderFile& file : files)
        records.push_back(&file.record);
    const auto now = std::chrono::system_clock::now();
    const ExpiryReport report = CheckCertificates(records, now, line.warning);
    const std::optional<long> utcOffset = CurrentUtcOffset();

    JsonWriter writer;
    writer.BeginArray();
    std::vector<std::filesystem::path> expired, early, expiring, unreadable;
    for (const ExpiryFinding& finding : report.findings) {
        const FolderFile& file = files[finding.index];
        std::string text = TerminalName(file.path) + ": ";
        if (!finding.state) {
            unreadable.push_back(file.path);
            const std::u16string reason =
                file.record.ok() ? u"holds no validity period" : file.record.FaultText();
            text += "cannot be read: " + TerminalText(reason);
            if (line.json) {
                writer.BeginObject();
                WriteFileIdentity(writer, file.path);
                writer.Key("kind");
                writer.String(std::string_view("certificate"));
                writer.Key("error");
                writer.String(reason);
                writer.EndObject();
            }
        } else {
            const CertificateValidity& validity = *file.record.certificate->validity;
            switch (*finding.state) {
            case ExpiryState::Expired:
                expired.push_back(file.path);
                break;
            case ExpiryState::NotYetValid:
                early.push_back(file.path);
                break;
            case ExpiryState::ExpiringSoon:
                expiring.push_back(file.path);
                break;
            case ExpiryState::Valid:
                break;
            }
            text += ExpiryPhrase(validity, *finding.state, now, utcOffset);
            if (line.json) {
                writer.BeginObject();
                WriteFileIdentity(writer, file.path);
                writer.Key("kind");
                writer.String(std::string_view("certificate"));
                WriteValidity(writer, validity, now, line.warning);
                writer.EndObject();
            }
        }
        if (!line.json)
            PrintLine(context, text);
    }
    writer.EndArray();
    if (line.json)
        PrintLine(context, writer.text());

    if (line.notify && !report.findings.empty()) {
        const std::size_t count = report.findings.size();
        DesktopNotification notification;
        notification.summary = "Quillet: " + std::to_string(count) +
                               (count == 1 ? " certificate needs" : " certificates need") +
                               " attention";
        const auto add = [&](const std::string& what,
                             const std::vector<std::filesystem::path>& paths) {
            if (paths.empty())
                return;
            if (!notification.body.empty())
                notification.body += "\n";
            notification.body += what + NamesText(paths);
        };
        add("Expired: ", expired);
        add("Not yet valid: ", early);
        add("Expiring within " + DaysText(line.warning.count()) + ": ", expiring);
        add("Cannot be read: ", unreadable);
        notification.critical = report.status == CheckStatus::Expired;
        Notify(context, notification);
    }
    if (exposure.empty())
        return static_cast<int>(report.status);
    if (line.notify)
        Notify(context, {"Quillet: the certificate folder cannot be trusted", exposure, true});
    return static_cast<int>(CheckStatus::Expired);
}

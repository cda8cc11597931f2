// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/commands.h"

#include "catalogue/certificate_rows.h"
#include "cli/cli_folder.h"
#include "cli/cli_format.h"
#include "cli/notification.h"
#include "cli/password_input.h"
#include "fileio/file_io.h"
#include "inspect/file_details.h"
#include "jobs/expiry_check.h"
#include "platform/text_codec.h"
#include "records/key_pairing.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

using std::chrono::system_clock;

void PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// What a file pairs with, as paths.
struct Partners {
    std::vector<std::filesystem::path> keys;
    std::vector<std::filesystem::path> certificates;
    std::vector<std::filesystem::path> requests;
    std::vector<std::filesystem::path> unopenedKeys; // encrypted keys of the folder
};

Partners PartnersOf(const std::vector<FileDetails>& files, const KeyPairing& pairing,
                    std::size_t index) {
    Partners partners;
    const FilePairing& pairs = pairing.files[index];
    for (const std::size_t i : pairs.keys)
        partners.keys.push_back(files[i].path);
    for (const std::size_t i : pairs.certificates)
        partners.certificates.push_back(files[i].path);
    for (const std::size_t i : pairs.requests)
        partners.requests.push_back(files[i].path);
    for (const std::size_t i : pairing.encryptedKeys) {
        if (i != index)
            partners.unopenedKeys.push_back(files[i].path);
    }
    return partners;
}

std::u16string NameText(const std::filesystem::path& path) {
    return FileNameDisplayText(path);
}

void WriteNames(JsonWriter& json, const std::vector<std::filesystem::path>& paths) {
    json.BeginArray();
    for (const std::filesystem::path& path : paths)
        json.String(NameText(path));
    json.EndArray();
}

void WriteFileIdentity(JsonWriter& json, const std::filesystem::path& path) {
    json.Key("file");
    json.String(NameText(path));
    json.Key("path");
    json.String(PathToDisplayText(path));
    // A name that is not UTF-8 is given above with U+FFFD for its bad bytes, and exactly here.
    if (!IsValidUtf8(path.filename().native())) {
        json.Key("fileBytes");
        json.String(Base64(path.filename().native()));
    }
    if (!IsValidUtf8(path.native())) {
        json.Key("pathBytes");
        json.String(Base64(path.native()));
    }
}

void WriteValidity(JsonWriter& json, const CertificateValidity& validity,
                   system_clock::time_point now, std::chrono::days warning) {
    json.Key("notBefore");
    json.String(Rfc3339(validity.notBefore));
    json.Key("notAfter");
    json.String(Rfc3339(validity.notAfter));
    json.Key("daysLeft");
    json.Number(DaysLeft(validity, now));
    json.Key("state");
    json.String(ExpiryStateName(ExpiryStateWithin(validity, now, warning)));
}

void WriteExtensions(JsonWriter& json, const ExtensionsDetails& extensions) {
    json.Key("subjectAltNames");
    json.BeginArray();
    for (const AltName& name : extensions.subjectAltNames) {
        json.BeginObject();
        json.Key("type");
        json.String(name.type);
        json.Key("value");
        json.String(name.value);
        json.EndObject();
    }
    json.EndArray();
    if (!extensions.keyUsage.empty()) {
        json.Key("keyUsage");
        json.BeginArray();
        for (const std::string& usage : extensions.keyUsage)
            json.String(usage);
        json.EndArray();
    }
    if (!extensions.extendedKeyUsage.empty()) {
        json.Key("extendedKeyUsage");
        json.BeginArray();
        for (const std::string& usage : extensions.extendedKeyUsage)
            json.String(usage);
        json.EndArray();
    }
    if (extensions.basicConstraints) {
        json.Key("basicConstraints");
        json.BeginObject();
        json.Key("ca");
        json.Bool(extensions.basicConstraints->ca);
        if (extensions.basicConstraints->pathLength) {
            json.Key("pathLength");
            json.Number(*extensions.basicConstraints->pathLength);
        }
        json.EndObject();
    }
    if (!extensions.subjectKeyId.empty()) {
        json.Key("subjectKeyId");
        json.String(extensions.subjectKeyId);
    }
    if (!extensions.authorityKeyId.empty()) {
        json.Key("authorityKeyId");
        json.String(extensions.authorityKeyId);
    }
    json.Key("extensions");
    json.BeginArray();
    for (const ExtensionDetails& extension : extensions.all) {
        json.BeginObject();
        json.Key("oid");
        json.String(extension.oid);
        json.Key("name");
        json.String(extension.name);
        json.Key("critical");
        json.Bool(extension.critical);
        json.Key("value");
        json.String(extension.value);
        json.EndObject();
    }
    json.EndArray();
}

void WritePublicKey(JsonWriter& json, const FileDetails& details) {
    if (!details.publicKey)
        return;
    json.Key("publicKey");
    json.BeginObject();
    json.Key("type");
    json.String(details.publicKey->type);
    json.Key("bits");
    json.Number(details.publicKey->bits);
    if (!details.publicKey->curve.empty()) {
        json.Key("curve");
        json.String(details.publicKey->curve);
    }
    json.EndObject();
    if (!details.spkiSha256.empty()) {
        json.Key("spkiSha256");
        json.String(details.spkiSha256);
    }
}

// One file as a JSON object with the keys that apply to it.
void WriteFileJson(JsonWriter& json, const FileDetails& details, const Partners& partners,
                   system_clock::time_point now) {
    json.BeginObject();
    WriteFileIdentity(json, details.path);
    json.Key("kind");
    json.String(FileKindName(details.kind));
    if (!details.error.empty()) {
        json.Key("error");
        json.String(details.error);
        json.EndObject();
        return;
    }
    switch (details.kind) {
    case FileKind::Certificate:
        json.Key("subject");
        json.String(details.subject);
        json.Key("issuer");
        json.String(details.issuer);
        json.Key("serial");
        json.String(details.serial);
        if (details.validity)
            WriteValidity(json, *details.validity, now, kExpiryWarning);
        json.Key("sha256");
        json.String(details.sha256);
        json.Key("sha1");
        json.String(details.sha1);
        WritePublicKey(json, details);
        json.Key("signatureAlgorithm");
        json.String(details.signatureAlgorithm);
        WriteExtensions(json, details.extensions);
        json.Key("keyFile");
        if (partners.keys.empty())
            json.Null();
        else
            json.String(NameText(partners.keys.front()));
        json.Key("requests");
        WriteNames(json, partners.requests);
        break;
    case FileKind::Key:
        json.Key("encrypted");
        json.Bool(details.encrypted);
        WritePublicKey(json, details);
        json.Key("certificates");
        WriteNames(json, partners.certificates);
        json.Key("requests");
        WriteNames(json, partners.requests);
        break;
    case FileKind::Request:
        json.Key("subject");
        json.String(details.subject);
        WritePublicKey(json, details);
        json.Key("signatureAlgorithm");
        json.String(details.signatureAlgorithm);
        if (details.signatureValid) {
            json.Key("signatureValid");
            json.Bool(*details.signatureValid);
        }
        WriteExtensions(json, details.extensions);
        json.Key("keyFile");
        if (partners.keys.empty())
            json.Null();
        else
            json.String(NameText(partners.keys.front()));
        break;
    }
    if (details.kind != FileKind::Key && partners.keys.empty() && !partners.unopenedKeys.empty()) {
        // The key may be among those: they were not opened.
        json.Key("unopenedKeys");
        WriteNames(json, partners.unopenedKeys);
    }
    json.EndObject();
}

std::string FolderError(const ScanError& error) {
    return TerminalPath(error.path) + ": cannot be read (" + error.code.message() + ")";
}

std::string KindWord(ListedFileKind kind) {
    switch (kind) {
    case ListedFileKind::Certificate:
        return "certificate";
    case ListedFileKind::Key:
        return "key";
    case ListedFileKind::Request:
        return "request";
    }
    return {};
}

const std::u16string* LastProperty(const CertPropertyList& properties, std::u16string_view name) {
    const std::u16string* value = nullptr;
    for (const CertProperty& property : properties) {
        if (property.name == name)
            value = &property.value;
    }
    return value;
}

std::string PathsText(const std::vector<std::filesystem::path>& paths) {
    std::string text;
    for (const std::filesystem::path& path : paths) {
        if (!text.empty())
            text += ", ";
        text += TerminalName(path);
    }
    return text;
}

// "less than a day ago", "1 day ago", "N days ago".
std::string AgoText(system_clock::duration span) {
    const long long days = std::chrono::floor<std::chrono::days>(span).count();
    if (days < 1)
        return "less than a day ago";
    return std::to_string(days) + (days == 1 ? " day ago" : " days ago");
}

std::string DaysText(long long days) {
    return std::to_string(days) + (days == 1 || days == -1 ? " day" : " days");
}

} // namespace

void PrintError(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "quillet-cli: %s\n", message.c_str());
}

int RunList(const CliContext& context, bool json) {
    FolderRows rows;
    ScanError error;
    if (!ReadFolderRows(context.folder, rows, error)) {
        PrintError(FolderError(error));
        return kExitFailure;
    }
    const system_clock::time_point now = system_clock::now();
    if (json) {
        const std::vector<FileDetails> files = ReadDetails(rows.paths);
        const KeyPairing pairing = PairByPublicKey(files);
        JsonWriter writer;
        writer.BeginArray();
        for (std::size_t i = 0; i < files.size(); ++i)
            WriteFileJson(writer, files[i], PartnersOf(files, pairing, i), now);
        writer.EndArray();
        PrintLine(writer.text());
        return kExitSuccess;
    }
    // One line per file, fields separated by tabs: kind, name, end of validity (local time, as
    // the window shows it), days left, issuer's common name; "-" where there is none. The end
    // comes from the period, which is read for every certificate, also for one whose list stops
    // before its dates (a certificate without alternative names).
    const std::optional<long> utcOffset = CurrentUtcOffset();
    for (std::size_t i = 0; i < rows.paths.size(); ++i) {
        const ListedFileKind kind = KindOfListedFile(rows.paths[i]);
        std::string line = KindWord(kind) + "\t" + TerminalName(rows.paths[i]);
        const std::u16string* commonName = LastProperty(rows.properties[i], u"Common Name");
        line += "\t" + (rows.validities[i] ? LocalTimeText(rows.validities[i]->notAfter, utcOffset)
                                           : std::string("-"));
        line += "\t" + (rows.validities[i] ? std::to_string(DaysLeft(*rows.validities[i], now))
                                           : std::string("-"));
        line += "\t" +
                (commonName && !commonName->empty() ? TerminalText(*commonName) : std::string("-"));
        PrintLine(line);
    }
    return kExitSuccess;
}

int RunShow(const CliContext& context, const std::string& file, bool json) {
    const std::filesystem::path path = ResolveFileArgument(file, context.folder);
    // The folder's files, and the shown file among them unless it is one of them, to pair with.
    std::vector<std::filesystem::path> paths;
    FolderRows rows;
    ScanError error;
    if (ReadFolderRows(context.folder, rows, error))
        paths = rows.paths;
    // The shown file is one of the folder's when it is the same file, however it was named.
    std::size_t index = paths.size();
    struct stat shown {};
    const bool shownExists = ::stat(path.c_str(), &shown) == 0;
    for (std::size_t i = 0; i < paths.size() && index == paths.size(); ++i) {
        struct stat listed {};
        if (paths[i] == path || (shownExists && ::stat(paths[i].c_str(), &listed) == 0 &&
                                 listed.st_dev == shown.st_dev && listed.st_ino == shown.st_ino))
            index = i;
    }
    if (index == paths.size())
        paths.push_back(path);
    const std::vector<FileDetails> files = ReadDetails(paths);
    const FileDetails& details = files[index];
    if (!details.error.empty()) {
        PrintError(TerminalText(PathToDisplayText(path)) + ": " + TerminalText(details.error));
        return kExitFailure;
    }
    const KeyPairing pairing = PairByPublicKey(files);
    const Partners partners = PartnersOf(files, pairing, index);
    const system_clock::time_point now = system_clock::now();
    if (json) {
        JsonWriter writer;
        WriteFileJson(writer, details, partners, now);
        PrintLine(writer.text());
        return kExitSuccess;
    }

    const std::optional<long> utcOffset = CurrentUtcOffset();
    const auto field = [](const std::string& name, const std::string& value) {
        PrintLine(name + ": " + value);
    };
    field("File", TerminalName(path));
    field("Path", TerminalPath(path));
    field("Kind", std::string(FileKindName(details.kind)));
    if (details.kind != FileKind::Key)
        field("Subject", TerminalText(details.subject));
    if (details.kind == FileKind::Certificate) {
        field("Issuer", TerminalText(details.issuer));
        field("Serial", details.serial);
        if (details.validity) {
            const CertificateValidity& validity = *details.validity;
            field("Not before", Rfc3339(validity.notBefore) + " (local " +
                                    LocalTimeText(validity.notBefore, utcOffset) + ")");
            field("Not after", Rfc3339(validity.notAfter) + " (local " +
                                   LocalTimeText(validity.notAfter, utcOffset) + ")");
            field("Days left", std::to_string(DaysLeft(validity, now)));
            field("State",
                  std::string(ExpiryStateName(ExpiryStateWithin(validity, now, kExpiryWarning))));
        }
    }
    if (details.kind != FileKind::Key)
        field("Signature algorithm", TerminalText(details.signatureAlgorithm));
    if (details.kind == FileKind::Request && details.signatureValid)
        field("Signature", *details.signatureValid ? "valid" : "INVALID");
    if (details.kind == FileKind::Key)
        field("Encrypted",
              details.encrypted ? "yes (not opened: its public key is unknown)" : "no");
    if (details.publicKey) {
        std::string key = TerminalText(details.publicKey->type);
        if (details.publicKey->bits > 0)
            key += ", " + std::to_string(details.publicKey->bits) + " bits";
        if (!details.publicKey->curve.empty())
            key += ", curve " + TerminalText(details.publicKey->curve);
        field("Public key", key);
    }
    if (details.kind == FileKind::Certificate) {
        field("SHA-256 fingerprint", details.sha256);
        field("SHA-1 fingerprint", details.sha1);
    }
    if (!details.spkiSha256.empty())
        field("Public key SHA-256", details.spkiSha256);
    if (details.kind != FileKind::Key) {
        const ExtensionsDetails& extensions = details.extensions;
        for (const AltName& name : extensions.subjectAltNames)
            field("Alternative name", name.type + " " + TerminalText(name.value));
        if (!extensions.keyUsage.empty()) {
            std::string usage;
            for (const std::string& bit : extensions.keyUsage)
                usage += (usage.empty() ? "" : ", ") + bit;
            field("Key usage", usage);
        }
        if (!extensions.extendedKeyUsage.empty()) {
            std::string usage;
            for (const std::string& purpose : extensions.extendedKeyUsage)
                usage += (usage.empty() ? "" : ", ") + TerminalText(purpose);
            field("Extended key usage", usage);
        }
        if (extensions.basicConstraints) {
            std::string constraints = extensions.basicConstraints->ca ? "CA" : "not a CA";
            if (extensions.basicConstraints->pathLength)
                constraints +=
                    ", path length " + std::to_string(*extensions.basicConstraints->pathLength);
            field("Basic constraints", constraints);
        }
        if (!extensions.subjectKeyId.empty())
            field("Subject key identifier", extensions.subjectKeyId);
        if (!extensions.authorityKeyId.empty())
            field("Authority key identifier", extensions.authorityKeyId);
        for (const ExtensionDetails& extension : extensions.all) {
            // Every extension, with OpenSSL's text of its value, one line per line of that text.
            field("Extension", TerminalText(extension.name) + " (" + extension.oid + ")" +
                                   (extension.critical ? ", critical" : ""));
            std::u16string_view value = extension.value;
            while (!value.empty()) {
                const std::size_t end = value.find(u'\n');
                std::u16string_view line = value.substr(0, end);
                while (!line.empty() && line.front() == u' ')
                    line.remove_prefix(1);
                if (!line.empty())
                    PrintLine("    " + TerminalText(line));
                value = end == std::u16string_view::npos ? std::u16string_view()
                                                         : value.substr(end + 1);
            }
        }
    }
    if (details.kind == FileKind::Key) {
        if (!details.encrypted) {
            field("Certificates",
                  partners.certificates.empty() ? "none" : PathsText(partners.certificates));
            field("Requests", partners.requests.empty() ? "none" : PathsText(partners.requests));
        } else {
            field("Certificates", "unknown: the key is encrypted and was not opened");
        }
    } else {
        std::string key = partners.keys.empty() ? "none" : PathsText(partners.keys);
        if (partners.keys.empty() && !partners.unopenedKeys.empty())
            key += " (encrypted keys not opened: " + PathsText(partners.unopenedKeys) + ")";
        field("Key", key);
        if (details.kind == FileKind::Certificate)
            field("Requests", partners.requests.empty() ? "none" : PathsText(partners.requests));
    }
    return kExitSuccess;
}

int RunCheck(const CliContext& context, std::chrono::days warning, bool json, bool notify) {
    FolderRows rows;
    ScanError error;
    const auto sendNotification = [&](const DesktopNotification& notification) {
        if (const std::string failure = SendDesktopNotification(notification); !failure.empty())
            PrintError("the notification was not sent: " + failure);
    };
    if (!ReadFolderRows(context.folder, rows, error)) {
        PrintError(FolderError(error));
        if (notify)
            sendNotification({"Quillet: the certificate folder cannot be read",
                              TerminalPath(error.path) + ": " + error.code.message(), true});
        return static_cast<int>(CheckStatus::Unreadable);
    }
    std::vector<std::size_t> certificates;
    std::vector<std::optional<CertificateValidity>> validities;
    for (std::size_t i = 0; i < rows.paths.size(); ++i) {
        if (KindOfListedFile(rows.paths[i]) == ListedFileKind::Certificate) {
            certificates.push_back(i);
            validities.push_back(rows.validities[i]);
        }
    }
    const system_clock::time_point now = system_clock::now();
    const ExpiryReport report = CheckExpiry(validities, now, warning);
    const std::optional<long> utcOffset = CurrentUtcOffset();

    JsonWriter writer;
    writer.BeginArray();
    std::vector<std::filesystem::path> expired, early, expiring, unreadable;
    for (const ExpiryFinding& finding : report.findings) {
        const std::size_t row = certificates[finding.index];
        const std::filesystem::path& path = rows.paths[row];
        const std::u16string* failure = LastProperty(rows.properties[row], u"Error");
        const std::u16string reason = failure ? *failure : u"cannot be decoded";
        if (json) {
            writer.BeginObject();
            WriteFileIdentity(writer, path);
            writer.Key("kind");
            writer.String(std::string_view("certificate"));
            if (finding.state)
                WriteValidity(writer, *validities[finding.index], now, warning);
            else {
                writer.Key("error");
                writer.String(reason);
            }
            writer.EndObject();
        }
        std::string line = TerminalName(path) + ": ";
        if (!finding.state) {
            unreadable.push_back(path);
            line += "cannot be read: " + TerminalText(reason);
        } else {
            const CertificateValidity& validity = *validities[finding.index];
            switch (*finding.state) {
            case ExpiryState::Expired:
                expired.push_back(path);
                line += "expired " + AgoText(now - validity.notAfter) + ", on " +
                        LocalTimeText(validity.notAfter, utcOffset);
                break;
            case ExpiryState::NotYetValid:
                early.push_back(path);
                line += "not yet valid: valid from " + LocalTimeText(validity.notBefore, utcOffset);
                break;
            case ExpiryState::ExpiringSoon:
                expiring.push_back(path);
                line += "expires in " + DaysText(finding.daysLeft) + ", on " +
                        LocalTimeText(validity.notAfter, utcOffset);
                break;
            case ExpiryState::Valid:
                break;
            }
        }
        if (!json)
            PrintLine(line);
    }
    writer.EndArray();
    if (json)
        PrintLine(writer.text());

    if (notify && !report.findings.empty()) {
        const std::size_t count = report.findings.size();
        DesktopNotification notification;
        notification.summary = "Quillet: " + std::to_string(count) +
                               (count == 1 ? " certificate needs" : " certificates need") +
                               " attention";
        const auto add = [&](const char* what, const std::vector<std::filesystem::path>& paths) {
            if (paths.empty())
                return;
            if (!notification.body.empty())
                notification.body += "\n";
            notification.body += what + PathsText(paths);
        };
        add("Expired: ", expired);
        add("Not yet valid: ", early);
        add(("Expiring within " + DaysText(warning.count()) + ": ").c_str(), expiring);
        add("Cannot be read: ", unreadable);
        notification.critical = report.status == CheckStatus::Expired;
        sendNotification(notification);
    }
    return static_cast<int>(report.status);
}

namespace {

// Reads the whole of a small file; false with a printed error naming it.
bool ReadInput(const std::filesystem::path& path, std::string& bytes) {
    const FileReadResult read = ReadFileBounded(path, kMaxReadFileSize, bytes);
    if (read.ok())
        return true;
    std::string reason = "cannot be read";
    if (read.status == FileReadStatus::Folder)
        reason = "is a folder";
    else if (read.status == FileReadStatus::TooLarge)
        reason = "is larger than 4 MiB";
    else if (read.error != 0)
        reason += std::string(" (") + std::strerror(read.error) + ")";
    PrintError(TerminalPath(path) + ": " + reason);
    return false;
}

// The key that opens with `password` or, encrypted, with the one the operator gives.
UniqueEvpPkey OpenKey(const std::filesystem::path& path, const ExportOptions& options) {
    std::string bytes;
    if (!ReadInput(path, bytes))
        return nullptr;
    struct Cleanse {
        std::string& bytes;
        ~Cleanse() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    } cleanse{bytes};
    LoadedKey loaded = LoadPrivateKey(bytes, nullptr);
    if (loaded.status == KeyLoadStatus::NeedsPassword) {
        SecretBytes password;
        std::string error;
        if (options.keyPasswordFile) {
            if (!ReadPasswordFile(*options.keyPasswordFile, password, error)) {
                PrintError(TerminalPath(*options.keyPasswordFile) + ": " + error);
                return nullptr;
            }
        } else if (CanAskPassword()) {
            if (!AskPassword("Passphrase of " + TerminalName(path), false, password, error)) {
                PrintError(error);
                return nullptr;
            }
        } else {
            PrintError(TerminalPath(path) +
                       ": the key is encrypted; give its passphrase with --key-password-file");
            return nullptr;
        }
        loaded = LoadPrivateKey(bytes, &password);
    }
    switch (loaded.status) {
    case KeyLoadStatus::Loaded:
        return std::move(loaded.key);
    case KeyLoadStatus::WrongPassword:
        PrintError(TerminalPath(path) + ": the passphrase does not open the key");
        break;
    case KeyLoadStatus::NeedsPassword:
    case KeyLoadStatus::NotAKey:
        PrintError(TerminalPath(path) + ": is not a private key");
        break;
    }
    return nullptr;
}

// The key of the folder whose public key is the certificate's; nothing (with a printed error)
// when there is none.
std::optional<std::filesystem::path> MatchingKey(const CliContext& context,
                                                 const std::filesystem::path& certificatePath,
                                                 const std::string& spkiDer) {
    FolderRows rows;
    ScanError error;
    if (!ReadFolderRows(context.folder, rows, error)) {
        PrintError(FolderError(error));
        return std::nullopt;
    }
    std::vector<std::filesystem::path> keys;
    for (const std::filesystem::path& path : rows.paths) {
        if (KindOfListedFile(path) == ListedFileKind::Key)
            keys.push_back(path);
    }
    std::vector<std::filesystem::path> unopened;
    for (const FileDetails& key : ReadDetails(keys)) {
        if (key.error.empty() && key.encrypted)
            unopened.push_back(key.path);
        else if (key.error.empty() && key.spkiDer == spkiDer)
            return key.path;
    }
    std::string message =
        TerminalPath(certificatePath) + ": no private key in the folder matches it";
    if (!unopened.empty())
        message += " (encrypted keys not opened: " + PathsText(unopened) + "; give one with --key)";
    PrintError(message);
    return std::nullopt;
}

} // namespace

int RunExport(const CliContext& context, const ExportOptions& options) {
    const std::filesystem::path certificatePath =
        ResolveFileArgument(options.certificate, context.folder);
    std::string certificateBytes;
    if (!ReadInput(certificatePath, certificateBytes))
        return kExitFailure;
    const UniqueX509 certificate = LoadCertificate(certificateBytes);
    if (!certificate) {
        PrintError(TerminalPath(certificatePath) + ": is not a certificate");
        return kExitFailure;
    }
    const bool holdsKey = ExportHoldsKey(options.format);
    UniqueEvpPkey key;
    SecretBytes password;
    if (holdsKey) {
        std::filesystem::path keyPath;
        if (options.key) {
            keyPath = ResolveFileArgument(*options.key, context.folder);
        } else {
            const FileDetails details = DetailsOfCertificate(certificate.get(), certificateBytes);
            const std::optional<std::filesystem::path> match =
                MatchingKey(context, certificatePath, details.spkiDer);
            if (!match)
                return kExitFailure;
            keyPath = *match;
        }
        key = OpenKey(keyPath, options);
        if (!key)
            return kExitFailure;
        if (X509_check_private_key(certificate.get(), key.get()) != 1) {
            PrintError(TerminalPath(keyPath) + ": is not the key of " +
                       TerminalPath(certificatePath));
            return kExitFailure;
        }
        if (!options.noPassword) {
            std::string error;
            if (options.passwordFile) {
                if (!ReadPasswordFile(*options.passwordFile, password, error)) {
                    PrintError(TerminalPath(*options.passwordFile) + ": " + error);
                    return kExitFailure;
                }
            } else if (CanAskPassword()) {
                if (!AskPassword("Password for " + TerminalName(options.output), true, password,
                                 error)) {
                    PrintError(error);
                    return kExitFailure;
                }
            } else {
                PrintError(TerminalPath(options.output) +
                           ": no password: give --password-file, or --no-password for none");
                return kExitFailure;
            }
            if (password.empty()) {
                PrintError(TerminalPath(options.output) +
                           ": an empty password is refused; give --no-password for none");
                return kExitFailure;
            }
        }
    }

    ExportInput input;
    input.format = options.format;
    input.certificate = certificate.get();
    input.key = key.get();
    input.password = holdsKey && !options.noPassword ? &password : nullptr;
    input.friendlyName = certificatePath.stem().native();
    const ExportOutput output = BuildExport(input);
    if (!output.error.empty()) {
        PrintError(TerminalPath(certificatePath) + ": " + TerminalText(output.error));
        return kExitFailure;
    }
    if (const std::error_code error =
            WriteExportFile(options.output, output.bytes.view(), holdsKey, options.force)) {
        if (error == std::errc::file_exists)
            PrintError(TerminalPath(options.output) +
                       ": exists already; give --force to replace it");
        else
            PrintError(TerminalPath(options.output) + ": cannot be written (" + error.message() +
                       ")");
        return kExitFailure;
    }
    return kExitSuccess;
}

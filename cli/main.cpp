// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// quillet-cli: the certificate folder from a terminal, for scripts, cron and monitoring.

#include "catalogue/certificate_folder.h"
#include "cli/commands.h"
#include "jobs/expiry_check.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#ifndef QUILLET_VERSION
#define QUILLET_VERSION "unknown"
#endif

namespace {

constexpr std::string_view kUsage =
    R"(Usage:
  quillet-cli [--folder DIR] list [--json]
  quillet-cli [--folder DIR] show [--json] FILE
  quillet-cli [--folder DIR] check [--days N] [--json] [--notify]
  quillet-cli [--folder DIR] export CERT --format FORMAT --output FILE [--key KEY]
              [--password-file FILE] [--key-password-file FILE] [--no-password] [--force]
  quillet-cli [--folder DIR] import [--replace | --keep-both] FILE...
  quillet-cli --help | --version
)";

constexpr std::string_view kHelp = R"(
The certificate folder of Quillet from a terminal: list, inspect, pair, check and export its
certificates, private keys and certificate requests, and import files into it.

The folder is $XDG_DATA_HOME/Morvel/Certificates, else ~/.local/share/Morvel/Certificates, or
DIR with --folder. FILE, CERT and KEY are a path (anything with a "/"), or a name inside the
folder (when the folder has no such file, a path relative to the current folder).

Commands:
  list     every listed file in the window's order (oldest first). Text: one line per file,
           fields separated by tabs: kind, name, end of validity (local time), days left,
           issuer's common name ("-" where there is none).
  show     one file in full: names, serial number, validity, algorithms, fingerprints, the
           SHA-256 of its public key, every extension, and the files of the same key pair.
  check    exit status 0 when no certificate expires within N days (--days, default 30), 1 when
           some do and none has expired, 2 when some have expired or are not yet valid, 3 when
           the folder cannot be read (or a certificate cannot be decoded, unless one is
           expired). One line per certificate that is not fine. --notify also sends one desktop
           notification summing them up (none when all is fine).
  export   CERT as FORMAT: pkcs12 (AES-256-CBC, PBKDF2 with HMAC-SHA-256, MAC SHA-256),
           pkcs12-legacy (pbeWithSHA1And3-KeyTripleDES-CBC, MAC SHA-1: Windows Server
           2016/2019, Android before 12, Java 8), pem, der (the certificate alone), pem-with-key
           (the key as PKCS #8 encrypted with AES-256-CBC). The key is KEY, else the folder's key
           of the same public key. The password is the first line of --password-file ("-":
           standard input), else asked twice on the terminal; an empty one is refused unless
           --no-password (then nothing is encrypted). An encrypted key is opened with the
           first line of --key-password-file, else asked on the terminal. The output is written
           whole or not at all, mode 0600 when it holds a key; an existing file (or link) is
           refused unless --force, and a link is replaced, never followed.
  import   brings files into the folder as a drop on the window does. A name that is taken is
           skipped and reported (exit status 1), unless --replace, or --keep-both (the next
           free "-N" name).

Pairing is by public key, never by name. An encrypted key is never opened by list or show: it
matches nothing, and the output says so.

Output: text never passes control, bidirectional or invisible characters to the terminal:
they are shown as <U+XXXX>. JSON keeps every value exact and escapes those characters as
\uXXXX. A file name that is not valid UTF-8 is shown with U+FFFD for each bad byte; in JSON,
"fileBytes" and "pathBytes" then give its exact bytes in base64.

JSON keys (absent where they do not apply): file, path, fileBytes, pathBytes, kind
(certificate, key, request), error, subject, issuer, serial, notBefore, notAfter (RFC 3339,
UTC), daysLeft, state (valid, expiring, expired, not-yet-valid), sha256, sha1, spkiSha256,
publicKey {type, bits, curve}, signatureAlgorithm, subjectAltNames [{type, value}], keyUsage,
extendedKeyUsage, basicConstraints {ca, pathLength}, subjectKeyId, authorityKeyId, extensions
[{oid, name, critical, value}], keyFile, certificates, requests, unopenedKeys, encrypted,
signatureValid.

Exit status: 0 success, 1 failure, 2 wrong usage; check as above.
)";

int UsageError(const std::string& message) {
    PrintError(message);
    std::fputs("Try 'quillet-cli --help'.\n", stderr);
    return kExitUsage;
}

// The arguments of one command: options and operands, in order.
class Arguments {
public:
    Arguments(std::vector<std::string> items) : m_items(std::move(items)) {}

    bool Done() const { return m_next >= m_items.size(); }
    // The next argument, and whether it is an option (after "--" none is).
    const std::string& Next() {
        const std::string& item = m_items[m_next++];
        return item;
    }
    bool NextIsOption() {
        if (m_next < m_items.size() && !m_operandsOnly && m_items[m_next] == "--") {
            m_operandsOnly = true;
            ++m_next;
        }
        return m_next < m_items.size() && !m_operandsOnly && m_items[m_next].size() > 1 &&
               m_items[m_next][0] == '-';
    }
    // The value of an option: after "=" in the same argument, or the next argument.
    bool Value(const std::string& option, std::string_view name, std::string& value) {
        if (option.size() > name.size() && option[name.size()] == '=') {
            value = option.substr(name.size() + 1);
            return true;
        }
        if (Done())
            return false;
        value = Next();
        return true;
    }

private:
    std::vector<std::string> m_items;
    std::size_t m_next = 0;
    bool m_operandsOnly = false;
};

// True when `option` is `name`, or `name=...`.
bool Is(const std::string& option, std::string_view name) {
    return option == name ||
           (option.size() > name.size() && option.starts_with(name) && option[name.size()] == '=');
}

} // namespace

int main(int argc, char** argv) {
    Arguments arguments(std::vector<std::string>(argv + 1, argv + argc));
    std::optional<std::filesystem::path> folder;
    while (arguments.NextIsOption()) {
        const std::string option = arguments.Next();
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage.data(), stdout);
            std::fputs(kHelp.data(), stdout);
            return kExitSuccess;
        }
        if (option == "--version") {
            std::printf("quillet-cli %s\n", QUILLET_VERSION);
            return kExitSuccess;
        }
        if (Is(option, "--folder")) {
            std::string value;
            if (!arguments.Value(option, "--folder", value) || value.empty())
                return UsageError("--folder needs a folder");
            folder = std::filesystem::path(value);
            continue;
        }
        return UsageError("unknown option " + option);
    }
    if (arguments.Done())
        return UsageError("no command given");
    const std::string command = arguments.Next();

    CliContext context;
    context.folder = folder ? *folder : GetCertificateFolder();
    const bool folderKnown = !context.folder.empty();
    const char* kNoFolder =
        "the certificate folder is unknown: neither XDG_DATA_HOME nor HOME is an absolute path";

    if (command == "list" || command == "show") {
        bool json = false;
        std::vector<std::string> operands;
        while (!arguments.Done()) {
            if (!arguments.NextIsOption()) {
                operands.push_back(arguments.Next());
                continue;
            }
            const std::string option = arguments.Next();
            if (option == "--json")
                json = true;
            else
                return UsageError(command + ": unknown option " + option);
        }
        if (command == "list") {
            if (!operands.empty())
                return UsageError("list: takes no file");
            if (!folderKnown) {
                PrintError(kNoFolder);
                return kExitFailure;
            }
            return RunList(context, json);
        }
        if (operands.size() != 1)
            return UsageError("show: give exactly one file");
        return RunShow(context, operands.front(), json);
    }

    if (command == "check") {
        bool json = false;
        bool notify = false;
        long long days = kExpiryWarning.count();
        while (!arguments.Done()) {
            if (!arguments.NextIsOption())
                return UsageError("check: takes no file");
            const std::string option = arguments.Next();
            if (option == "--json") {
                json = true;
            } else if (option == "--notify") {
                notify = true;
            } else if (Is(option, "--days")) {
                std::string value;
                if (!arguments.Value(option, "--days", value))
                    return UsageError("check: --days needs a number");
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), days);
                if (error != std::errc() || end != value.data() + value.size() || days < 0 ||
                    days > 1000000)
                    return UsageError("check: --days needs a number of days from 0 to 1000000");
            } else {
                return UsageError("check: unknown option " + option);
            }
        }
        if (!folderKnown) {
            PrintError(kNoFolder);
            return static_cast<int>(CheckStatus::Unreadable);
        }
        return RunCheck(context, std::chrono::days(days), json, notify);
    }

    if (command == "export") {
        ExportOptions options;
        std::vector<std::string> operands;
        std::optional<std::string> format;
        std::optional<std::string> output;
        while (!arguments.Done()) {
            if (!arguments.NextIsOption()) {
                operands.push_back(arguments.Next());
                continue;
            }
            const std::string option = arguments.Next();
            std::string value;
            const auto valueOf = [&](std::string_view name) {
                return arguments.Value(option, name, value) && !value.empty();
            };
            if (Is(option, "--format")) {
                if (!valueOf("--format"))
                    return UsageError("export: --format needs a format");
                format = value;
            } else if (Is(option, "--output")) {
                if (!valueOf("--output"))
                    return UsageError("export: --output needs a file");
                output = value;
            } else if (Is(option, "--key")) {
                if (!valueOf("--key"))
                    return UsageError("export: --key needs a file");
                options.key = value;
            } else if (Is(option, "--password-file")) {
                if (!valueOf("--password-file"))
                    return UsageError("export: --password-file needs a file");
                options.passwordFile = value;
            } else if (Is(option, "--key-password-file")) {
                if (!valueOf("--key-password-file"))
                    return UsageError("export: --key-password-file needs a file");
                options.keyPasswordFile = value;
            } else if (option == "--no-password") {
                options.noPassword = true;
            } else if (option == "--force") {
                options.force = true;
            } else {
                return UsageError("export: unknown option " + option);
            }
        }
        if (operands.size() != 1)
            return UsageError("export: give exactly one certificate");
        if (!format)
            return UsageError("export: --format is missing");
        const std::optional<ExportFormat> parsed = ExportFormatNamed(*format);
        if (!parsed)
            return UsageError("export: unknown format " + *format +
                              " (pkcs12, pkcs12-legacy, pem, der, pem-with-key)");
        if (!output)
            return UsageError("export: --output is missing");
        if (options.noPassword && options.passwordFile)
            return UsageError("export: --no-password and --password-file exclude each other");
        if (options.passwordFile && options.keyPasswordFile && *options.passwordFile == "-" &&
            *options.keyPasswordFile == "-")
            return UsageError("export: only one password can come from standard input");
        options.certificate = operands.front();
        options.format = *parsed;
        options.output = *output;
        return RunExport(context, options);
    }

    if (command == "import") {
        ImportConflicts conflicts = ImportConflicts::Skip;
        bool chosen = false;
        std::vector<std::filesystem::path> files;
        while (!arguments.Done()) {
            if (!arguments.NextIsOption()) {
                files.emplace_back(arguments.Next());
                continue;
            }
            const std::string option = arguments.Next();
            if (option == "--replace" || option == "--keep-both") {
                if (chosen)
                    return UsageError("import: give --replace or --keep-both, not both");
                chosen = true;
                conflicts =
                    option == "--replace" ? ImportConflicts::Replace : ImportConflicts::KeepBoth;
            } else {
                return UsageError("import: unknown option " + option);
            }
        }
        if (files.empty())
            return UsageError("import: give at least one file");
        if (!folderKnown) {
            PrintError(kNoFolder);
            return kExitFailure;
        }
        return RunImport(context, conflicts, files);
    }

    return UsageError("unknown command " + command);
}

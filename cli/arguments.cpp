// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/arguments.h"

#include "cli/cli_format.h"

#include <charconv>
#include <cstdint>

namespace {

// The usage is kept in three parts, so that the check lines can be given alone through
// CheckUsageText and joined with the rest in UsageText.
constexpr std::string_view kUsageHead =
    R"(Usage:
  quillet-cli [--folder DIR] list [--json]
  quillet-cli [--folder DIR] show [--json] FILE
)";

constexpr std::string_view kCheckUsage =
    R"(  quillet-cli [--folder DIR] check [--days N] [--critical-days M] [--include-roots]
              [--json | --plugin | --prometheus FILE] [--notify] [--recursive] [--chain]
              [PATH...]
)";

constexpr std::string_view kUsageTail =
    R"(  quillet-cli [--folder DIR] export CERT --format FORMAT --output FILE [--key KEY]
              [--password-file FILE] [--key-password-file FILE] [--no-password]
              [--with-root | --no-chain] [--force]
  quillet-cli [--folder DIR] import [--replace | --replace-keys | --keep-both] FILE...
  quillet-cli --help | --version
)";

// kHelp starts with a newline, so HelpText leaves an empty line between the usage and this text.
constexpr std::string_view kHelp = R"(
The certificate folder of Quillet from a terminal: list, inspect, pair, check and export its
certificates, private keys and certificate requests, and import files into it.

The folder is $XDG_DATA_HOME/Morvel/Certificates, else ~/.local/share/Morvel/Certificates, or
DIR with --folder. FILE of show, CERT and KEY are a name in the folder, or a path: anything
with a "/" (./web.crt for the file of the current folder); a name is looked up in the folder
alone, and one that the folder does not hold is an error. A file's kind
is its exact extension: .crt certificate, .key private key, .csr request (folders above it do
not count); a certificate is read from DER or PEM (of a PEM file, its first certificate).

Commands:
  list     every listed file in the window's order (oldest first). Text: one line per file,
           fields separated by tabs: kind, name, end of validity (local time), days left,
           issuer's common name ("-" where there is none).
  show     one file in full: names, serial number, validity, algorithms, fingerprints, the
           SHA-256 of its public key, every extension, and the files of the same key pair. For a
           certificate also its chain: a "Chain:" line for it and for each certificate above it
           (the file in the folder, or "this system's trust store"; its subject; its end of
           validity), then "Chain status:" with the status (see Chains) in words, and any
           certificate of the chain that has expired, is not yet valid or expires within 30 days.
  check    the expiry of certificates, for cron and monitoring engines. Without PATH, the
           folder's certificates; with PATH, the files and folders named instead: a folder is
           read one level deep, or every level with --recursive; links are followed only to
           files, and a folder is never read twice. A file of any name is read as DER or PEM,
           every certificate of a PEM bundle is checked (named FILE#N, N from 1), and keys,
           requests and other content are passed over.
           Exit status 0 when no certificate expires within N days (--days, default 30, at
           most 3652425); 1 when some do; 2 when some have expired, are not yet valid or expire
           within M days (--critical-days, default 0); 3 when a file or folder cannot be read
           (unless another certificate makes it 2), and when the command line of check is wrong
           (the usage goes to standard error). The certificate folder that does not exist yet
           (a new user's) holds nothing to check: status 0; a --folder DIR that does not exist
           is status 3.
           Prints one line per certificate that needs action, soonest end first, then what
           cannot be read, then the trust roots that are not fine; nothing when all is fine. A
           trust root (a self-signed certificate authority whose private key is not among the
           checked files) is not the operator's to renew: it is reported on its own lines and
           never raises the status, unless --include-roots. Intermediate authorities count like
           any certificate; a certificate whose issuer among the checked ones expires first
           says so on its line ("its issuer ca.crt expires first, in 12 days"). --chain also
           builds every chain (issuers among the checked certificates and in this system's
           trust store): an incomplete or invalid one makes the status at least 1.
           --json prints the same as a JSON array. --plugin prints the monitoring-plugin
           format: one line "QUILLET OK|WARNING|CRITICAL|UNKNOWN - summary | expiring=N;;;0
           expired=N;;;0 unreadable=N;;;0 soonest_days=D;@~:N;@~:M", then one line per
           certificate that needs action. --prometheus FILE also writes node_exporter's
           textfile-collector metrics (x509_cert_not_before, x509_cert_not_after,
           x509_cert_expired, x509_read_errors, quillet_check_timestamp_seconds) to FILE,
           whole (mode 0644); a FILE that cannot be written makes the status at least 3.
           --notify also sends one desktop notification of what needs action, soonest first
           (none when all is fine); it is critical only for certificates that have expired or
           expire within M days.
  export   CERT as FORMAT: pkcs12 (AES-256-CBC, PBKDF2 with HMAC-SHA-256, MAC SHA-256),
           pkcs12-legacy (pbeWithSHA1And3-KeyTripleDES-CBC, MAC SHA-1: Windows Server
           2016/2019, Android before 12, Java 8), pem, der (the certificate alone), pem-with-key
           (the key as PKCS #8 encrypted with AES-256-CBC), fullchain (the certificate and its
           intermediates in PEM, as web servers read their certificate file). Every format but
           der holds the certificates that issued CERT after it, in order, its issuer first: its
           chain as show finds it, without the root it ends at unless --with-root; --no-chain
           leaves them out (fullchain takes neither). An incomplete or invalid chain goes in as
           far as it is sound, and a warning says so. The key is KEY, else the folder's key
           of the same public key, else the encrypted key named like the certificate (web.key
           for web.crt), which is opened with its passphrase and refused when it is not the
           certificate's key. The password is the first line of --password-file ("-": standard
           input), else asked twice on the terminal; an empty one is refused unless
           --no-password (then nothing is encrypted). An encrypted key is opened with the
           first line of --key-password-file, else asked on the terminal. Passwords are read
           before any key is opened. The output is written whole or not at all, mode 0600 when
           it holds a key; an existing file (or link) is refused unless --force, and a link is
           replaced, never followed. Only a regular file, or a link that leads to one, is ever
           replaced: a FIFO, a device, a folder, a socket or a link into /proc, /dev or /sys
           (as /dev/stdout is) is refused by name, forced or not. --output - writes to standard
           output, which takes no binary format (pkcs12, pkcs12-legacy, der) while it is a
           terminal.
  import   brings files into the folder as a drop on the window does, making the folder (and
           any missing parent, mode 0700) when it does not exist yet. A name that is taken is
           skipped and reported (exit status 1), unless --replace, or --keep-both (the next
           free "-N" name). --replace replaces certificates and requests but never a private
           key: each key it skips is named, with the certificate or request of the folder
           that would have lost its key. --replace-keys replaces keys as well.

The folder must pass the rule the window and the generator apply: owned by the user and
writable by nobody else, on a path that nobody else can change. Where another user could, list,
show and check say so in one line on standard error (check then exits 2, and --notify sends it
as a critical notification), and export and import refuse.

Pairing is by public key, never by name. An encrypted key is never opened by list or show: it
matches nothing, and the output says so.

Chains: the issuer of a certificate is looked for among the folder's certificates, then in this
system's trust store (OpenSSL's default verify locations, or the files and folders that
SSL_CERT_FILE and SSL_CERT_DIR name), by its name and key identifiers, and taken only when its
key verifies the certificate's signature. The status is trusted (it ends at a root of the trust
store), untrusted-root (at a self-signed root the trust store does not hold), incomplete (an
issuer is missing: it is named), invalid (a signature does not verify, or an issuer may not issue
certificates: why is said), or self-signed (the certificate is its own issuer). show reads the
folder's certificates only for a certificate that is not its own issuer, and whole only those
that bear the name of an issuer in its chain.

Days left: the time until the end of validity in whole days, rounded up, the same number in
every output: a certificate made now for 397 days has 397, one that expired 579 days and some
hours ago has -579 ("expired 579 days ago").

Passwords: the first line of a password file ends at its first LF; a CR just before that LF,
or at the very end of a file without one, belongs to the line end. A password that holds a
NUL byte, or a CR anywhere else, is refused: no tool would read it the same way.

Output: text never passes control, bidirectional or invisible characters to the terminal:
they are shown as <U+XXXX>. JSON keeps every value exact and escapes those characters as
\uXXXX. A file name that is not valid UTF-8 is shown with U+FFFD for each bad byte; in JSON,
"fileBytes" and "pathBytes" then give its exact bytes in base64.

JSON keys (absent where they do not apply): file, path, fileBytes, pathBytes, kind
(certificate, key, request; in check also folder), error, subject, issuer, serial, notBefore,
notAfter (RFC 3339, UTC), daysLeft, state (valid, expiring, expired, not-yet-valid; in check
also root), sha256, sha1, spkiSha256,
publicKey {type, bits, curve}, signatureAlgorithm, subjectAltNames [{type, value}], keyUsage,
extendedKeyUsage, basicConstraints {ca, pathLength}, subjectKeyId, authorityKeyId, extensions
[{oid, name, critical, value}], keyFile, certificates, requests, unopenedKeys, encrypted,
signatureValid, chain [{file, subject, sha256, notAfter, source}] (the certificate, then its
issuers in order; file is null and source "system" for a certificate of the trust store, source
"folder" otherwise), chainStatus (trusted, untrusted-root, incomplete, invalid, self-signed); in
check also index (N of FILE#N), issuerExpiresFirst {name, path, notAfter, daysLeft} and
chainProblem.

Exit status: 0 success, 1 failure, 2 wrong usage; check as above.
)";

// Each command gets one bit of a uint8_t mask, which works only while the enum's values stay below
// 8; an option's commands field is the OR of the bits of the commands that take it.
constexpr std::uint8_t Bit(CommandName command) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(command));
}

struct CommandRow {
    std::string_view name;
    CommandName command;
};

// A command word is matched by exact name: no abbreviation and no case folding.
constexpr CommandRow kCommands[] = {
    {"list", CommandName::List},     {"show", CommandName::Show},     {"check", CommandName::Check},
    {"export", CommandName::Export}, {"import", CommandName::Import},
};

// Gives an empty name for a command that has no row.
std::string_view NameOf(CommandName command) {
    for (const CommandRow& row : kCommands) {
        if (row.command == command)
            return row.name;
    }
    return {};
}

// What a command line's option sets: a switch, or a value (kept as given, checked below).
struct Raw {
    // Value options are held as text until Complete, so their forms and the checks across options
    // run after the whole line is read, and a repeated option keeps its last value.
    CommandLine line;
    std::optional<std::string> days, criticalDays, prometheus, format, output, key, passwordFile,
        keyPasswordFile;
};

// One option of the commands: a switch when `flag` is set, else it takes a value, which must
// not be empty (`needs` completes "--option needs ...").
struct OptionRow {
    std::string_view name;
    std::uint8_t commands;
    bool CommandLine::*flag;
    std::optional<std::string> Raw::*value;
    std::string_view needs;
};

// Each row sets flag or value, never both; OptionNamed and ParseArguments tell them apart by
// whether flag is null.
constexpr OptionRow kOptions[] = {
    {"--json",
     Bit(CommandName::List) | Bit(CommandName::Show) | Bit(CommandName::Check),
     &CommandLine::json,
     nullptr,
     {}},
    {"--notify", Bit(CommandName::Check), &CommandLine::notify, nullptr, {}},
    {"--days", Bit(CommandName::Check), nullptr, &Raw::days, "a number"},
    {"--critical-days", Bit(CommandName::Check), nullptr, &Raw::criticalDays, "a number"},
    {"--include-roots", Bit(CommandName::Check), &CommandLine::includeRoots, nullptr, {}},
    {"--plugin", Bit(CommandName::Check), &CommandLine::plugin, nullptr, {}},
    {"--prometheus", Bit(CommandName::Check), nullptr, &Raw::prometheus, "a file"},
    {"--recursive", Bit(CommandName::Check), &CommandLine::recursive, nullptr, {}},
    {"--chain", Bit(CommandName::Check), &CommandLine::chain, nullptr, {}},
    {"--format", Bit(CommandName::Export), nullptr, &Raw::format, "a format"},
    {"--output", Bit(CommandName::Export), nullptr, &Raw::output, "a file"},
    {"--key", Bit(CommandName::Export), nullptr, &Raw::key, "a file"},
    {"--password-file", Bit(CommandName::Export), nullptr, &Raw::passwordFile, "a file"},
    {"--key-password-file", Bit(CommandName::Export), nullptr, &Raw::keyPasswordFile, "a file"},
    {"--no-password", Bit(CommandName::Export), &CommandLine::noPassword, nullptr, {}},
    {"--force", Bit(CommandName::Export), &CommandLine::force, nullptr, {}},
    {"--with-root", Bit(CommandName::Export), &CommandLine::withRoot, nullptr, {}},
    {"--no-chain", Bit(CommandName::Export), &CommandLine::noChain, nullptr, {}},
    {"--replace", Bit(CommandName::Import), &CommandLine::replace, nullptr, {}},
    {"--replace-keys", Bit(CommandName::Import), &CommandLine::replaceKeys, nullptr, {}},
    {"--keep-both", Bit(CommandName::Import), &CommandLine::keepBoth, nullptr, {}},
};

// How many operands each command takes.
struct OperandRow {
    CommandName command;
    std::size_t least;
    std::size_t most;
    std::string_view wrong;
};

// Check's empty message is never shown, because 0 to SIZE_MAX accepts any count.
constexpr OperandRow kOperands[] = {
    {CommandName::List, 0, 0, "list: takes no file"},
    {CommandName::Show, 1, 1, "show: give exactly one file"},
    {CommandName::Check, 0, SIZE_MAX, ""},
    {CommandName::Export, 1, 1, "export: give exactly one certificate"},
    {CommandName::Import, 1, SIZE_MAX, "import: give at least one file"},
};

// An argument as a message echoes it: with the escapes of file names, so that no argument sends
// control or bidirectional characters to the terminal.
std::string Echo(std::string_view argument) {
    // Every argument a message quotes goes through here.
    return TerminalText(argument);
}

// Builds a usage result with the message; the caller fills in the command when the error belongs
// to one.
ParsedArguments Usage(std::string error) {
    ParsedArguments parsed;
    parsed.action = ParsedArguments::Action::Usage;
    parsed.error = std::move(error);
    return parsed;
}

// The option `argument` names ("--x" or "--x=value"), and its value after "=" when it has one.
const OptionRow* OptionNamed(std::string_view argument, std::optional<std::string>& inline_) {
    for (const OptionRow& row : kOptions) {
        if (argument == row.name)
            return &row;
        // Only value options take the "--x=value" form: "--days=7" gives row --days and value "7",
        // "--json=1" matches no row and is an unknown option, and the '=' check keeps "--daysX"
        // from matching --days.
        if (row.flag == nullptr && argument.size() > row.name.size() &&
            argument.starts_with(row.name) && argument[row.name.size()] == '=') {
            inline_ = std::string(argument.substr(row.name.size() + 1));
            return &row;
        }
    }
    return nullptr;
}

// A number of days of check's thresholds: 0 to kMaxWarningDays, digits alone.
std::optional<std::chrono::days> DaysOf(const std::string& text) {
    long long days = -1;
    // from_chars accepts no leading '+' or space; "-3" parses and is refused by days < 0, "7d"
    // stops before the end, and a number too large for long long sets an error; "400" gives 400
    // days.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
    if (error != std::errc() || end != text.data() + text.size() || days < 0 ||
        days > kMaxWarningDays)
        return std::nullopt;
    return std::chrono::days(days);
}

// The options of check that take a number of days.
struct DaysRow {
    std::string_view name;
    std::optional<std::string> Raw::*value;
    std::chrono::days CommandLine::*days;
};

constexpr DaysRow kDaysOptions[] = {
    {"--days", &Raw::days, &CommandLine::warning},
    {"--critical-days", &Raw::criticalDays, &CommandLine::critical},
};

// The checks that concern more than one option, and the values' forms.
std::optional<std::string> Complete(Raw& raw) {
    // The checks run in a fixed order, and the first that fails is the one message returned.
    CommandLine& line = raw.line;
    const std::string_view name = NameOf(line.command);
    // Each days option given is converted and stored; one not given keeps CommandLine's default.
    for (const DaysRow& row : kDaysOptions) {
        if (!(raw.*row.value))
            continue;
        const std::optional<std::chrono::days> days = DaysOf(*(raw.*row.value));
        if (!days)
            return std::string(name) + ": " + std::string(row.name) +
                   " needs a number of days from 0 to " + std::to_string(kMaxWarningDays);
        line.*row.days = *days;
    }
    if (raw.prometheus)
        line.prometheus = *raw.prometheus;
    if (line.command == CommandName::Check) {
        // Adding the three as integers counts the output forms chosen: two or more are refused.
        if (int(line.json) + int(line.plugin) + int(line.prometheus.has_value()) > 1)
            return "check: give only one of --json, --plugin and --prometheus";
        if (line.recursive && line.operands.empty())
            return "check: --recursive needs at least one PATH";
    }
    // When --keep-both comes with both --replace and --replace-keys, the message names --replace.
    if (line.command == CommandName::Import && line.keepBoth && (line.replace || line.replaceKeys))
        return std::string("import: give ") + (line.replace ? "--replace" : "--replace-keys") +
               " or --keep-both, not both";
    // Commands other than export end here; for export a missing --format is reported before any
    // other export error.
    if (line.command != CommandName::Export)
        return std::nullopt;
    if (!raw.format)
        return "export: --format is missing";
    const std::optional<ExportFormat> format = ExportFormatNamed(*raw.format);
    if (!format)
        return "export: unknown format " + Echo(*raw.format) +
               " (pkcs12, pkcs12-legacy, pem, der, pem-with-key, fullchain)";
    line.format = *format;
    // The conflicts that depend on the format are checked only once the format is known.
    if (line.withRoot && line.noChain)
        return "export: --with-root and --no-chain exclude each other";
    if (line.format == ExportFormat::Der && line.withRoot)
        return "export: der holds the certificate alone; --with-root goes with the other formats";
    if (line.format == ExportFormat::FullChain && (line.withRoot || line.noChain))
        return "export: fullchain holds the certificate and its intermediates, no more and no "
               "less; give pem with --with-root or --no-chain for another choice";
    if (!raw.output)
        return "export: --output is missing";
    line.output = *raw.output;
    line.key = raw.key;
    if (raw.passwordFile)
        line.passwordFile = *raw.passwordFile;
    if (raw.keyPasswordFile)
        line.keyPasswordFile = *raw.keyPasswordFile;
    if (line.noPassword && line.passwordFile)
        return "export: --no-password and --password-file exclude each other";
    // An optional compared with "-" is false when it holds nothing, so this refuses only when both
    // files name standard input.
    if (raw.passwordFile == "-" && raw.keyPasswordFile == "-")
        return "export: only one password can come from standard input";
    return std::nullopt;
}

} // namespace

ParsedArguments ParseArguments(std::span<const std::string> arguments) {
    Raw raw;
    std::size_t next = 0;
    // A lone "-" is not an option, so it is taken as the command word or an operand.
    const auto isOption = [&](const std::string& argument) {
        return argument.size() > 1 && argument[0] == '-';
    };
    // The options before the command.
    for (; next < arguments.size() && isOption(arguments[next]); ++next) {
        const std::string& option = arguments[next];
        if (option == "--help" || option == "-h") {
            ParsedArguments parsed;
            parsed.action = ParsedArguments::Action::Help;
            return parsed;
        }
        if (option == "--version") {
            ParsedArguments parsed;
            parsed.action = ParsedArguments::Action::Version;
            return parsed;
        }
        // "--folder=" is nine characters, so substr(9) is the value; a bare --folder takes the
        // next argument whatever it is, a missing or empty value is a usage error, and a later
        // --folder replaces an earlier one.
        if (option == "--folder" || option.starts_with("--folder=")) {
            std::string value;
            if (option != "--folder")
                value = option.substr(9);
            else if (next + 1 < arguments.size())
                value = arguments[++next];
            if (value.empty())
                return Usage("--folder needs a folder");
            raw.line.folder = std::filesystem::path(value);
            continue;
        }
        return Usage("unknown option " + Echo(option));
    }
    if (next >= arguments.size())
        return Usage("no command given");
    const std::string& command = arguments[next++];
    const CommandRow* found = nullptr;
    for (const CommandRow& row : kCommands) {
        if (row.name == command)
            found = &row;
    }
    if (found == nullptr)
        return Usage("unknown command " + Echo(command));
    raw.line.command = found->command;
    // A wrong command line of a command says which command, and whether it asks for --plugin.
    const std::size_t commandArguments = next;
    const auto commandUsage = [&](std::string error) {
        ParsedArguments parsed = Usage(std::move(error));
        parsed.command = found->command;
        // The scan stops at "--", so an operand named --plugin does not count, and it covers the
        // whole rest of the line, so --plugin is seen even when the error is found before it is
        // reached.
        for (std::size_t i = commandArguments; i < arguments.size() && arguments[i] != "--"; ++i)
            parsed.plugin = parsed.plugin || arguments[i] == "--plugin";
        return parsed;
    };

    // The command's options and operands, in any order; after "--" only operands.
    bool operandsOnly = false;
    for (; next < arguments.size(); ++next) {
        const std::string& argument = arguments[next];
        // Only the first "--" switches to operands; any later one is an operand itself.
        if (!operandsOnly && argument == "--") {
            operandsOnly = true;
            continue;
        }
        if (operandsOnly || !isOption(argument)) {
            raw.line.operands.push_back(argument);
            continue;
        }
        std::optional<std::string> value;
        const OptionRow* option = OptionNamed(argument, value);
        // An option of another command is unknown here: --force after check is refused.
        if (option == nullptr || (option->commands & Bit(found->command)) == 0)
            return commandUsage(command + ": unknown option " + Echo(argument));
        if (option->flag != nullptr) {
            raw.line.*option->flag = true;
            continue;
        }
        // A value option without "=" takes the next argument even when it starts with "-":
        // "--output -" works, and "--days --json" makes "--json" the days text, which DaysOf then
        // refuses.
        if (!value && next + 1 < arguments.size())
            value = arguments[++next];
        if (!value || value->empty())
            return commandUsage(command + ": " + std::string(option->name) + " needs " +
                                std::string(option->needs));
        raw.*option->value = std::move(*value);
    }
    // Operand counts are checked after every option is read and before the checks across options:
    // "show a b" is refused for its count even when Complete would also fail.
    for (const OperandRow& row : kOperands) {
        if (row.command == found->command &&
            (raw.line.operands.size() < row.least || raw.line.operands.size() > row.most))
            return commandUsage(std::string(row.wrong));
    }
    if (std::optional<std::string> wrong = Complete(raw))
        return commandUsage(std::move(*wrong));
    ParsedArguments parsed;
    parsed.action = ParsedArguments::Action::Run;
    parsed.line = std::move(raw.line);
    return parsed;
}

std::string_view UsageText() {
    // Built once on the first call; the returned view points into this static string and stays
    // valid for the rest of the program.
    static const std::string usage =
        std::string(kUsageHead) + std::string(kCheckUsage) + std::string(kUsageTail);
    return usage;
}

// Only the check lines, without the usage of the other commands.
std::string_view CheckUsageText() {
    return kCheckUsage;
}

// The full usage, then the help text.
std::string HelpText() {
    return std::string(UsageText()) + std::string(kHelp);
}

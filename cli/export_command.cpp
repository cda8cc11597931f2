// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// quillet-cli export CERT: the jobs "the key of this certificate" (jobs/certificate_key.h), "the
// chain of this certificate" (jobs/certificate_chain_job.h) and "export this certificate to this
// file" (jobs/certificate_export_job.h). The passwords are read before any key is opened, and the
// process cannot be dumped while it holds key material.

#include "cli/cli_format.h"
#include "cli/cli_records.h"
#include "cli/commands.h"
#include "cli/password_input.h"
#include "cli/record_views.h"
#include "inspect/certificate_decoder.h"
#include "jobs/certificate_chain_job.h"
#include "jobs/certificate_export_job.h"
#include "jobs/certificate_key.h"
#include "platform/text_codec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// The file a secret is read from, or the terminal it is asked on; false (with the error printed)
// when there is neither or reading fails.
bool ReadSecret(const CliContext& context, const std::optional<std::filesystem::path>& file,
                const std::string& prompt, bool confirm, std::string_view missing,
                SecretBytes& secret) {
    std::string error;
    if (file) {
        if (ReadPasswordFile(*file, context.input, secret, error))
            return true;
        PrintError(context, TerminalPath(*file) + ": " + error);
        return false;
    }
    if (!CanAskPassword(context.input)) {
        PrintError(context, missing);
        return false;
    }
    if (AskPassword(context.input, context.err, prompt, confirm, secret, error))
        return true;
    PrintError(context, error);
    return false;
}

// The key the folder offers for the certificate, or nothing with the error printed.
std::optional<std::filesystem::path> FolderKeyOf(const CliContext& context,
                                                 const FileRecord& certificate,
                                                 const std::filesystem::path& certificatePath) {
    std::vector<FolderFile> files;
    std::error_code error;
    const FileKinds keys{false, true, false};
    if (context.folder.empty()) {
        PrintError(context, kNoFolderText);
        return std::nullopt;
    }
    if (!ReadFolderFiles(context.folder, keys, keys, FolderReading::Records, files, error)) {
        PrintError(context,
                   TerminalPath(context.folder) + ": cannot be read (" + error.message() + ")");
        return std::nullopt;
    }
    std::vector<ListedKey> listed;
    listed.reserve(files.size());
    for (const FolderFile& file : files)
        listed.push_back({file.path, &file.record});
    const CertificateKeyChoice choice = ChooseCertificateKey(certificate, certificatePath, listed);
    if (choice.key)
        return choice.key;
    std::string message =
        TerminalPath(certificatePath) + ": no private key in the folder matches it";
    if (!choice.unopenedKeys.empty())
        message += " (encrypted keys not opened: " + NamesText(choice.unopenedKeys) +
                   "; give one with --key)";
    PrintError(context, message);
    return std::nullopt;
}

// What the operator should know of the chain that went into the file: that it is incomplete or
// invalid, and which of its certificates are out of date. One line each.
void WarnOfChain(const CliContext& context, const std::filesystem::path& certificatePath,
                 const CertificateChain& chain, std::size_t issuers) {
    const std::string name = TerminalPath(certificatePath);
    if (chain.status == ChainStatus::Incomplete || chain.status == ChainStatus::Invalid)
        PrintError(context, name + ": its chain is " + std::string(ChainStatusName(chain.status)) +
                                " (" + TerminalText(ChainStatusWords(chain)) +
                                "); the file holds " +
                                (issuers == 1 ? std::string("1 issuing certificate")
                                              : std::to_string(issuers) + " issuing certificates"));
    const auto now = std::chrono::system_clock::now();
    const ChainExpiry expiry = ExpiryOfChain(chain, now);
    for (std::size_t i = 1; i < chain.links.size() && i <= issuers; ++i) {
        const std::optional<ExpiryState> state = expiry.states[i];
        if (state == ExpiryState::Expired || state == ExpiryState::NotYetValid)
            PrintError(context,
                       name + ": " + TerminalText(ChainLinkName(chain.links[i])) +
                           ", in its chain, " +
                           ExpiryPhrase(*chain.links[i].validity, *state, now, CurrentUtcOffset()));
    }
}

// Why nothing may be written at `output`: what stands there that an export never replaces, or a
// file that only --force replaces; empty when it may be written.
std::string OutputRefusal(const std::filesystem::path& output, bool force) {
    if (const std::u16string what = ExportOutputRefusal(output); !what.empty())
        return TerminalPath(output) + ": is " + TerminalText(what) +
               "; an export replaces only a regular file or a link to one";
    struct stat status {};
    if (!force && ::lstat(output.c_str(), &status) == 0)
        return TerminalPath(output) + ": exists already; give --force to replace it";
    return {};
}

// Writes the export to the context's output; false, with the error printed, when it fails.
bool WriteToOutput(const CliContext& context, const CertificateExport& job) {
    const ExportOutput built = BuildCertificateExport(job);
    if (!built.error.empty()) {
        PrintError(context, TerminalPath(job.certificatePath) + ": " + TerminalText(built.error));
        return false;
    }
    const std::string_view bytes = built.bytes.view();
    if (std::fwrite(bytes.data(), 1, bytes.size(), context.out) != bytes.size() ||
        std::fflush(context.out) != 0) {
        PrintError(context, "standard output cannot be written (" +
                                std::generic_category().message(errno) + ")");
        return false;
    }
    return true;
}

} // namespace

int RunExport(const CliContext& context, const CommandLine& line) {
    const NoCoreDumps keysHeld;
    // Another user who can change the folder can put her key in place of the user's.
    if (const std::string exposure = FolderExposureText(context); !exposure.empty()) {
        PrintError(context, exposure);
        return kExitFailure;
    }
    // "-" is standard output, which takes no binary output while it is a terminal; a file is
    // looked at before any password is asked for.
    const bool toStandardOutput = line.output == "-";
    const std::string outputName =
        toStandardOutput ? std::string("standard output") : TerminalPath(line.output);
    if (toStandardOutput && ExportIsBinary(line.format) && ::isatty(::fileno(context.out))) {
        PrintError(context, "standard output is a terminal, and " +
                                std::string(ExportFormatName(line.format)) +
                                " is binary: give --output FILE, or send standard output to a "
                                "file or a pipe");
        return kExitFailure;
    }
    if (!toStandardOutput) {
        if (const std::string refusal = OutputRefusal(line.output, line.force); !refusal.empty()) {
            PrintError(context, refusal);
            return kExitFailure;
        }
    }
    const ResolvedFile certificateFile = ResolveFileArgument(line.operands.front(), context.folder);
    if (!certificateFile.error.empty()) {
        PrintError(context, certificateFile.error);
        return kExitFailure;
    }
    const std::filesystem::path& certificatePath = certificateFile.path;
    const FileRecord certificate = ReadFileRecord(certificatePath, FileKind::Certificate);
    if (!certificate.ok() || !certificate.certificate) {
        PrintError(context,
                   TerminalPath(certificatePath) + ": " + TerminalText(certificate.FaultText()));
        return kExitFailure;
    }
    // The issuers, found as show finds them, before any password is asked.
    std::shared_ptr<const CertificateChain> chain;
    if (ExportTakesChain(line.format) && !line.noChain)
        chain =
            FindCertificateChain(certificatePath, certificate, context.folder, SystemTrustStore())
                .chain;
    const bool holdsKey = ExportHoldsKey(line.format);
    std::optional<std::filesystem::path> keyPath;
    if (holdsKey) {
        if (line.key) {
            const ResolvedFile keyFile = ResolveFileArgument(*line.key, context.folder);
            if (!keyFile.error.empty()) {
                PrintError(context, keyFile.error);
                return kExitFailure;
            }
            keyPath = keyFile.path;
        } else {
            keyPath = FolderKeyOf(context, certificate, certificatePath);
        }
        if (!keyPath)
            return kExitFailure;
    }

    // The password first: no key is opened before it is read.
    SecretBytes password;
    const bool protect = holdsKey && !line.noPassword;
    if (protect) {
        if (!ReadSecret(
                context, line.passwordFile,
                "Password for " + (toStandardOutput ? outputName : TerminalName(line.output)), true,
                outputName + ": no password: give --password-file, or --no-password for none",
                password))
            return kExitFailure;
        if (password.empty()) {
            PrintError(context,
                       outputName + ": an empty password is refused; give --no-password for none");
            return kExitFailure;
        }
    }

    OpenedKey opened;
    if (holdsKey) {
        bool asked = false;
        const PassphraseAsker ask =
            [&](const std::filesystem::path& key) -> std::optional<SecretBytes> {
            asked = true;
            SecretBytes passphrase;
            if (!ReadSecret(context, line.keyPasswordFile, "Passphrase of " + TerminalName(key),
                            false,
                            TerminalPath(key) + ": the key is encrypted; give its passphrase "
                                                "with --key-password-file",
                            passphrase))
                return std::nullopt;
            return passphrase;
        };
        opened = OpenCertificateKey(*keyPath, certificate, ask);
        if (opened.status != KeyOpenStatus::Opened) {
            // A passphrase that could not be had was reported where it was asked for.
            if (!(asked && opened.status == KeyOpenStatus::NoPassphrase))
                PrintError(context, TerminalPath(*keyPath) + ": " +
                                        TerminalText(KeyOpenFailureText(
                                            opened, PathToDisplayText(certificatePath))));
            return kExitFailure;
        }
    }

    CertificateExport job;
    job.certificate = certificate.certificate.get();
    job.certificatePath = certificatePath;
    job.format = line.format;
    job.key = opened.key.get();
    job.password = protect ? &password : nullptr;
    job.chain = chain;
    job.withRoot = line.withRoot;
    if (toStandardOutput) {
        if (!WriteToOutput(context, job))
            return kExitFailure;
        if (chain)
            WarnOfChain(context, certificatePath, *chain, ExportedIssuers(job).size());
        return kExitSuccess;
    }
    const ExportWritten written = ExportCertificateToFile(job, line.output, line.force);
    if (!written.error.empty()) {
        PrintError(context, TerminalPath(certificatePath) + ": " + TerminalText(written.error));
        return kExitFailure;
    }
    // What stands at the output changed while the passwords were read.
    if (written.writeError == std::errc::file_exists ||
        written.writeError == std::errc::operation_not_permitted) {
        if (const std::string refusal = OutputRefusal(line.output, line.force); !refusal.empty()) {
            PrintError(context, refusal);
            return kExitFailure;
        }
    }
    if (written.writeError) {
        PrintError(context, TerminalPath(line.output) + ": cannot be written (" +
                                written.writeError.message() + ")");
        return kExitFailure;
    }
    if (chain)
        WarnOfChain(context, certificatePath, *chain, written.issuers);
    return kExitSuccess;
}

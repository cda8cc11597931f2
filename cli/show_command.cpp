// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// quillet-cli show FILE: one file in full, what it pairs with and, for a certificate, who issued
// it. Only what that one file needs is read: for a certificate the folder's keys and requests to
// pair it, and of the folder's certificates only what its chain needs (FindCertificateChain:
// nothing for a self-signed one).

#include "cli/cli_format.h"
#include "cli/commands.h"
#include "cli/record_views.h"
#include "fileio/secret_bytes.h"
#include "inspect/certificate_decoder.h"
#include "jobs/certificate_chain_job.h"
#include "platform/text_codec.h"

int RunShow(const CliContext& context, const CommandLine& line) {
    const NoCoreDumps keysHeld; // the folder's keys are read to pair
    WarnOfFolderExposure(context);
    const ResolvedFile resolved = ResolveFileArgument(line.operands.front(), context.folder);
    if (!resolved.error.empty()) {
        PrintError(context, resolved.error);
        return kExitFailure;
    }
    const std::filesystem::path& path = resolved.path;
    const FileRecord record = ReadFileRecord(path);
    if (!record.ok()) {
        PrintError(context, TerminalPath(path) + ": " + TerminalText(record.FaultText()));
        return kExitFailure;
    }
    // A folder that cannot be listed leaves the file without partners; it is still shown.
    std::vector<FolderFile> folder;
    if (!context.folder.empty()) {
        const FileKinds partners = PartnerKinds(record.kind);
        std::error_code error;
        ReadFolderFiles(context.folder, partners, partners, FolderReading::PublicKeys, folder,
                        error);
    }
    const Partners partners = PartnersOf(record, folder);
    const std::shared_ptr<const CertificateChain> chain =
        FindCertificateChain(path, record, context.folder, SystemTrustStore()).chain;
    const auto now = std::chrono::system_clock::now();
    if (line.json) {
        JsonWriter writer;
        WriteFileJson(writer, path, record, partners, now, chain.get());
        PrintLine(context, writer.text());
        return kExitSuccess;
    }
    for (const std::string& text :
         FileTextLines(path, record, partners, now, CurrentUtcOffset(), chain.get()))
        PrintLine(context, text);
    return kExitSuccess;
}

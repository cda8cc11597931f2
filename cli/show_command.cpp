// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// quillet-cli show FILE: one file in full, and what it pairs with. Only what pairing that one
// file needs is read: for a certificate the folder's keys and requests, never its certificates.

#include "cli/cli_format.h"
#include "cli/commands.h"
#include "cli/record_views.h"
#include "fileio/secret_bytes.h"
#include "inspect/certificate_decoder.h"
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
    const auto now = std::chrono::system_clock::now();
    if (line.json) {
        JsonWriter writer;
        WriteFileJson(writer, path, record, partners, now);
        PrintLine(context, writer.text());
        return kExitSuccess;
    }
    for (const std::string& text : FileTextLines(path, record, partners, now, CurrentUtcOffset()))
        PrintLine(context, text);
    return kExitSuccess;
}

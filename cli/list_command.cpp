// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// quillet-cli list: every listed file in the window's order. The text reads the certificates
// alone (its lines show nothing of keys and requests but their names); JSON reads every file and
// pairs them.

#include "cli/cli_format.h"
#include "cli/commands.h"
#include "cli/record_views.h"
#include "fileio/secret_bytes.h"
#include "inspect/certificate_decoder.h"

int RunList(const CliContext& context, const CommandLine& line) {
    if (context.folder.empty()) {
        PrintError(context, kNoFolderText);
        return kExitFailure;
    }
    WarnOfFolderExposure(context);
    // JSON reads every key, to pair it.
    std::optional<NoCoreDumps> keysHeld;
    if (line.json)
        keysHeld.emplace();
    std::vector<FolderFile> files;
    std::error_code error;
    const FileKinds read = line.json ? FileKinds::All() : FileKinds{true, false, false};
    if (!ReadFolderFiles(context.folder, FileKinds::All(), read, FolderReading::Records, files,
                         error)) {
        PrintError(context,
                   TerminalPath(context.folder) + ": cannot be read (" + error.message() + ")");
        return kExitFailure;
    }
    const auto now = std::chrono::system_clock::now();
    if (line.json) {
        JsonWriter writer;
        writer.BeginArray();
        for (const FolderFile& file : files)
            WriteFileJson(writer, file.path, file.record, PartnersOf(file.record, files), now);
        writer.EndArray();
        PrintLine(context, writer.text());
        return kExitSuccess;
    }
    const std::optional<long> utcOffset = CurrentUtcOffset();
    for (const FolderFile& file : files)
        PrintLine(context, ListLine(file, now, utcOffset));
    return kExitSuccess;
}

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/cli_format.h"
#include "cli/commands.h"
#include "fileio/folder_trust.h"
#include "import/folder_import.h"

#include <cstdio>

int RunImport(const CliContext& context, ImportConflicts conflicts,
              const std::vector<std::filesystem::path>& files) {
    // The folder holds private keys: nothing is written into one another user could change.
    const FolderTrust trust = CheckFolderTrust(context.folder);
    if (!trust.trusted) {
        PrintError(TerminalPath(context.folder) + ": nothing imported: " +
                   TerminalText(trust.reason) + ". " + TerminalText(trust.fix));
        return kExitFailure;
    }
    ImportOptions options;
    switch (conflicts) {
    case ImportConflicts::Skip:
        options.policy = ConflictAnswer::Skip;
        break;
    case ImportConflicts::Replace:
        options.policy = ConflictAnswer::Replace;
        break;
    case ImportConflicts::KeepBoth:
        options.policy = ConflictAnswer::KeepBoth;
        break;
    }
    const ImportOutcome outcome = ImportFiles(files, context.folder, options);
    for (const std::filesystem::path& written : outcome.written)
        std::printf("%s\n", TerminalName(written).c_str());
    for (const std::filesystem::path& skipped : outcome.skipped)
        PrintError(TerminalName(skipped) +
                   ": skipped: the folder has a file of that name (give --replace or --keep-both)");
    for (const ImportRefusal& refusal : outcome.refusals)
        PrintError(TerminalPath(refusal.source) + ": " + TerminalText(refusal.reason));
    return outcome.refusals.empty() && outcome.skipped.empty() && outcome.unwritten == 0
               ? kExitSuccess
               : kExitFailure;
}

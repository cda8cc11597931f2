// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/cli_format.h"
#include "cli/commands.h"
#include "fileio/folder_trust.h"
#include "import/folder_import.h"

#include <chrono>
#include <cstdio>

namespace {

// How long the import waits for another writer of the folder before it says so.
constexpr std::chrono::milliseconds kQuietWait{1000};

} // namespace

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
    // Another import or a generator run holds the folder: after a second, the wait is said, so
    // that a terminal does not look hung.
    bool toldWaiting = false;
    options.progress = [&](ImportStage stage, std::size_t done, std::size_t) {
        if (stage == ImportStage::Waiting && !toldWaiting &&
            done >= static_cast<std::size_t>(kQuietWait.count())) {
            toldWaiting = true;
            PrintError("waiting for another import in " + TerminalPath(context.folder) + "\u2026");
        }
    };
    const ImportOutcome outcome = ImportFiles(files, context.folder, options);
    for (const std::filesystem::path& written : outcome.written)
        std::printf("%s\n", TerminalName(written).c_str());
    for (const ImportDuplicate& duplicate : outcome.duplicates)
        PrintError(TerminalPath(duplicate.source) + ": " +
                   TerminalText(ImportDuplicateText(duplicate)));
    for (const std::filesystem::path& skipped : outcome.skipped)
        PrintError(TerminalName(skipped) +
                   ": skipped: the folder has a file of that name (give --replace or --keep-both)");
    for (const ImportRefusal& refusal : outcome.refusals)
        PrintError(TerminalPath(refusal.source) + ": " + TerminalText(refusal.reason));
    PrintError(TerminalText(ImportSummary(outcome)));
    // An output that the folder holds already is no failure: the folder has what was asked.
    return outcome.refusals.empty() && outcome.skipped.empty() && outcome.unwritten == 0
               ? kExitSuccess
               : kExitFailure;
}

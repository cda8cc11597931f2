// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// quillet-cli import FILE...: the files brought into the folder as a drop on the window does,
// the folder made first (mode 0700, missing parents included) when it does not exist yet.

#include "catalogue/certificate_folder.h"
#include "cli/cli_format.h"
#include "cli/commands.h"
#include "fileio/folder_trust.h"
#include "fileio/secret_bytes.h"
#include "import/folder_import.h"

#include <chrono>
#include <map>

namespace {

// How long the import waits for another writer of the folder before it says so.
constexpr std::chrono::milliseconds kQuietWait{1000};

} // namespace

int RunImport(const CliContext& context, const CommandLine& line) {
    if (context.folder.empty()) {
        PrintError(context, kNoFolderText);
        return kExitFailure;
    }
    const NoCoreDumps keysHeld; // the files may hold keys
    // Nothing is made on a path that others can change.
    if (const std::string exposure = FolderExposureText(context); !exposure.empty()) {
        PrintError(context, exposure);
        return kExitFailure;
    }
    std::error_code error;
    if (EnsureCertificateFolder(context.folder, error) == FolderCreation::Failed) {
        PrintError(context, TerminalPath(context.folder) +
                                ": nothing imported: the folder cannot "
                                "be made (" +
                                error.message() + ")");
        return kExitFailure;
    }
    // The folder holds private keys: nothing is written into one another user could change.
    const FolderTrust trust = CheckFolderTrust(context.folder);
    if (!trust.trusted) {
        PrintError(context, TerminalText(FolderTrustMessage(context.folder, trust)));
        return kExitFailure;
    }
    // A key is replaced only when keys are named: a bundle that carries a certificate of a taken
    // name and its own key must not take the place of the user's key unnoticed. The keys kept are
    // said with the pairs they would have broken, as the window's question says them.
    std::map<std::filesystem::path, ImportConflict> keptKeys; // by file name
    ImportOptions options;
    options.decide = [&](std::span<const ImportConflict> conflicts,
                         std::span<const ImportDuplicate>) {
        std::vector<ConflictAnswer> answers;
        for (const ImportConflict& conflict : conflicts) {
            const bool key = conflict.kind == ImportKind::PrivateKey;
            if (line.keepBoth) {
                answers.push_back(ConflictAnswer::KeepBoth);
            } else if (key ? line.replaceKeys : line.replace || line.replaceKeys) {
                answers.push_back(ConflictAnswer::Replace);
            } else {
                answers.push_back(ConflictAnswer::Skip);
                if (key)
                    keptKeys.insert_or_assign(conflict.fileName, conflict);
            }
        }
        return answers;
    };
    // Another import or a generator run holds the folder: after a second, the wait is said, so
    // that a terminal does not look hung.
    bool toldWaiting = false;
    options.progress = [&](ImportStage stage, std::size_t done, std::size_t) {
        if (stage == ImportStage::Waiting && !toldWaiting &&
            done >= static_cast<std::size_t>(kQuietWait.count())) {
            toldWaiting = true;
            PrintError(context,
                       "waiting for another import in " + TerminalPath(context.folder) + "\u2026");
        }
    };
    std::vector<std::filesystem::path> files(line.operands.begin(), line.operands.end());
    const ImportOutcome outcome = ImportFiles(files, context.folder, options);
    for (const std::filesystem::path& written : outcome.written)
        PrintLine(context, TerminalName(written));
    for (const ImportDuplicate& duplicate : outcome.duplicates)
        PrintError(context, TerminalPath(duplicate.source) + ": " +
                                TerminalText(ImportDuplicateText(duplicate)));
    for (const std::filesystem::path& skipped : outcome.skipped) {
        const auto kept = keptKeys.find(skipped.filename());
        if (kept == keptKeys.end()) {
            PrintError(context, TerminalName(skipped) +
                                    ": skipped: the folder has a file of that name (give --replace "
                                    "or --keep-both)");
            continue;
        }
        std::string text = TerminalName(skipped) + ": skipped: ";
        text += line.replace ? "a private key is replaced only with --replace-keys."
                             : "the folder has a private key of that name (give --replace-keys or "
                               "--keep-both).";
        if (const std::u16string broken = ImportConflictWarning(kept->second, u"import");
            !broken.empty())
            text += " " + TerminalText(broken);
        PrintError(context, text);
    }
    for (const ImportRefusal& refusal : outcome.refusals)
        PrintError(context, TerminalPath(refusal.source) + ": " + TerminalText(refusal.reason));
    PrintError(context, TerminalText(ImportSummary(outcome)));
    // An output that the folder holds already is no failure: the folder has what was asked.
    return outcome.refusals.empty() && outcome.skipped.empty() && outcome.unwritten == 0
               ? kExitSuccess
               : kExitFailure;
}

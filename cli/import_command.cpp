// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/folder_import.h"
#include "cli/cli_format.h"
#include "cli/commands.h"
#include "platform/text_codec.h"

#include <cstdio>

namespace {

// `fileName` with "-N" before its extension.
std::filesystem::path Numbered(const std::filesystem::path& fileName, int n) {
    return std::filesystem::path(fileName.stem().native() + "-" + std::to_string(n) +
                                 fileName.extension().native());
}

} // namespace

int RunImport(const CliContext& context, ImportConflicts conflicts,
              const std::vector<std::filesystem::path>& files) {
    ImportPlan plan = PlanImport(files);
    std::vector<ImportRefusal> refusals = std::move(plan.refusals);
    std::size_t skipped = 0;
    for (ImportItem& item : plan.items) {
        std::filesystem::path name = item.fileName;
        ImportTarget target = ImportTargetOf(context.folder, name);
        if (target == ImportTarget::Exists && conflicts == ImportConflicts::KeepBoth) {
            for (int n = 2; target != ImportTarget::Free; ++n)
                target = ImportTargetOf(context.folder, name = Numbered(item.fileName, n));
        }
        if (target == ImportTarget::Folder) {
            refusals.push_back({item.source, u"cannot be written as " + PathToDisplayText(name) +
                                                 u": a folder has that name"});
            continue;
        }
        if (target == ImportTarget::Exists && conflicts == ImportConflicts::Skip) {
            PrintError(TerminalPath(item.source) + ": skipped: " + TerminalName(name) +
                       " exists in the folder (give --replace or --keep-both)");
            ++skipped;
            continue;
        }
        if (const std::error_code error = WriteImportedFile(context.folder, name, item.object)) {
            refusals.push_back({item.source, u"could not be written as " + PathToDisplayText(name) +
                                                 u" (" + Utf8ToUtf16(error.message()) + u")"});
            continue;
        }
        std::printf("%s\n", TerminalName(name).c_str());
    }
    for (const ImportRefusal& refusal : refusals)
        PrintError(TerminalPath(refusal.source) + ": " + TerminalText(refusal.reason));
    return refusals.empty() && skipped == 0 ? kExitSuccess : kExitFailure;
}

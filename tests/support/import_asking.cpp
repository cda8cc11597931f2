// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "support/import_asking.h"

#include <vector>

// Builds ImportOptions whose decide callback gives one answer per conflict, in the order given:
// Replace or Skip, as `replace` says for the folder path joined with the conflict's file name.
// Duplicates are ignored. The callback captures `folder` and `replace` by reference, which holds
// because ImportFiles runs before this function returns.
ImportOutcome ImportFilesAsking(std::span<const std::filesystem::path> sources,
                                const std::filesystem::path& folder,
                                const std::function<bool(const std::filesystem::path&)>& replace) {
    ImportOptions options;
    options.decide = [&](std::span<const ImportConflict> conflicts,
                         std::span<const ImportDuplicate>) {
        std::vector<ConflictAnswer> answers;
        for (const ImportConflict& conflict : conflicts)
            answers.push_back(replace(folder / conflict.fileName) ? ConflictAnswer::Replace
                                                                  : ConflictAnswer::Skip);
        return answers;
    };
    return ImportFiles(sources, folder, options);
}

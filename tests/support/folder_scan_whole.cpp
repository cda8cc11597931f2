// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
#include "support/folder_scan_whole.h"

#include <algorithm>
#include <new>
#include <system_error>

// Reads the folder with ReadCertificateFolder, orders the listing with SortedFolderListing and
// turns each entry into its full path. It then compares the new list with `paths`, text for text,
// before replacing it. A failed read returns false with `paths` untouched. Running out of memory
// while sorting or copying reports not_enough_memory for "list directory". It also returns false
// with `paths` untouched, because the assignment is the last step.
bool ScanCertificateFolder(const std::filesystem::path& folder,
                           std::vector<std::filesystem::path>& paths, ScanError& error) {
    FolderListing read;
    if (!ReadCertificateFolder(folder, read, error))
        return false;
    try {
        const FolderListing listing = SortedFolderListing(read);
        std::vector<std::filesystem::path> sorted;
        sorted.reserve(listing.entries.size());
        for (const auto& entry : listing.entries)
            sorted.push_back(listing.PathOf(entry));
        // Exact comparison of the path texts (path::operator== compares components instead).
        const bool differs =
            !std::equal(sorted.begin(), sorted.end(), paths.begin(), paths.end(),
                        [](const auto& a, const auto& b) { return a.native() == b.native(); });
        paths = std::move(sorted);
        return differs;
    } catch (const std::bad_alloc&) {
        error = {"list directory", folder, std::make_error_code(std::errc::not_enough_memory)};
        return false;
    }
}

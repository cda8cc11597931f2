// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/cli_folder.h"

#include "catalogue/certificate_catalogue.h"

#include <sys/stat.h>

#include <atomic>
#include <thread>

// hardware_concurrency gives 0 when the count is unknown; one thread is then the floor, so callers
// can subtract one for helpers without wrapping below zero.
unsigned ReadingThreads() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

bool ReadFolderRows(const std::filesystem::path& folder, FolderRows& rows, ScanError& error) {
    CertificateCatalogue catalogue;
    catalogue.SetReadThreads(ReadingThreads());
    // Cleared before the scan, so error.code tells only of this scan's failure.
    error = {};
    std::optional<CertificateCatalogue::Update> update = catalogue.Rescan(folder, error);
    if (error.code)
        return false;
    // Cleared only after the scan succeeds, so a failed read leaves the caller's rows as they
    // were.
    rows = {};
    // No update means no difference from an empty list: a folder without listed files.
    if (update) {
        // The three lists below are taken from the catalogue after it adopts the update.
        catalogue.Adopt(std::move(*update));
        rows.paths = catalogue.filePaths();
        rows.properties = catalogue.propertyLists();
        rows.validities = catalogue.validities();
    }
    return true;
}

std::vector<FileDetails> ReadDetails(std::span<const std::filesystem::path> paths) {
    std::vector<FileDetails> details(paths.size());
    // Each thread claims the next unread index by incrementing this counter, so every index is
    // read by one thread alone and uneven files still spread the work.
    std::atomic<std::size_t> next{0};
    const auto read = [&] {
        for (std::size_t i = next++; i < paths.size(); i = next++)
            details[i] = ReadFileDetails(paths[i]);
    };
    // One helper per spare core, but at most one per eight paths: with 8 cores and 100 paths,
    // min(7, 12) gives 7 helpers; under 8 paths none, and the calling thread reads alone.
    const unsigned helpers =
        static_cast<unsigned>(std::min<std::size_t>(ReadingThreads() - 1, paths.size() / 8));
    std::vector<std::jthread> threads;
    for (unsigned i = 0; i < helpers; ++i)
        threads.emplace_back(read);
    // The calling thread reads too; each jthread joins when the vector is destroyed as the
    // function exits.
    read();
    return details;
}

std::filesystem::path ResolveFileArgument(std::string_view argument,
                                          const std::filesystem::path& folder) {
    const std::filesystem::path given{std::string(argument)};
    if (argument.find('/') != std::string_view::npos || folder.empty())
        return given;
    const std::filesystem::path inFolder = folder / given;
    struct stat status {};
    // lstat, not stat, so a link in the folder counts even when what it points to is missing.
    if (::lstat(inFolder.c_str(), &status) == 0)
        return inFolder;
    return given;
}

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The certificate folder as quillet-cli reads it: the window's listing and order, its fast
// decoder on every core, and the details of many files at once.
#pragma once

#include "catalogue/folder_scan.h"
#include "inspect/certificate_decoder.h"
#include "inspect/file_details.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The rows of the window's list for `folder`: every listed file in the window's order, with the
// property list and validity the window's decoder gives it.
struct FolderRows {
    std::vector<std::filesystem::path> paths;
    std::vector<CertPropertyList> properties;
    std::vector<std::optional<CertificateValidity>> validities;
};

// Reads `folder` as one refresh of the window would, with one reading thread per core. False,
// with `error` set, when the folder cannot be listed.
bool ReadFolderRows(const std::filesystem::path& folder, FolderRows& rows, ScanError& error);

// The details of every file of `paths`, in the same order, read on every core.
std::vector<FileDetails> ReadDetails(std::span<const std::filesystem::path> paths);

// The file an argument names: the argument itself when it holds a "/"; otherwise the file of
// that name in `folder` when there is one (of any kind, a link included), else the argument as a
// path relative to the current folder.
std::filesystem::path ResolveFileArgument(std::string_view argument,
                                          const std::filesystem::path& folder);

// The number of threads to read with: the processors this process may run on.
unsigned ReadingThreads();

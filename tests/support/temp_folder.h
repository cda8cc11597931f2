// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// A temporary folder that removes itself, and small file helpers for tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFileBytes(const std::filesystem::path& path);

// The names of the entries of `folder`, sorted.
std::vector<std::filesystem::path> SortedEntryNames(const std::filesystem::path& folder);

// Waits until a change made now gets a later status-change time than `path` has: file systems
// keep time stamps in coarse steps, and a test of changes that stamps tell apart makes them in a
// later step than the last one.
void WaitForLaterChangeTime(const std::filesystem::path& path);

// Sets the last-write time to `secondsSinceEpoch` (UTC).
void SetModifiedTime(const std::filesystem::path& path, long long secondsSinceEpoch);

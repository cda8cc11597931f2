// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "support/temp_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

// mkdtemp rewrites the six X's in the buffer in place with a unique suffix and creates the folder
// for the owner only, so the edited pattern becomes the path; on failure it throws with errno.
TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillet-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    m_path = pattern;
}

// Every filesystem call reports into `ec` instead of throwing, so the destructor cannot throw; any
// error is ignored in the end.
TempFolder::~TempFolder() {
    std::error_code ec;
    // Give back permissions that a test may have taken away, so that everything can be removed.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    // The top folder's owner permissions are restored first, because its entries cannot be listed
    // without them. The walk stops at the first error left in `ec`, including one from a
    // permission change inside the loop.
    for (auto it = std::filesystem::recursive_directory_iterator(
             m_path, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Links are skipped because permissions() follows them and would change their target,
        // which may lie outside the folder.
        if (!it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    // Removes whatever could be made removable; a failure is swallowed along with the others.
    std::filesystem::remove_all(m_path, ec);
}

// Truncates an existing file to the new bytes. Only a failure to open throws; the result of the
// write itself is not checked.
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only the modification time changes: UTIME_OMIT keeps the access time, and the nanoseconds stay
// zero. For example, 1000 gives an mtime of 1000 s after the epoch.
void SetModifiedTime(const std::filesystem::path& path, long long secondsSinceEpoch) {
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(secondsSinceEpoch);
    // AT_FDCWD with flags 0 resolves a relative `path` against the working directory and follows a
    // link to its target.
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::system_error(errno, std::generic_category(), "utimensat");
}

// Only file names are kept, and they are sorted by path comparison, so the result does not depend
// on the order the directory gives.
std::vector<std::filesystem::path> SortedEntryNames(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

void WaitForLaterChangeTime(const std::filesystem::path& path) {
    struct stat last {};
    if (::stat(path.c_str(), &last) != 0)
        throw std::system_error(errno, std::generic_category(), "stat");
    // The probe lies in the same folder as `path`, so it shares that file system's time-stamp
    // steps.
    const std::filesystem::path probe = path.parent_path() / ".change-time-probe";
    for (int attempt = 0; attempt < 2000; ++attempt) {
        WriteFileBytes(probe, "x");
        struct stat now {};
        if (::stat(probe.c_str(), &now) != 0)
            throw std::system_error(errno, std::generic_category(), "stat");
        // Stops as soon as the probe's change time differs from that of `path`. The loop makes at
        // most 2000 tries with 1 ms sleeps, about two seconds plus write time, and then carries on
        // anyway.
        if (now.st_ctim.tv_sec != last.st_ctim.tv_sec ||
            now.st_ctim.tv_nsec != last.st_ctim.tv_nsec)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Removing the probe changes the folder's own times but not those of `path`.
    std::filesystem::remove(probe);
}

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/certificate_folder.h"

#include "platform/app_data_folder.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Creates one folder with mode 0700 whatever the umask. Something that already exists at the path
// is left as it is (the caller checks what it is). A umask (or a default ACL of the parent) can
// only take bits away, so the folder is never more open than 0700, not even before the mode is
// set. Whatever ACL the new folder inherits from its parent is removed: as its own default ACL it
// would be handed on to the private keys written in it.
bool MakePrivateFolder(const std::filesystem::path& path, std::error_code& error) {
    if (::mkdir(path.c_str(), 0700) != 0) {
        if (errno == EEXIST)
            return true;
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    // Not through a link, should the name have been swapped meanwhile.
    const UniqueFd made(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (made.get() >= 0 && ::fstat(made.get(), &st) == 0 && st.st_uid == ::geteuid()) {
        ::fremovexattr(made.get(), "system.posix_acl_default");
        ::fremovexattr(made.get(), "system.posix_acl_access");
        ::fchmod(made.get(), 0700);
    }
    return true;
}

} // namespace

std::filesystem::path CertificateFolderUnder(const std::filesystem::path& userDataFolder) {
    if (userDataFolder.empty())
        return {};
    return std::filesystem::path(userDataFolder.native() + "/Morvel/Certificates");
}

std::filesystem::path GetCertificateFolder() {
    return CertificateFolderUnder(GetUserDataFolder());
}

FolderCreation EnsureCertificateFolder(const std::filesystem::path& folder,
                                       std::error_code& error) {
    error.clear();
    if (folder.empty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return FolderCreation::Failed;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return FolderCreation::Existing;
    if (errno != ENOENT) {
        // Not "nothing there": a loop, a permission problem or the like. Leave it alone.
        error = std::error_code(errno, std::generic_category());
        return FolderCreation::Failed;
    }
    // The missing folders, innermost first; created outermost first.
    std::vector<std::filesystem::path> missing{folder};
    for (std::filesystem::path parent = folder.parent_path();
         !parent.empty() && parent != parent.parent_path(); parent = parent.parent_path()) {
        if (::stat(parent.c_str(), &st) == 0 || errno != ENOENT)
            break;
        missing.push_back(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (!MakePrivateFolder(*it, error))
            return FolderCreation::Failed;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = std::make_error_code(std::errc::not_a_directory);
        return FolderCreation::Failed;
    }
    return FolderCreation::Created;
}

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "platform/app_data_folder.h"

#include <cstdlib>
#include <string>

std::filesystem::path UserDataFolderFrom(const char* xdgDataHome, const char* home) {
    // A relative value is not resolved against the current directory; it is skipped, so
    // XDG_DATA_HOME="data" falls through to $HOME.
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/')
        return std::filesystem::path(xdgDataHome);
    if (home != nullptr && home[0] == '/')
        return std::filesystem::path(std::string(home) + "/.local/share");
    // When neither value is absolute, for example both unset, this is the empty path, which
    // callers can test with empty().
    return {};
}

std::filesystem::path GetUserDataFolder() {
    return UserDataFolderFrom(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

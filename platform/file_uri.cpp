// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "platform/file_uri.h"

#include <system_error>

std::string FileUriOfPath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute =
        path.is_absolute() ? path : std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // On POSIX native() is the raw byte string, so a byte that is not UTF-8 is encoded on its own;
    // unsigned char keeps bytes above 0x7F positive for the shifts.
    for (unsigned char c : absolute.native()) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~' || c == '/';
        if (unreserved) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            // For example, a blank (0x20) becomes %20, and a byte 0xC3 becomes %C3.
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 0x0F]);
        }
    }
    return uri;
}

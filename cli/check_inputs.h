// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// What quillet-cli check reads, on every core: the certificate folder's certificates as list reads
// them, or the certificates of the files and folders named on its command line, wherever they
// are deployed (/etc/nginx, /etc/ssl, /etc/letsencrypt).
#pragma once

#include "jobs/certificate_check.h"

#include <filesystem>
#include <span>
#include <system_error>

struct CheckReading {
    CheckSet set;
    bool folderMissing = false;  // the certificate folder does not exist
    std::error_code folderError; // the certificate folder could not be listed (also in `set`)
};

// The certificates of the folder's .crt files (of each, the certificate its record holds: of a
// PEM bundle the first, as the window shows it), named by their file names; the files that
// cannot be read or hold no certificate are unreadable. The private keys are those of the
// folder's .key files, read only when asked.
CheckReading ReadCheckedFolder(const std::filesystem::path& folder);

// The certificates of `paths` (WalkPaths, fileio/path_walk.h): every file of any name read as DER
// or PEM, every certificate of a PEM bundle ("PATH#N" when a file holds several), named by their
// paths. Files that hold no certificate (keys, requests, anything else) are passed over; a file
// or folder that cannot be read, and a certificate block that does not decode, are unreadable. A
// file reached twice (through a link, or by two paths) is read once, under the name that reaches
// it without a link, else under one that is not a trust store's hash name. The private keys are
// those among the files, read with them.
CheckReading ReadCheckedPaths(std::span<const std::filesystem::path> paths, bool recursive);

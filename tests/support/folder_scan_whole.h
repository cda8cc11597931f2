// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The folder scan as one operation, from reading the folder to the ordered paths, made of the
// two steps the catalogue takes (ReadCertificateFolder, SortedFolderListing).
#pragma once

#include "catalogue/folder_scan.h"

#include <filesystem>
#include <vector>

// Replaces `paths` by the folder's listed files, oldest first, and returns true exactly when the
// new list differs from the previous content. On a failure `paths` is left unchanged, the result
// is false and `error.code` is set.
bool ScanCertificateFolder(const std::filesystem::path& folder,
                           std::vector<std::filesystem::path>& paths, ScanError& error);

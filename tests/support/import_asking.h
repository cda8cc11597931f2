// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// The import asking about each taken name in turn, as a test answers it.
#pragma once

#include "import/folder_import.h"

#include <filesystem>
#include <functional>
#include <span>

// ImportFiles with a decision that asks `replace` about each taken name in turn: true replaces
// it, false skips that output.
ImportOutcome ImportFilesAsking(std::span<const std::filesystem::path> sources,
                                const std::filesystem::path& folder,
                                const std::function<bool(const std::filesystem::path&)>& replace);

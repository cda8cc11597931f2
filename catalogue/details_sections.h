// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The details of one file laid out for reading: titled sections of name/value rows, made from
// FileDetails and what the file belongs with in the folder. Values are exact (copies hold them as
// they are); whoever shows them escapes them for display.
#pragma once

#include "inspect/file_details.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct DetailsRow {
    std::u16string name;
    std::u16string value;
    bool copyButton = false; // a value worth a button of its own (the fingerprints)
    // A certificate of the folder that the row names, by its identity in the chains: the window
    // offers to select its row.
    std::optional<std::uint64_t> link = std::nullopt;
};

struct DetailsSection {
    std::u16string title;
    std::vector<DetailsRow> rows;
};

// The files of the folder that share the file's public key, by kind; `known` is false while the
// folder's keys have not been read yet.
struct BelongsWith {
    bool known = false;
    std::vector<std::filesystem::path> keys;
    std::vector<std::filesystem::path> certificates;
    std::vector<std::filesystem::path> requests;
    bool encryptedKeysInFolder = false;
};

// The sections of `details`. A certificate: File, Subject, Issuer, Validity (local time, UTC,
// days left), Public key, Fingerprints, Extensions, Belongs with. A key: File, Private key,
// Belongs with. A request: File, Subject, Public key, Signature, Requested extensions, Belongs
// with. `utcOffset` (seconds) gives the local times; without it only UTC is given.
std::vector<DetailsSection> DetailsSectionsOf(const FileDetails& details,
                                              const BelongsWith& belongsWith,
                                              std::chrono::system_clock::time_point now,
                                              std::optional<long> utcOffset);

// All sections as plain text: each title on a line of its own, then "Name: value" lines, a blank
// line between sections; values exact.
std::u16string DetailsPlainText(const std::vector<DetailsSection>& sections);

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// What a file of the folder belongs with, as the window says it: the lines of a row's tooltip and
// the "Belongs with" section of the details window, both from the pairing index of the rows.
#pragma once

#include "catalogue/details_sections.h"
#include "records/file_record.h"
#include "records/pairing_index.h"

#include <filesystem>
#include <string>

// The lines a row's tooltip adds for the pairing of its file (joined by "\n"), empty when there
// are none: for a certificate or a request "Private key: web.key" or "Private key: none in the
// folder" (with a note when the folder holds encrypted keys); for a key "Certificate: web.crt"
// and "Request: web.csr" (plural with several names), "No certificate or request in the folder
// has this key", or for an encrypted key that it is not opened. Nothing for a file whose public
// key is not known. File names are shown with visible escapes.
std::u16string PairingLines(const PairingIndex& index, const FileRecord& record);

// The files of `folder` that share the public key of `record`, by kind.
BelongsWith BelongsWithOf(const PairingIndex& index, const FileRecord& record,
                          const std::filesystem::path& folder);

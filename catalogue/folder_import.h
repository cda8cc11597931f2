// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Bringing files into the certificate folder: the names their objects get, the questions before
// a taken name is replaced, and the refusals.
//
// What a file holds is recognised by its contents (inspect/object_recognition.h). A certificate
// becomes `<base>.crt`, a private key `<base>.key` (mode 0600 from its creation), a request
// `<base>.csr`, where `<base>` is the file's name without its last extension. The second object
// of a name within one import gets `<base>-2`, the third `<base>-3`, and so on, so a bundle of
// three certificates gives web.crt, web-2.crt and web-3.crt.
#pragma once

#include "inspect/object_recognition.h"

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Reads the file at `source` (a link is followed) without blocking on a FIFO or a device and
// without reading more than kMaxImportFileSize bytes, then classifies its bytes.
ImportClassification ReadImportFile(const std::filesystem::path& source);

// The extension of the files of `kind`: ".crt", ".key" or ".csr".
std::string_view ImportExtension(ImportKind kind);

// One output of a drop: the dropped file, the name in the folder, the contents.
struct ImportItem {
    std::filesystem::path source;
    std::filesystem::path fileName; // a single component
    ImportedObject object;
};

// A dropped file, or one output of it, that was not written, and why (a sentence fragment such
// as "is not a certificate, private key or certificate request").
struct ImportRefusal {
    std::filesystem::path source;
    std::u16string reason;
};

struct ImportPlan {
    std::vector<ImportItem> items;
    std::vector<ImportRefusal> refusals;
};

// Reads and classifies every file of `sources`, in order, and names its outputs.
ImportPlan PlanImport(std::span<const std::filesystem::path> sources);

enum class ImportTarget {
    Free,   // nothing has the name
    Exists, // a file or a link (even a broken one) has it: replaced only after the question
    Folder, // a folder has it: never replaced
};

// What has `fileName` in `folder` (links are not followed).
ImportTarget ImportTargetOf(const std::filesystem::path& folder,
                            const std::filesystem::path& fileName);

// Writes `object` as `fileName` in `folder` all or nothing (WriteFileAtomically), with the kind's
// mode: 0600 for a key, else 0666 less the umask. A link of that name is replaced, never written
// through. Returns the failure, or an empty code.
std::error_code WriteImportedFile(const std::filesystem::path& folder,
                                  const std::filesystem::path& fileName,
                                  const ImportedObject& object);

struct ImportOutcome {
    std::vector<std::filesystem::path> written; // full paths, in the order written
    std::vector<ImportRefusal> refusals;
};

// Asked before an existing name is replaced; true replaces it, false skips that output.
using ConfirmReplace = std::function<bool(const std::filesystem::path& target)>;

// Brings `sources` into `folder`: plans, asks `confirmReplace` for each output whose name is taken,
// and writes. Every file that is not written for another reason than a declined question is
// among the refusals.
ImportOutcome ImportFiles(std::span<const std::filesystem::path> sources,
                          const std::filesystem::path& folder,
                          const ConfirmReplace& confirmReplace);

// The text of the one box that lists the refusals, one line per refusal.
std::u16string ImportRefusalText(std::span<const ImportRefusal> refusals);

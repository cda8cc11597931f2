// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Bringing files into the certificate folder: the names their objects get, the one question
// before taken names are replaced, writing, and the refusals.
//
// What a file holds is recognised by its contents (inspect/object_recognition.h). A certificate
// becomes `<name>.crt`, a private key `<name>.key` (mode 0600 from its creation), a request
// `<name>.csr`. Names:
// - an object of a file that holds one certificate (and maybe keys and requests) is named after
//   the file: its name without its last extension;
// - each certificate of a file that holds several is named after its subject's common name, made
//   safe for a file name; one without a common name after the file;
// - a key whose public key is that of a certificate of the same import takes that certificate's
//   name, so that the two stay paired;
// - a name already given in this import gets `-2`, then `-3` and so on (one counter per name, so
//   naming takes linear time), so a bundle of three certificates without names gives web.crt,
//   web-2.crt and web-3.crt;
// - a name longer than the folder's file system takes (NAME_MAX) is shortened at the end of its
//   stem, keeping `-N` and the extension.
//
// Objects that the folder holds already, under any name (import/folder_objects.h), are not
// written again; an object that the drop holds twice is one output.
//
// Writing: only into a folder that passes the trust rule (fileio/folder_trust.h), through the
// descriptor of the folder that was checked. The import holds the folder's lock
// (fileio/folder_lock.h, the generator's flock) while it reads the dropped files, looks at the
// folder and writes; never while a person decides. Outputs whose names are taken are put to one
// decision (Replace, Keep Both under the next free `-N` name, Skip) with the lock let go and
// before anything is written. Once the lock is back, the folder is looked at again: a name
// taken meanwhile, or a file to be replaced that another took the place of, goes back to the
// decision; an object that arrived meanwhile is not written. Outputs are written in batches of
// a few hundred: each into a temporary file, the batch brought to the disk (one syncfs of the
// folder's file system, or an fsync per file where that fails), then each renamed into place,
// without replacing anything where the name was free (RENAME_NOREPLACE: a name taken meanwhile
// by a writer that does not lock goes back to the decision after the writing). One fsync of the
// folder after the writing. The cost per file does not grow with the number of files.
#pragma once

#include "import/folder_objects.h"
#include "inspect/object_recognition.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Reads the file at `source` (a link is followed) without blocking on a FIFO or a device and
// without reading more than kMaxReadFileSize bytes, then classifies its bytes.
ImportClassification ReadImportFile(const std::filesystem::path& source);

// The extension of the files of `kind`: ".crt", ".key" or ".csr".
std::string_view ImportExtension(ImportKind kind);

// The kind in words: "certificate", "private key" or "certificate request".
std::u16string_view ImportKindText(ImportKind kind);

// One output of an import: the file it comes from, the name in the folder, the contents.
struct ImportItem {
    std::filesystem::path source;
    std::filesystem::path fileName; // a single component
    ImportedObject object;
    std::string stem;     // what the name was made from, before `-N`, shortening and the extension
    std::string identity; // ImportObjectIdentity of the object
};

// A file, or one output of it, that was not written, and why (a sentence fragment such as
// "is not a certificate, private key or certificate request").
struct ImportRefusal {
    std::filesystem::path source;
    std::u16string reason;
};

struct ImportPlan {
    std::vector<ImportItem> items;
    std::vector<ImportRefusal> refusals;
};

// The longest file name most Linux file systems take, in bytes.
inline constexpr std::size_t kDefaultNameMax = 255;

// The stages an import reports its progress in.
enum class ImportStage {
    Waiting,   // for the folder's lock, which another writer holds: `done` milliseconds so far
    Reading,   // the files: `done` of `total` files
    Comparing, // the `total` outputs with what the folder holds
    Writing,   // the outputs: `done` of `total` outputs
};

// The decision about an output whose name is taken.
enum class ConflictAnswer {
    Skip,     // the file in the folder stays; the output is not written
    Replace,  // the output takes the name
    KeepBoth, // the output is written under the next free `-N` name
};

// An output whose name is taken in the folder by a file or a link.
struct ImportConflict {
    std::filesystem::path source;
    std::filesystem::path fileName;
    ImportKind kind = ImportKind::Certificate;
    // For a key: the certificate and request of the same stem in the folder whose public key is
    // not this key's. Replacing the key leaves them without the key they belong with.
    std::vector<std::filesystem::path> partners;
};

// An output that the folder holds already, under the name `existing`: it is not written.
struct ImportDuplicate {
    std::filesystem::path source;
    std::filesystem::path fileName; // the name it would have had
    ImportKind kind = ImportKind::Certificate;
    std::filesystem::path existing; // a single component
};

// More outputs than this are written only after `confirmMany` agreed.
inline constexpr std::size_t kManyImportOutputs = 1000;

struct ImportOptions {
    // One call with every conflict, and the outputs found in the folder since the last call
    // (which need no answer); returns one answer per conflict, in order. Called without the
    // folder's lock; called again only about names that changed meanwhile. When unset, every
    // conflict gets `policy`.
    std::function<std::vector<ConflictAnswer>(std::span<const ImportConflict> conflicts,
                                              std::span<const ImportDuplicate> duplicates)>
        decide;
    ConflictAnswer policy = ConflictAnswer::Skip;
    // Asked once, without the folder's lock, with the number of outputs, before more than
    // kManyImportOutputs are written; false writes none of them. When unset, they are written.
    std::function<bool(std::size_t outputs)> confirmMany;
    // Told how far the import is; called on the importing thread.
    std::function<void(ImportStage stage, std::size_t done, std::size_t total)> progress;
    // Asked between files; true stops the import. What was renamed into place stays; nothing
    // half-written is left.
    std::function<bool()> cancelled;
    // The longest name; 0 takes the folder's file system's limit (pathconf NAME_MAX).
    std::size_t nameMax = 0;
    // Which file of the folder holds an object; when unset, the folder's files are read.
    FolderObjectLookup* objects = nullptr;
};

// Reads and classifies every file of `sources`, in order, and names its outputs (names of at most
// `nameMax` bytes). Stops early when `options.cancelled` says so. ImportFiles plans with the same
// steps under the folder lock; this is the plan on its own, with no folder to look at and nothing
// written, which is how the naming and the refusals are checked apart from the writing.
ImportPlan PlanImport(std::span<const std::filesystem::path> sources,
                      std::size_t nameMax = kDefaultNameMax,
                      const ImportOptions* options = nullptr);

// A file name made from `text` (a common name): every "/", control character and leading "."
// becomes "_"; empty when nothing is left.
std::string SafeFileName(std::string_view text);

// The prefix of the import's temporary files in the folder: the prefix, 16 hexadecimal digits,
// ".part". Hidden, and without an extension that the folder lists.
inline constexpr std::string_view kImportTemporaryPrefix = ".quillet-import-";

struct ImportOutcome {
    std::vector<std::filesystem::path> written; // full paths, in the order written
    std::vector<ImportRefusal> refusals;
    std::vector<std::filesystem::path> skipped; // the taken names kept by a Skip answer
    std::vector<ImportDuplicate> duplicates;    // found in the folder, not written again
    std::size_t unwritten = 0; // outputs left out by a cancel or by declining many outputs
    bool cancelled = false;
    // Set when the folder fails the trust rule (fileio/folder_trust.h): nothing was read or
    // written, and this one message names the folder, why, and what to do.
    std::u16string folderMessage;
};

// Brings `sources` into `folder` (see the top of this file). Every output is written, found in
// the folder, skipped by an answer, counted as unwritten after a cancel, or among the refusals
// with its reason.
ImportOutcome ImportFiles(std::span<const std::filesystem::path> sources,
                          const std::filesystem::path& folder, const ImportOptions& options);

// One line of the refusals: the file's display name, its reason and a full stop.
std::u16string ImportRefusalLine(const ImportRefusal& refusal);

// "already in the folder as web.crt".
std::u16string ImportDuplicateText(const ImportDuplicate& duplicate);

// What replacing the key of `conflict` breaks, as the question about it says: "web.crt stays in
// the folder and does not hold the key of this drop: once web.key is replaced, they will no
// longer belong together." (`source` names what brings the key: "drop", "import"). Empty when
// the conflict breaks no pair (its `partners` are empty).
std::u16string ImportConflictWarning(const ImportConflict& conflict, std::u16string_view source);

// What an import did, in one line: "Imported 144 certificates", "Imported 3 files; 2 already in
// the folder; 1 skipped". The outputs are named by their kind when they are all of one kind;
// one output found in the folder is named with its file; refusals, outputs left unwritten and a
// cancel are counted last.
std::u16string ImportSummary(const ImportOutcome& outcome);

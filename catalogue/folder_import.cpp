// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
#include "catalogue/folder_import.h"

#include "fileio/file_io.h"
#include "platform/text_codec.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

namespace {

// The C library's message for errno value `error`, converted to UTF-16.
std::u16string ErrnoText(int error) {
    return Utf8ToUtf16(std::strerror(error));
}

// The final component of `source` without its last extension.
std::string BaseName(const std::filesystem::path& source) {
    // stem() drops only the last extension: "web.pem" gives "web", "site.tar.gz" gives "site.tar",
    // and a name with no dot is kept whole.
    return source.filename().stem().native();
}

// Why a file that could not be read brings nothing.
std::u16string ReadRefusal(const FileReadResult& read) {
    // Read, StatusFailed and NotRegular all fall through to the same reason; ReadImportFile calls
    // this only when the read did not succeed.
    switch (read.status) {
    case FileReadStatus::OpenFailed:
        return u"cannot be opened (" + ErrnoText(read.error) + u")";
    case FileReadStatus::Folder:
        return u"is a folder";
    case FileReadStatus::TooLarge:
        return u"is larger than 4 MiB";
    case FileReadStatus::ReadFailed:
        return u"cannot be read (" + ErrnoText(read.error) + u")";
    case FileReadStatus::OutOfMemory:
        return u"could not be read (out of memory)";
    case FileReadStatus::Read:
    case FileReadStatus::StatusFailed:
    case FileReadStatus::NotRegular:
        break;
    }
    return u"is not a regular file";
}

} // namespace

// Returns either the classification of the bytes read or, when reading fails, a result that
// carries only the refusal.
ImportClassification ReadImportFile(const std::filesystem::path& source) {
    std::string bytes;
    const FileReadResult read = ReadFileBounded(source, kMaxImportFileSize, bytes);
    if (read.ok())
        return ClassifyImportBytes(bytes);
    ImportClassification result;
    result.refusal = ReadRefusal(read);
    return result;
}

std::string_view ImportExtension(ImportKind kind) {
    switch (kind) {
    case ImportKind::Certificate:
        return ".crt";
    case ImportKind::PrivateKey:
        return ".key";
    case ImportKind::Request:
        return ".csr";
    }
    return {};
}

// Reads every source before anything is written. `taken` holds only the names given so far in this
// import, across all sources: a.pem and a.der, each holding one certificate, give a.crt and
// a-2.crt. Names already in the folder are handled later by ImportTargetOf.
ImportPlan PlanImport(std::span<const std::filesystem::path> sources) {
    ImportPlan plan;
    std::set<std::string> taken;
    for (const std::filesystem::path& source : sources) {
        ImportClassification classification = ReadImportFile(source);
        if (classification.refused()) {
            plan.refusals.push_back({source, std::move(classification.refusal)});
            continue;
        }
        const std::string base = BaseName(source);
        for (ImportedObject& object : classification.objects) {
            const std::string_view extension = ImportExtension(object.kind);
            std::string name = base + std::string(extension);
            // Counts up from 2 until the name is unused. Objects of different kinds never clash,
            // because the extension is part of the name.
            for (int n = 2; taken.contains(name); ++n)
                name = base + "-" + std::to_string(n) + std::string(extension);
            taken.insert(name);
            plan.items.push_back({source, std::filesystem::path(name), std::move(object)});
        }
    }
    return plan;
}

ImportTarget ImportTargetOf(const std::filesystem::path& folder,
                            const std::filesystem::path& fileName) {
    // Uses lstat, so a link, even a dangling one, counts as Exists. Any failure other than ENOENT,
    // such as EACCES, also counts as Exists, so the user is asked rather than the name being
    // treated as free.
    struct stat status {};
    if (::lstat((folder / fileName).c_str(), &status) != 0)
        return errno == ENOENT ? ImportTarget::Free : ImportTarget::Exists;
    return S_ISDIR(status.st_mode) ? ImportTarget::Folder : ImportTarget::Exists;
}

std::error_code WriteImportedFile(const std::filesystem::path& folder,
                                  const std::filesystem::path& fileName,
                                  const ImportedObject& object) {
    return WriteFileAtomically(folder, fileName, object.bytes,
                               object.kind == ImportKind::PrivateKey ? 0600 : 0666);
}

ImportOutcome ImportFiles(std::span<const std::filesystem::path> sources,
                          const std::filesystem::path& folder,
                          const ConfirmReplace& confirmReplace) {
    ImportOutcome outcome;
    struct stat status {};
    // The folder is checked once, and stat follows a link to it. If it is not a directory, every
    // source is refused with the same reason and none is read.
    if (folder.empty() || ::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        for (const std::filesystem::path& source : sources)
            outcome.refusals.push_back({source, u"the certificate folder is not available"});
        return outcome;
    }
    ImportPlan plan = PlanImport(sources);
    outcome.refusals = std::move(plan.refusals);
    for (const ImportItem& item : plan.items) {
        const std::u16string name = PathToDisplayText(item.fileName);
        switch (ImportTargetOf(folder, item.fileName)) {
        case ImportTarget::Folder:
            outcome.refusals.push_back(
                {item.source, u"cannot be written as " + name + u": a folder has that name"});
            continue;
        case ImportTarget::Exists:
            // A declined question skips this output without adding a refusal.
            if (!confirmReplace(folder / item.fileName))
                continue;
            break;
        case ImportTarget::Free:
            break;
        }
        // A failed write is recorded as a refusal, and the import goes on with the next output.
        if (const std::error_code error = WriteImportedFile(folder, item.fileName, item.object)) {
            outcome.refusals.push_back({item.source, u"could not be written as " + name + u" (" +
                                                         Utf8ToUtf16(error.message()) + u")"});
            continue;
        }
        outcome.written.push_back(folder / item.fileName);
    }
    return outcome;
}

std::u16string ImportRefusalText(std::span<const ImportRefusal> refusals) {
    // The heading ends in a newline and each refusal line starts with one, so a blank line
    // separates the heading from the list: "...folder:\n\n/a/x.pem: is a folder."
    std::u16string text = u"These files were not brought into the certificate folder:\n";
    for (const ImportRefusal& refusal : refusals)
        text += u"\n" + PathToDisplayText(refusal.source) + u": " + refusal.reason + u".";
    return text;
}

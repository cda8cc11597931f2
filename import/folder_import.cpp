// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
#include "import/folder_import.h"

#include "fileio/file_io.h"
#include "fileio/folder_lock.h"
#include "fileio/folder_trust.h"
#include "inspect/file_fault.h"
#include "platform/text_codec.h"
#include "platform/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// Outputs written per batch: each batch's temporaries are synced before any of them is renamed.
constexpr std::size_t kBatchSize = 256;

std::u16string ErrnoText(int error) {
    return Utf8ToUtf16(std::strerror(error));
}

// The final component of `source` without its last extension.
std::string BaseName(const std::filesystem::path& source) {
    return source.filename().stem().native();
}

bool Cancelled(const ImportOptions* options) {
    return options != nullptr && options->cancelled && options->cancelled();
}

void Report(const ImportOptions* options, ImportStage stage, std::size_t done, std::size_t total) {
    if (options != nullptr && options->progress)
        options->progress(stage, done, total);
}

// Hands out names: `<stem><ext>`, else `<stem>-N<ext>` with one counter per stem and extension,
// each at most `nameMax` bytes, none twice, and (when asked) none that the folder holds.
class NameAllocator {
public:
    explicit NameAllocator(std::size_t nameMax) : m_nameMax(nameMax) {}

    void AvoidInFolder(const std::unordered_set<std::string>* folder) { m_folder = folder; }

    std::string Take(const std::string& stem, std::string_view extension, bool avoidFolder) {
        std::string key = stem;
        key += '/'; // no stem holds it
        key += extension;
        unsigned& next = m_next[key];
        for (;;) {
            const unsigned n = next;
            next = n == 0 ? 2 : n + 1;
            std::string name =
                Fit(stem, n == 0 ? std::string() : "-" + std::to_string(n), extension);
            if (m_taken.contains(name) ||
                (avoidFolder && m_folder != nullptr && m_folder->contains(name)))
                continue;
            m_taken.insert(name);
            return name;
        }
    }

private:
    // `stem`, `suffix` and `extension`, with the stem cut short when the whole is too long;
    // never cut inside a UTF-8 character.
    std::string Fit(const std::string& stem, const std::string& suffix,
                    std::string_view extension) const {
        const std::size_t fixed = suffix.size() + extension.size();
        std::size_t keep = stem.size();
        if (keep + fixed > m_nameMax) {
            keep = m_nameMax > fixed ? m_nameMax - fixed : 0;
            while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
                --keep;
        }
        std::string name = stem.substr(0, keep);
        name += suffix;
        name += extension;
        return name;
    }

    std::size_t m_nameMax;
    std::unordered_set<std::string> m_taken;
    std::unordered_map<std::string, unsigned> m_next;
    const std::unordered_set<std::string>* m_folder = nullptr;
};

struct SourceObjects {
    std::filesystem::path source;
    std::vector<ImportedObject> objects;
};

// Names every object (see folder_import.h) into `plan.items`, in the order of the files and
// their objects.
void NameObjects(std::vector<SourceObjects>& files, NameAllocator& names, ImportPlan& plan) {
    struct Slot {
        std::size_t file;
        std::size_t object;
    };
    std::vector<std::string> fileNames;
    std::vector<std::vector<std::string>> given(files.size());
    std::vector<std::vector<std::string>> stems(files.size());
    // The name stem of the first certificate of each public key, for its keys.
    std::unordered_map<std::string, std::string> certificateStems;
    std::vector<Slot> keys;
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::vector<ImportedObject>& objects = files[f].objects;
        given[f].resize(objects.size());
        stems[f].resize(objects.size());
        const std::string base = BaseName(files[f].source);
        std::size_t certificates = 0;
        for (const ImportedObject& object : objects)
            certificates += object.kind == ImportKind::Certificate ? 1 : 0;
        for (std::size_t o = 0; o < objects.size(); ++o) {
            const ImportedObject& object = objects[o];
            if (object.kind == ImportKind::PrivateKey) {
                keys.push_back({f, o});
                continue;
            }
            std::string stem = base;
            if (object.kind == ImportKind::Certificate && certificates > 1) {
                if (std::string safe = SafeFileName(object.commonName); !safe.empty())
                    stem = std::move(safe);
            }
            std::string name = names.Take(stem, ImportExtension(object.kind), false);
            if (object.kind == ImportKind::Certificate && !object.publicKey.empty()) {
                const std::string_view extension = ImportExtension(object.kind);
                certificateStems.try_emplace(object.publicKey,
                                             name.substr(0, name.size() - extension.size()));
            }
            given[f][o] = std::move(name);
            stems[f][o] = std::move(stem);
        }
    }
    for (const Slot& slot : keys) {
        const ImportedObject& key = files[slot.file].objects[slot.object];
        std::string stem = BaseName(files[slot.file].source);
        if (!key.publicKey.empty()) {
            if (const auto found = certificateStems.find(key.publicKey);
                found != certificateStems.end())
                stem = found->second;
        }
        given[slot.file][slot.object] = names.Take(stem, ImportExtension(key.kind), false);
        stems[slot.file][slot.object] = std::move(stem);
    }
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (std::size_t o = 0; o < files[f].objects.size(); ++o)
            plan.items.push_back({files[f].source, std::filesystem::path(std::move(given[f][o])),
                                  std::move(files[f].objects[o]), std::move(stems[f][o])});
    }
}

// The names in the folder open as `directory`, and which of them are folders. Removes the
// import's own temporaries on the way when `removeTemporaries` is set: the caller holds the
// folder's lock, which every import holds while it has temporaries, so any found belongs to an
// import that is over (killed before it could remove them).
bool ReadFolder(int directory, bool removeTemporaries, std::unordered_set<std::string>& names,
                std::unordered_set<std::string>& folders) {
    const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        bool isFile = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            if (::fstatat(directory, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
                isFolder = S_ISDIR(status.st_mode);
                isFile = S_ISREG(status.st_mode);
            }
        }
        if (removeTemporaries && isFile && name.starts_with(kImportTemporaryPrefix) &&
            name.ends_with(kAtomicWriteSuffix)) {
            if (::unlinkat(directory, entry->d_name, 0) == 0)
                continue;
        }
        names.emplace(name);
        if (isFolder)
            folders.emplace(name);
    }
    ::closedir(dir);
    return true;
}

// The public key that the certificate or request file `name` in the folder holds; empty when
// it cannot be read.
std::string PartnerPublicKey(const std::filesystem::path& folder, const std::string& name) {
    const ImportClassification read = ReadImportFile(folder / name);
    if (read.objects.size() != 1)
        return {};
    return read.objects[0].publicKey;
}

// For a key that would replace `item.fileName`: the certificate and request of the same stem in
// the folder that do not hold its public key.
std::vector<std::filesystem::path> LostPartners(const std::filesystem::path& folder,
                                                const ImportItem& item,
                                                const std::unordered_set<std::string>& names,
                                                const std::unordered_set<std::string>& folders) {
    std::vector<std::filesystem::path> partners;
    const std::string stem = item.fileName.stem().native();
    for (const ImportKind kind : {ImportKind::Certificate, ImportKind::Request}) {
        const std::string partner = stem + std::string(ImportExtension(kind));
        if (!names.contains(partner) || folders.contains(partner))
            continue;
        if (!item.object.publicKey.empty() &&
            PartnerPublicKey(folder, partner) == item.object.publicKey)
            continue;
        partners.emplace_back(partner);
    }
    return partners;
}

std::vector<ConflictAnswer> Decide(const ImportOptions& options,
                                   std::span<const ImportConflict> conflicts) {
    std::vector<ConflictAnswer> answers;
    if (options.decide)
        answers = options.decide(conflicts);
    // A missing answer keeps the file in the folder.
    answers.resize(conflicts.size(), options.decide ? ConflictAnswer::Skip : options.policy);
    return answers;
}

// One output to write: which item, the name, and whether it may replace what has the name.
struct Write {
    std::size_t item;
    std::string name;
    WriteMode how;
};

// A written and synced temporary waiting for its rename.
struct Staged {
    Write write;
    std::string temporary;
};

class ImportRun {
public:
    ImportRun(const std::filesystem::path& folder, int directory, const ImportOptions& options,
              ImportPlan& plan, NameAllocator& names, std::unordered_set<std::string>& folderNames,
              ImportOutcome& outcome)
        : m_folder(folder), m_directory(directory), m_options(options), m_plan(plan),
          m_names(names), m_folderNames(folderNames), m_outcome(outcome) {}

    // Writes `writes` in batches; names taken meanwhile are put to one more decision.
    void WriteAll(const std::vector<Write>& writes) {
        std::vector<Staged> late;
        std::size_t done = 0;
        for (std::size_t start = 0; start < writes.size(); start += kBatchSize) {
            if (Cancelled(&m_options)) {
                Cancel(writes.size() - start);
                break;
            }
            const std::size_t end = std::min(writes.size(), start + kBatchSize);
            std::vector<Staged> staged = Stage(writes, start, end);
            if (m_outcome.cancelled) {
                Discard(staged);
                m_outcome.unwritten += writes.size() - start;
                break;
            }
            for (Staged& file : staged) {
                if (!Rename(file))
                    late.push_back(std::move(file));
            }
            done = end;
            Report(&m_options, ImportStage::Writing, done, writes.size());
        }
        if (late.empty())
            return;
        if (m_outcome.cancelled) {
            m_outcome.unwritten += late.size();
            Discard(late);
            return;
        }
        SettleLate(late);
    }

    // Whether anything was renamed into the folder (its entries then need a sync).
    bool renamed() const { return m_renamed; }

private:
    void Cancel(std::size_t left) {
        m_outcome.cancelled = true;
        m_outcome.unwritten += left;
    }

    void Refuse(const ImportItem& item, const std::string& name, int error) {
        m_outcome.refusals.push_back(
            {item.source, u"could not be written as " +
                              PathToDisplayText(std::filesystem::path(name)) + u" (" +
                              ErrnoText(error) + u")"});
    }

    // Creates, fills and syncs the temporaries of writes [start, end). Every temporary reaches
    // the disk before any is renamed: once one fsync has committed the file system's journal,
    // the others of the batch cost little.
    std::vector<Staged> Stage(const std::vector<Write>& writes, std::size_t start,
                              std::size_t end) {
        struct Open {
            Staged staged;
            int fd;
        };
        std::vector<Open> open;
        open.reserve(end - start);
        for (std::size_t i = start; i < end; ++i) {
            if (Cancelled(&m_options)) {
                m_outcome.cancelled = true;
                break;
            }
            const Write& write = writes[i];
            const ImportItem& item = m_plan.items[write.item];
            std::string temporary;
            int fd = -1;
            // The temporaries are made only while the folder's lock is held (or where the file
            // system cannot lock): a later import that holds the lock removes any it finds.
            if (const std::error_code error = CreateFilledTemporary(
                    m_directory, kImportTemporaryPrefix, item.object.bytes,
                    item.object.kind == ImportKind::PrivateKey ? 0600 : 0666, temporary, fd)) {
                Refuse(item, write.name, error.value());
                continue;
            }
            open.push_back({Staged{write, std::move(temporary)}, fd});
        }
        // One sync of the file system brings every temporary of the batch to the disk before
        // any is renamed: one journal commit for the batch instead of one per file. Where it
        // fails (or reports a write error), each file is synced on its own.
        const bool synced = !open.empty() && ::syncfs(m_directory) == 0;
        std::vector<Staged> staged;
        staged.reserve(open.size());
        for (Open& file : open) {
            int error = 0;
            if (!synced && ::fsync(file.fd) != 0)
                error = errno;
            if (::close(file.fd) != 0 && error == 0)
                error = errno;
            if (error != 0) {
                ::unlinkat(m_directory, file.staged.temporary.c_str(), 0);
                Refuse(m_plan.items[file.staged.write.item], file.staged.write.name, error);
                continue;
            }
            staged.push_back(std::move(file.staged));
        }
        return staged;
    }

    void Discard(const std::vector<Staged>& staged) {
        for (const Staged& file : staged)
            ::unlinkat(m_directory, file.temporary.c_str(), 0);
    }

    // Renames one staged file into place. Returns false when a name the plan found free was
    // taken meanwhile: the temporary is kept for the second decision.
    bool Rename(const Staged& file) {
        const std::error_code error = RenameInFolder(m_directory, file.temporary.c_str(),
                                                     file.write.name.c_str(), file.write.how);
        if (!error) {
            Written(file.write);
            return true;
        }
        if (error.value() == EEXIST && file.write.how == WriteMode::NoReplace)
            return false;
        ::unlinkat(m_directory, file.temporary.c_str(), 0);
        Refuse(m_plan.items[file.write.item], file.write.name, error.value());
        return true;
    }

    void Written(const Write& write) {
        m_renamed = true;
        m_folderNames.insert(write.name);
        m_outcome.written.push_back(m_folder / write.name);
    }

    // The names taken between the plan and the rename: one more decision about all of them.
    void SettleLate(std::vector<Staged>& late) {
        std::unordered_set<std::string> folders;
        std::vector<ImportConflict> conflicts;
        for (const Staged& file : late) {
            const ImportItem& item = m_plan.items[file.write.item];
            m_folderNames.insert(file.write.name);
            ImportConflict conflict{item.source, file.write.name, item.object.kind, {}};
            if (item.object.kind == ImportKind::PrivateKey) {
                ImportItem named = item;
                named.fileName = file.write.name;
                conflict.partners = LostPartners(m_folder, named, m_folderNames, folders);
            }
            conflicts.push_back(std::move(conflict));
        }
        const std::vector<ConflictAnswer> answers = Decide(m_options, conflicts);
        for (std::size_t i = 0; i < late.size(); ++i) {
            Staged& file = late[i];
            const ImportItem& item = m_plan.items[file.write.item];
            switch (answers[i]) {
            case ConflictAnswer::Skip:
                ::unlinkat(m_directory, file.temporary.c_str(), 0);
                m_outcome.skipped.push_back(m_folder / file.write.name);
                break;
            case ConflictAnswer::Replace:
                file.write.how = WriteMode::Replace;
                Rename(file);
                break;
            case ConflictAnswer::KeepBoth:
                KeepBoth(file, item);
                break;
            }
        }
    }

    // Renames a staged file to the next free `-N` name of its stem, trying the next one while a
    // name turns out taken.
    void KeepBoth(Staged& file, const ImportItem& item) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            file.write.name = m_names.Take(item.stem, ImportExtension(item.object.kind), true);
            file.write.how = WriteMode::NoReplace;
            if (Rename(file))
                return;
            m_folderNames.insert(file.write.name);
        }
        ::unlinkat(m_directory, file.temporary.c_str(), 0);
        Refuse(item, file.write.name, EEXIST);
    }

    const std::filesystem::path& m_folder;
    int m_directory;
    const ImportOptions& m_options;
    ImportPlan& m_plan;
    NameAllocator& m_names;
    std::unordered_set<std::string>& m_folderNames;
    ImportOutcome& m_outcome;
    bool m_renamed = false;
};

ImportOutcome RefuseAll(std::span<const std::filesystem::path> sources,
                        const std::u16string& reason) {
    ImportOutcome outcome;
    for (const std::filesystem::path& source : sources)
        outcome.refusals.push_back({source, reason});
    return outcome;
}

ImportPlan Plan(std::span<const std::filesystem::path> sources, NameAllocator& names,
                const ImportOptions* options) {
    ImportPlan plan;
    std::vector<SourceObjects> files;
    files.reserve(sources.size());
    Report(options, ImportStage::Reading, 0, sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (Cancelled(options))
            break;
        ImportClassification classification = ReadImportFile(sources[i]);
        if (classification.refused())
            plan.refusals.push_back({sources[i], std::move(classification.refusal)});
        else
            files.push_back({sources[i], std::move(classification.objects)});
        Report(options, ImportStage::Reading, i + 1, sources.size());
    }
    NameObjects(files, names, plan);
    return plan;
}

} // namespace

ImportClassification ReadImportFile(const std::filesystem::path& source) {
    ImportClassification result;
    std::string bytes;
    const FileReadResult read = ReadFileBounded(source, kMaxReadFileSize, bytes);
    if (read.ok())
        return ClassifyImportBytes(bytes);
    result.fault = FaultOfRead(read);
    result.refusal = FileFaultText(result.fault, read.error);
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

std::u16string_view ImportKindText(ImportKind kind) {
    switch (kind) {
    case ImportKind::Certificate:
        return u"certificate";
    case ImportKind::PrivateKey:
        return u"private key";
    case ImportKind::Request:
        return u"certificate request";
    }
    return {};
}

std::string SafeFileName(std::string_view text) {
    std::string name;
    name.reserve(text.size());
    bool leading = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7F || (leading && c == '.'))
            name += '_';
        else
            name += c;
        leading = leading && c == '.';
    }
    return name;
}

ImportPlan PlanImport(std::span<const std::filesystem::path> sources, std::size_t nameMax,
                      const ImportOptions* options) {
    NameAllocator names(nameMax == 0 ? kDefaultNameMax : nameMax);
    return Plan(sources, names, options);
}

std::error_code WriteImportedFile(const std::filesystem::path& folder,
                                  const std::filesystem::path& fileName,
                                  const ImportedObject& object) {
    return WriteFileAtomically(folder, fileName, object.bytes,
                               object.kind == ImportKind::PrivateKey ? 0600 : 0666);
}

ImportOutcome ImportFiles(std::span<const std::filesystem::path> sources,
                          const std::filesystem::path& folder, const ImportOptions& options) {
    // The folder must pass the trust rule: another user must not be able to take away or
    // replace what the import writes. The import then works in the very folder that was checked.
    int checked = -1;
    const FolderTrust trust = folder.empty() ? FolderTrust{} : CheckFolderTrust(folder, &checked);
    const UniqueFd directory(checked);
    if (!trust.trusted && FolderTrustFaultIsExposure(trust.fault)) {
        ImportOutcome outcome;
        outcome.folderMessage = FolderTrustMessage(folder, trust);
        return outcome;
    }
    if (directory.get() < 0)
        return RefuseAll(sources, u"the certificate folder is not available");

    // Held until the import has ended, so that no generator run and no other import
    // interleaves with it.
    std::error_code lockError;
    const FolderLock lock = FolderLock::Take(
        directory.get(), [&options] { return Cancelled(&options); },
        [&options] { Report(&options, ImportStage::Waiting, 0, 0); }, lockError);
    if (lockError) {
        if (lockError == std::errc::operation_canceled) {
            ImportOutcome outcome;
            outcome.cancelled = true;
            return outcome;
        }
        return RefuseAll(sources, u"the certificate folder is not available (" +
                                      Utf8ToUtf16(lockError.message()) + u")");
    }

    std::unordered_set<std::string> folderNames;
    std::unordered_set<std::string> folders;
    if (!ReadFolder(directory.get(), lock.held(), folderNames, folders))
        return RefuseAll(sources,
                         u"the certificate folder cannot be read (" + ErrnoText(errno) + u")");

    std::size_t nameMax = options.nameMax;
    if (nameMax == 0) {
        const long limit = ::fpathconf(directory.get(), _PC_NAME_MAX);
        nameMax = limit > 0 ? static_cast<std::size_t>(limit) : kDefaultNameMax;
    }
    NameAllocator names(nameMax);
    ImportPlan plan = Plan(sources, names, &options);
    ImportOutcome outcome;
    outcome.refusals = std::move(plan.refusals);
    if (Cancelled(&options)) {
        outcome.cancelled = true;
        outcome.unwritten = plan.items.size();
        return outcome;
    }
    if (plan.items.size() > kManyImportOutputs && options.confirmMany &&
        !options.confirmMany(plan.items.size())) {
        outcome.unwritten = plan.items.size();
        return outcome;
    }

    // The names that are taken: a folder is never replaced, a file or a link only after the
    // decision.
    std::vector<Write> writes;
    writes.reserve(plan.items.size());
    std::vector<ImportConflict> conflicts;
    std::vector<std::size_t> conflictItems;
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        const ImportItem& item = plan.items[i];
        const std::string& name = item.fileName.native();
        if (folders.contains(name)) {
            outcome.refusals.push_back({item.source, u"cannot be written as " +
                                                         PathToDisplayText(item.fileName) +
                                                         u": a folder has that name"});
        } else if (folderNames.contains(name)) {
            ImportConflict conflict{item.source, item.fileName, item.object.kind, {}};
            if (item.object.kind == ImportKind::PrivateKey)
                conflict.partners = LostPartners(folder, item, folderNames, folders);
            conflicts.push_back(std::move(conflict));
            conflictItems.push_back(i);
        } else {
            writes.push_back({i, name, WriteMode::NoReplace});
        }
    }
    if (!conflicts.empty()) {
        const std::vector<ConflictAnswer> answers = Decide(options, conflicts);
        names.AvoidInFolder(&folderNames);
        for (std::size_t c = 0; c < conflicts.size(); ++c) {
            const ImportItem& item = plan.items[conflictItems[c]];
            switch (answers[c]) {
            case ConflictAnswer::Skip:
                outcome.skipped.push_back(folder / item.fileName);
                break;
            case ConflictAnswer::Replace:
                writes.push_back({conflictItems[c], item.fileName.native(), WriteMode::Replace});
                break;
            case ConflictAnswer::KeepBoth:
                writes.push_back({conflictItems[c],
                                  names.Take(item.stem, ImportExtension(item.object.kind), true),
                                  WriteMode::NoReplace});
                break;
            }
        }
        // Written in the order of the files again.
        std::stable_sort(writes.begin(), writes.end(),
                         [](const Write& a, const Write& b) { return a.item < b.item; });
    }
    names.AvoidInFolder(&folderNames);

    ImportRun run(folder, directory.get(), options, plan, names, folderNames, outcome);
    run.WriteAll(writes);
    // The renames reach the disk with one sync of the folder, whatever their number.
    if (run.renamed())
        ::fsync(directory.get());
    return outcome;
}

ImportOutcome ImportFiles(std::span<const std::filesystem::path> sources,
                          const std::filesystem::path& folder,
                          const ConfirmReplace& confirmReplace) {
    ImportOptions options;
    options.decide = [&](std::span<const ImportConflict> conflicts) {
        std::vector<ConflictAnswer> answers;
        for (const ImportConflict& conflict : conflicts)
            answers.push_back(confirmReplace(folder / conflict.fileName) ? ConflictAnswer::Replace
                                                                         : ConflictAnswer::Skip);
        return answers;
    };
    return ImportFiles(sources, folder, options);
}

std::u16string ImportRefusalLine(const ImportRefusal& refusal) {
    return PathToDisplayText(refusal.source) + u": " + refusal.reason + u".";
}

std::u16string ImportRefusalText(std::span<const ImportRefusal> refusals) {
    std::u16string text = u"These files were not brought into the certificate folder:\n";
    for (const ImportRefusal& refusal : refusals)
        text += u"\n" + ImportRefusalLine(refusal);
    return text;
}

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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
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
    std::vector<std::string> identities; // one per object (folder_objects.h)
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
                                  std::move(files[f].objects[o]), std::move(stems[f][o]),
                                  std::move(files[f].identities[o])});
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
                                   std::span<const ImportConflict> conflicts,
                                   std::span<const ImportDuplicate> duplicates) {
    std::vector<ConflictAnswer> answers;
    if (options.decide)
        answers = options.decide(conflicts, duplicates);
    // A missing answer keeps the file in the folder.
    answers.resize(conflicts.size(), options.decide ? ConflictAnswer::Skip : options.policy);
    return answers;
}

// One output to write: which item, the name, and whether it may replace what has the name. A
// Keep Both output gets its name just before it is written, and the next free one when another
// writer took that name meanwhile.
struct Write {
    std::size_t item;
    std::string name;
    WriteMode how;
    bool keepBoth = false;
};

// A written and synced temporary waiting for its rename.
struct Staged {
    Write write;
    std::string temporary;
};

// Writes outputs under the folder's lock. Never asks anything: a name that the plan found free
// and another writer took meanwhile is handed back, so that it can be put to the question
// after the lock was let go.
class ImportRun {
public:
    ImportRun(const std::filesystem::path& folder, int directory, const ImportOptions& options,
              const ImportPlan& plan, NameAllocator& names,
              std::unordered_set<std::string>& folderNames, ImportOutcome& outcome)
        : m_folder(folder), m_directory(directory), m_options(options), m_plan(plan),
          m_names(names), m_folderNames(folderNames), m_outcome(outcome) {}

    // Writes `writes` in batches. Returns the items whose free name was taken meanwhile; nothing
    // of them is left in the folder.
    std::vector<std::size_t> WriteAll(const std::vector<Write>& writes) {
        std::vector<std::size_t> late;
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
                if (!Rename(file)) {
                    ::unlinkat(m_directory, file.temporary.c_str(), 0);
                    late.push_back(file.write.item);
                }
            }
            Report(&m_options, ImportStage::Writing, end, writes.size());
        }
        if (m_outcome.cancelled) {
            m_outcome.unwritten += late.size();
            late.clear();
        }
        return late;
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

    // Renames one staged file into place; a Keep Both output moves on to the next free name
    // while its name turns out taken. Returns false when a name the check found free was taken
    // meanwhile: the caller removes the temporary and hands the output back.
    bool Rename(Staged& file) {
        const ImportItem& item = m_plan.items[file.write.item];
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const std::error_code error = RenameInFolder(m_directory, file.temporary.c_str(),
                                                         file.write.name.c_str(), file.write.how);
            if (!error) {
                Written(file.write);
                return true;
            }
            if (error.value() != EEXIST || file.write.how != WriteMode::NoReplace) {
                ::unlinkat(m_directory, file.temporary.c_str(), 0);
                Refuse(item, file.write.name, error.value());
                return true;
            }
            if (!file.write.keepBoth)
                return false;
            m_folderNames.insert(file.write.name);
            file.write.name = m_names.Take(item.stem, ImportExtension(item.object.kind), true);
        }
        ::unlinkat(m_directory, file.temporary.c_str(), 0);
        Refuse(item, file.write.name, EEXIST);
        return true;
    }

    void Written(const Write& write) {
        m_renamed = true;
        m_folderNames.insert(write.name);
        m_outcome.written.push_back(m_folder / write.name);
    }

    const std::filesystem::path& m_folder;
    int m_directory;
    const ImportOptions& m_options;
    const ImportPlan& m_plan;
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
    // An object that the drop holds twice (the same file dropped twice, a bundle that repeats
    // a certificate) is one output.
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (Cancelled(options))
            break;
        ImportClassification classification = ReadImportFile(sources[i]);
        if (classification.refused()) {
            plan.refusals.push_back({sources[i], std::move(classification.refusal)});
        } else {
            SourceObjects file{sources[i], {}, {}};
            for (ImportedObject& object : classification.objects) {
                std::string identity = ImportObjectIdentity(object);
                if (!seen.insert(identity).second)
                    continue;
                file.objects.push_back(std::move(object));
                file.identities.push_back(std::move(identity));
            }
            if (!file.objects.empty())
                files.push_back(std::move(file));
        }
        Report(options, ImportStage::Reading, i + 1, sources.size());
    }
    NameObjects(files, names, plan);
    return plan;
}

// What the file that has a name is, to tell whether it is still the one a person was asked
// about; an empty stamp when nothing has the name.
struct NameStamp {
    bool taken = false;
    mode_t type = 0;
    FileStamp stamp;

    friend bool operator==(const NameStamp&, const NameStamp&) = default;
};

NameStamp StampOfName(int directory, const std::string& name) {
    struct stat status {};
    if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return {true, static_cast<mode_t>(status.st_mode & S_IFMT), StampOfStatus(status)};
}

// Questions after which outputs whose names keep changing are given up on.
constexpr int kMostQuestions = 8;

// One output on its way: open until it is written, found in the folder, skipped or refused.
struct Pending {
    std::size_t item;
    bool answered = false;
    ConflictAnswer answer = ConflictAnswer::Skip;
    NameStamp askedAbout; // what had the name when the person answered
};

// Takes the folder's lock; false when the wait was cancelled or the lock cannot be had (then
// `outcome` or `failure` says so).
bool TakeLock(int directory, const ImportOptions& options, FolderLock& lock,
              std::error_code& failure) {
    lock = FolderLock::Take(
        directory, [&options] { return Cancelled(&options); },
        [&options](std::chrono::milliseconds waited) {
            Report(&options, ImportStage::Waiting, static_cast<std::size_t>(waited.count()), 0);
        },
        failure);
    return !failure;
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

    // Held while the import looks at the folder and writes, so that no generator run and no
    // other import interleaves with it; let go while a person decides, and taken again after.
    FolderLock lock;
    std::error_code lockError;
    const auto lockFailed = [&sources](const std::error_code& error) {
        if (error == std::errc::operation_canceled) {
            ImportOutcome outcome;
            outcome.cancelled = true;
            return outcome;
        }
        return RefuseAll(sources, u"the certificate folder is not available (" +
                                      Utf8ToUtf16(error.message()) + u")");
    };
    if (!TakeLock(directory.get(), options, lock, lockError))
        return lockFailed(lockError);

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
    const ImportPlan plan = Plan(sources, names, &options);
    ImportOutcome outcome;
    outcome.refusals = plan.refusals;
    if (Cancelled(&options)) {
        outcome.cancelled = true;
        outcome.unwritten = plan.items.size();
        return outcome;
    }
    names.AvoidInFolder(&folderNames);

    std::unique_ptr<FolderObjectLookup> ownLookup;
    FolderObjectLookup* objects = options.objects;
    if (objects == nullptr) {
        ownLookup = MakeReadingFolderObjectLookup(directory.get());
        objects = ownLookup.get();
    }

    std::vector<Pending> pending;
    pending.reserve(plan.items.size());
    for (std::size_t i = 0; i < plan.items.size(); ++i)
        pending.push_back(Pending{i, false, ConflictAnswer::Skip, {}});
    bool manyAsked = false;
    int questions = 0;
    for (bool first = true; !pending.empty(); first = false) {
        // The folder as it is now, with the lock held: what a person answered is checked again.
        if (!first) {
            folderNames.clear();
            folders.clear();
            if (!ReadFolder(directory.get(), lock.held(), folderNames, folders)) {
                const std::u16string reason =
                    u"the certificate folder cannot be read (" + ErrnoText(errno) + u")";
                for (const Pending& p : pending)
                    outcome.refusals.push_back({plan.items[p.item].source, reason});
                break;
            }
        }
        objects->Update();
        Report(&options, ImportStage::Comparing, 0, pending.size());

        std::vector<Write> writes;
        std::vector<ImportConflict> conflicts;
        std::vector<ImportDuplicate> duplicates;
        std::vector<Pending> asked;
        std::vector<Pending> toWrite; // the pending outputs of `writes`, in the same order
        for (const Pending& p : pending) {
            const ImportItem& item = plan.items[p.item];
            const std::string& name = item.fileName.native();
            if (std::filesystem::path existing =
                    objects->FileHolding(item.object.kind, item.identity);
                !existing.empty()) {
                ImportDuplicate duplicate{item.source, item.fileName, item.object.kind,
                                          std::move(existing)};
                duplicates.push_back(duplicate);
                outcome.duplicates.push_back(std::move(duplicate));
                continue;
            }
            if (folders.contains(name)) {
                outcome.refusals.push_back({item.source, u"cannot be written as " +
                                                             PathToDisplayText(item.fileName) +
                                                             u": a folder has that name"});
                continue;
            }
            const NameStamp now =
                folderNames.contains(name) ? StampOfName(directory.get(), name) : NameStamp{};
            bool ask = false;
            if (!p.answered) {
                ask = now.taken;
                if (!ask)
                    writes.push_back({p.item, name, WriteMode::NoReplace});
            } else if (p.answer == ConflictAnswer::Skip) {
                outcome.skipped.push_back(folder / item.fileName);
                continue;
            } else if (p.answer == ConflictAnswer::KeepBoth) {
                writes.push_back({p.item, {}, WriteMode::NoReplace, true});
            } else if (!now.taken) {
                // The file to be replaced went meanwhile: nothing is lost by writing.
                writes.push_back({p.item, name, WriteMode::NoReplace});
            } else if (now == p.askedAbout) {
                writes.push_back({p.item, name, WriteMode::Replace});
            } else {
                // Another file took the name since the answer: it was not the one agreed to.
                ask = true;
            }
            if (!ask) {
                toWrite.push_back(p);
                continue;
            }
            ImportConflict conflict{item.source, item.fileName, item.object.kind, {}};
            if (item.object.kind == ImportKind::PrivateKey)
                conflict.partners = LostPartners(folder, item, folderNames, folders);
            conflicts.push_back(std::move(conflict));
            asked.push_back({p.item, false, ConflictAnswer::Skip, now});
        }
        const bool askMany = !manyAsked && options.confirmMany &&
                             writes.size() + conflicts.size() > kManyImportOutputs;
        if (!conflicts.empty() && questions >= kMostQuestions) {
            // The folder keeps changing under the question: these outputs are given up on.
            for (const Pending& p : asked)
                outcome.refusals.push_back(
                    {plan.items[p.item].source, u"was not written as " +
                                                    PathToDisplayText(plan.items[p.item].fileName) +
                                                    u": the name kept changing in the folder"});
            conflicts.clear();
            asked.clear();
        }
        if (!conflicts.empty() || askMany) {
            // A person decides: no one waits for that. The plan is checked again once the lock
            // is back.
            lock.Release();
            const std::size_t open = writes.size() + asked.size();
            if (askMany) {
                manyAsked = true;
                if (!options.confirmMany(open)) {
                    outcome.unwritten += open;
                    break;
                }
            }
            std::vector<Pending> next = std::move(toWrite);
            next.reserve(open);
            if (!conflicts.empty()) {
                ++questions;
                const std::vector<ConflictAnswer> answers = Decide(options, conflicts, duplicates);
                for (std::size_t c = 0; c < asked.size(); ++c) {
                    asked[c].answered = true;
                    asked[c].answer = answers[c];
                    next.push_back(asked[c]);
                }
            }
            std::stable_sort(next.begin(), next.end(),
                             [](const Pending& a, const Pending& b) { return a.item < b.item; });
            pending = std::move(next);
            if (!TakeLock(directory.get(), options, lock, lockError)) {
                if (lockError == std::errc::operation_canceled)
                    outcome.cancelled = true;
                else
                    for (const Pending& p : pending)
                        outcome.refusals.push_back({plan.items[p.item].source,
                                                    u"the certificate folder is not available (" +
                                                        Utf8ToUtf16(lockError.message()) + u")"});
                outcome.unwritten += outcome.cancelled ? pending.size() : 0;
                break;
            }
            continue;
        }

        // Nothing to ask: every output is written now, under the lock.
        for (Write& write : writes) {
            if (write.keepBoth) {
                const ImportItem& item = plan.items[write.item];
                write.name = names.Take(item.stem, ImportExtension(item.object.kind), true);
            }
        }
        ImportRun run(folder, directory.get(), options, plan, names, folderNames, outcome);
        const std::vector<std::size_t> late = run.WriteAll(writes);
        // The renames reach the disk with one sync of the folder, whatever their number.
        if (run.renamed())
            ::fsync(directory.get());
        // A free name that another writer took while the import wrote goes to the question.
        pending.clear();
        for (const std::size_t item : late)
            pending.push_back(Pending{item, false, ConflictAnswer::Skip, {}});
    }
    return outcome;
}

std::u16string ImportDuplicateText(const ImportDuplicate& duplicate) {
    return u"already in the folder as " + PathToDisplayText(duplicate.existing);
}

std::u16string ImportConflictWarning(const ImportConflict& conflict, std::u16string_view source) {
    const std::vector<std::filesystem::path>& partners = conflict.partners;
    if (partners.empty())
        return {};
    // "a", "a and b", "a, b and c".
    std::u16string names;
    for (std::size_t i = 0; i < partners.size(); ++i) {
        if (i > 0)
            names += i + 1 == partners.size() ? u" and " : u", ";
        names += PathToDisplayText(partners[i]);
    }
    const bool one = partners.size() == 1;
    return names + (one ? u" stays" : u" stay") + u" in the folder and " + (one ? u"does" : u"do") +
           u" not hold the key of this " + std::u16string(source) + u": once " +
           PathToDisplayText(conflict.fileName) +
           u" is replaced, they will no longer belong together.";
}

namespace {

std::u16string Count(std::size_t count, std::u16string_view one, std::u16string_view many) {
    return Utf8ToUtf16(std::to_string(count)) + u" " + std::u16string(count == 1 ? one : many);
}

// The kind of a written or skipped name, by its extension.
std::optional<ImportKind> KindOfPath(const std::filesystem::path& path) {
    for (const ImportKind kind :
         {ImportKind::Certificate, ImportKind::PrivateKey, ImportKind::Request}) {
        if (path.extension() == ImportExtension(kind))
            return kind;
    }
    return std::nullopt;
}

} // namespace

std::u16string ImportSummary(const ImportOutcome& outcome) {
    // The outputs are named by their kind when they are all of one kind, else they are files.
    std::optional<ImportKind> kind;
    bool mixed = false;
    const auto see = [&](std::optional<ImportKind> k) {
        if (!k || (kind && *kind != *k))
            mixed = true;
        else
            kind = k;
    };
    for (const std::filesystem::path& path : outcome.written)
        see(KindOfPath(path));
    for (const std::filesystem::path& path : outcome.skipped)
        see(KindOfPath(path));
    for (const ImportDuplicate& duplicate : outcome.duplicates)
        see(duplicate.kind);
    std::u16string_view one = u"file";
    std::u16string_view many = u"files";
    if (kind && !mixed) {
        switch (*kind) {
        case ImportKind::Certificate:
            one = u"certificate";
            many = u"certificates";
            break;
        case ImportKind::PrivateKey:
            one = u"private key";
            many = u"private keys";
            break;
        case ImportKind::Request:
            one = u"certificate request";
            many = u"certificate requests";
            break;
        }
    }
    std::u16string text = u"Imported " + Count(outcome.written.size(), one, many);
    if (outcome.duplicates.size() == 1)
        text += u"; 1 " + ImportDuplicateText(outcome.duplicates[0]);
    else if (!outcome.duplicates.empty())
        text += u"; " + Utf8ToUtf16(std::to_string(outcome.duplicates.size())) +
                u" already in the folder";
    if (!outcome.skipped.empty())
        text += u"; " + Utf8ToUtf16(std::to_string(outcome.skipped.size())) + u" skipped";
    if (!outcome.refusals.empty())
        text += u"; " + Utf8ToUtf16(std::to_string(outcome.refusals.size())) + u" refused";
    if (outcome.unwritten > 0)
        text += u"; " + Utf8ToUtf16(std::to_string(outcome.unwritten)) + u" not written";
    if (outcome.cancelled)
        text += u"; cancelled";
    return text;
}

std::u16string ImportRefusalLine(const ImportRefusal& refusal) {
    return PathToDisplayText(refusal.source) + u": " + refusal.reason + u".";
}

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "jobs/certificate_chain_job.h"

#include "fileio/every_core.h"
#include "records/certificate_subject.h"

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The names of the files of `folder` whose names give the kind certificate, sorted; none when it
// cannot be listed.
std::vector<std::string> CertificateFileNamesOf(const fs::path& folder) {
    std::vector<std::string> names;
    if (folder.empty())
        return names;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return names;
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(directory, ::closedir);
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        if (FileKindOfName(fs::path(name)) == FileKind::Certificate)
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool SameFile(const FileStamp& a, const FileStamp& b) {
    return a.inode != 0 && a.device == b.device && a.inode == b.inode;
}

// The subjects of a folder's certificates, and which of them may be a name looked for.
class FolderSubjects {
public:
    explicit FolderSubjects(std::vector<CertificateSubject> subjects)
        : m_subjects(std::move(subjects)), m_hashes(m_subjects.size()) {
        for (std::size_t i = 0; i < m_subjects.size(); ++i) {
            if (!m_subjects[i].found)
                continue;
            if (m_subjects[i].shape == kAnyNameShape)
                m_anyShape.push_back(i);
            else
                m_byShape[m_subjects[i].shape].push_back(i);
        }
    }

    // The certificates whose subject is the name `der` (of hash `hash`), as OpenSSL compares
    // names: those of its shape whose DER is the same or whose hash is (which the chain confirms
    // by comparing the names), and those whose shape is not known.
    std::vector<std::size_t> Named(const std::string& der, std::uint32_t hash) {
        std::vector<std::size_t> found;
        const auto consider = [&](std::size_t i) {
            if (m_subjects[i].subjectDer == der || HashOf(i) == hash)
                found.push_back(i);
        };
        const std::uint64_t shape = NameShapeOfDer(der);
        if (shape == kAnyNameShape) {
            for (std::size_t i = 0; i < m_subjects.size(); ++i) {
                if (m_subjects[i].found)
                    consider(i);
            }
            return found;
        }
        if (const auto bucket = m_byShape.find(shape); bucket != m_byShape.end()) {
            for (const std::size_t i : bucket->second)
                consider(i);
        }
        for (const std::size_t i : m_anyShape)
            consider(i);
        return found;
    }

    const CertificateSubject& operator[](std::size_t i) const { return m_subjects[i]; }

private:
    std::uint32_t HashOf(std::size_t i) {
        if (!m_hashes[i])
            m_hashes[i] = NameHashOfDer(m_subjects[i].subjectDer);
        return *m_hashes[i];
    }

    std::vector<CertificateSubject> m_subjects;
    std::vector<std::optional<std::uint32_t>> m_hashes;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> m_byShape;
    std::vector<std::size_t> m_anyShape;
};

} // namespace

ChainSearch FindCertificateChain(const fs::path& path, const FileRecord& record,
                                 const fs::path& folder, std::shared_ptr<TrustStore> trustStore) {
    ChainSearch search;
    if (!record.certificate)
        return search;
    CertificateChains chains(std::move(trustStore));
    const auto certificate = std::make_shared<const CertificateRecord>(*record.certificate);
    constexpr CertificateId kCertificate = 0;
    chains.Put(kCertificate, path, certificate);
    // Its own issuer by name (equal names have equal hashes): when its own key verifies it, the
    // folder has nothing to add.
    if (certificate->subjectHash == certificate->issuerHash) {
        chains.Update();
        const std::shared_ptr<const CertificateChain> chain = chains.ChainOf(kCertificate);
        if (chain && chain->links.size() == 1 &&
            (chain->status == ChainStatus::SelfSigned || chain->status == ChainStatus::Trusted)) {
            search.chain = chain;
            return search;
        }
    }

    const std::vector<std::string> names = CertificateFileNamesOf(folder);
    std::vector<CertificateSubject> read(names.size());
    ForEachOnEveryCore(names.size(),
                       [&](std::size_t i) { read[i] = ReadFileSubject(folder / names[i]); });
    search.subjectsRead = names.size();
    FolderSubjects subjects(std::move(read));
    // The names the chain may climb through, from the certificate's issuer up: the certificates
    // of each name are read whole once, and their issuers' names looked for in turn.
    std::vector<bool> taken(names.size());
    std::vector<std::pair<std::string, std::uint32_t>> wanted{
        {certificate->issuerDer, certificate->issuerHash}};
    std::unordered_set<std::string> asked{certificate->issuerDer};
    while (!wanted.empty()) {
        const auto [der, hash] = std::move(wanted.back());
        wanted.pop_back();
        for (const std::size_t i : subjects.Named(der, hash)) {
            if (taken[i] || SameFile(subjects[i].stamp, record.stamp))
                continue;
            taken[i] = true;
            const fs::path file = folder / names[i];
            FileRecord candidate = ReadFileRecord(file, FileKind::Certificate);
            ++search.recordsRead;
            if (!candidate.certificate || SameFile(candidate.stamp, record.stamp))
                continue;
            if (asked.insert(candidate.certificate->issuerDer).second)
                wanted.emplace_back(candidate.certificate->issuerDer,
                                    candidate.certificate->issuerHash);
            chains.Put(i + 1, file, std::move(candidate.certificate));
        }
    }
    chains.Update();
    search.chain = chains.ChainOf(kCertificate);
    return search;
}

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "jobs/certificate_chain_job.h"

#include "fileio/every_core.h"
#include "records/certificate_subject.h"

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The files of `folder` whose names give the kind certificate, by name; none when it cannot be
// listed.
std::vector<fs::path> CertificateFilesOf(const fs::path& folder) {
    std::vector<fs::path> files;
    if (folder.empty())
        return files;
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return files;
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(directory, ::closedir);
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        if (FileKindOfName(fs::path(name)) == FileKind::Certificate)
            files.push_back(folder / name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool SameFile(const FileStamp& a, const FileStamp& b) {
    return a.inode != 0 && a.device == b.device && a.inode == b.inode;
}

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

    const std::vector<fs::path> files = CertificateFilesOf(folder);
    std::vector<CertificateSubject> subjects(files.size());
    ForEachOnEveryCore(files.size(),
                       [&](std::size_t i) { subjects[i] = ReadFileSubject(files[i]); });
    search.subjectsRead = files.size();
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> bySubject;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (subjects[i].found && !SameFile(subjects[i].stamp, record.stamp))
            bySubject[subjects[i].subjectHash].push_back(i);
    }
    // The names the chain may climb through, from the certificate's issuer up: the certificates
    // of each name are read whole once, and their issuers' names looked for in turn.
    std::vector<std::uint32_t> wanted{certificate->issuerHash};
    std::unordered_set<std::uint32_t> asked{certificate->issuerHash};
    while (!wanted.empty()) {
        const auto bucket = bySubject.find(wanted.back());
        wanted.pop_back();
        if (bucket == bySubject.end())
            continue;
        for (const std::size_t i : bucket->second) {
            FileRecord candidate = ReadFileRecord(files[i], FileKind::Certificate);
            ++search.recordsRead;
            if (!candidate.certificate || SameFile(candidate.stamp, record.stamp))
                continue;
            const std::uint32_t issuerHash = candidate.certificate->issuerHash;
            if (asked.insert(issuerHash).second)
                wanted.push_back(issuerHash);
            chains.Put(i + 1, files[i], std::move(candidate.certificate));
        }
        bySubject.erase(bucket);
    }
    chains.Update();
    search.chain = chains.ChainOf(kCertificate);
    return search;
}

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/pairing_index.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsEncryptedKey(const FileRecord& record) {
    return record.key && record.key->state == KeyState::Encrypted;
}

// Puts `file` into `files` at its place in the listing's order.
void Insert(std::vector<PairedFile>& files, const PairedFile& file) {
    // upper_bound places a file after any that compare equal, keeping the listing's order:
    // modification time, then name.
    files.insert(std::upper_bound(files.begin(), files.end(), file), file);
}

// Takes the file of `record` out of `files`; true when it was there.
bool Erase(std::vector<PairedFile>& files, const FileRecord* record) {
    // Files are matched by record pointer, not by name, so only the very record that was added is
    // taken out.
    const auto found = std::find_if(files.begin(), files.end(), [record](const PairedFile& file) {
        return file.record.get() == record;
    });
    if (found == files.end())
        return false;
    files.erase(found);
    return true;
}

} // namespace

std::size_t PairingIndex::DigestHash::operator()(const Sha256Digest& digest) const noexcept {
    // A digest is as good a hash as there is: its first bytes.
    std::size_t hash = 0;
    std::memcpy(&hash, digest.data(), sizeof hash);
    return hash;
}

bool PairingIndex::Indexes(const FileRecord& record) {
    // An encrypted key has no public key digest but is still held, in a list of its own.
    return record.PublicKeyInfoSha256() != nullptr || IsEncryptedKey(record);
}

std::span<const PairedFile> PairingIndex::WithPublicKey(const Sha256Digest& digest) const {
    const auto found = m_byKey.find(digest);
    if (found == m_byKey.end())
        return {};
    // The span points into the map's vector and is valid only until the next Apply or Clear.
    return found->second;
}

std::vector<const PairedFile*> PairingIndex::PairsOf(const FileRecord& record) const {
    std::vector<const PairedFile*> pairs;
    if (const Sha256Digest* digest = record.PublicKeyInfoSha256()) {
        for (const PairedFile& file : WithPublicKey(*digest)) {
            // Exclusion is by record identity, so another file with an equal record is still
            // listed.
            if (file.record.get() != &record)
                pairs.push_back(&file);
        }
    }
    return pairs;
}

void PairingIndex::Apply(const PairingDelta& delta) {
    // Each removed file is looked up under the digest of its own record, so `removed` must carry
    // the same records the index was given.
    for (const PairedFile& file : delta.removed) {
        if (file.record == nullptr)
            continue;
        if (IsEncryptedKey(*file.record)) {
            Erase(m_encryptedKeys, file.record.get());
        } else if (const Sha256Digest* digest = file.record->PublicKeyInfoSha256()) {
            const auto found = m_byKey.find(*digest);
            // A digest whose last file leaves is dropped from the map, so WithPublicKey then gives
            // an empty span for it.
            if (found != m_byKey.end() && Erase(found->second, file.record.get()) &&
                found->second.empty())
                m_byKey.erase(found);
        }
    }
    for (const PairedFile& file : delta.added) {
        if (file.record == nullptr)
            continue;
        if (IsEncryptedKey(*file.record))
            Insert(m_encryptedKeys, file);
        else if (const Sha256Digest* digest = file.record->PublicKeyInfoSha256())
            Insert(m_byKey[*digest], file);
    }
}

void PairingIndex::Clear() {
    m_byKey.clear();
    m_encryptedKeys.clear();
}

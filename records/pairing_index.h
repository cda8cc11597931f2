// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Which files of the certificate folder hold the same public key: an index from the SHA-256 of a
// SubjectPublicKeyInfo to the files whose records hold it, kept up to date file by file as files
// come, change and go, never made again from the whole folder. A key pairs with a certificate or
// a request exactly when they hold the same public key, never by name; an encrypted key's public
// key is not known without its passphrase, so it pairs with nothing, and the index keeps the list
// of such keys apart (the key of a certificate is then offered by name, jobs/certificate_key.h).
#pragma once

#include "records/file_record.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One file of the index: its name in the folder, its last-write time as the folder's listing gave
// it (with the name, its place in the listing's order, oldest first, then by name), and its record.
struct PairedFile {
    std::string name;
    std::int64_t modifiedNs = 0;
    std::shared_ptr<const FileRecord> record;

    // The listing's order.
    friend bool operator<(const PairedFile& a, const PairedFile& b) {
        return a.modifiedNs != b.modifiedNs ? a.modifiedNs < b.modifiedNs : a.name < b.name;
    }
};

// The files that left and came into the folder between two states of it: what brings an index
// of the first state to the second.
struct PairingDelta {
    std::vector<PairedFile> removed;
    std::vector<PairedFile> added;

    bool empty() const { return removed.empty() && added.empty(); }
};

class PairingIndex {
public:
    // Whether the index holds a file of this record at all: it holds a known public key, or it is
    // an encrypted key.
    static bool Indexes(const FileRecord& record);

    // The files holding the public key whose SubjectPublicKeyInfo has this SHA-256, in the
    // listing's order; `self` among them when it holds that key.
    std::span<const PairedFile> WithPublicKey(const Sha256Digest& digest) const;
    // The files holding the public key of `record` (none when it is not known), in the listing's
    // order, without `record`'s own file.
    std::vector<const PairedFile*> PairsOf(const FileRecord& record) const;
    // The encrypted keys, in the listing's order.
    std::span<const PairedFile> EncryptedKeys() const { return m_encryptedKeys; }

    // Brings the index from the first state of `delta` to the second. A file of the delta whose
    // record the index does not hold (Indexes) is passed over. May throw std::bad_alloc; the index
    // must then be made again (Clear, then Apply of every file).
    void Apply(const PairingDelta& delta);
    void Clear();

private:
    struct DigestHash {
        std::size_t operator()(const Sha256Digest& digest) const noexcept;
    };
    std::unordered_map<Sha256Digest, std::vector<PairedFile>, DigestHash> m_byKey;
    std::vector<PairedFile> m_encryptedKeys;
};

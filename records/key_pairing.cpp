// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/key_pairing.h"

#include <algorithm>
#include <string_view>
#include <utility>

PublicKeyIdentity PublicKeyIdentityOf(const FileDetails& details) {
    PublicKeyIdentity identity;
    identity.kind = details.kind;
    // Only a key counts as encrypted; the flag on any other kind is ignored.
    identity.encrypted = details.kind == FileKind::Key && details.encrypted;
    // A file with an error, or an encrypted key, keeps an empty spkiDer, and that empty key is
    // what makes it pair with nothing.
    if (details.error.empty() && !identity.encrypted)
        identity.spkiDer = details.spkiDer;
    return identity;
}

KeyPairing PairByPublicKey(std::span<const FileDetails> files) {
    KeyPairing pairing;
    pairing.files.resize(files.size());
    // The files with a known public key, sorted by it, so that each group of equal keys is one
    // run: n log n for a folder of any size.
    std::vector<std::pair<std::string_view, std::size_t>> known;
    known.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const PublicKeyIdentity identity = PublicKeyIdentityOf(files[i]);
        if (identity.encrypted)
            pairing.encryptedKeys.push_back(i);
        if (!identity.spkiDer.empty())
            known.emplace_back(files[i].spkiDer, i);
    }
    // Sorting by (key, index) puts equal keys in one run with ascending indices, so every list
    // comes out in the files' order.
    std::sort(known.begin(), known.end());
    for (std::size_t begin = 0; begin < known.size();) {
        std::size_t end = begin + 1;
        while (end < known.size() && known[end].first == known[begin].first)
            ++end;
        // Every member of a run pairs with every other. With key 0 and certificates 1 and 2
        // sharing a key, file 0 gets certificates {1, 2}, and file 1 gets keys {0} and
        // certificates {2}.
        for (std::size_t a = begin; a < end; ++a) {
            FilePairing& pairs = pairing.files[known[a].second];
            for (std::size_t b = begin; b < end; ++b) {
                const std::size_t other = known[b].second;
                if (other == known[a].second)
                    continue;
                switch (files[other].kind) {
                case FileKind::Key:
                    pairs.keys.push_back(other);
                    break;
                case FileKind::Certificate:
                    pairs.certificates.push_back(other);
                    break;
                case FileKind::Request:
                    pairs.requests.push_back(other);
                    break;
                }
            }
        }
        begin = end;
    }
    return pairing;
}

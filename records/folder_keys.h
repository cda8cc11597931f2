// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The public keys of the files of one listing of the certificate folder and which of them pair
// (PairByPublicKey), read apart from the refresh and off the window's thread, once per listing:
// the window's tooltips, row menu and details windows look them up instead of decoding keys.
#pragma once

#include "records/key_pairing.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

struct FolderKeys {
    std::vector<std::filesystem::path> paths;  // the listing, in its order
    std::vector<PublicKeyIdentity> identities; // element i: the public key of paths[i]
    KeyPairing pairing;                        // element i: what paths[i] pairs with
};

// Reads the public keys of `paths` (ReadFileDetails) and pairs them. The keys and requests are
// read first; the certificates are read only when one of them has a known public key, since
// nothing else can pair with a certificate. Nothing when `stop` is requested before the end.
std::optional<FolderKeys> ReadFolderKeys(std::vector<std::filesystem::path> paths,
                                         std::stop_token stop = {});

// The files of `keys` whose public key is `spkiDer`, other than the file at `self`: what a file
// with that key belongs with. Empty for an empty key.
std::vector<std::size_t> FilesWithPublicKey(const FolderKeys& keys, std::string_view spkiDer,
                                            const std::filesystem::path& self);

// The lines a row's tooltip adds for its pairing (joined by "\n"), empty when there are none:
// for a certificate or a request "Private key: web.key" or "Private key: none in the folder";
// for a key "Certificate: web.crt" and "Request: web.csr" (plural with several names), "No
// certificate or request in the folder has this key", or for an encrypted key that it is not
// opened. File names are shown with visible escapes.
std::u16string PairingLines(const FolderKeys& keys, std::size_t file);

// The names of files[indices], shown with visible escapes, joined by ", ".
std::u16string FileNamesText(const FolderKeys& keys, std::span<const std::size_t> indices);

// Runs ReadFolderKeys on a thread of its own. Each Start supersedes the run before it; only the
// result of the latest Start is handed back. `finished` is called on the worker thread when a
// result is ready; it must only arrange for the owner's thread to call TakeResult. All members are
// called on the owner's thread; the destructor stops the run and waits for it.
class BackgroundKeyPairing {
public:
    explicit BackgroundKeyPairing(std::function<void()> finished);
    ~BackgroundKeyPairing();
    BackgroundKeyPairing(const BackgroundKeyPairing&) = delete;
    BackgroundKeyPairing& operator=(const BackgroundKeyPairing&) = delete;

    void Start(std::vector<std::filesystem::path> paths);
    // The result of the latest Start, once it is ready (then only once).
    std::optional<FolderKeys> TakeResult();

private:
    std::function<void()> m_finished;
    std::mutex m_mutex;
    std::uint64_t m_started = 0; // number of the latest Start
    std::optional<FolderKeys> m_result;
    std::jthread m_thread; // last: it ends before the rest
};

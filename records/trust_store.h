// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The certificates this system trusts: OpenSSL's default verify locations, a bundle file and a
// folder of files named by the hash of their subject (as `openssl rehash` names them), or the
// files and folders that SSL_CERT_FILE and SSL_CERT_DIR name instead. They are read when they are
// first needed, each file once, and kept; a lookup by name reads only the files of that name's
// hash, and of a bundle decodes only the certificates of that name (the bundle is read once and
// indexed by the subject name of each certificate, which is all that is decoded of the others).
// Nothing is read on construction, so a store can be made anywhere and used off the window's
// thread.
#pragma once

#include "records/file_record.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct TrustStoreLocations {
    std::vector<std::filesystem::path> files;   // PEM bundles
    std::vector<std::filesystem::path> folders; // hashed folders

    // What OpenSSL reads by default: SSL_CERT_FILE when it is set, else X509_get_default_cert_
    // file(); the folders of SSL_CERT_DIR (separated by ':') when it is set, else
    // X509_get_default_cert_dir(). As OpenSSL does, the variables are not read when the process
    // runs with other rights than its user's (secure_getenv).
    static TrustStoreLocations FromEnvironment();
};

class TrustStore {
public:
    explicit TrustStore(TrustStoreLocations locations);
    TrustStore(const TrustStore&) = delete;
    TrustStore& operator=(const TrustStore&) = delete;

    // The certificates of the store whose subject name has the hash `nameHash`
    // (CertificateRecord::subjectHash): bundle certificates first, then those of the folders in
    // order. Whoever compares names compares them exactly. Reads on first need; safe to call from
    // any thread.
    std::vector<std::shared_ptr<const CertificateRecord>> WithSubjectHash(std::uint32_t nameHash);

    // How many files the store has read so far.
    std::size_t FilesRead() const;

private:
    void LoadBundlesLocked();
    void ListFoldersLocked();

    const TrustStoreLocations m_locations;
    mutable std::mutex m_mutex;
    bool m_bundlesLoaded = false;
    bool m_foldersListed = false;
    std::size_t m_filesRead = 0;
    // The bundles' certificates by subject hash: as DER until their name is looked up, then
    // their records.
    std::unordered_map<std::uint32_t, std::vector<std::string>> m_bundledDer;
    std::unordered_map<std::uint32_t, std::vector<std::shared_ptr<const CertificateRecord>>>
        m_bundled;
    // The hashed files of the folders, not read yet, and the certificates of those read.
    std::unordered_map<std::uint32_t, std::vector<std::filesystem::path>> m_unread;
    std::unordered_map<std::uint32_t, std::vector<std::shared_ptr<const CertificateRecord>>>
        m_foldered;
};

// The store of this system, made once with TrustStoreLocations::FromEnvironment() on first call.
std::shared_ptr<TrustStore> SystemTrustStore();

// The certificates that PEM text holds ("CERTIFICATE", "X509 CERTIFICATE" and "TRUSTED
// CERTIFICATE" blocks, the last without OpenSSL's trust settings), in order; other blocks and text
// around them are passed over.
std::vector<std::shared_ptr<const CertificateRecord>> CertificatesOfPem(std::string_view text);

// The hash in a name of the form `openssl rehash` gives a certificate's file: eight lower-case
// hexadecimal digits, a dot and a decimal number ("9d66eef0.0"); nothing for any other name.
std::optional<std::uint32_t> HashOfStoreFileName(std::string_view name);

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// "Check these certificates" for cron and the monitoring engines: the outcome (CheckOutcome) of a
// set of certificates read from files, with what only the set as a whole tells: which are trust
// roots that are not the operator's to renew, which were issued by a certificate of the set that
// expires before them, and, when asked, whose chain is incomplete or invalid. Reads no file but the
// trust store's, and the set's private keys through the set's own reader, only when needed.
#pragma once

#include "jobs/check_outcome.h"
#include "records/file_record.h"
#include "records/trust_store.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One certificate of the set.
struct CheckInput {
    std::u16string name; // the name to show ("NAME#N" for the N-th of a bundle)
    std::filesystem::path path;
    std::uint32_t place = 0; // N of "NAME#N"; 0 for the one certificate of its file
    std::shared_ptr<const CertificateRecord> certificate; // with a validity period
};

// The certificates of the files a check read, and the files and folders it could not read.
struct CheckSet {
    std::vector<CheckInput> certificates;
    std::vector<UnreadableEntry> unreadable;
    // The SubjectPublicKeyInfo DER of every private key among the checked files. Called at most
    // once, and only when a certificate of the set may be a trust root; none when not given.
    std::function<std::vector<std::string>()> privateKeys;
};

struct CheckSettings {
    std::chrono::system_clock::time_point time; // when the check looks
    std::chrono::days warning{30};
    std::chrono::days critical{0};
    bool includeRoots = false; // trust roots count like any certificate
    bool chains = false;       // build every chain; an incomplete or invalid one is a warning
    std::shared_ptr<TrustStore> trustStore; // where chains end; with `chains` only
};

// The outcome of checking `set`, its certificates in the set's order:
// - A trust root is a self-signed certificate authority (IsSelfSignedAuthority) whose public key
//   no private key of the set has. Unless `includeRoots`, it is a Root: it never raises the status.
// - A certificate whose issuer is a certificate of the set that counts, expires before it and is
//   itself expiring or expired has that issuer as its EarlierIssuer. The issuer is the chains'
//   (records/certificate_chain.h): matched by name and key identifiers, confirmed by its
//   signature. Signatures are checked only for the certificates that such an issuer may have
//   issued, unless `chains` builds every chain anyway.
// - With `chains`, each certificate that counts has its chain's status, and an incomplete or
//   invalid chain its problem in words, naming the links by their names in the set.
CheckOutcome DescribeCheck(const CheckSet& set, const CheckSettings& settings);

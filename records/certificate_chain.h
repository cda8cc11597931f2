// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Who issued each certificate of a set (a folder's, or any checked set), up to a root, and
// whether this system trusts that root.
//
// The issuer of a certificate is looked for among the certificates of the set, then among those
// of this system's trust store. A candidate has the certificate's issuer name as its subject (the
// names compared as OpenSSL compares them) and, when both carry key identifiers, the subject key
// identifier that the certificate's authority key identifier names. A candidate becomes the
// issuer only when its public key verifies the certificate's signature: never by name alone. Of
// several that verify, the set's come before the store's, and a later end of validity first.
//
// The chains are kept by the caller's stable identity of each file and built again only for the
// certificates whose own record changed, or whose chain looked for an issuer under a name that a
// changed certificate has or had. Signature checks are kept with the certificate they belong to,
// so a chain that is built again checks only what it has not checked before.
#pragma once

#include "inspect/certificate_validity.h"
#include "records/certificate_expiry.h"
#include "records/file_record.h"
#include "records/trust_store.h"

#include <chrono>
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

// The caller's identity of one file of the set: the same for as long as it is the same file.
using CertificateId = std::uint64_t;

enum class ChainStatus : std::uint8_t {
    Trusted,       // it ends at a certificate of this system's trust store
    UntrustedRoot, // it ends at a self-signed root that this system does not trust
    Incomplete,    // an issuer is missing
    Invalid,       // a signature does not verify, or an authority in it is not one
    SelfSigned,    // the certificate is its own issuer
};

// "trusted", "untrusted-root", "incomplete", "invalid" or "self-signed".
std::string_view ChainStatusName(ChainStatus status);

enum class ChainSource : std::uint8_t {
    Folder, // a certificate of the set
    System, // a certificate of this system's trust store
};

// "folder" or "system".
std::string_view ChainSourceName(ChainSource source);

// What a link of the system's trust store is shown as in place of a file name.
inline constexpr std::u16string_view kTrustStoreName = u"this system's trust store";

// Where the chain breaks, for the statuses that say it does.
enum class ChainProblem : std::uint8_t {
    None,
    IssuerMissing,  // incomplete: no certificate with the issuer's name (and key identifier)
    SignatureFails, // invalid: certificates with the issuer's name are there, but no key of
                    // theirs verifies the signature
    NotAuthority,   // invalid: the issuer is not a certification authority (basic constraints),
                    // or its key usage does not let it sign certificates
    PathTooLong,    // invalid: more authorities below an issuer than its path length allows
    TooManyLinks,   // invalid: the chain runs on past kMaxChainLinks
};

inline constexpr std::size_t kMaxChainLinks = 32;

// At most this many certificates are tried as the issuer of one certificate (by the order above):
// a set that holds many certificates of one name must not make each chain check every one.
inline constexpr std::size_t kMaxIssuerCandidates = 16;

struct ChainLink {
    std::optional<CertificateId> id; // of a certificate of the set; nothing for the store's
    std::filesystem::path file;      // the set's file; empty for the store's
    ChainSource source = ChainSource::Folder;
    std::u16string subject; // RFC 4514
    Sha256Digest sha256{};  // of the certificate's DER
    std::optional<CertificateValidity> validity;
    // The certificate itself (the set's record or the store's), for whoever sends the chain on:
    // an export holds the issuers' DER.
    std::shared_ptr<const CertificateRecord> certificate;

    // Links are the same when they name the same certificate in the same place; which copy of
    // its record each holds does not count.
    friend bool operator==(const ChainLink& a, const ChainLink& b) {
        return a.id == b.id && a.file == b.file && a.source == b.source && a.subject == b.subject &&
               a.sha256 == b.sha256 && a.validity == b.validity;
    }
};

struct CertificateChain {
    ChainStatus status = ChainStatus::Incomplete;
    ChainProblem problem = ChainProblem::None;
    // The certificate first, then its issuer, and so on as far as the chain goes: to the root,
    // to the store's certificate, or to the certificate whose issuer is missing or does not
    // verify it. An issuer that is no authority is the last link.
    std::vector<ChainLink> links;
    // The link where the chain breaks: the certificate whose issuer is missing or does not verify
    // it, or the issuer that may not sign. 0 when nothing is wrong.
    std::size_t problemLink = 0;
    // For IssuerMissing and SignatureFails: the issuer name of links[problemLink] (RFC 4514).
    std::u16string missingIssuer;
    // For SignatureFails: the certificates of the set that have the issuer's name but whose key
    // does not verify the signature.
    std::vector<CertificateId> rejectedIssuers;

    friend bool operator==(const CertificateChain&, const CertificateChain&) = default;
};

// Whether `certificate` is a self-signed certificate authority: its subject and issuer are the
// same name, it is an authority (basic constraints with cA set, or a version 1 certificate that is
// its own issuer, as the chains take them), and its own public key verifies its signature.
bool IsSelfSignedAuthority(const CertificateRecord& certificate);

// Whether `candidate` may have issued `certificate`, by what the chains look at before they check
// a signature: its subject is the certificate's issuer name, their key identifiers agree (when
// both carry them), and it is an authority that may sign certificates. Cheap: no key is decoded.
bool MayHaveIssued(const CertificateRecord& candidate, const CertificateRecord& certificate);
// What a link is called in words: its file's name (FileNameDisplayText), or the subject of a
// certificate of this system's trust store. Exact: whoever shows it escapes it.
std::u16string ChainLinkName(const ChainLink& link);

// Why a chain has its status, in words that follow its name: "it ends at a root that this system
// trusts", "the certificate is its own issuer", "the issuer of web.crt (CN=Example CA) is in
// neither the folder nor this system's trust store", "no certificate named CN=Example CA verifies
// the signature of web.crt", "the issuer of web.crt, ca.crt, may not issue certificates", ...
// Exact: whoever shows it escapes it.
std::u16string ChainStatusWords(const CertificateChain& chain);

// How the links of a chain stand in their validity at `now`.
struct ChainExpiry {
    // Element i: links[i]'s state (ExpiryStateAt), nothing when its period is not known.
    std::vector<std::optional<ExpiryState>> states;
    // The link whose validity ends first (the earliest notAfter; the lower link on a tie).
    std::optional<std::size_t> firstToEnd;

    // Whether a link has expired or is not valid yet.
    bool AnyOutOfDate() const;
};

ChainExpiry ExpiryOfChain(const CertificateChain& chain, std::chrono::system_clock::time_point now);

// What the work on the chains has cost so far.
struct ChainCounters {
    std::uint64_t chainsBuilt = 0;     // chains built, again or for the first time
    std::uint64_t signatureChecks = 0; // signatures verified with a key
    std::uint64_t keysDecoded = 0;     // issuers' public keys decoded for the checks
};

// The chains of one set of certificates. Put and Remove record a change; Update brings the chains
// of the changed certificates and of those that depend on them up to date and publishes them;
// ChainOf gives a chain as last published. Every member may be called from any thread. Update
// does the work (reading the trust store, verifying signatures, on every processor when there is
// much of it) and never holds the lock that ChainOf takes for longer than it takes to publish, so
// a window can ask on its own thread while another thread updates.
class CertificateChains {
public:
    explicit CertificateChains(std::shared_ptr<TrustStore> trustStore);
    ~CertificateChains();
    CertificateChains(const CertificateChains&) = delete;
    CertificateChains& operator=(const CertificateChains&) = delete;

    // Adds the certificate of the file `id`, or replaces what `id` held (another certificate, or
    // the same one under another file name).
    void Put(CertificateId id, std::filesystem::path file,
             std::shared_ptr<const CertificateRecord> certificate);
    // Takes the file `id` out of the set (nothing when it is not in it).
    void Remove(CertificateId id);

    // Applies the changes recorded since the last Update and builds the chains they touch.
    // Returns how many chains it built.
    std::size_t Update();

    // The chain of `id` as the last Update built it; null for an id that was not in the set then.
    std::shared_ptr<const CertificateChain> ChainOf(CertificateId id) const;

    ChainCounters Counters() const;

private:
    struct Change;
    struct State;

    mutable std::mutex m_mutex; // the members below
    std::vector<Change> m_pending;
    std::unordered_map<CertificateId, std::shared_ptr<const CertificateChain>> m_published;
    ChainCounters m_counters;

    std::mutex m_updateMutex; // one Update at a time; it alone touches m_state
    std::unique_ptr<State> m_state;
};

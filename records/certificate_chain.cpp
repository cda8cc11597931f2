// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "records/certificate_chain.h"

#include "inspect/der_reader.h"
#include "inspect/light_certificate.h"
#include "inspect/openssl_ptr.h"
#include "inspect/parse_whole.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <unordered_set>
#include <utility>

namespace fs = std::filesystem;

namespace {

// ---- What a certificate says about itself --------------------------------------------------

DerBytes BytesOf(std::string_view text) {
    return DerBytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The view points at the same bytes as `bytes` and copies nothing.
std::string_view TextOf(DerBytes bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string StringOf(const ASN1_STRING* string) {
    // A null or empty string gives an empty result; otherwise the bytes are copied by length, so
    // embedded NULs are kept.
    if (string == nullptr || ASN1_STRING_length(string) <= 0)
        return {};
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(string)),
                       static_cast<std::size_t>(ASN1_STRING_length(string)));
}

// Whether two names are equal as OpenSSL compares them (their canonical forms), given as DER
// with their hashes.
bool SameName(std::string_view aDer, std::uint32_t aHash, std::string_view bDer,
              std::uint32_t bHash) {
    // Unequal hashes count as different names without any parsing, and identical DER counts as
    // equal. Only otherwise are both parsed and compared with X509_NAME_cmp; a name that does not
    // parse makes the two unequal.
    if (aHash != bHash)
        return false;
    if (aDer == bDer)
        return true;
    const UniqueX509Name a = ParseWhole<UniqueX509Name>(aDer, d2i_X509_NAME);
    const UniqueX509Name b = ParseWhole<UniqueX509Name>(bDer, d2i_X509_NAME);
    return a && b && X509_NAME_cmp(a.get(), b.get()) == 0;
}

// The parts of a DER certificate that its signature covers and is.
struct SignedParts {
    DerBytes toBeSigned;     // the whole TBSCertificate element
    DerBytes innerAlgorithm; // the AlgorithmIdentifier inside it
    DerBytes algorithm;      // the one beside it
    DerBytes signature;      // the BIT STRING element
    bool versionOne = false; // the TBSCertificate carries no version, or version 1
};

// The outer SEQUENCE must fill `der` exactly and hold exactly three elements. ReadElement keeps
// each element's tag and length, which the signature covers, while Read yields only the contents.
std::optional<SignedParts> SignedPartsOf(std::string_view der) {
    StrictDerReader whole(BytesOf(der));
    const std::optional<DerBytes> certificate = whole.Read(kDerSequenceTag);
    if (!certificate || !whole.AtEnd())
        return std::nullopt;
    StrictDerReader parts(*certificate);
    SignedParts signedParts;
    const std::optional<DerBytes> toBeSigned = parts.ReadElement(kDerSequenceTag);
    const std::optional<DerBytes> algorithm = parts.ReadElement(kDerSequenceTag);
    const std::optional<DerBytes> signature = parts.ReadElement(kDerBitStringTag);
    if (!toBeSigned || !algorithm || !signature || !parts.AtEnd())
        return std::nullopt;
    StrictDerReader tbsElement(*toBeSigned);
    const std::optional<DerBytes> tbs = tbsElement.Read(kDerSequenceTag);
    if (!tbs)
        return std::nullopt;
    StrictDerReader fields(*tbs);
    constexpr unsigned char kVersionTag = 0xA0; // [0] EXPLICIT
    // Without a [0] field the certificate counts as version 1; with one, only an INTEGER whose
    // single content byte is 0 (version 1 in X.509 numbering) keeps it so.
    signedParts.versionOne = true;
    if (fields.PeekTag() == kVersionTag) {
        const std::optional<DerBytes> version = fields.Read(kVersionTag);
        if (!version)
            return std::nullopt;
        StrictDerReader versionReader(*version);
        const std::optional<DerBytes> number = versionReader.Read(kDerIntegerTag);
        if (!number)
            return std::nullopt;
        signedParts.versionOne = number->size() == 1 && (*number)[0] == 0;
    }
    // Only the serial number and the inner AlgorithmIdentifier are read; the remaining
    // TBSCertificate fields are not examined here.
    const std::optional<DerBytes> serial = fields.ReadElement(kDerIntegerTag);
    const std::optional<DerBytes> innerAlgorithm = fields.ReadElement(kDerSequenceTag);
    if (!serial || !innerAlgorithm)
        return std::nullopt;
    signedParts.toBeSigned = *toBeSigned;
    signedParts.innerAlgorithm = *innerAlgorithm;
    signedParts.algorithm = *algorithm;
    signedParts.signature = *signature;
    return signedParts;
}

// Whether `key` verifies the signature of the DER certificate `der`, as X509_verify does: the
// algorithm inside the signed part must be the one beside it, and the signature is checked over
// the signed part's bytes exactly as they are.
bool SignatureVerifies(std::string_view der, EVP_PKEY* key) {
    if (key == nullptr)
        return false;
    const OpenSslErrorScope errors;
    const std::optional<SignedParts> parts = SignedPartsOf(der);
    if (!parts)
        return false;
    const UniqueX509Algor algorithm =
        ParseWhole<UniqueX509Algor>(TextOf(parts->algorithm), d2i_X509_ALGOR);
    const UniqueX509Algor inner =
        ParseWhole<UniqueX509Algor>(TextOf(parts->innerAlgorithm), d2i_X509_ALGOR);
    const UniqueAsn1String signature =
        ParseWhole<UniqueAsn1String>(TextOf(parts->signature), d2i_ASN1_BIT_STRING);
    // The inner and outer algorithm identifiers must compare equal under X509_ALGOR_cmp, or the
    // certificate fails before any key is used.
    if (!algorithm || !inner || !signature || X509_ALGOR_cmp(algorithm.get(), inner.get()) != 0)
        return false;
    // An ANY of type SEQUENCE holds its whole encoding and is written out as it is, so the
    // signature is checked over exactly the bytes of the certificate.
    UniqueAsn1String sequence(ASN1_STRING_type_new(V_ASN1_SEQUENCE));
    UniqueAsn1Type signedData(ASN1_TYPE_new());
    // Without memory for these, the signature counts as not verified (this runs on helper
    // threads, where nothing may be thrown).
    if (!sequence || !signedData ||
        !ASN1_STRING_set(sequence.get(), parts->toBeSigned.data(),
                         static_cast<int>(parts->toBeSigned.size())))
        return false;
    // ASN1_TYPE_set takes ownership of the string, so it is released from its holder here.
    ASN1_TYPE_set(signedData.get(), V_ASN1_SEQUENCE, sequence.release());
    // ASN1_item_verify returns 1 for a good signature; both 0 and -1 count as not verified.
    return ASN1_item_verify(ASN1_ITEM_rptr(ASN1_ANY), algorithm.get(), signature.get(),
                            signedData.get(), key) == 1;
}

// What the chain needs of a certificate's extensions and form.
struct Facts {
    // Holds the raw octets of the key identifier; it stays empty when the extension is absent or
    // does not parse.
    std::optional<std::string> subjectKeyId;
    std::optional<std::string> authorityKeyId;
    // A certification authority: basic constraints with cA set, or a version 1 certificate that
    // is its own issuer (the old roots, which OpenSSL takes as authorities too).
    bool authority = false;
    // Set only from a basic constraints extension with cA and a path length; a negative value is
    // stored too, but it leaves `authority` false.
    std::optional<long> pathLength;
    bool maySignCertificates = true; // no key usage, or one with keyCertSign
    bool selfIssued = false;         // subject and issuer are the same name
};

enum class KnownExtension { SubjectKeyId, AuthorityKeyId, BasicConstraints, KeyUsage };

constexpr std::pair<std::string_view, KnownExtension> kKnownExtensions[] = {
    {"2.5.29.14", KnownExtension::SubjectKeyId},
    {"2.5.29.35", KnownExtension::AuthorityKeyId},
    {"2.5.29.19", KnownExtension::BasicConstraints},
    {"2.5.29.15", KnownExtension::KeyUsage},
};

Facts FactsOf(const CertificateRecord& certificate) {
    const OpenSslErrorScope errors;
    Facts facts;
    facts.selfIssued = SameName(certificate.subjectDer, certificate.subjectHash,
                                certificate.issuerDer, certificate.issuerHash);
    // `seen` runs parallel to kKnownExtensions, so only the first of each kind is used and any
    // repeat is skipped.
    bool seen[std::size(kKnownExtensions)] = {};
    bool constrained = false;
    for (const RecordExtension& extension : certificate.extensions) {
        const auto known = std::find_if(std::begin(kKnownExtensions), std::end(kKnownExtensions),
                                        [&](const auto& k) { return k.first == extension.oid; });
        if (known == std::end(kKnownExtensions))
            continue;
        // The first of repeated extensions counts.
        bool& once = seen[known - std::begin(kKnownExtensions)];
        if (once)
            continue;
        once = true;
        switch (known->second) {
        case KnownExtension::SubjectKeyId:
            if (const auto id =
                    ParseWhole<UniqueAsn1String>(extension.value, d2i_ASN1_OCTET_STRING))
                facts.subjectKeyId = StringOf(id.get());
            break;
        case KnownExtension::AuthorityKeyId:
            // Only the keyIdentifier form is used. An authority key identifier without one leaves
            // `authorityKeyId` empty, and KeyIdsAgree then accepts any candidate.
            if (const auto id =
                    ParseWhole<UniqueAuthorityKeyId>(extension.value, d2i_AUTHORITY_KEYID);
                id && id->keyid != nullptr)
                facts.authorityKeyId = StringOf(id->keyid);
            break;
        case KnownExtension::BasicConstraints:
            // `constrained` is set even when the extension fails to decode, so such a certificate
            // also skips the version 1 fallback below.
            constrained = true;
            // One that does not decode, or whose path length is negative, makes no authority.
            if (const auto constraints =
                    ParseWhole<UniqueBasicConstraints>(extension.value, d2i_BASIC_CONSTRAINTS);
                constraints && constraints->ca != 0) {
                facts.authority = true;
                if (constraints->pathlen != nullptr) {
                    // With a path length of 0, the issuer allows no further authority below it;
                    // see Walk::Climb.
                    const long length = ASN1_INTEGER_get(constraints->pathlen);
                    facts.authority = length >= 0;
                    facts.pathLength = length;
                }
            }
            break;
        case KnownExtension::KeyUsage: {
            // One that does not decode allows nothing.
            const auto usage = ParseWhole<UniqueAsn1String>(extension.value, d2i_ASN1_BIT_STRING);
            constexpr int kKeyCertSign = 5;
            // keyCertSign is bit 5 of KeyUsage. A key usage without it, or one that does not
            // decode, clears `maySignCertificates`.
            facts.maySignCertificates = usage && ASN1_BIT_STRING_get_bit(usage.get(), kKeyCertSign);
            break;
        }
        }
    }
    // Only a self-issued certificate without basic constraints falls back on its version: version
    // 1 makes it an authority, any later version does not.
    if (!constrained && facts.selfIssued) {
        const std::optional<SignedParts> parts = SignedPartsOf(certificate.der);
        facts.authority = parts && parts->versionOne;
    }
    return facts;
}

struct DigestHash {
    std::size_t operator()(const Sha256Digest& digest) const noexcept {
        std::size_t hash = 0;
        // Uses the first bytes of the digest as the hash; a SHA-256 output is spread evenly, so no
        // mixing is done.
        std::memcpy(&hash, digest.data(), sizeof hash);
        return hash;
    }
};

} // namespace

// ---- The state that Update works on ------------------------------------------------------

struct CertificateChains::Change {
    CertificateId id = 0;
    fs::path file;
    // A Remove or a null Put both queue a Change with no certificate.
    std::shared_ptr<const CertificateRecord> certificate; // null: removed
};

// `entries` owns each Entry through a unique_ptr, so the raw pointers in bySubjectHash, Need and
// Walk stay valid while the map rehashes.
struct CertificateChains::State {
    // A certificate of the set or of the trust store, with what was learnt about it.
    struct Cert {
        std::shared_ptr<const CertificateRecord> record;
        Facts facts;
        // The signature checks made of this certificate, by the SHA-256 of the checking key.
        std::vector<std::pair<Sha256Digest, bool>> checks;
        UniqueEvpPkey key; // decoded when it checks another certificate
        bool keyDecoded = false;

        // Returns nullopt when no check with this signer's key has been made yet; that is what
        // makes a Walk stop with a Need.
        std::optional<bool> CheckedBy(const Cert& signer) const {
            for (const auto& [keyDigest, verifies] : checks) {
                if (keyDigest == signer.record->spkiSha256)
                    return verifies;
            }
            return std::nullopt;
        }
    };

    struct Entry : Cert {
        CertificateId id = 0;
        fs::path file;
        // Mirrored in `lookedUpBy` by SetLookups, so a certificate that later arrives under one of
        // these hashes marks this chain dirty.
        std::vector<std::uint32_t> lookups; // the name hashes its chain looked up
    };

    // A signature check that a chain waits for.
    struct Need {
        Cert* certificate = nullptr;
        Cert* signer = nullptr;
    };

    class Walk;

    explicit State(std::shared_ptr<TrustStore> store) : trustStore(std::move(store)) {}

    std::shared_ptr<TrustStore> trustStore;
    std::unordered_map<CertificateId, std::unique_ptr<Entry>> entries;
    std::unordered_map<std::uint32_t, std::vector<Entry*>> bySubjectHash;
    // Which chains looked for an issuer under which name hash.
    std::unordered_map<std::uint32_t, std::unordered_set<CertificateId>> lookedUpBy;
    // The trust store's certificates, as far as they were needed.
    std::unordered_map<Sha256Digest, std::unique_ptr<Cert>, DigestHash> systemCertificates;
    std::unordered_map<std::uint32_t, std::vector<Cert*>> systemBySubjectHash;

    void MarkLookers(std::uint32_t hash, std::unordered_set<CertificateId>& dirty) const {
        if (const auto lookers = lookedUpBy.find(hash); lookers != lookedUpBy.end())
            dirty.insert(lookers->second.begin(), lookers->second.end());
    }

    void Unindex(Entry& entry) {
        auto& bucket = bySubjectHash[entry.record->subjectHash];
        std::erase(bucket, &entry);
        if (bucket.empty())
            bySubjectHash.erase(entry.record->subjectHash);
    }

    // Removes the entry's old reverse links first and drops any set left empty, then registers the
    // new hashes; a repeated hash is harmless because the sets ignore duplicates.
    void SetLookups(Entry& entry, std::vector<std::uint32_t> lookups) {
        for (const std::uint32_t hash : entry.lookups) {
            if (auto lookers = lookedUpBy.find(hash); lookers != lookedUpBy.end()) {
                lookers->second.erase(entry.id);
                if (lookers->second.empty())
                    lookedUpBy.erase(lookers);
            }
        }
        entry.lookups = std::move(lookups);
        for (const std::uint32_t hash : entry.lookups)
            lookedUpBy[hash].insert(entry.id);
    }

    // Applies one change, adding the chains it touches to `dirty`.
    void Apply(Change& change, std::unordered_set<CertificateId>& dirty,
               std::unordered_set<CertificateId>& removed) {
        // Handles four cases. If the certificate and file are unchanged, only the record pointer
        // is swapped and nothing is dirty. A removal unindexes and erases the entry. A change
        // reindexes it and marks it dirty. A new id is added; a removal of an unknown id does
        // nothing.
        const auto found = entries.find(change.id);
        if (found != entries.end()) {
            Entry& entry = *found->second;
            const bool sameCertificate =
                change.certificate && entry.record->sha256 == change.certificate->sha256;
            if (sameCertificate && entry.file == change.file) {
                entry.record = std::move(change.certificate);
                return;
            }
            // Chains that looked under the old subject hash may have used or missed this
            // certificate, so they are rebuilt. Lookers are marked again after reindexing, because
            // the subject hash may have changed.
            MarkLookers(entry.record->subjectHash, dirty);
            Unindex(entry);
            if (!change.certificate) {
                SetLookups(entry, {});
                entries.erase(found);
                // A removed chain has no entry left to walk, so it leaves `dirty`; `removed` later
                // erases its published chain.
                dirty.erase(change.id);
                removed.insert(change.id);
                return;
            }
            // With the same digest, only the file moved: the facts, check results and decoded key
            // still hold and are kept.
            if (!sameCertificate) {
                entry.facts = FactsOf(*change.certificate);
                entry.checks.clear();
                entry.key.reset();
                entry.keyDecoded = false;
            }
            entry.record = std::move(change.certificate);
            entry.file = std::move(change.file);
            bySubjectHash[entry.record->subjectHash].push_back(&entry);
            MarkLookers(entry.record->subjectHash, dirty);
            dirty.insert(entry.id);
            return;
        }
        if (!change.certificate)
            return;
        auto entry = std::make_unique<Entry>();
        entry->id = change.id;
        entry->file = std::move(change.file);
        entry->facts = FactsOf(*change.certificate);
        entry->record = std::move(change.certificate);
        bySubjectHash[entry->record->subjectHash].push_back(entry.get());
        MarkLookers(entry->record->subjectHash, dirty);
        dirty.insert(entry->id);
        // An id removed and then put again in the same batch is rebuilt, not erased from the
        // published chains.
        removed.erase(entry->id);
        entries.emplace(entry->id, std::move(entry));
    }

    // The trust store's certificates whose subject has the hash `hash`.
    const std::vector<Cert*>& SystemWithSubjectHash(std::uint32_t hash) {
        const auto known = systemBySubjectHash.find(hash);
        if (known != systemBySubjectHash.end())
            return known->second;
        std::vector<Cert*> certificates;
        if (trustStore) {
            for (auto& record : trustStore->WithSubjectHash(hash)) {
                std::unique_ptr<Cert>& certificate = systemCertificates[record->sha256];
                if (!certificate) {
                    certificate = std::make_unique<Cert>();
                    certificate->facts = FactsOf(*record);
                    certificate->record = std::move(record);
                }
                certificates.push_back(certificate.get());
            }
        }
        // Even an empty list is stored, so the trust store is asked once per hash. The returned
        // reference stays valid because unordered_map elements do not move on rehash.
        return systemBySubjectHash.emplace(hash, std::move(certificates)).first->second;
    }

    // Whether the trust store holds `certificate`: its subject name with its key.
    bool SystemHolds(const Cert& certificate) {
        const CertificateRecord& record = *certificate.record;
        for (const Cert* trusted : SystemWithSubjectHash(record.subjectHash)) {
            if (trusted->record->spkiDer == record.spkiDer &&
                SameName(trusted->record->subjectDer, trusted->record->subjectHash,
                         record.subjectDer, record.subjectHash))
                return true;
        }
        return false;
    }
};

namespace {

// Whether `candidate` may be the issuer of `certificate` by its key identifiers: when both name
// one, they must be the same.
bool KeyIdsAgree(const Facts& certificate, const Facts& candidate) {
    // When either side has no key identifier, the two count as agreeing; KeyIdsMatch below
    // requires both, and it is used only for ordering.
    return !certificate.authorityKeyId || !candidate.subjectKeyId ||
           *certificate.authorityKeyId == *candidate.subjectKeyId;
}

bool KeyIdsMatch(const Facts& certificate, const Facts& candidate) {
    return certificate.authorityKeyId && candidate.subjectKeyId &&
           *certificate.authorityKeyId == *candidate.subjectKeyId;
}

std::chrono::sys_seconds EndOf(const CertificateRecord& record) {
    // A certificate without a validity sorts last under the "later end first" order.
    return record.validity ? record.validity->notAfter : std::chrono::sys_seconds::min();
}

} // namespace

// The building of one chain, which stops where it needs a signature check that was not made
// yet and goes on from there once it is.
class CertificateChains::State::Walk {
public:
    // The first link is the start certificate itself, and it is marked visited so no later link
    // can loop back to it.
    Walk(State& state, Entry& start) : m_state(state), m_start(start), m_current(&start) {
        m_chain.links.push_back(LinkOf(start, &start));
        m_visited.push_back(start.record->sha256);
    }

    Entry& start() const { return m_start; }
    CertificateChain& chain() { return m_chain; }
    std::vector<std::uint32_t>& lookups() { return m_lookups; }

    // Builds on until the chain is done (nothing) or a check is needed (that check).
    std::optional<Need> Run() {
        // A small state machine: Root decides whether the current certificate ends the chain, and
        // Candidates tries its issuers. Phase, candidate list and index are members, so after
        // Update supplies a missing check, the next call resumes where this one returned.
        for (;;) {
            switch (m_phase) {
            case Phase::Root:
                // A self-issued certificate is first checked with its own key. If it verifies, the
                // chain is Trusted when the store holds it, SelfSigned when it is the start (depth
                // 0), and otherwise UntrustedRoot.
                if (m_current->facts.selfIssued) {
                    const std::optional<bool> verifies = m_current->CheckedBy(*m_current);
                    if (!verifies)
                        return Need{m_current, m_current};
                    if (*verifies) {
                        const bool trusted = m_state.SystemHolds(*m_current);
                        Finish(trusted        ? ChainStatus::Trusted
                               : m_depth == 0 ? ChainStatus::SelfSigned
                                              : ChainStatus::UntrustedRoot,
                               ChainProblem::None);
                        return std::nullopt;
                    }
                    // Not signed with its own key: another certificate of its name may have.
                    m_selfCheckFailed = true;
                    if (m_currentEntry != nullptr)
                        m_rejected.push_back(m_currentEntry->id);
                }
                // Reached by climbing, a certificate that the store holds ends the chain as
                // trusted; at depth 0 this test is skipped, so a start certificate that is not
                // self-signed is never trusted just because the store holds it.
                if (m_depth > 0 && m_state.SystemHolds(*m_current)) {
                    Finish(ChainStatus::Trusted, ChainProblem::None);
                    return std::nullopt;
                }
                // The hash is recorded before searching, so a certificate that appears later under
                // it causes this chain to be rebuilt.
                m_lookups.push_back(m_current->record->issuerHash);
                FindFolderCandidates();
                m_phase = Phase::Candidates;
                break;
            case Phase::Candidates:
                if (std::optional<Need> need = TryCandidates())
                    return need;
                if (m_done)
                    return std::nullopt;
                break;
            }
        }
    }

private:
    enum class Phase { Root, Candidates };

    struct Candidate {
        Cert* certificate = nullptr;
        Entry* entry = nullptr; // when it is the set's
    };

    // With no entry, the link is a trust store certificate and gets no id or file.
    static ChainLink LinkOf(const Cert& certificate, const Entry* entry) {
        ChainLink link;
        if (entry != nullptr) {
            link.id = entry->id;
            link.file = entry->file;
        }
        link.source = entry != nullptr ? ChainSource::Folder : ChainSource::System;
        link.subject = certificate.record->subject;
        link.sha256 = certificate.record->sha256;
        link.validity = certificate.record->validity;
        link.certificate = certificate.record;
        return link;
    }

    bool Visited(const Cert& certificate) const {
        return std::find(m_visited.begin(), m_visited.end(), certificate.record->sha256) !=
               m_visited.end();
    }

    // Excludes the current certificate and every one already on the chain (by SHA-256), which
    // keeps a cycle of issuers from looping. The candidate must also bear the issuer name and have
    // agreeing key identifiers.
    bool MayIssue(const Cert& candidate) const {
        const CertificateRecord& record = *m_current->record;
        return candidate.record != nullptr && &candidate != m_current && !Visited(candidate) &&
               SameName(candidate.record->subjectDer, candidate.record->subjectHash,
                        record.issuerDer, record.issuerHash) &&
               KeyIdsAgree(m_current->facts, candidate.facts);
    }

    // Those with an agreeing key identifier first, then the later end of validity, then by id.
    void FindFolderCandidates() {
        // The sort is total, with the id as the last key, so the order does not depend on hash map
        // order. Example: A has a matching key id and ends at T; B has none and ends later. A
        // still comes first.
        m_candidates.clear();
        m_next = 0;
        m_systemAdded = false;
        const auto bucket = m_state.bySubjectHash.find(m_current->record->issuerHash);
        if (bucket != m_state.bySubjectHash.end()) {
            for (Entry* entry : bucket->second) {
                if (MayIssue(*entry))
                    m_candidates.push_back({entry, entry});
            }
        }
        std::sort(m_candidates.begin(), m_candidates.end(),
                  [&](const Candidate& a, const Candidate& b) {
                      const bool aMatch = KeyIdsMatch(m_current->facts, a.certificate->facts);
                      const bool bMatch = KeyIdsMatch(m_current->facts, b.certificate->facts);
                      if (aMatch != bMatch)
                          return aMatch;
                      const auto aEnd = EndOf(*a.certificate->record);
                      const auto bEnd = EndOf(*b.certificate->record);
                      if (aEnd != bEnd)
                          return aEnd > bEnd;
                      return a.entry->id < b.entry->id;
                  });
        if (m_candidates.size() > kMaxIssuerCandidates)
            m_candidates.resize(kMaxIssuerCandidates);
    }

    // Called only after every candidate from the set has failed. Store certificates already tried
    // by SHA-256 are skipped, and the list is filled only up to kMaxIssuerCandidates, so a full
    // set list leaves no room for the store.
    void AddSystemCandidates() {
        m_systemAdded = true;
        std::vector<Candidate> system;
        for (Cert* trusted : m_state.SystemWithSubjectHash(m_current->record->issuerHash)) {
            const bool inSet =
                std::any_of(m_candidates.begin(), m_candidates.end(), [&](const Candidate& c) {
                    return c.certificate->record->sha256 == trusted->record->sha256;
                });
            if (!inSet && MayIssue(*trusted))
                system.push_back({trusted, nullptr});
        }
        // stable_sort keeps the trust store's own order among equals, since store certificates
        // have no id to break ties.
        std::stable_sort(system.begin(), system.end(), [&](const Candidate& a, const Candidate& b) {
            const bool aMatch = KeyIdsMatch(m_current->facts, a.certificate->facts);
            const bool bMatch = KeyIdsMatch(m_current->facts, b.certificate->facts);
            if (aMatch != bMatch)
                return aMatch;
            return EndOf(*a.certificate->record) > EndOf(*b.certificate->record);
        });
        for (const Candidate& candidate : system) {
            if (m_candidates.size() >= kMaxIssuerCandidates)
                break;
            m_candidates.push_back(candidate);
        }
    }

    // Each candidate in turn is either unknown (the walk returns a Need without advancing
    // `m_next`, so the same candidate is retried on resume), verified (the walk climbs), or failed
    // (the walk records it and goes on). When all fail, store candidates are appended once and the
    // loop continues.
    std::optional<Need> TryCandidates() {
        for (;;) {
            while (m_next < m_candidates.size()) {
                const Candidate& candidate = m_candidates[m_next];
                const std::optional<bool> verifies = m_current->CheckedBy(*candidate.certificate);
                if (!verifies)
                    return Need{m_current, candidate.certificate};
                if (*verifies) {
                    Climb(candidate);
                    return std::nullopt;
                }
                if (candidate.entry != nullptr)
                    m_rejected.push_back(candidate.entry->id);
                ++m_next;
            }
            if (m_systemAdded)
                break;
            AddSystemCandidates();
        }
        // The outcome is Invalid with SignatureFails when a signature was tried and failed, and
        // Incomplete with IssuerMissing when nothing under the issuer name was found.
        const bool anyTried = m_selfCheckFailed || !m_candidates.empty();
        m_chain.missingIssuer = m_current->record->issuer;
        if (anyTried)
            m_chain.rejectedIssuers = m_rejected;
        Finish(anyTried ? ChainStatus::Invalid : ChainStatus::Incomplete,
               anyTried ? ChainProblem::SignatureFails : ChainProblem::IssuerMissing);
        return std::nullopt;
    }

    // Makes `issuer` the next link, and ends the chain where the issuer ends it.
    void Climb(const Candidate& issuer) {
        // The certificate left behind is an authority below the issuer unless it is the first
        // link or its own issuer by name.
        if (m_depth > 0 && !m_current->facts.selfIssued)
            ++m_authoritiesBelow;
        m_chain.links.push_back(LinkOf(*issuer.certificate, issuer.entry));
        ++m_depth;
        const Facts& facts = issuer.certificate->facts;
        // The problem link is the issuer's index (m_depth after the increment), which
        // ChainStatusWords relies on when it names link at-1 as the issued certificate.
        if (!facts.authority || !facts.maySignCertificates) {
            Finish(ChainStatus::Invalid, ChainProblem::NotAuthority, m_depth);
            return;
        }
        if (facts.pathLength && m_authoritiesBelow > *facts.pathLength) {
            Finish(ChainStatus::Invalid, ChainProblem::PathTooLong, m_depth);
            return;
        }
        // A trust store certificate ends the chain as trusted at once, whether or not it is
        // self-signed.
        if (issuer.entry == nullptr) {
            Finish(ChainStatus::Trusted, ChainProblem::None);
            return;
        }
        // The link limit is tested only when the chain goes on through a set certificate.
        if (m_chain.links.size() >= kMaxChainLinks) {
            Finish(ChainStatus::Invalid, ChainProblem::TooManyLinks, m_depth);
            return;
        }
        // Moving up resets the per-level state: rejected issuers and the self-check flag belong to
        // the certificate being issued.
        m_current = issuer.certificate;
        m_currentEntry = issuer.entry;
        m_visited.push_back(m_current->record->sha256);
        m_rejected.clear();
        m_selfCheckFailed = false;
        m_phase = Phase::Root;
    }

    void Finish(ChainStatus status, ChainProblem problem) { Finish(status, problem, m_depth); }

    // problemLink is 0 when there is no problem, and missingIssuer, set in TryCandidates, is kept
    // only for the two problems that name it. m_done ends the loop in Run.
    void Finish(ChainStatus status, ChainProblem problem, std::size_t link) {
        m_chain.status = status;
        m_chain.problem = problem;
        m_chain.problemLink = problem == ChainProblem::None ? 0 : link;
        if (problem != ChainProblem::IssuerMissing && problem != ChainProblem::SignatureFails)
            m_chain.missingIssuer.clear();
        m_done = true;
    }

    State& m_state;
    Entry& m_start;
    Cert* m_current;
    Entry* m_currentEntry = &m_start;
    CertificateChain m_chain;
    std::vector<std::uint32_t> m_lookups;
    std::vector<Sha256Digest> m_visited;
    Phase m_phase = Phase::Root;
    std::vector<Candidate> m_candidates;
    std::size_t m_next = 0;
    bool m_systemAdded = false;
    bool m_selfCheckFailed = false;
    std::vector<CertificateId> m_rejected;
    std::size_t m_depth = 0;
    long m_authoritiesBelow = 0;
    bool m_done = false;
};

namespace {

// Runs `check(i)` for i in [0, count) on every processor when there is enough to share.
template <typename Check> void ForEachShared(std::size_t count, Check check) {
    constexpr std::size_t kPerThread = 64;
    // hardware_concurrency may return 0, hence the floor of 1. Example: 200 checks on 8 processors
    // give min(8, 4) = 4 threads, the caller plus three helpers.
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min(processors, (count + kPerThread - 1) / kPerThread);
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            check(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        constexpr std::size_t kBatch = 16;
        for (;;) {
            // Threads claim batches of 16 indices; `next` may run past `count`, and a thread stops
            // when its batch starts there. `check` must tolerate concurrent calls for distinct
            // indices.
            const std::size_t from = next.fetch_add(kBatch);
            if (from >= count)
                return;
            for (std::size_t i = from; i < std::min(count, from + kBatch); ++i)
                check(i);
        }
    };
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t i = 1; i < threads; ++i)
        helpers.emplace_back(work);
    // The caller works too; the jthreads are joined as `helpers` goes out of scope, so every index
    // has been checked when the function returns.
    work();
}

} // namespace

std::string_view ChainStatusName(ChainStatus status) {
    switch (status) {
    case ChainStatus::Trusted:
        return "trusted";
    case ChainStatus::UntrustedRoot:
        return "untrusted-root";
    case ChainStatus::Incomplete:
        return "incomplete";
    case ChainStatus::Invalid:
        return "invalid";
    case ChainStatus::SelfSigned:
        return "self-signed";
    }
    // A value outside the enum gives an empty view.
    return {};
}

std::string_view ChainSourceName(ChainSource source) {
    return source == ChainSource::System ? "system" : "folder";
}

std::u16string ChainLinkName(const ChainLink& link) {
    // A trust store link has no file, so it is named by its subject; a folder link is named by its
    // file name.
    return link.source == ChainSource::System ? link.subject : FileNameDisplayText(link.file);
}

// A problem is described first; with no problem, the status is described, and Incomplete or
// Invalid without a problem give empty text. NotAuthority and PathTooLong come from Climb, where
// problemLink is at least 1, so `at - 1` is the issued certificate.
std::u16string ChainStatusWords(const CertificateChain& chain) {
    const auto name = [&](std::size_t index) {
        return index < chain.links.size() ? ChainLinkName(chain.links[index]) : std::u16string();
    };
    const std::size_t at = chain.problemLink;
    switch (chain.problem) {
    case ChainProblem::None:
        break;
    case ChainProblem::IssuerMissing:
        return u"the issuer of " + name(at) + u" (" + chain.missingIssuer +
               u") is in neither the folder nor this system's trust store";
    case ChainProblem::SignatureFails:
        return u"no certificate named " + chain.missingIssuer + u" verifies the signature of " +
               name(at);
    case ChainProblem::NotAuthority:
        return u"the issuer of " + name(at - 1) + u", " + name(at) +
               u", may not issue certificates";
    case ChainProblem::PathTooLong:
        return u"the issuer of " + name(at - 1) + u", " + name(at) +
               u", allows fewer certification authorities below it";
    case ChainProblem::TooManyLinks:
        return u"it runs on past " + Utf8ToUtf16(std::to_string(kMaxChainLinks)) + u" certificates";
    }
    switch (chain.status) {
    case ChainStatus::Trusted:
        return u"it ends at a root that this system trusts";
    case ChainStatus::UntrustedRoot:
        return u"it ends at a root that this system does not trust";
    case ChainStatus::SelfSigned:
        return u"the certificate is its own issuer";
    case ChainStatus::Incomplete:
    case ChainStatus::Invalid:
        break;
    }
    return {};
}

bool ChainExpiry::AnyOutOfDate() const {
    return std::any_of(states.begin(), states.end(), [](const std::optional<ExpiryState>& state) {
        return state == ExpiryState::Expired || state == ExpiryState::NotYetValid;
    });
}

ChainExpiry ExpiryOfChain(const CertificateChain& chain,
                          std::chrono::system_clock::time_point now) {
    ChainExpiry expiry;
    expiry.states.reserve(chain.links.size());
    // `states` lines up with `links`, with nullopt for a link without a validity. The strict `<`
    // keeps the earliest of equal ends: links ending at T, T-2 and T-2 give firstToEnd 1.
    for (std::size_t i = 0; i < chain.links.size(); ++i) {
        const std::optional<CertificateValidity>& validity = chain.links[i].validity;
        expiry.states.push_back(validity ? std::optional(ExpiryStateAt(*validity, now))
                                         : std::nullopt);
        if (validity && (!expiry.firstToEnd ||
                         validity->notAfter < chain.links[*expiry.firstToEnd].validity->notAfter))
            expiry.firstToEnd = i;
    }
    return expiry;
}

CertificateChains::CertificateChains(std::shared_ptr<TrustStore> trustStore)
    : m_state(std::make_unique<State>(std::move(trustStore))) {}

CertificateChains::~CertificateChains() = default;

// Only queues the change; published chains stay as they were until Update runs.
void CertificateChains::Put(CertificateId id, fs::path file,
                            std::shared_ptr<const CertificateRecord> certificate) {
    if (!certificate) {
        Remove(id);
        return;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.push_back(Change{id, std::move(file), std::move(certificate)});
}

void CertificateChains::Remove(CertificateId id) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.push_back(Change{id, {}, nullptr});
}

std::size_t CertificateChains::Update() {
    // `m_updateMutex` makes Updates take turns, while `m_mutex` is held only briefly, so Put,
    // Remove and ChainOf can run during the walks.
    const std::lock_guard<std::mutex> updating(m_updateMutex);
    std::vector<Change> changes;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        changes.swap(m_pending);
    }
    State& state = *m_state;
    std::unordered_set<CertificateId> dirty;
    std::unordered_set<CertificateId> removed;
    // Changes apply in queue order, so a Put followed by a Remove of the same id in one batch ends
    // removed.
    for (Change& change : changes)
        state.Apply(change, dirty, removed);

    std::vector<State::Walk> walks;
    // The reserve matters: `running` keeps pointers into `walks`, and no emplace_back may
    // reallocate.
    walks.reserve(dirty.size());
    for (const CertificateId id : dirty) {
        if (const auto entry = state.entries.find(id); entry != state.entries.end())
            walks.emplace_back(state, *entry->second);
    }

    ChainCounters counters;
    counters.chainsBuilt = walks.size();
    std::vector<State::Walk*> running;
    running.reserve(walks.size());
    for (State::Walk& walk : walks)
        running.push_back(&walk);
    std::vector<State::Cert*> decoded; // signers whose keys were decoded here
    // Each round runs each waiting walk until it finishes or needs a check. The round then decodes
    // the new signers' keys, makes all the checks in parallel, and stores the results. Every Need
    // is answered in its round, so each walk advances.
    while (!running.empty()) {
        // Every chain goes as far as the checks made allow; the checks they wait for are made
        // together, once each.
        std::vector<State::Need> needs;
        std::map<std::pair<State::Cert*, Sha256Digest>, std::size_t> needed;
        std::vector<State::Walk*> waiting;
        for (State::Walk* walk : running) {
            const std::optional<State::Need> need = walk->Run();
            if (!need)
                continue;
            waiting.push_back(walk);
            if (needed
                    .emplace(std::pair(need->certificate, need->signer->record->spkiSha256),
                             needs.size())
                    .second)
                needs.push_back(*need);
        }
        // The keys that check are decoded once each, then every check is made.
        const std::size_t decodedBefore = decoded.size();
        for (const State::Need& need : needs) {
            // `keyDecoded` is set before decoding, so a signer met again in a later round is not
            // decoded twice; `decoded` lists all signers for the parallel step and for the cleanup
            // below.
            if (!need.signer->keyDecoded) {
                need.signer->keyDecoded = true;
                decoded.push_back(need.signer);
            }
        }
        ForEachShared(decoded.size() - decodedBefore, [&](std::size_t i) {
            State::Cert& signer = *decoded[decodedBefore + i];
            signer.key = PublicKeyOfInfo(signer.record->spkiDer);
        });
        counters.keysDecoded += decoded.size() - decodedBefore;
        // A vector of char rather than bool: vector<bool> packs bits, and threads writing
        // neighbouring results would touch the same byte. A null key from a failed decode gives
        // false.
        std::vector<char> verifies(needs.size(), 0);
        ForEachShared(needs.size(), [&](std::size_t i) {
            verifies[i] =
                SignatureVerifies(needs[i].certificate->record->der, needs[i].signer->key.get());
        });
        // Results are stored after all helper threads have joined, so Cert::checks is only ever
        // written by one thread. A check without a decoded key is not counted.
        for (std::size_t i = 0; i < needs.size(); ++i) {
            needs[i].certificate->checks.emplace_back(needs[i].signer->record->spkiSha256,
                                                      verifies[i] != 0);
            counters.signatureChecks += needs[i].signer->key != nullptr;
        }
        running.swap(waiting);
    }
    // An authority's key is kept for the chains to come; any other's goes.
    for (State::Cert* signer : decoded) {
        // A key dropped here is decoded again if a later Update needs it, since `keyDecoded` is
        // cleared with it.
        if (!signer->facts.authority) {
            signer->key.reset();
            signer->keyDecoded = false;
        }
    }
    // Lookups are replaced only after every walk is done, so the reverse index reflects the
    // finished chains.
    for (State::Walk& walk : walks)
        state.SetLookups(walk.start(), std::move(walk.lookups()));

    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const CertificateId id : removed)
        m_published.erase(id);
    // Each rebuilt chain goes in as a new shared_ptr, so a reader still holding the old chain
    // keeps it unchanged.
    for (State::Walk& walk : walks)
        m_published[walk.start().id] =
            std::make_shared<const CertificateChain>(std::move(walk.chain()));
    m_counters.chainsBuilt += counters.chainsBuilt;
    m_counters.signatureChecks += counters.signatureChecks;
    m_counters.keysDecoded += counters.keysDecoded;
    return walks.size();
}

std::shared_ptr<const CertificateChain> CertificateChains::ChainOf(CertificateId id) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_published.find(id);
    // Null for an id that is unknown or whose queued Put no Update has processed yet.
    return found == m_published.end() ? nullptr : found->second;
}

ChainCounters CertificateChains::Counters() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

bool IsSelfSignedAuthority(const CertificateRecord& certificate) {
    // Needs a self-issued authority whose signature verifies with its own key; a key that does not
    // decode gives false.
    const Facts facts = FactsOf(certificate);
    if (!facts.selfIssued || !facts.authority)
        return false;
    const OpenSslErrorScope errors;
    const UniqueEvpPkey key = PublicKeyOfInfo(certificate.spkiDer);
    return SignatureVerifies(certificate.der, key.get());
}

bool MayHaveIssued(const CertificateRecord& candidate, const CertificateRecord& certificate) {
    // Tests name, authority, keyCertSign and key identifiers only; no signature is checked.
    const OpenSslErrorScope errors;
    if (!SameName(candidate.subjectDer, candidate.subjectHash, certificate.issuerDer,
                  certificate.issuerHash))
        return false;
    const Facts issuer = FactsOf(candidate);
    return issuer.authority && issuer.maySignCertificates &&
           KeyIdsAgree(FactsOf(certificate), issuer);
}

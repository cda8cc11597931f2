// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "jobs/certificate_check.h"

#include "platform/text_codec.h"
#include "records/certificate_chain.h"
#include "records/certificate_expiry.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// A digest's first bytes are as good a hash as any.
struct DigestHash {
    std::size_t operator()(const Sha256Digest& digest) const noexcept {
        std::size_t hash = 0;
        // memcpy avoids any alignment demands on the digest's bytes.
        std::memcpy(&hash, digest.data(), sizeof hash);
        return hash;
    }
};

// Which certificates of the set are trust roots: self-signed authorities whose key the set's
// private keys do not hold. A certificate held several times is checked once.
std::vector<bool> TrustRoots(const CheckSet& set) {
    std::vector<bool> roots(set.certificates.size(), false);
    // Keyed by digest, so copies of one certificate share a single IsSelfSignedAuthority result.
    std::unordered_map<Sha256Digest, bool, DigestHash> signsItself;
    bool any = false;
    for (std::size_t i = 0; i < set.certificates.size(); ++i) {
        const CertificateRecord& certificate = *set.certificates[i].certificate;
        // Equal names have equal hashes: most certificates are passed over here.
        if (certificate.subjectHash != certificate.issuerHash)
            continue;
        // try_emplace inserts false only the first time a digest is seen; only then is the costly
        // check run.
        const auto [known, fresh] = signsItself.try_emplace(certificate.sha256, false);
        if (fresh)
            known->second = IsSelfSignedAuthority(certificate);
        roots[i] = known->second;
        any = any || roots[i];
    }
    // The key reader is called only when some certificate could be a root and a reader is given.
    if (!any || !set.privateKeys)
        return roots;
    const std::vector<std::string> keys = set.privateKeys();
    // The views point into `keys`, which lives until the function returns.
    const std::unordered_set<std::string_view> held(keys.begin(), keys.end());
    for (std::size_t i = 0; i < roots.size(); ++i) {
        // A self-signed authority whose key the set holds belongs to the operator, so it is not a
        // trust root.
        if (roots[i] && held.contains(set.certificates[i].certificate->spkiDer))
            roots[i] = false;
    }
    return roots;
}

bool ExpiringOrExpired(const CheckedCertificate& certificate) {
    return certificate.state == CheckedState::Expiring ||
           certificate.state == CheckedState::Expired;
}

// The name of a chain's link: its name in the set, or the trust store's.
std::u16string LinkName(const CertificateChain& chain, std::size_t link, const CheckSet& set) {
    // A link may have no id, or one outside the set; both are named as the trust store.
    const std::optional<CertificateId>& id = chain.links[link].id;
    if (id && *id < set.certificates.size())
        return set.certificates[*id].name;
    return std::u16string(kTrustStoreName);
}

// What breaks an incomplete or invalid chain, in a few words.
std::u16string ChainProblemText(const CertificateChain& chain, const CheckSet& set) {
    const std::size_t link = chain.problemLink;
    // Link 0 is the certificate itself, so it needs no suffix; an issuer missing at link 2 reads
    // "chain incomplete: issuer "X" of NAME not found".
    const std::u16string of = link == 0 ? u"" : u" of " + LinkName(chain, link, set);
    switch (chain.problem) {
    case ChainProblem::IssuerMissing:
        return u"chain incomplete: issuer \"" + chain.missingIssuer + u"\"" + of + u" not found";
    case ChainProblem::SignatureFails:
        return u"chain invalid: no certificate named \"" + chain.missingIssuer +
               u"\" verifies the signature" + of;
    case ChainProblem::NotAuthority:
        return u"chain invalid: issuer " + LinkName(chain, link, set) +
               u" is not a certificate authority";
    case ChainProblem::PathTooLong:
        return u"chain invalid: longer than the path length of " + LinkName(chain, link, set) +
               u" allows";
    case ChainProblem::TooManyLinks:
        return u"chain invalid: more than " + Utf8ToUtf16(std::to_string(kMaxChainLinks)) +
               u" links";
    case ChainProblem::None:
        break;
    }
    // With no specific problem, only the status decides the words.
    return chain.status == ChainStatus::Incomplete ? u"chain incomplete" : u"chain invalid";
}

} // namespace

CheckOutcome DescribeCheck(const CheckSet& set, const CheckSettings& settings) {
    CheckOutcome outcome;
    outcome.time = settings.time;
    outcome.warning = settings.warning;
    outcome.critical = settings.critical;
    outcome.chainsChecked = settings.chains;
    outcome.unreadable = set.unreadable;

    // Roots must be known first: their state is Root unless `includeRoots`.
    const std::vector<bool> roots = TrustRoots(set);
    outcome.certificates.reserve(set.certificates.size());
    for (std::size_t i = 0; i < set.certificates.size(); ++i) {
        const CheckInput& input = set.certificates[i];
        CheckedCertificate checked;
        checked.name = input.name;
        checked.path = input.path;
        checked.place = input.place;
        checked.subjectCommonName = input.certificate->subjectCommonName;
        checked.issuerCommonName = input.certificate->issuerCommonName;
        checked.serial = input.certificate->serial;
        // A missing validity becomes the default period before days and state are derived.
        checked.validity = input.certificate->validity.value_or(CertificateValidity{});
        checked.daysLeft = DaysLeft(checked.validity, outcome.time);
        checked.state =
            CheckedStateOf(checked.validity, outcome, roots[i] && !settings.includeRoots);
        outcome.certificates.push_back(std::move(checked));
    }

    // The certificates that an expiring or expired certificate of the set may have issued before
    // its own end, by name, key identifiers and authority: only theirs are checked by signature.
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> expiringBySubject;
    // Expiring and expired certificates indexed by subject name hash; only these can be an earlier
    // issuer.
    for (std::size_t i = 0; i < outcome.certificates.size(); ++i) {
        if (ExpiringOrExpired(outcome.certificates[i]))
            expiringBySubject[set.certificates[i].certificate->subjectHash].push_back(i);
    }
    std::vector<std::size_t> suspects;
    std::unordered_set<std::uint32_t> issuerHashes;
    // The scan stops at once when nothing expires; roots never get an earlier issuer.
    for (std::size_t i = 0; i < outcome.certificates.size() && !expiringBySubject.empty(); ++i) {
        if (outcome.certificates[i].state == CheckedState::Root)
            continue;
        const CertificateRecord& certificate = *set.certificates[i].certificate;
        const auto candidates = expiringBySubject.find(certificate.issuerHash);
        if (candidates == expiringBySubject.end())
            continue;
        for (const std::size_t j : candidates->second) {
            const CertificateRecord& issuer = *set.certificates[j].certificate;
            // An issuer candidate must be another certificate (not a copy with the same digest),
            // must end before this one, and must match by name, key identifiers and authority; the
            // first such match makes this certificate a suspect.
            if (j != i && issuer.sha256 != certificate.sha256 &&
                outcome.certificates[j].validity.notAfter <
                    outcome.certificates[i].validity.notAfter &&
                MayHaveIssued(issuer, certificate)) {
                suspects.push_back(i);
                // The issuer's name is kept so every certificate of the set with that name is put
                // into the chains.
                issuerHashes.insert(certificate.issuerHash);
                break;
            }
        }
    }
    // Without suspects or `chains`, no signature is ever checked.
    if (suspects.empty() && !settings.chains)
        return outcome;

    // The chains: of every certificate, or of the suspects, each with every certificate of the
    // set that has its issuer's name, so that a later issuer of the same key is preferred.
    CertificateChains chains(settings.chains ? settings.trustStore : nullptr);
    // With `chains` every certificate is chosen; otherwise only the suspects.
    std::vector<bool> chosen(set.certificates.size(), settings.chains);
    for (const std::size_t i : suspects)
        chosen[i] = true;
    std::vector<std::size_t> built;
    for (std::size_t i = 0; i < set.certificates.size(); ++i) {
        const CheckInput& input = set.certificates[i];
        if (chosen[i])
            built.push_back(i);
        // Besides the chosen certificates, every certificate named like a suspect's issuer is
        // added, so the chain can prefer a later issuer of the same key.
        if (chosen[i] || issuerHashes.contains(input.certificate->subjectHash))
            chains.Put(i, input.path, input.certificate);
    }
    // ChainOf reads chains only after Update has built them.
    chains.Update();

    for (const std::size_t i : built) {
        CheckedCertificate& checked = outcome.certificates[i];
        if (checked.state == CheckedState::Root)
            continue;
        const std::shared_ptr<const CertificateChain> chain = chains.ChainOf(i);
        if (!chain)
            continue;
        // Chain status and problem text are reported only with `chains`; suspects alone feed
        // EarlierIssuer.
        if (settings.chains) {
            checked.chain = chain->status;
            if (chain->status == ChainStatus::Incomplete || chain->status == ChainStatus::Invalid)
                checked.chainProblem = ChainProblemText(*chain, set);
        }
        // An issuer at link 1 that may not sign certificates is not taken as this certificate's
        // issuer.
        const bool issuerMaySign =
            !(chain->problem == ChainProblem::NotAuthority && chain->problemLink == 1);
        // A trust store issuer has no id, so it never becomes an EarlierIssuer.
        if (chain->links.size() < 2 || !chain->links[1].id || !issuerMaySign)
            continue;
        const std::size_t j = static_cast<std::size_t>(*chain->links[1].id);
        // Ids here are the set indexes given to Put; out-of-range ids are ignored.
        if (j >= outcome.certificates.size())
            continue;
        const CheckedCertificate& issuer = outcome.certificates[j];
        // The confirmed issuer must still expire before this certificate and be expiring or
        // expired itself.
        if (ExpiringOrExpired(issuer) && issuer.validity.notAfter < checked.validity.notAfter)
            checked.earlierIssuer =
                EarlierIssuer{issuer.name, issuer.path, issuer.validity, issuer.daysLeft};
    }
    return outcome;
}

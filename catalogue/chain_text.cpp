// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/chain_text.h"

#include "catalogue/display_text.h"
#include "inspect/certificate_validity.h"
#include "platform/text_codec.h"
#include "records/certificate_expiry.h"

#include <vector>

namespace {

// How a link is named: its file's name, or where it comes from.
std::u16string LinkName(const ChainLink& link) {
    // A system link has no file of its own, so it is named after the trust store.
    if (link.source == ChainSource::System)
        return std::u16string(kTrustStoreName);
    return FileNameDisplayText(link.file);
}

// The common name of the issuer of `certificate`, or its whole name when it has none.
std::u16string IssuerName(const CertificateRecord& certificate) {
    return certificate.issuerCommonName.empty() ? certificate.issuer : certificate.issuerCommonName;
}

std::u16string OutOfDateText(ExpiryState state) {
    // Any state other than Expired reads "not valid yet". Both callers in this file pass only
    // states that OutOfDate accepts.
    return state == ExpiryState::Expired ? u"expired" : u"not valid yet";
}

bool OutOfDate(const std::optional<ExpiryState>& state) {
    return state && (*state == ExpiryState::Expired || *state == ExpiryState::NotYetValid);
}

// "expires in 12 days" (or "expires in less than a day") for a link in its last days.
std::u16string ExpiringText(const ChainLink& link, std::chrono::system_clock::time_point now) {
    // The offset is zero because only the not-yet-valid text uses it, and an expiring link is
    // valid. The leading capital is lowered so the text can follow the link's name.
    std::u16string text = ExpiryText(*link.validity, now, std::chrono::seconds{0});
    if (!text.empty() && text.front() == u'E')
        text.front() = u'e';
    return text;
}

bool Expiring(const std::optional<ExpiryState>& state) {
    return state && *state == ExpiryState::ExpiringSoon;
}

// The status and why, as quillet-cli show writes them: "untrusted-root (it ends at a root that
// this system does not trust)".
std::u16string StatusText(const CertificateChain& chain) {
    // ChainStatusName gives UTF-8, which is converted before the words are joined.
    return Utf8ToUtf16(ChainStatusName(chain.status)) + u" (" + ChainStatusWords(chain) + u")";
}

} // namespace

std::u16string IssuerLine(const CertificateChain& chain, const CertificateRecord& certificate,
                          std::chrono::system_clock::time_point now) {
    std::u16string line = u"Issued by: ";
    if (chain.status == ChainStatus::SelfSigned)
        return line + u"itself (self-signed)";
    // With fewer than two links there is no issuer link, so the line falls back to the issuer name
    // recorded in the certificate.
    if (chain.links.size() < 2) {
        // The issuer of the certificate itself is missing, or none of that name signed it.
        line += u"not in the folder (" + EscapeForDisplay(IssuerName(certificate)) + u")";
        if (chain.problem == ChainProblem::SignatureFails)
            line += u"; a certificate of that name in the folder did not sign it";
        return line;
    }
    // Index 1 is the link this line describes as the issuer.
    const ChainLink& issuer = chain.links[1];
    if (issuer.source == ChainSource::System)
        line += std::u16string(kTrustStoreName) + u" (" +
                EscapeForDisplay(IssuerName(certificate)) + u")";
    else
        line += EscapeForDisplay(FileNameDisplayText(issuer.file));
    // A problem at link 1 calls the issuer not an authority and takes the place of its date note.
    // A problem further up gets only the suffix below.
    if (chain.status == ChainStatus::Invalid && chain.problem == ChainProblem::NotAuthority &&
        chain.problemLink == 1) {
        line += u", which is not a certification authority";
    } else if (issuer.validity) {
        const ExpiryState state = ExpiryStateAt(*issuer.validity, now);
        if (OutOfDate(state))
            line += u" (" + OutOfDateText(state) + u")";
    }
    if (chain.status == ChainStatus::Incomplete)
        line += u"; the chain is incomplete further up";
    else if (chain.status == ChainStatus::Invalid && chain.problemLink != 1)
        line += u"; the chain is invalid further up";
    return line;
}

DetailsSection ChainSectionOf(const CertificateChain& chain, const CertificateRecord& certificate,
                              std::chrono::system_clock::time_point now) {
    DetailsSection section{u"Chain", {}};
    const ChainExpiry expiry = ExpiryOfChain(chain, now);
    std::u16string status = StatusText(chain);
    // The loop is bounded by both sizes, so a link without a state is skipped rather than read
    // past the end.
    for (std::size_t i = 0; i < chain.links.size() && i < expiry.states.size(); ++i) {
        if (OutOfDate(expiry.states[i]))
            status += u"; " + ChainLinkName(chain.links[i]) +
                      (*expiry.states[i] == ExpiryState::Expired ? u" has expired"
                                                                 : u" is not valid yet");
        else if (Expiring(expiry.states[i]) && chain.links[i].validity)
            status +=
                u"; " + ChainLinkName(chain.links[i]) + u" " + ExpiringText(chain.links[i], now);
    }
    // The status row comes first, then one row per link in chain order, then the missing issuer
    // when the chain is incomplete.
    section.rows.push_back({u"Status", std::move(status)});
    for (std::size_t i = 0; i < chain.links.size(); ++i) {
        const ChainLink& link = chain.links[i];
        std::u16string value = link.subject;
        if (link.validity) {
            // The date is shown with offset zero and labelled UTC, so the text is the same
            // whatever the local zone.
            value += u"; valid to " +
                     LocalDateTimeText(link.validity->notAfter, std::chrono::seconds{0}) +
                     u" (UTC)";
            if (i < expiry.states.size() && OutOfDate(expiry.states[i]))
                value += u", " + OutOfDateText(*expiry.states[i]);
            else if (i < expiry.states.size() && Expiring(expiry.states[i]))
                value += u", " + ExpiringText(link, now);
        }
        DetailsRow row{LinkName(link), std::move(value)};
        // Only a folder link with an id becomes a link to another row; system links and links
        // without an id get none.
        if (link.source == ChainSource::Folder && link.id)
            row.link = *link.id;
        section.rows.push_back(std::move(row));
    }
    if (chain.status == ChainStatus::Incomplete)
        section.rows.push_back({u"Missing issuer", chain.missingIssuer.empty()
                                                       ? certificate.issuer
                                                       : chain.missingIssuer});
    return section;
}

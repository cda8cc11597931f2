// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The words of a chain that the folder made for the window does not show: every status and
// problem, a link not valid yet or in its last days, and names that must be escaped in the tooltip.
#include "catalogue/chain_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

// A fixed now keeps day counts stable: each Valid link runs from 10 days before it to 100 days
// after.
const sys_seconds kNow = sys_days{2026y / 6 / 1};

// Only folder links get a file under "/f" and an id. System-store links keep both defaulted, and
// the folder/system split is what the row checks below rely on.
ChainLink Link(const char* file, const char16_t* subject, sys_seconds notBefore,
               sys_seconds notAfter, ChainSource source = ChainSource::Folder) {
    ChainLink link;
    link.source = source;
    if (source == ChainSource::Folder) {
        link.file = std::filesystem::path("/f") / file;
        link.id = 7;
    }
    link.subject = subject;
    link.validity = CertificateValidity{notBefore, notAfter};
    return link;
}

ChainLink Valid(const char* file, const char16_t* subject,
                ChainSource source = ChainSource::Folder) {
    return Link(file, subject, kNow - days{10}, kNow + days{100}, source);
}

// problemLink is the index of the link a problem is reported at. It defaults to 0, and
// missingIssuer defaults to empty.
CertificateChain Chain(ChainStatus status, ChainProblem problem, std::vector<ChainLink> links,
                       std::size_t problemLink = 0, std::u16string missingIssuer = {}) {
    CertificateChain chain;
    chain.status = status;
    chain.problem = problem;
    chain.links = std::move(links);
    chain.problemLink = problemLink;
    chain.missingIssuer = std::move(missingIssuer);
    return chain;
}

// Only the issuer's common name and distinguished name are set. The issuer line shows the common
// name when its issuer is not a folder file.
CertificateRecord Issued(const char16_t* issuerCommonName, const char16_t* issuer) {
    CertificateRecord record;
    record.issuerCommonName = issuerCommonName;
    record.issuer = issuer;
    return record;
}

// In "path too long", problemLink 2 makes c.crt the issuer named for b.crt. The "trusted" case
// names the store with the record's common name "CA", and adds "(not valid yet)" because the root
// starts a day after now. The ca.crt warning at 12 days left, with no warning for links 100 days
// from expiry, places the last-days limit between those counts.
TEST(ChainText, StatusesAndProblemsInWords) {
    const CertificateRecord record = Issued(u"CA", u"CN=CA");
    struct Case {
        const char* name;
        CertificateChain chain;
        std::u16string status;
        std::u16string issuedBy;
    } cases[] = {
        {"path too long",
         Chain(ChainStatus::Invalid, ChainProblem::PathTooLong,
               {Valid("a.crt", u"CN=a"), Valid("b.crt", u"CN=b"), Valid("c.crt", u"CN=c")}, 2),
         u"invalid (the issuer of b.crt, c.crt, allows fewer certification authorities below it)",
         u"Issued by: b.crt; the chain is invalid further up"},
        {"too many links",
         Chain(ChainStatus::Invalid, ChainProblem::TooManyLinks,
               {Valid("a.crt", u"CN=a"), Valid("b.crt", u"CN=b")}, 1),
         u"invalid (it runs on past 32 certificates)", u"Issued by: b.crt"},
        {"missing further up",
         Chain(ChainStatus::Incomplete, ChainProblem::IssuerMissing,
               {Valid("a.crt", u"CN=a"), Valid("b.crt", u"CN=b")}, 1, u"CN=Root,O=Example"),
         u"incomplete (the issuer of b.crt (CN=Root,O=Example) is in neither the folder nor this "
         u"system's trust store)",
         u"Issued by: b.crt; the chain is incomplete further up"},
        {"trusted, with an issuer of the store not valid yet",
         Chain(ChainStatus::Trusted, ChainProblem::None,
               {Valid("a.crt", u"CN=a"),
                Link("", u"CN=Root", kNow + days{1}, kNow + days{900}, ChainSource::System)}),
         u"trusted (it ends at a root that this system trusts); CN=Root is not valid yet",
         u"Issued by: this system's trust store (CA) (not valid yet)"},
        {"untrusted root, with an issuer in its last days",
         Chain(ChainStatus::UntrustedRoot, ChainProblem::None,
               {Valid("a.crt", u"CN=a"),
                Link("ca.crt", u"CN=CA", kNow - days{300}, kNow + days{12}),
                Valid("root.crt", u"CN=Root")}),
         u"untrusted-root (it ends at a root that this system does not trust); ca.crt expires in "
         u"12 "
         u"days",
         u"Issued by: ca.crt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DetailsSection section = ChainSectionOf(c.chain, record, kNow);
        EXPECT_EQ(section.title, u"Chain");
        ASSERT_FALSE(section.rows.empty());
        EXPECT_EQ(section.rows[0].value, c.status);
        EXPECT_EQ(IssuerLine(c.chain, record, kNow), c.issuedBy);
        // One row per link after the status, the missing issuer last; the folder's rows can
        // select theirs.
        const std::size_t extra = c.chain.status == ChainStatus::Incomplete ? 1 : 0;
        ASSERT_EQ(section.rows.size(), 1 + c.chain.links.size() + extra);
        // Only folder links carry a link value, so rows from this system's store cannot be
        // selected.
        for (std::size_t i = 0; i < c.chain.links.size(); ++i)
            EXPECT_EQ(section.rows[1 + i].link.has_value(),
                      c.chain.links[i].source == ChainSource::Folder);
    }
}

TEST(ChainText, TheTooltipEscapesNamesAndTheSectionKeepsThemExact) {
    // A common name with a right-to-left override, and an issuer file with an escape sequence.
    const CertificateRecord record = Issued(u"Evil\u202ECA", u"CN=Evil\u202ECA");
    const CertificateChain missing =
        Chain(ChainStatus::Incomplete, ChainProblem::IssuerMissing, {Valid("a.crt", u"CN=a")});
    // The tooltip escapes the right-to-left override in the common name.
    EXPECT_EQ(IssuerLine(missing, record, kNow), u"Issued by: not in the folder (Evil<U+202E>CA)");
    // The section's last row is the missing issuer, with its raw U+202E kept.
    EXPECT_EQ(ChainSectionOf(missing, record, kNow).rows.back().value, u"CN=Evil\u202ECA");
    const CertificateChain present =
        Chain(ChainStatus::UntrustedRoot, ChainProblem::None,
              {Valid("a.crt", u"CN=a"), Valid("c\x1b[31m.crt", u"CN=c")});
    // The narrow byte 0x1B becomes U+001B and is escaped in the tooltip.
    EXPECT_EQ(IssuerLine(present, record, kNow), u"Issued by: c<U+001B>[31m.crt");
    // rows[2] is the second link's row, since rows[0] is the status, and its name stays unescaped.
    EXPECT_EQ(ChainSectionOf(present, record, kNow).rows[2].name, u"c\x1b[31m.crt");
}

} // namespace

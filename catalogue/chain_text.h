// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Who issued a certificate of the folder, as the window says it: the line of a row's tooltip and
// the "Chain" section of the details window, both from the certificate's chain
// (records/certificate_chain.h).
#pragma once

#include "catalogue/details_sections.h"
#include "records/certificate_chain.h"
#include "records/file_record.h"

#include <chrono>
#include <optional>
#include <string>

// The line a certificate row's tooltip adds, with names shown with visible escapes: "Issued by:
// ca.crt" (its file in the folder), "Issued by: this system's trust store (Example Root)",
// "Issued by: not in the folder (Example CA)" (the issuer's common name, or its whole name when it
// has none), "Issued by: itself (self-signed)"; with a word on what is wrong further up the
// chain, when something is.
std::u16string IssuerLine(const CertificateChain& chain, const CertificateRecord& certificate,
                          std::chrono::system_clock::time_point now);

// The "Chain" section: the status and why, as quillet-cli show writes them ("untrusted-root (it
// ends at a root that this system does not trust)"), with the links that have expired or are not
// valid yet beside it, then one row per link, named by its file in the folder or "this system's
// trust store", with its subject and its end of validity (UTC); a missing issuer ends it ("Missing
// issuer"), by name. The
// rows of the folder's files carry the link's identity (DetailsRow::link). Values are exact.
DetailsSection ChainSectionOf(const CertificateChain& chain, const CertificateRecord& certificate,
                              std::chrono::system_clock::time_point now);

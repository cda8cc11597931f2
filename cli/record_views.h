// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The two ways quillet-cli shows what a file holds, both made from its record alone: text for a
// terminal (every value escaped, dates also in local time) and JSON (exact values). Days left
// follow the one rule of DaysLeft everywhere.
#pragma once

#include "cli/cli_format.h"
#include "cli/cli_records.h"
#include "records/certificate_chain.h"
#include "records/certificate_expiry.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// "file", "path" and, for a name that is not UTF-8, "fileBytes" and "pathBytes".
void WriteFileIdentity(JsonWriter& json, const std::filesystem::path& path);
// "notBefore", "notAfter", "daysLeft" and "state" (within `warning`).
void WriteValidity(JsonWriter& json, const CertificateValidity& validity,
                   std::chrono::system_clock::time_point now, std::chrono::days warning);
// One file as a JSON object with the keys that apply to it; a certificate's `chain`, when given,
// as "chain" and "chainStatus".
void WriteFileJson(JsonWriter& json, const std::filesystem::path& path, const FileRecord& record,
                   const Partners& partners, std::chrono::system_clock::time_point now,
                   const CertificateChain* chain = nullptr);

// One file as lines of text ("Name: value"), as show prints it; a certificate's `chain`, when
// given, as one "Chain:" line per link and a "Chain status:" line.
std::vector<std::string> FileTextLines(const std::filesystem::path& path, const FileRecord& record,
                                       const Partners& partners,
                                       std::chrono::system_clock::time_point now,
                                       std::optional<long> utcOffset,
                                       const CertificateChain* chain = nullptr);

// A chain's status in words, and what of its links' validity is not fine: "trusted (it ends at a
// root that this system trusts); ca.crt expired 3 days ago, on ...". Escaped for a terminal.
std::string ChainStatusLine(const CertificateChain& chain,
                            std::chrono::system_clock::time_point now,
                            std::optional<long> utcOffset);

// One line of list: kind, name, end of validity (local time), days left, issuer's common name,
// separated by tabs; "-" where there is none. `record` is nothing when it was not read.
std::string ListLine(const FolderFile& file, std::chrono::system_clock::time_point now,
                     std::optional<long> utcOffset);

// What check says of a certificate that is not fine, after its name: "expires in 21 days, on
// ...", "expired 579 days ago, on ...", "not yet valid: valid from ...".
std::string ExpiryPhrase(const CertificateValidity& validity, ExpiryState state,
                         std::chrono::system_clock::time_point now, std::optional<long> utcOffset);

// "1 day", "N days".
std::string DaysText(long long days);
// The names of `paths` with visible escapes, joined by ", ".
std::string NamesText(const std::vector<std::filesystem::path>& paths);

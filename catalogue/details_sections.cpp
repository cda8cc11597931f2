// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/details_sections.h"

#include "platform/text_codec.h"
#include "records/certificate_expiry.h"

#include <cstdio>

namespace {

// Converts ASCII or UTF-8 text to UTF-16 for the rows; every narrow value below goes through here.
std::u16string Text(std::string_view ascii) {
    return Utf8ToUtf16(ascii);
}

// Decimal digits from std::to_string, so a negative count such as -3 keeps its sign.
std::u16string Number(long long value) {
    return Text(std::to_string(value));
}

// Joins the items with ", " only between them, so {"a", "b", "c"} gives "a, b, c".
std::u16string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return Text(text);
}

// Gives the final component of each path, shown through FileNameDisplayText and separated by ", ",
// in the order given. An empty list gives an empty string, which AddBelongsWith tests for.
std::u16string NamesOf(const std::vector<std::filesystem::path>& paths) {
    std::u16string text;
    for (const std::filesystem::path& path : paths)
        text += (text.empty() ? u"" : u", ") + FileNameDisplayText(path);
    return text;
}

// Formats signed seconds as hours and minutes after "UTC". 19800 gives "UTC+05:30" (19800 / 3600 =
// 5, 19800 / 60 % 60 = 30), -18000 gives "UTC-05:00" and 0 gives "UTC+00:00". Leftover seconds are
// dropped.
std::u16string OffsetText(std::chrono::seconds offset) {
    const long long total = offset.count();
    const long long magnitude = total < 0 ? -total : total;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "UTC%c%02lld:%02lld", total < 0 ? '-' : '+',
                  magnitude / 3600, magnitude / 60 % 60);
    return Text(buffer);
}

// Adds nothing without a public key. Size, curve and key hash each get a row only when set, so a
// key whose bits is 0 and whose curve is set gets Type and Curve rows but no Size row.
void AddPublicKey(std::vector<DetailsRow>& rows, const FileDetails& details) {
    if (!details.publicKey)
        return;
    rows.push_back({u"Type", Text(details.publicKey->type)});
    if (details.publicKey->bits > 0)
        rows.push_back({u"Size", Number(details.publicKey->bits) + u" bits"});
    if (!details.publicKey->curve.empty())
        rows.push_back({u"Curve", Text(details.publicKey->curve)});
    if (!details.spkiSha256.empty())
        rows.push_back({u"SHA-256 of the public key", Text(details.spkiSha256)});
}

// Gives each decoded extension its own rows, then one row for every other entry of
// `extensions.all`, named by its name with its value as it stands. Callers pass an empty row list,
// so the closing test means nothing at all was added.
void AddExtensions(std::vector<DetailsRow>& rows, const ExtensionsDetails& extensions) {
    for (const AltName& name : extensions.subjectAltNames)
        rows.push_back({u"Alternative name", Text(name.type) + u": " + name.value});
    if (!extensions.keyUsage.empty())
        rows.push_back({u"Key usage", Joined(extensions.keyUsage)});
    if (!extensions.extendedKeyUsage.empty())
        rows.push_back({u"Extended key usage", Joined(extensions.extendedKeyUsage)});
    // A present path length of 0 gives "CA, path length 0"; with no path length the value is only
    // "CA" or "not a CA".
    if (extensions.basicConstraints) {
        std::u16string value = extensions.basicConstraints->ca ? u"CA" : u"not a CA";
        if (extensions.basicConstraints->pathLength)
            value += u", path length " + Number(*extensions.basicConstraints->pathLength);
        rows.push_back({u"Basic constraints", value});
    }
    if (!extensions.subjectKeyId.empty())
        rows.push_back({u"Subject key identifier", Text(extensions.subjectKeyId)});
    if (!extensions.authorityKeyId.empty())
        rows.push_back({u"Authority key identifier", Text(extensions.authorityKeyId)});
    // The others as OpenSSL prints them, by name, with their criticality.
    static constexpr std::string_view kDecodedAbove[] = {"2.5.29.17", "2.5.29.15", "2.5.29.37",
                                                         "2.5.29.19", "2.5.29.14", "2.5.29.35"};
    // Checks each extension against the six identifiers already turned into rows above, so those
    // extensions are not listed a second time.
    for (const ExtensionDetails& extension : extensions.all) {
        bool decoded = false;
        for (std::string_view oid : kDecodedAbove)
            decoded = decoded || extension.oid == oid;
        if (decoded)
            continue;
        rows.push_back(
            {Text(extension.name) + (extension.critical ? u" (critical)" : u""), extension.value});
    }
    if (rows.empty())
        rows.push_back({u"Extensions", u"none"});
}

// The rows depend on the file's kind. A key lists the certificates and requests that share its
// public key, a certificate lists the key and the requests, and a request lists the key and the
// certificates. An unread folder or an encrypted key gives a single Files row instead.
void AddBelongsWith(std::vector<DetailsSection>& sections, const FileDetails& details,
                    const BelongsWith& belongs) {
    DetailsSection section{u"Belongs with", {}};
    if (!belongs.known) {
        section.rows.push_back({u"Files", u"not read yet"});
    } else if (details.kind == FileKind::Key && details.encrypted) {
        section.rows.push_back({u"Files",
                                u"not known: the key is encrypted and is not opened without its "
                                u"passphrase"});
    } else if (details.kind == FileKind::Key) {
        section.rows.push_back({u"Certificates", belongs.certificates.empty()
                                                     ? u"none in the folder"
                                                     : NamesOf(belongs.certificates)});
        section.rows.push_back({u"Requests", belongs.requests.empty() ? u"none in the folder"
                                                                      : NamesOf(belongs.requests)});
    } else {
        // An empty key list becomes a sentence, and it mentions unopened encrypted keys when the
        // folder holds any.
        std::u16string keys = NamesOf(belongs.keys);
        if (keys.empty())
            keys = belongs.encryptedKeysInFolder
                       ? u"none in the folder (encrypted keys are not opened)"
                       : u"none in the folder";
        section.rows.push_back({u"Private key", keys});
        if (details.kind == FileKind::Certificate)
            section.rows.push_back({u"Requests", belongs.requests.empty()
                                                     ? u"none in the folder"
                                                     : NamesOf(belongs.requests)});
        else
            section.rows.push_back({u"Certificates", belongs.certificates.empty()
                                                         ? u"none in the folder"
                                                         : NamesOf(belongs.certificates)});
    }
    sections.push_back(std::move(section));
}

} // namespace

// Sections come in a fixed order: File first, then the kind's own sections, then Belongs with.
// Sections with no rows are mostly left out, and a file with an error loses the parts that need a
// readable file.
std::vector<DetailsSection> DetailsSectionsOf(const FileDetails& details,
                                              const BelongsWith& belongsWith,
                                              std::chrono::system_clock::time_point now,
                                              std::optional<long> utcOffset) {
    std::vector<DetailsSection> sections;
    DetailsSection file{u"File", {}};
    file.rows.push_back({u"Name", FileNameDisplayText(details.path)});
    file.rows.push_back({u"Path", PathToDisplayText(details.path)});
    static constexpr const char16_t* kKinds[] = {u"Certificate", u"Private key",
                                                 u"Certificate signing request"};
    // Indexes by the enum's numeric value, so the table relies on FileKind's order being
    // Certificate, Key, Request; a new kind needs a new entry here.
    file.rows.push_back({u"Kind", kKinds[static_cast<int>(details.kind)]});
    if (!details.error.empty())
        file.rows.push_back({u"Error", details.error});
    sections.push_back(std::move(file));

    switch (details.kind) {
    case FileKind::Certificate: {
        if (!details.subject.empty())
            sections.push_back({u"Subject", {{u"Name", details.subject}}});
        DetailsSection issuer{u"Issuer", {}};
        if (!details.issuer.empty())
            issuer.rows.push_back({u"Name", details.issuer});
        if (!details.serial.empty())
            issuer.rows.push_back({u"Serial number", Text(details.serial)});
        if (!details.signatureAlgorithm.empty())
            issuer.rows.push_back({u"Signature algorithm", Text(details.signatureAlgorithm)});
        // The Issuer section is added only when at least one of name, serial number and signature
        // algorithm is known.
        if (!issuer.rows.empty())
            sections.push_back(std::move(issuer));
        if (details.validity) {
            using namespace std::chrono;
            DetailsSection validity{u"Validity", {}};
            const CertificateValidity& period = *details.validity;
            // Each bound gets a local row only when an offset is known, and a UTC row every time.
            // With an offset of 3600 the rows are "Valid from", "Valid from (UTC)", "Valid to",
            // "Valid to (UTC)", and the local ones end in " (UTC+01:00)".
            for (const auto& [name, time] : {std::pair{u"Valid from", period.notBefore},
                                             std::pair{u"Valid to", period.notAfter}}) {
                if (utcOffset)
                    validity.rows.push_back({name, LocalDateTimeText(time, seconds{*utcOffset}) +
                                                       u" (" + OffsetText(seconds{*utcOffset}) +
                                                       u")"});
                validity.rows.push_back(
                    {std::u16string(name) + u" (UTC)", LocalDateTimeText(time, seconds{0})});
            }
            validity.rows.push_back({u"Days left", Number(DaysLeft(period, now))});
            // Without a known offset the state text uses offset 0, to match the UTC-only rows.
            validity.rows.push_back(
                {u"State", ExpiryText(period, now, seconds{utcOffset.value_or(0)})});
            sections.push_back(std::move(validity));
        }
        DetailsSection key{u"Public key", {}};
        AddPublicKey(key.rows, details);
        if (!key.rows.empty())
            sections.push_back(std::move(key));
        // Both fingerprint rows are keyed on the SHA-256 value alone, and both set copyButton.
        if (!details.sha256.empty())
            sections.push_back(
                {u"Fingerprints",
                 {{u"SHA-256", Text(details.sha256), true}, {u"SHA-1", Text(details.sha1), true}}});
        // When there is no error, the Extensions section is added every time; AddExtensions fills
        // it with "none" if it has nothing else, so a readable certificate always shows it.
        if (details.error.empty()) {
            DetailsSection extensions{u"Extensions", {}};
            AddExtensions(extensions.rows, details.extensions);
            sections.push_back(std::move(extensions));
        }
        break;
    }
    case FileKind::Key: {
        DetailsSection key{u"Private key", {}};
        // The Encrypted row needs a readable file. The passphrase note can still appear with an
        // error, as long as the file is known to be encrypted.
        if (details.error.empty())
            key.rows.push_back({u"Encrypted", details.encrypted ? u"yes" : u"no"});
        if (details.encrypted)
            key.rows.push_back({u"Public key", u"not known without the passphrase"});
        AddPublicKey(key.rows, details);
        sections.push_back(std::move(key));
        break;
    }
    case FileKind::Request: {
        if (!details.subject.empty())
            sections.push_back({u"Subject", {{u"Name", details.subject}}});
        DetailsSection key{u"Public key", {}};
        AddPublicKey(key.rows, details);
        if (!key.rows.empty())
            sections.push_back(std::move(key));
        DetailsSection signature{u"Signature", {}};
        if (!details.signatureAlgorithm.empty())
            signature.rows.push_back({u"Algorithm", Text(details.signatureAlgorithm)});
        // signatureValid has three states: unset gives "not known", true gives "yes" and false
        // gives "no".
        if (details.error.empty())
            signature.rows.push_back({u"Verifies", !details.signatureValid   ? u"not known"
                                                   : *details.signatureValid ? u"yes"
                                                                             : u"no"});
        if (!signature.rows.empty())
            sections.push_back(std::move(signature));
        if (details.error.empty()) {
            DetailsSection extensions{u"Requested extensions", {}};
            AddExtensions(extensions.rows, details.extensions);
            sections.push_back(std::move(extensions));
        }
        break;
    }
    }
    // Belongs with is added for every kind, but only for a file read without error.
    if (details.error.empty())
        AddBelongsWith(sections, details, belongsWith);
    return sections;
}

// The blank line between sections comes from the newline added before every section but the first.
// The result ends in a single newline, or is empty when there are no sections. Links and copy
// buttons are not carried into the text.
std::u16string DetailsPlainText(const std::vector<DetailsSection>& sections) {
    std::u16string text;
    for (const DetailsSection& section : sections) {
        if (!text.empty())
            text += u"\n";
        text += section.title + u"\n";
        for (const DetailsRow& row : section.rows)
            text += row.name + u": " + row.value + u"\n";
    }
    return text;
}

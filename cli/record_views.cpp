// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/record_views.h"

#include "platform/text_codec.h"

namespace {

using std::chrono::system_clock;

// Writes the paths as a JSON array of their file names only, as FileNameDisplayText gives them, in
// the order given; no paths give an empty array. The caller writes the key first.
void WriteNames(JsonWriter& json, const std::vector<std::filesystem::path>& paths) {
    std::vector<std::u16string> names;
    names.reserve(paths.size());
    for (const std::filesystem::path& path : paths)
        names.push_back(FileNameDisplayText(path));
    json.StringArray(names);
}

// "keyFile" is null when no key pairs with the file, and when several pair, only the first is
// named. The text view names them all through NamesText.
void WriteKeyFile(JsonWriter& json, const Partners& partners) {
    json.Key("keyFile");
    if (partners.keys.empty())
        json.Null();
    else
        json.String(FileNameDisplayText(partners.keys.front()));
}

// "subjectAltNames" and "extensions" are always written, as empty arrays when there are none. Key
// usage, extended key usage, basic constraints and the two key identifiers appear only when
// present.
void WriteExtensions(JsonWriter& json, const ExtensionsDetails& extensions) {
    json.Key("subjectAltNames");
    json.BeginArray();
    for (const AltName& name : extensions.subjectAltNames) {
        json.BeginObject();
        json.Key("type");
        json.String(name.type);
        json.Key("value");
        json.String(name.value);
        json.EndObject();
    }
    json.EndArray();
    if (!extensions.keyUsage.empty()) {
        json.Key("keyUsage");
        json.StringArray(extensions.keyUsage);
    }
    if (!extensions.extendedKeyUsage.empty()) {
        json.Key("extendedKeyUsage");
        json.StringArray(extensions.extendedKeyUsage);
    }
    // Inside "basicConstraints", "ca" is always written and "pathLength" only when set. A CA with
    // no path length limit gives {"ca": true}.
    if (extensions.basicConstraints) {
        json.Key("basicConstraints");
        json.BeginObject();
        json.Key("ca");
        json.Bool(extensions.basicConstraints->ca);
        if (extensions.basicConstraints->pathLength) {
            json.Key("pathLength");
            json.Number(*extensions.basicConstraints->pathLength);
        }
        json.EndObject();
    }
    if (!extensions.subjectKeyId.empty()) {
        json.Key("subjectKeyId");
        json.String(extensions.subjectKeyId);
    }
    if (!extensions.authorityKeyId.empty()) {
        json.Key("authorityKeyId");
        json.String(extensions.authorityKeyId);
    }
    // Lists every extension with its OID, name, critical flag and value text, including those
    // already written above under their own keys.
    json.Key("extensions");
    json.BeginArray();
    for (const ExtensionDetails& extension : extensions.all) {
        json.BeginObject();
        json.Key("oid");
        json.String(extension.oid);
        json.Key("name");
        json.String(extension.name);
        json.Key("critical");
        json.Bool(extension.critical);
        json.Key("value");
        json.String(extension.value);
        json.EndObject();
    }
    json.EndArray();
}

// Writes nothing, not even "spkiSha256", when the details hold no public key. The text view prints
// the SPKI digest whenever it is non-empty.
void WritePublicKey(JsonWriter& json, const FileDetails& details) {
    if (!details.publicKey)
        return;
    json.Key("publicKey");
    json.BeginObject();
    json.Key("type");
    json.String(details.publicKey->type);
    json.Key("bits");
    // "bits" is written as it is, even when zero; the text view leaves out bits that are not above
    // zero.
    json.Number(details.publicKey->bits);
    if (!details.publicKey->curve.empty()) {
        json.Key("curve");
        json.String(details.publicKey->curve);
    }
    json.EndObject();
    if (!details.spkiSha256.empty()) {
        json.Key("spkiSha256");
        json.String(details.spkiSha256);
    }
}

// "file" is null for a link taken from the system trust store, since it has no file. "notAfter" is
// null when a link's validity is unknown.
void WriteChain(JsonWriter& json, const CertificateChain& chain) {
    json.Key("chain");
    json.BeginArray();
    for (const ChainLink& link : chain.links) {
        json.BeginObject();
        json.Key("file");
        if (link.source == ChainSource::System)
            json.Null();
        else
            json.String(FileNameDisplayText(link.file));
        json.Key("subject");
        json.String(link.subject);
        json.Key("sha256");
        json.String(DigestText(link.sha256));
        json.Key("notAfter");
        if (link.validity)
            json.String(Rfc3339(link.validity->notAfter));
        else
            json.Null();
        json.Key("source");
        json.String(ChainSourceName(link.source));
        json.EndObject();
    }
    json.EndArray();
    // Only the status name goes here. The text view adds the status words and the expiry phrases
    // of links that are not valid.
    json.Key("chainStatus");
    json.String(ChainStatusName(chain.status));
}

// One line per link of the chain: where it is (the file, or this system's trust store), its
// subject and its end of validity; then the status.
void ChainLines(const CertificateChain& chain, system_clock::time_point now,
                std::optional<long> utcOffset, std::vector<std::string>& lines) {
    // A link with no known validity reads "(validity unknown)" instead of an end date.
    for (const ChainLink& link : chain.links) {
        std::string line = "Chain: ";
        line += link.source == ChainSource::System ? TerminalText(kTrustStoreName)
                                                   : TerminalName(link.file);
        line += ": " + TerminalText(link.subject);
        line += link.validity ? " (until " + Rfc3339(link.validity->notAfter) + ")"
                              : std::string(" (validity unknown)");
        lines.push_back(std::move(line));
    }
    lines.push_back("Chain status: " + ChainStatusLine(chain, now, utcOffset));
}

// The lines of the extensions, as show prints them.
void ExtensionLines(const ExtensionsDetails& extensions,
                    const std::function<void(const std::string&, const std::string&)>& field,
                    std::vector<std::string>& lines) {
    // The type of each alternative name is printed as it is; only its value is escaped.
    for (const AltName& name : extensions.subjectAltNames)
        field("Alternative name", name.type + " " + TerminalText(name.value));
    // Escapes each value and joins them with ", ". For example, {"a", "b"} gives "a, b", and an
    // empty list gives an empty string.
    const auto joined = [](const std::vector<std::string>& values) {
        std::string text;
        for (const std::string& value : values)
            text += (text.empty() ? "" : ", ") + TerminalText(value);
        return text;
    };
    if (!extensions.keyUsage.empty())
        field("Key usage", joined(extensions.keyUsage));
    if (!extensions.extendedKeyUsage.empty())
        field("Extended key usage", joined(extensions.extendedKeyUsage));
    if (extensions.basicConstraints) {
        // For example, a CA with path length 0 gives "Basic constraints: CA, path length 0".
        std::string constraints = extensions.basicConstraints->ca ? "CA" : "not a CA";
        if (extensions.basicConstraints->pathLength)
            constraints +=
                ", path length " + std::to_string(*extensions.basicConstraints->pathLength);
        field("Basic constraints", constraints);
    }
    if (!extensions.subjectKeyId.empty())
        field("Subject key identifier", extensions.subjectKeyId);
    if (!extensions.authorityKeyId.empty())
        field("Authority key identifier", extensions.authorityKeyId);
    for (const ExtensionDetails& extension : extensions.all) {
        // Every extension, with OpenSSL's text of its value, one line per line of that text.
        field("Extension", TerminalText(extension.name) + " (" + extension.oid + ")" +
                               (extension.critical ? ", critical" : ""));
        // The value lines are pushed straight into `lines`. They come out after their "Extension"
        // line only because FileTextLines passes a `field` that appends to that same vector.
        std::u16string_view value = extension.value;
        // Splits at each newline, drops leading spaces, skips lines left empty and indents the
        // rest by four spaces. For example, "  A\n\n  B" gives "    A" then "    B": the middle
        // piece is empty after the first newline and is dropped.
        while (!value.empty()) {
            const std::size_t end = value.find(u'\n');
            std::u16string_view line = value.substr(0, end);
            while (!line.empty() && line.front() == u' ')
                line.remove_prefix(1);
            if (!line.empty())
                lines.push_back("    " + TerminalText(line));
            // With no newline left, the loop ends; otherwise it goes on past the newline.
            value =
                end == std::u16string_view::npos ? std::u16string_view() : value.substr(end + 1);
        }
    }
}

} // namespace

// Uses the singular only for 1 and -1. For example, 0 gives "0 days" and -1 gives "-1 day".
std::string DaysText(long long days) {
    return std::to_string(days) + (days == 1 || days == -1 ? " day" : " days");
}

// Returns an empty string for no paths. Callers that need a word substitute "none" themselves.
std::string NamesText(const std::vector<std::filesystem::path>& paths) {
    std::string text;
    for (const std::filesystem::path& path : paths)
        text += (text.empty() ? "" : ", ") + TerminalName(path);
    return text;
}

// "file" is the escaped display name and "path" the full display path. Both are always written.
void WriteFileIdentity(JsonWriter& json, const std::filesystem::path& path) {
    json.Key("file");
    json.String(FileNameDisplayText(path));
    json.Key("path");
    json.String(PathToDisplayText(path));
    // A name that is not UTF-8 is given above with U+FFFD for its bad bytes, and exactly here.
    if (!IsValidUtf8(path.filename().native())) {
        json.Key("fileBytes");
        json.String(Base64(path.filename().native()));
    }
    if (!IsValidUtf8(path.native())) {
        json.Key("pathBytes");
        json.String(Base64(path.native()));
    }
}

// "daysLeft" comes from DaysLeft. "state" is judged against `warning`, so the same validity can be
// valid under one window and expiring soon under another.
void WriteValidity(JsonWriter& json, const CertificateValidity& validity,
                   system_clock::time_point now, std::chrono::days warning) {
    json.Key("notBefore");
    json.String(Rfc3339(validity.notBefore));
    json.Key("notAfter");
    json.String(Rfc3339(validity.notAfter));
    json.Key("daysLeft");
    json.Number(DaysLeft(validity, now));
    json.Key("state");
    json.String(ExpiryStateName(ExpiryStateWithin(validity, now, warning)));
}

// Starts with the status name and its escaped words in parentheses. Then, for each link whose
// state is known and not Valid, it appends "; " and the link's name and ExpiryPhrase.
// expiry.states is indexed in step with chain.links, and the link's validity is dereferenced
// whenever a state is present.
std::string ChainStatusLine(const CertificateChain& chain, system_clock::time_point now,
                            std::optional<long> utcOffset) {
    std::string line = std::string(ChainStatusName(chain.status)) + " (" +
                       TerminalText(ChainStatusWords(chain)) + ")";
    const ChainExpiry expiry = ExpiryOfChain(chain, now);
    for (std::size_t i = 0; i < chain.links.size(); ++i) {
        const std::optional<ExpiryState> state = expiry.states[i];
        if (!state || *state == ExpiryState::Valid)
            continue;
        line += "; " + TerminalText(ChainLinkName(chain.links[i])) + " " +
                ExpiryPhrase(*chain.links[i].validity, *state, now, utcOffset);
    }
    return line;
}

// The details are derived once from the record. "file", "path" and "kind" are written for every
// record, and the keys after them depend on the kind.
void WriteFileJson(JsonWriter& json, const std::filesystem::path& path, const FileRecord& record,
                   const Partners& partners, system_clock::time_point now,
                   const CertificateChain* chain) {
    const FileDetails details = DetailsOfRecord(record, path);
    json.BeginObject();
    WriteFileIdentity(json, path);
    json.Key("kind");
    json.String(FileKindName(record.kind));
    // A record that failed gets only "error", and the object is closed here so the writer stays
    // balanced.
    if (!record.ok()) {
        json.Key("error");
        json.String(record.FaultText());
        json.EndObject();
        return;
    }
    switch (record.kind) {
    case FileKind::Certificate:
        json.Key("subject");
        json.String(details.subject);
        json.Key("issuer");
        json.String(details.issuer);
        json.Key("serial");
        json.String(details.serial);
        // The validity keys appear only when the certificate's validity is known; the check path
        // of the text view does the same.
        if (details.validity)
            WriteValidity(json, *details.validity, now, kExpiryWarning);
        json.Key("sha256");
        json.String(details.sha256);
        json.Key("sha1");
        json.String(details.sha1);
        WritePublicKey(json, details);
        json.Key("signatureAlgorithm");
        json.String(details.signatureAlgorithm);
        WriteExtensions(json, details.extensions);
        WriteKeyFile(json, partners);
        json.Key("requests");
        WriteNames(json, partners.requests);
        // "chain" and "chainStatus" are written only when the caller found a chain.
        if (chain != nullptr)
            WriteChain(json, *chain);
        break;
    // A key has no subject or signature; it lists the certificates and requests it pairs with.
    case FileKind::Key:
        json.Key("encrypted");
        json.Bool(details.encrypted);
        WritePublicKey(json, details);
        json.Key("certificates");
        WriteNames(json, partners.certificates);
        json.Key("requests");
        WriteNames(json, partners.requests);
        break;
    case FileKind::Request:
        json.Key("subject");
        json.String(details.subject);
        WritePublicKey(json, details);
        json.Key("signatureAlgorithm");
        json.String(details.signatureAlgorithm);
        // "signatureValid" is left out when it was not checked, rather than written as false.
        if (details.signatureValid) {
            json.Key("signatureValid");
            json.Bool(*details.signatureValid);
        }
        WriteExtensions(json, details.extensions);
        WriteKeyFile(json, partners);
        break;
    }
    // This applies only to certificates and requests that have no paired key. So "unopenedKeys"
    // never appears beside a non-null "keyFile".
    if (record.kind != FileKind::Key && partners.keys.empty() && !partners.unopenedKeys.empty()) {
        // The key may be among those: they were not opened.
        json.Key("unopenedKeys");
        WriteNames(json, partners.unopenedKeys);
    }
    json.EndObject();
}

std::vector<std::string> FileTextLines(const std::filesystem::path& path, const FileRecord& record,
                                       const Partners& partners, system_clock::time_point now,
                                       std::optional<long> utcOffset,
                                       const CertificateChain* chain) {
    const FileDetails details = DetailsOfRecord(record, path);
    std::vector<std::string> lines;
    // Captures `lines` by reference. ExtensionLines depends on this to keep its own pushes in
    // order with the field lines.
    const auto field = [&](const std::string& name, const std::string& value) {
        lines.push_back(name + ": " + value);
    };
    const FileKind kind = record.kind;
    field("File", TerminalName(path));
    field("Path", TerminalPath(path));
    field("Kind", std::string(FileKindName(kind)));
    if (kind != FileKind::Key)
        field("Subject", TerminalText(details.subject));
    if (kind == FileKind::Certificate) {
        field("Issuer", TerminalText(details.issuer));
        field("Serial", details.serial);
        if (details.validity) {
            const CertificateValidity& validity = *details.validity;
            // Each date is shown in RFC 3339 and again in local time for `utcOffset`.
            field("Not before", Rfc3339(validity.notBefore) + " (local " +
                                    LocalTimeText(validity.notBefore, utcOffset) + ")");
            field("Not after", Rfc3339(validity.notAfter) + " (local " +
                                   LocalTimeText(validity.notAfter, utcOffset) + ")");
            field("Days left", std::to_string(DaysLeft(validity, now)));
            field("State",
                  std::string(ExpiryStateName(ExpiryStateWithin(validity, now, kExpiryWarning))));
        }
    }
    if (kind != FileKind::Key)
        field("Signature algorithm", TerminalText(details.signatureAlgorithm));
    // Shown only for requests whose signature was checked.
    if (kind == FileKind::Request && details.signatureValid)
        field("Signature", *details.signatureValid ? "valid" : "INVALID");
    if (kind == FileKind::Key)
        field("Encrypted",
              details.encrypted ? "yes (not opened: its public key is unknown)" : "no");
    if (details.publicKey) {
        std::string key = TerminalText(details.publicKey->type);
        // A key size of zero is left out, unlike in the JSON.
        if (details.publicKey->bits > 0)
            key += ", " + std::to_string(details.publicKey->bits) + " bits";
        if (!details.publicKey->curve.empty())
            key += ", curve " + TerminalText(details.publicKey->curve);
        field("Public key", key);
    }
    if (kind == FileKind::Certificate) {
        field("SHA-256 fingerprint", details.sha256);
        field("SHA-1 fingerprint", details.sha1);
    }
    // Printed for any kind that has the digest, keys included.
    if (!details.spkiSha256.empty())
        field("Public key SHA-256", details.spkiSha256);
    if (kind != FileKind::Key)
        ExtensionLines(details.extensions, field, lines);
    // An encrypted key was not opened, so its partners cannot be found. It gets an "unknown"
    // Certificates line and no Requests line.
    if (kind == FileKind::Key) {
        if (!details.encrypted) {
            field("Certificates",
                  partners.certificates.empty() ? "none" : NamesText(partners.certificates));
            field("Requests", partners.requests.empty() ? "none" : NamesText(partners.requests));
        } else {
            field("Certificates", "unknown: the key is encrypted and was not opened");
        }
    } else {
        // For example, with no paired key and an unopened a.key, this gives "Key: none (encrypted
        // keys not opened: a.key)".
        std::string key = partners.keys.empty() ? "none" : NamesText(partners.keys);
        if (partners.keys.empty() && !partners.unopenedKeys.empty())
            key += " (encrypted keys not opened: " + NamesText(partners.unopenedKeys) + ")";
        field("Key", key);
        if (kind == FileKind::Certificate)
            field("Requests", partners.requests.empty() ? "none" : NamesText(partners.requests));
    }
    // The chain is shown only for certificates, even if a chain is passed for another kind.
    if (kind == FileKind::Certificate && chain != nullptr)
        ChainLines(*chain, now, utcOffset, lines);
    return lines;
}

// Builds five tab-separated columns. A file that was not read, or is not a certificate, gets "-"
// in the last three: "KIND\tname\t-\t-\t-".
std::string ListLine(const FolderFile& file, system_clock::time_point now,
                     std::optional<long> utcOffset) {
    std::string line = std::string(FileKindName(file.kind)) + "\t" + TerminalName(file.path);
    // The record of a file that was not read is never looked at.
    const CertificateRecord* certificate =
        file.read && file.record.certificate ? file.record.certificate.get() : nullptr;
    const std::optional<CertificateValidity> validity =
        certificate ? certificate->validity : std::nullopt;
    line += "\t" + (validity ? LocalTimeText(validity->notAfter, utcOffset) : std::string("-"));
    line += "\t" + (validity ? std::to_string(DaysLeft(*validity, now)) : std::string("-"));
    line += "\t" + (certificate && !certificate->issuerCommonName.empty()
                        ? TerminalText(certificate->issuerCommonName)
                        : std::string("-"));
    return line;
}

// The day count comes from DaysLeft, the same rule used for "daysLeft". For an expired certificate
// it is negated: -579 gives "expired 579 days ago, on ...", and 0 gives "expired less than a day
// ago, on ...".
std::string ExpiryPhrase(const CertificateValidity& validity, ExpiryState state,
                         system_clock::time_point now, std::optional<long> utcOffset) {
    const long long days = DaysLeft(validity, now);
    switch (state) {
    case ExpiryState::Expired:
        return "expired " + (days == 0 ? std::string("less than a day") : DaysText(-days)) +
               " ago, on " + LocalTimeText(validity.notAfter, utcOffset);
    case ExpiryState::NotYetValid:
        return "not yet valid: valid from " + LocalTimeText(validity.notBefore, utcOffset);
    case ExpiryState::ExpiringSoon:
        return "expires in " + DaysText(days) + ", on " +
               LocalTimeText(validity.notAfter, utcOffset);
    case ExpiryState::Valid:
        // The one phrase without a date. For example, 90 days left gives "valid for 90 days".
        return "valid for " + DaysText(days);
    }
    // Reached only for a value outside the four states, and gives an empty phrase.
    return {};
}

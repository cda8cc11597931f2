// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/certificate_rows.h"

#include "catalogue/display_text.h"
#include "inspect/file_fault.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <iterator>

ListedFileKind KindOfListedFile(const std::filesystem::path& path) {
    const std::string& text = path.native();
    // This is checked before ".key", so a path holding both strings anywhere in it counts as a
    // certificate.
    if (text.find(".crt") != std::string::npos)
        return ListedFileKind::Certificate;
    if (text.find(".key") != std::string::npos)
        return ListedFileKind::Key;
    return ListedFileKind::Request;
}

const CertPropertyList& KeyFileProperties() {
    // A function-local static, built on the first call and shared by every caller.
    static const CertPropertyList list{{u"File Type", u"Key File"}};
    return list;
}

const CertPropertyList& RequestFileProperties() {
    static const CertPropertyList list{{u"File Type", u"CSR File"}};
    return list;
}

CertPropertyList PropertiesOfListedFile(const std::filesystem::path& path) {
    switch (KindOfListedFile(path)) {
    case ListedFileKind::Certificate:
        // Only this kind reads and decodes the file; the other two kinds never open it.
        return ReadCertificateProperties(path);
    case ListedFileKind::Key:
        return KeyFileProperties();
    case ListedFileKind::Request:
        break;
    }
    return RequestFileProperties();
}

ListedFile ReadListedFile(const std::filesystem::path& path, std::optional<long> utcOffset) {
    ListedFile file;
    const ListedFileKind rowKind = KindOfListedFile(path);
    // The row kind comes from a substring of the path and the record's kind from FileKindOfName,
    // so the two can differ for one file.
    file.record = ReadFileRecord(
        path, FileKindOfName(path), [&](std::string_view bytes, const FileReadResult& read) {
            const FileFault fault = FaultOfRead(read);
            // A file over the size limit does not count as failed, though a certificate row still
            // shows that fault as its "Error" entry.
            file.readFailed = fault != FileFault::None && fault != FileFault::TooLarge;
            // Non-certificate rows get their list after the read, so their bytes are never
            // decoded.
            if (rowKind != ListedFileKind::Certificate)
                return;
            if (fault != FileFault::None)
                file.properties = {{u"Error", std::u16string(DecoderReadFailureText(fault))}};
            else
                file.properties = DecodeCertificateProperties(bytes, utcOffset);
        });
    if (rowKind != ListedFileKind::Certificate)
        file.properties = PropertiesOfListedFile(path);
    return file;
}

std::optional<CertificateValidity> ValidityOfRecord(const FileRecord& record) {
    if (!record.certificate)
        return std::nullopt;
    return record.certificate->validity;
}

namespace {

// The names a row's list takes them from, each packed as one unit: kKnownName plus its index.
constexpr std::u16string_view kKnownNames[] = {
    u"Signature Algorithm",
    u"Alternative Name(URL)",
    u"Alternative Name(IP Address)",
    u"Common Name",
    u"Country Name",
    u"State or Province Name",
    u"Locality Name",
    u"Organization Name",
    u"Organizational Unit",
    u"E-mail Address",
    u"Key Size",
    u"Valid Date From",
    u"Valid Date To",
    u"Error",
    u"File Type",
};
// Known names are packed as 0xFF00 to 0xFF0E, by their index in kKnownNames, so none of them can
// equal kSpelledName.
constexpr char16_t kKnownName = 0xFF00;
// A name spelled out follows this unit, after its length in two units.
constexpr char16_t kSpelledName = 0xFFFF;

// The high 16 bits go first, then the low 16: a length of 70000 becomes the units 1 and 4464, and
// LengthAt joins them back.
void AppendLength(std::u16string& units, std::size_t length) {
    units += static_cast<char16_t>(length >> 16);
    units += static_cast<char16_t>(length & 0xFFFF);
}

// The cells of a row whose list `forEach` walks: the last entry of each name counts.
template <typename ForEach>
CertificateRowCells CellsOf(const std::filesystem::path& path, ForEach&& forEach) {
    CertificateRowCells cells;
    cells.fileName = EscapeForDisplay(FileNameDisplayText(path));
    // These are views into the walked list, valid only while it lives; EscapeForDisplay turns them
    // into owned strings before the return.
    std::u16string_view commonName, validFrom, validTo;
    // The flags leave a cell at its default when no entry of that name is seen. A later entry of
    // the same name overwrites an earlier one.
    bool anyCommonName = false, anyValidFrom = false, anyValidTo = false;
    forEach([&](std::u16string_view name, std::u16string_view value) {
        if (name == u"Common Name") {
            commonName = value;
            anyCommonName = true;
        } else if (name == u"Valid Date From") {
            validFrom = value;
            anyValidFrom = true;
        } else if (name == u"Valid Date To") {
            validTo = value;
            anyValidTo = true;
        }
    });
    if (anyCommonName)
        cells.commonName = EscapeForDisplay(commonName);
    if (anyValidFrom)
        cells.validFrom = EscapeForDisplay(validFrom);
    if (anyValidTo)
        cells.validTo = EscapeForDisplay(validTo);
    return cells;
}

} // namespace

PackedPropertyList::PackedPropertyList(const CertPropertyList& list) {
    // An empty list keeps m_buffer null, which Units reads as no entries.
    if (list.empty())
        return;
    std::u16string units;
    // An upper bound: two units for the count, then, per entry, at most one tag unit and two
    // length units for a spelled name, plus two length units for the value. A known name's
    // characters are counted here though never stored.
    std::size_t size = 2;
    for (const CertProperty& property : list)
        size += 6 + property.name.size() + property.value.size();
    units.reserve(size);
    AppendLength(units, 0); // the count, set below
    for (const CertProperty& property : list) {
        const auto known = std::find(std::begin(kKnownNames), std::end(kKnownNames), property.name);
        if (known != std::end(kKnownNames)) {
            // For example, "Common Name" with the value "a" packs as 0xFF03, the length units 0
            // and 1, then "a"; after the count, that list holds 4 units.
            units += static_cast<char16_t>(kKnownName + (known - std::begin(kKnownNames)));
        } else {
            units += kSpelledName;
            AppendLength(units, property.name.size());
            units += property.name;
        }
        AppendLength(units, property.value.size());
        units += property.value;
    }
    // The count is of the units after itself, not of the entries; Units uses it as the length of
    // its view.
    const std::size_t count = units.size() - 2;
    units[0] = static_cast<char16_t>(count >> 16);
    units[1] = static_cast<char16_t>(count & 0xFFFF);
    // The buffer starts uninitialised, and the copy then writes every unit of it.
    m_buffer = std::make_unique_for_overwrite<char16_t[]>(units.size());
    std::copy(units.begin(), units.end(), m_buffer.get());
}

std::size_t PackedPropertyList::NameAt(std::u16string_view units, std::size_t at,
                                       std::u16string_view& name) {
    const char16_t unit = units[at++];
    // Any unit other than kSpelledName is taken as an index into kKnownNames.
    if (unit != kSpelledName) {
        name = kKnownNames[unit - kKnownName];
        return at;
    }
    const std::size_t length = LengthAt(units, at);
    at += 2;
    // The name is a view into `units` and stays valid only as long as the buffer does.
    name = units.substr(at, length);
    return at + length;
}

CertPropertyList PackedPropertyList::Unpacked() const {
    CertPropertyList list;
    // Each view is copied into owning strings, so the result outlives the packed buffer.
    ForEach([&list](std::u16string_view name, std::u16string_view value) {
        list.push_back({std::u16string(name), std::u16string(value)});
    });
    return list;
}

CertificateRowCells CellsOfRow(const std::filesystem::path& path,
                               const CertPropertyList& properties) {
    return CellsOf(path, [&properties](auto&& visit) {
        for (const CertProperty& property : properties)
            visit(property.name, property.value);
    });
}

CertificateRowCells CellsOfRow(const std::filesystem::path& path,
                               const PackedPropertyList& properties) {
    // Both overloads go through CellsOf, so a packed list and an unpacked list give the same
    // cells.
    return CellsOf(path, [&properties](auto&& visit) { properties.ForEach(visit); });
}

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/certificate_rows.h"

#include "catalogue/display_text.h"
#include "inspect/file_fault.h"
#include "platform/text_codec.h"

ListedFileKind KindOfListedFile(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.find(".crt") != std::string::npos)
        return ListedFileKind::Certificate;
    if (text.find(".key") != std::string::npos)
        return ListedFileKind::Key;
    return ListedFileKind::Request;
}

const CertPropertyList& KeyFileProperties() {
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
    file.record = ReadFileRecord(
        path, FileKindOfName(path), [&](std::string_view bytes, const FileReadResult& read) {
            const FileFault fault = FaultOfRead(read);
            file.readFailed = fault != FileFault::None && fault != FileFault::TooLarge;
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

CertificateRowCells CellsOfRow(const std::filesystem::path& path,
                               const CertPropertyList& properties) {
    CertificateRowCells cells;
    cells.fileName = EscapeForDisplay(FileNameDisplayText(path));
    const std::u16string* commonName = nullptr;
    const std::u16string* validFrom = nullptr;
    const std::u16string* validTo = nullptr;
    for (const auto& property : properties) {
        if (property.name == u"Common Name")
            commonName = &property.value;
        else if (property.name == u"Valid Date From")
            validFrom = &property.value;
        else if (property.name == u"Valid Date To")
            validTo = &property.value;
    }
    if (commonName)
        cells.commonName = EscapeForDisplay(*commonName);
    if (validFrom)
        cells.validFrom = EscapeForDisplay(*validFrom);
    if (validTo)
        cells.validTo = EscapeForDisplay(*validTo);
    return cells;
}

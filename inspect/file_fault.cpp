// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "inspect/file_fault.h"

#include "platform/text_codec.h"

#include <cstring>

namespace {

// One row per fault: the fragment that follows a file's name, whether the errno value or the
// detail follows it, and the window decoder's "Error" text for a failed read. The decoder's texts
// are the product's fixed wording and must stay byte for byte.
struct FaultRow {
    FileFault fault;
    std::u16string_view text;
    // An empty decoder text marks a fault of the bytes rather than of the file; IsFaultOfTheFile
    // depends on exactly that, so a new file fault needs non-empty wording here.
    std::u16string_view decoderText;
};

// None must stay the first row, because RowOf falls back to kFaults[0] for a code that has no row.
constexpr FaultRow kFaults[] = {
    {FileFault::None, u"", u""},
    {FileFault::OpenFailed, u"cannot be opened", u"Failed to open file."},
    {FileFault::Folder, u"is a folder", u"Failed to open file."},
    {FileFault::NotRegular, u"is not a regular file", u"Failed to open file."},
    {FileFault::StatusFailed, u"is not a regular file", u"Failed to get file size."},
    {FileFault::TooLarge, u"is larger than 4 MiB", u"The file is too large to be a certificate."},
    {FileFault::ReadFailed, u"cannot be read", u"Failed to read file."},
    {FileFault::ChangedWhileRead, u"changed while it was read", u"Failed to read file."},
    {FileFault::OutOfMemory, u"could not be read (out of memory)", u"Failed to read file."},
    {FileFault::Empty, u"is empty", u""},
    {FileFault::NotRecognised, u"is not a certificate, private key or certificate request", u""},
    {FileFault::DamagedPem, u"holds a damaged PEM block", u""},
    {FileFault::UnknownPemBlock, u"holds a PEM block", u""},
    {FileFault::UnreadablePemBlock, u"holds a PEM block", u""},
    {FileFault::WrongKind, u"holds", u""},
};

// Linear search through the small table; a code without a row gets the None row, so both of its
// texts come back empty.
const FaultRow& RowOf(FileFault fault) {
    for (const FaultRow& row : kFaults) {
        if (row.fault == fault)
            return row;
    }
    return kFaults[0];
}

} // namespace

// Starts from the table's fragment and appends what the fault keeps beside it. For example,
// OpenFailed with a nonzero errno becomes "cannot be opened (" plus strerror's text plus ")".
std::u16string FileFaultText(FileFault fault, int errorNumber, std::string_view detail) {
    std::u16string text(RowOf(fault).text);
    switch (fault) {
    case FileFault::OpenFailed:
    case FileFault::ReadFailed:
        // An errno of zero adds nothing, leaving just "cannot be opened".
        if (errorNumber != 0)
            text += u" (" + Utf8ToUtf16(std::strerror(errorNumber)) + u")";
        break;
    case FileFault::UnknownPemBlock:
        // The PEM label is quoted as given, for example: holds a PEM block "X509 CRL", which is
        // not a certificate, private key or certificate request.
        text += u" \"" + Utf8ToUtf16(detail) +
                u"\", which is not a certificate, private key or certificate request";
        break;
    case FileFault::UnreadablePemBlock:
        text += u" \"" + Utf8ToUtf16(detail) + u"\" that cannot be read";
        break;
    case FileFault::WrongKind:
        // The detail names the kind found, giving "holds a private key".
        text += u" " + Utf8ToUtf16(detail);
        break;
    default:
        break;
    }
    return text;
}

FileFault FaultOfRead(const FileReadResult& read) {
    switch (read.status) {
    case FileReadStatus::Read:
        // A whole read whose length changed is still reported as a fault.
        return read.changedWhileRead ? FileFault::ChangedWhileRead : FileFault::None;
    case FileReadStatus::OpenFailed:
        return FileFault::OpenFailed;
    case FileReadStatus::Folder:
        return FileFault::Folder;
    case FileReadStatus::StatusFailed:
        return FileFault::StatusFailed;
    case FileReadStatus::NotRegular:
        return FileFault::NotRegular;
    case FileReadStatus::TooLarge:
        return FileFault::TooLarge;
    case FileReadStatus::ReadFailed:
        return FileFault::ReadFailed;
    case FileReadStatus::OutOfMemory:
        return FileFault::OutOfMemory;
    }
    // Any status outside the listed cases is reported as a failed read.
    return FileFault::ReadFailed;
}

bool IsFaultOfTheFile(FileFault fault) {
    // Empty and the other faults of the bytes have no decoder text, so they give false here.
    return !DecoderReadFailureText(fault).empty();
}

std::u16string_view DecoderReadFailureText(FileFault fault) {
    return RowOf(fault).decoderText;
}

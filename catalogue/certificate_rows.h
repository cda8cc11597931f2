// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// What one row of the Certificates list holds: its properties and the texts of its cells.
#pragma once

#include "inspect/certificate_decoder.h"
#include "inspect/certificate_validity.h"
#include "records/file_record.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

enum class ListedFileKind { Certificate, Key, Request };

// Decided by searching the whole path (folder included) for ".crt", then ".key"; anything else
// is a signing request.
ListedFileKind KindOfListedFile(const std::filesystem::path& path);

// The one "File Type" entry of every key row, and of every signing request row: one list each,
// shared by all such rows.
const CertPropertyList& KeyFileProperties();
const CertPropertyList& RequestFileProperties();

// The property list of a row: the decoded certificate, or one "File Type" entry for a key or a
// signing request.
CertPropertyList PropertiesOfListedFile(const std::filesystem::path& path);

// One read of a listed file: its record, and the property list of its row made from the very
// same bytes (the decoder's list for a row that the path calls a certificate, whatever the bytes
// hold; the one "File Type" entry otherwise). `readFailed` is set when the file could not be
// opened, sized or read whole (its size over the limit aside): the list and the record then say
// so and stand for nothing the file holds.
struct ListedFile {
    FileRecord record;
    CertPropertyList properties;
    bool readFailed = false;
};

// Reads the file at `path` once and makes its record (kind by the exact extension) and its row's
// list, a certificate's dates converted with `utcOffset` (as CurrentUtcOffset gives it, for many
// files read with the one offset).
ListedFile ReadListedFile(const std::filesystem::path& path, std::optional<long> utcOffset);

// The validity period of the certificate a record holds (DER or PEM); nothing for any other
// record.
std::optional<CertificateValidity> ValidityOfRecord(const FileRecord& record);

// A property list held in one buffer, as a row keeps it: each entry's name (one unit for a name
// the decoder or a key or request row gives, spelled out otherwise) and value, with their
// lengths. A fraction of the size of the list itself, which holds two strings an entry, and one
// pointer where it is empty (every key and request row).
class PackedPropertyList {
public:
    PackedPropertyList() = default;
    explicit PackedPropertyList(const CertPropertyList& list);

    CertPropertyList Unpacked() const;
    // Calls visit(name, value) with each entry, in order, as views into the buffer.
    template <typename Visit> void ForEach(Visit&& visit) const {
        const std::u16string_view units = Units();
        std::size_t at = 0;
        while (at < units.size()) {
            std::u16string_view name;
            at = NameAt(units, at, name);
            const std::size_t length = LengthAt(units, at);
            at += 2;
            visit(name, units.substr(at, length));
            at += length;
        }
    }

    friend bool operator==(const PackedPropertyList& a, const PackedPropertyList& b) {
        return a.Units() == b.Units();
    }

private:
    // The entries, after the two units of their count.
    std::u16string_view Units() const {
        return m_buffer ? std::u16string_view(m_buffer.get() + 2, LengthAt({m_buffer.get(), 2}, 0))
                        : std::u16string_view();
    }
    static std::size_t LengthAt(std::u16string_view units, std::size_t at) {
        return (std::size_t{units[at]} << 16) | units[at + 1];
    }
    // Reads the name that starts at `at` into `name`; returns where its value's length starts.
    static std::size_t NameAt(std::u16string_view units, std::size_t at, std::u16string_view& name);

    std::unique_ptr<char16_t[]> m_buffer; // null for an empty list
};

// The texts shown in the cells, with hidden and reordering characters escaped
// (EscapeForDisplay).
struct CertificateRowCells {
    std::u16string fileName;   // the path's final component
    std::u16string commonName; // the last "Common Name" entry
    std::u16string validFrom;  // the last "Valid Date From" entry
    std::u16string validTo;    // the last "Valid Date To" entry
};

CertificateRowCells CellsOfRow(const std::filesystem::path& path,
                               const CertPropertyList& properties);
CertificateRowCells CellsOfRow(const std::filesystem::path& path,
                               const PackedPropertyList& properties);

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// The per-row state of the Certificates list, and how a refresh tick brings it up to date
// without reading again the files that did not change.
#pragma once

#include "catalogue/certificate_rows.h"
#include "catalogue/folder_scan.h"
#include "catalogue/folder_watch.h"
#include "inspect/certificate_decoder.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <stop_token>
#include <vector>

// Row i is the file filePaths()[i] with the properties propertyLists()[i] and the validity
// validities()[i] (for a certificate that decodes), in the order of the folder scan. Each row
// is held compactly: its name once, in the listing with its stamp; its property list once, or
// shared with every other key or request row; its period in two numbers. A row's properties are
// read when the file first appears in a rebuilt list; a later rebuild hands them on only while the
// file's device, inode, size, last-write and status-change times are all as they were when it was
// read, and the offset of local time from UTC in force is the one the dates were converted with, so
// the rows always show what reading every file again would show.
//
// Rescan may run on another thread than the rest: it reads the rows' scan record (listings,
// stamps, offset) and writes only the record of the reading order, never the rows themselves,
// so the rows may be read meanwhile. Rescan and Adopt must not overlap, and an update is adopted
// before the next Rescan starts.
class CertificateCatalogue {
public:
    // Reads the property list and validity of one listed file, converting its dates with the
    // given offset of local time from UTC.
    using FileReader = ListedFile (*)(const std::filesystem::path&, std::optional<long>);

    // How long after its last status change a file's time stamps are trusted to tell a later
    // rewrite apart: file systems keep them in coarse steps (down to two seconds), so a file
    // rewritten within the same step would keep its stamp. A file read earlier than this after
    // its last change is read again at the next rebuild.
    static constexpr std::chrono::nanoseconds kDefaultSettleTime = std::chrono::seconds(2);

    explicit CertificateCatalogue(FileReader reader = ReadListedFile,
                                  std::chrono::nanoseconds settleTime = kDefaultSettleTime);

    // A row's validity period, held in two numbers; notBefore == kNoPeriod when there is none.
    struct StoredValidity {
        static constexpr std::int64_t kNoPeriod = INT64_MIN;
        std::int64_t notBefore = kNoPeriod;
        std::int64_t notAfter = 0;
    };

    // The rows' property lists are held once each: a certificate row's own, and one shared list
    // for all key rows and one for all request rows.
    enum RowFlags : std::uint8_t {
        kTrusted = 1,     // the stamp was settled when the file was read
        kKeyList = 2,     // the row's list is the shared one of a key file
        kRequestList = 4, // the row's list is the shared one of a request file
    };

    // The order in which the folder gave the listed files, as positions in the sorted listing,
    // with the last-write times it gave: the same names and times in the same order sort the
    // same way, so an unchanged folder skips the sort.
    struct ReadingOrder {
        std::vector<std::uint32_t> sortedIndex;
        std::vector<std::int64_t> modifiedNs;
    };

    // A complete new state, built aside by Rescan and put in place by Adopt.
    struct Update {
        FolderListing listing; // the listing the rows are made from: their paths and stamps
        // Empty where a row's list is shared, or where a row is handed on: Adopt moves the
        // current row's list.
        std::vector<CertPropertyList> propertyLists;
        std::vector<StoredValidity> validities;
        std::vector<std::uint8_t> flags;         // RowFlags
        std::vector<std::uint32_t> handedOnFrom; // index of the current row, or kNotHandedOn
        ReadingOrder reading;                    // the same files in reading order
        std::optional<long> utcOffset;           // in force throughout the reads, if it was one
        std::int64_t settlesAtNs = 0; // real time from which every row's stamp is trusted
        std::size_t filesRead = 0;
    };
    static constexpr std::uint32_t kNotHandedOn = UINT32_MAX;

    // Lists `folder`. When the list of paths differs from the current one, returns the new state
    // with every row's properties: handed on from an unchanged file, read otherwise. Returns
    // nothing when there is no difference, when the folder cannot be listed (`error.code` is set
    // then), and when `stop` is requested before every file is read. May throw std::bad_alloc.
    // The rows are untouched either way; only the record of the folder's reading order, which
    // lets an unchanged folder skip the sort, may be brought up to date.
    std::optional<Update> Rescan(const std::filesystem::path& folder, ScanError& error,
                                 std::stop_token stop = {});

    // How many threads read the files of one rescan (the calling one included) when there are
    // many to read; 1 by default.
    void SetReadThreads(unsigned threads) { m_readThreads = threads == 0 ? 1 : threads; }

    // Puts `update`, made by Rescan of this catalogue with no Adopt in between, in place.
    // `update` then holds the rows it replaced, to be freed wherever suits the caller.
    void Adopt(Update&& update) noexcept;

    // What a folder watch needs to know of the last listing and the rows in place. Called where
    // Rescan is (never during one).
    ListingTrust Trust() const { return {m_readingHoldsLinks, m_settlesAtNs, m_updatePending}; }

    // The rows' paths: the folder's path, "/", and the name as the listing gave it. Each is made
    // when asked for; the names are held once, in the listing.
    class PathList {
    public:
        explicit PathList(const FolderListing& listing) : m_listing(&listing) {}
        std::size_t size() const { return m_listing->entries.size(); }
        bool empty() const { return m_listing->entries.empty(); }
        std::filesystem::path operator[](std::size_t row) const {
            return m_listing->PathOf(m_listing->entries[row]);
        }
        std::filesystem::path front() const { return (*this)[0]; }
        std::filesystem::path back() const { return (*this)[size() - 1]; }

        class const_iterator {
        public:
            using value_type = std::filesystem::path;
            using difference_type = std::ptrdiff_t;
            const_iterator() = default;
            const_iterator(const PathList* list, std::size_t row) : m_list(list), m_row(row) {}
            std::filesystem::path operator*() const { return (*m_list)[m_row]; }
            const_iterator& operator++() {
                ++m_row;
                return *this;
            }
            const_iterator operator++(int) {
                const_iterator before = *this;
                ++m_row;
                return before;
            }
            friend bool operator==(const const_iterator& a, const const_iterator& b) {
                return a.m_row == b.m_row;
            }
            friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
                return static_cast<difference_type>(a.m_row) -
                       static_cast<difference_type>(b.m_row);
            }

        private:
            const PathList* m_list = nullptr;
            std::size_t m_row = 0;
        };
        const_iterator begin() const { return {this, 0}; }
        const_iterator end() const { return {this, size()}; }

        operator std::vector<std::filesystem::path>() const {
            return std::vector<std::filesystem::path>(begin(), end());
        }
        friend bool operator==(const PathList& a, const std::vector<std::filesystem::path>& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        }
        friend bool operator==(const PathList& a, const PathList& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        }

    private:
        const FolderListing* m_listing;
    };

    // The rows' property lists, each as a CertPropertyList (shared ones included).
    class PropertyLists {
    public:
        explicit PropertyLists(const CertificateCatalogue& catalogue) : m_catalogue(&catalogue) {}
        std::size_t size() const { return m_catalogue->m_flags.size(); }
        bool empty() const { return m_catalogue->m_flags.empty(); }
        const CertPropertyList& operator[](std::size_t row) const {
            return m_catalogue->PropertiesOfRow(row);
        }

        class const_iterator {
        public:
            using value_type = CertPropertyList;
            using difference_type = std::ptrdiff_t;
            const_iterator() = default;
            const_iterator(const PropertyLists* lists, std::size_t row)
                : m_lists(lists), m_row(row) {}
            const CertPropertyList& operator*() const { return (*m_lists)[m_row]; }
            const_iterator& operator++() {
                ++m_row;
                return *this;
            }
            const_iterator operator++(int) {
                const_iterator before = *this;
                ++m_row;
                return before;
            }
            friend bool operator==(const const_iterator& a, const const_iterator& b) {
                return a.m_row == b.m_row;
            }
            friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
                return static_cast<difference_type>(a.m_row) -
                       static_cast<difference_type>(b.m_row);
            }

        private:
            const PropertyLists* m_lists = nullptr;
            std::size_t m_row = 0;
        };
        const_iterator begin() const { return {this, 0}; }
        const_iterator end() const { return {this, size()}; }

        operator std::vector<CertPropertyList>() const {
            return std::vector<CertPropertyList>(begin(), end());
        }
        friend bool operator==(const PropertyLists& a, const std::vector<CertPropertyList>& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        }
        friend bool operator==(const PropertyLists& a, const PropertyLists& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        }

    private:
        const CertificateCatalogue* m_catalogue;
    };

    // The rows' validity periods: nothing for a row without one.
    class Validities {
    public:
        explicit Validities(const std::vector<StoredValidity>& stored) : m_stored(&stored) {}
        std::size_t size() const { return m_stored->size(); }
        std::optional<CertificateValidity> operator[](std::size_t row) const;
        operator std::vector<std::optional<CertificateValidity>>() const;
        friend bool operator==(const Validities& a, const Validities& b) {
            return static_cast<std::vector<std::optional<CertificateValidity>>>(a) ==
                   static_cast<std::vector<std::optional<CertificateValidity>>>(b);
        }

    private:
        const std::vector<StoredValidity>* m_stored;
    };

    std::size_t size() const { return m_flags.size(); }
    PathList filePaths() const { return PathList(m_listing); }
    PropertyLists propertyLists() const { return PropertyLists(*this); }
    Validities validities() const { return Validities(m_validities); }

private:
    const CertPropertyList& PropertiesOfRow(std::size_t row) const;
    // True when `reading` holds the names and last-write times of m_reading, in its order.
    bool SameReading(const FolderListing& reading) const;

    // Reads the rows `indices` of `update`, the files listed in update.listing, with the dates
    // converted with `utcOffset`; false when stopped first.
    bool ReadFiles(Update& update, const std::vector<std::uint32_t>& indices,
                   std::optional<long> utcOffset, std::stop_token stop) const;

    FileReader m_reader;
    std::int64_t m_settleNs;
    unsigned m_readThreads = 1;
    FolderListing m_listing; // the listing the current rows were made from, with their stamps
    std::vector<CertPropertyList> m_propertyLists; // empty where shared
    std::vector<StoredValidity> m_validities;
    std::vector<std::uint8_t> m_flags; // RowFlags
    ReadingOrder m_reading;            // the last reading whose sorted order is m_listing's
    std::optional<long> m_utcOffset;   // in force when every current row was read, if known
    std::int64_t m_settlesAtNs = 0;    // when every current row's stamp is trusted
    bool m_readingHoldsLinks = false;  // the last listing read met a link
    bool m_updatePending = false;      // Rescan returned an update that was not adopted yet
};

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// The per-row state of the Certificates list, and how a refresh tick brings it up to date
// reading only the files that are new or changed.
#pragma once

#include "catalogue/certificate_rows.h"
#include "catalogue/folder_scan.h"
#include "catalogue/folder_watch.h"
#include "catalogue/indexed_view.h"
#include "inspect/certificate_decoder.h"
#include "records/certificate_chain.h"
#include "records/file_record.h"
#include "records/pairing_index.h"
#include "records/trust_store.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <unordered_map>
#include <vector>

// What the catalogue keeps of one listed file: its record, and the property list of its row (the
// window's own view of it), both made from one read of the file. Never changed once made, and
// shared by every state of the rows that lists the file with the stamp it was read at.
struct CatalogueFile {
    // Where a row's property list is held: its own, or the one list every key or request row
    // shares.
    enum class List : std::uint8_t { Own, Key, Request };

    FileRecord record;
    PackedPropertyList properties; // empty unless `list` is Own
    List list = List::Own;
    // The file's identity in the chains: kept by the files read again under the same name, so
    // that a file read again unchanged builds no chain again. Of 32 bits, in what would be
    // padding: a window reads four billion new file names before one comes again.
    std::uint32_t chainId = 0;

    CertPropertyList Properties() const;
    // The texts of the row's cells, the file being at `path`.
    CertificateRowCells Cells(const std::filesystem::path& path) const;
};

// Row i is the file filePaths()[i], read into FileOfRow(i): its record (records()[i]) and its
// property list (propertyLists()[i]), in the order of the folder scan. A file is read when it first
// appears in a rebuilt list, and again whenever its stamp (device, inode, size, last-write and
// status-change times) differs from the one it was read with: a file whose stamp changed is a
// change of the folder, and the rows are rebuilt for it as for a file added or removed. A rebuild
// hands every other row on as it is, provided the offset of local time from UTC in force is the
// one its dates were converted with. The pairing index (pairing()) of the rows is brought up to
// date with each rebuild, from the files that came and went alone, and so are the chains of the
// rows' certificates (chains()): given the certificates that came and went, on the thread of the
// rebuild, they are built again only for those whose file or an issuer's file changed, and are
// ready when the rows are adopted. The chains know a file by its CatalogueFile::chainId.
//
// File systems keep time stamps in coarse steps (down to two seconds), so a file rewritten within
// the same step keeps its stamp: a file read earlier than its settle time after its last status
// change is read once more when that time has passed (Recheck), and the rows are rebuilt if it
// then holds something else.
//
// Rescan and Recheck may run on another thread than the rest: they read the rows and write only
// the catalogue's own record of the reading (the order the folder gave, the trust in each row),
// never the rows, so the rows may be read meanwhile. Rescan, Recheck, TintChanges and Adopt must
// not overlap, and an update is adopted (or dropped) before the next Rescan or Recheck starts.
class CertificateCatalogue {
public:
    // Reads the record and property list of one listed file, converting its dates with the
    // given offset of local time from UTC.
    using FileReader = ListedFile (*)(const std::filesystem::path&, std::optional<long>);
    using SharedFile = std::shared_ptr<const CatalogueFile>;

    // How long after its last status change a file's time stamps are trusted to tell a later
    // rewrite apart.
    static constexpr std::chrono::nanoseconds kDefaultSettleTime = std::chrono::seconds(2);

    // The chains look for issuers in `trustStore` besides the folder; this system's store when
    // none is given. The store is read on the threads that rescan, when first needed.
    explicit CertificateCatalogue(FileReader reader = ReadListedFile,
                                  std::chrono::nanoseconds settleTime = kDefaultSettleTime,
                                  std::shared_ptr<TrustStore> trustStore = nullptr);

    // How much a row is trusted, the catalogue's own: read again at the next rebuild (a read that
    // failed, or a file that changed while it was read), read once more when its settle time has
    // passed, or handed on as it is.
    enum class RowTrust : std::uint8_t { ReadAgain, Unsettled, Trusted };

    // The order in which the folder gave the listed files, as positions in the sorted listing,
    // with the last-write times it gave: the same names and times in the same order sort the
    // same way, so an unchanged folder skips the sort.
    struct ReadingOrder {
        std::vector<std::uint32_t> sortedIndex;
        std::vector<std::int64_t> modifiedNs;
    };

    // The certificates that left and came into the rows between two states of them, by their
    // identity in the chains; an identity that is added again is replaced.
    struct ChainDelta {
        std::vector<CertificateId> removed;
        std::vector<std::pair<CertificateId, PairedFile>> added;
    };

    // A complete new state, built aside by Rescan or Recheck and put in place by Adopt.
    struct Update {
        FolderListing listing;               // the listing the rows are made from: paths and stamps
        std::filesystem::path folder;        // the folder listed
        std::vector<SharedFile> files;       // row i's file
        std::vector<RowTrust> trust;         // row i's trust
        std::vector<std::uint32_t> readRows; // the rows read for this update: new or changed files
        ReadingOrder reading;                // the same files in reading order
        PairingDelta pairing;                // what brings the pairing index to these rows
        ChainDelta chains;                   // what brings the chains to these rows
        std::optional<long> utcOffset;       // in force throughout the reads, if it was one
        std::int64_t recheckAtNs = 0;        // real time at which the first Unsettled row settles
        std::int64_t tintsCheckedAtS = 0;    // the clock's second the next one is counted from
        std::int64_t nextTintChangeS = INT64_MAX; // a second by which no row's tint has changed
        std::size_t filesRead = 0;
    };

    // Lists `folder`. When the paths or the stamps differ from the current rows', returns the new
    // state with every row's file: handed on from an unchanged file, read otherwise. Returns
    // nothing when there is no difference, when the folder cannot be listed (`error.code` is set
    // then), and when `stop` is requested before every file is read. May throw std::bad_alloc.
    // The rows are untouched either way; only the catalogue's record of the reading may change.
    std::optional<Update> Rescan(const std::filesystem::path& folder, ScanError& error,
                                 std::stop_token stop = {});

    // True when a row read within its settle time has settled since (real time `nowNs`), so
    // that Recheck has work to do.
    bool RecheckDue(std::int64_t nowNs) const;
    // Reads the rows that RecheckDue found once more. Returns the new state when one of them
    // now holds something else; nothing when each holds what its row shows (then it is trusted
    // from now on) or when `stop` is requested. `relist` is set when a file's stamp differs from
    // its row's: the folder changed since it was listed, and the next tick must list it.
    std::optional<Update> Recheck(bool& relist, std::stop_token stop = {});

    // The rows whose expiry state (the tint of a certificate row) at the clock's `now` differs
    // from what it was when last looked at (at the adoption of the rows, or at the last call).
    // Costs nothing until the first second at which a tint may change has come.
    std::vector<std::uint32_t> TintChanges(std::chrono::system_clock::time_point now);

    // How many threads read the files of one rescan (the calling one included) when there are
    // many to read; 1 by default.
    void SetReadThreads(unsigned threads) { m_readThreads = threads == 0 ? 1 : threads; }

    // Puts `update`, made by Rescan or Recheck of this catalogue with no Adopt in between, in
    // place. `update` then holds the rows it replaced, to be freed wherever suits the caller.
    void Adopt(Update&& update) noexcept;

    // What a folder watch needs to know of the last listing and the rows in place. Called where
    // Rescan is (never during one).
    ListingTrust Trust() const { return {m_readingHoldsLinks, m_updatePending}; }

    // The row of the file listed with this name and last-write time; nothing when there is none.
    // A binary search of the listing's order.
    std::optional<std::size_t> RowOf(std::string_view name, std::int64_t modifiedNs) const;
    // The name and last-write time of row `row` as listed.
    std::string_view NameOfRow(std::size_t row) const {
        return m_listing.Name(m_listing.entries[row]);
    }
    std::int64_t ModifiedNsOfRow(std::size_t row) const {
        return m_listing.entries[row].stamp.modifiedNs;
    }
    const std::filesystem::path& folder() const { return m_folderPath; }

    // Which rows' files share a public key, for the rows in place.
    const PairingIndex& pairing() const { return m_index[m_currentIndex].pairing; }

    // The chains of the rows' certificates, as the last Rescan or Recheck left them. A chain may
    // be asked for on any thread, also while a rescan runs.
    const CertificateChains& chains() const { return *m_chains; }
    // The chain of row `row`'s certificate; null for a row that holds none.
    std::shared_ptr<const CertificateChain> ChainOfRow(std::size_t row) const {
        return m_files[row]->record.certificate ? m_chains->ChainOf(m_files[row]->chainId)
                                                : nullptr;
    }
    // The row of the certificate of the rows in place that a chain's link names by its identity;
    // nothing for a certificate that is not one of the rows.
    std::optional<std::size_t> RowOfChainId(CertificateId id) const;

    struct PathAt {
        const FolderListing* listing;
        std::filesystem::path operator()(std::size_t row) const {
            return listing->PathOf(listing->entries[row]);
        }
    };
    struct FileAt {
        const std::vector<SharedFile>* files;
        const CatalogueFile& operator()(std::size_t row) const { return *(*files)[row]; }
    };
    struct PropertiesAt {
        const std::vector<SharedFile>* files;
        CertPropertyList operator()(std::size_t row) const { return (*files)[row]->Properties(); }
    };
    struct RecordAt {
        const std::vector<SharedFile>* files;
        const FileRecord& operator()(std::size_t row) const { return (*files)[row]->record; }
    };
    struct ValidityAt {
        const std::vector<SharedFile>* files;
        std::optional<CertificateValidity> operator()(std::size_t row) const {
            return ValidityOfRecord((*files)[row]->record);
        }
    };
    // The rows' paths: the folder's path, "/", and the name as the listing gave it, each made
    // when asked for.
    using PathList = IndexedView<PathAt>;
    using PropertyLists = IndexedView<PropertiesAt>;
    using Records = IndexedView<RecordAt>;
    // The validity period of each row's certificate (DER or PEM); nothing for any other row.
    using Validities = IndexedView<ValidityAt>;

    std::size_t size() const { return m_files.size(); }
    PathList filePaths() const { return {m_files.size(), PathAt{&m_listing}}; }
    PropertyLists propertyLists() const { return {m_files.size(), PropertiesAt{&m_files}}; }
    Records records() const { return {m_files.size(), RecordAt{&m_files}}; }
    Validities validities() const { return {m_files.size(), ValidityAt{&m_files}}; }
    // The texts of row `row`'s cells.
    CertificateRowCells CellsOfRow(std::size_t row) const {
        return m_files[row]->Cells(m_listing.PathOf(m_listing.entries[row]));
    }
    // Row `row`'s file, shared: it stays as it is for as long as it is held.
    const SharedFile& FileOfRow(std::size_t row) const { return m_files[row]; }
    // The record of row `row`, shared with its file.
    std::shared_ptr<const FileRecord> RecordOfRow(std::size_t row) const {
        return {m_files[row], &m_files[row]->record};
    }

private:
    // True when `reading` holds the names and last-write times of m_reading, in its order.
    bool SameReading(const FolderListing& reading) const;
    // Reads the rows `indices` of `update` from the files listed in update.listing, with the
    // dates converted with `utcOffset`; false when stopped first.
    bool ReadFiles(Update& update, const std::vector<std::uint32_t>& indices,
                   const std::vector<std::uint32_t>& chainIds, std::optional<long> utcOffset,
                   std::int64_t scanStartNs, std::stop_token stop) const;
    // The trust of a row read at `scanStartNs` from the file listed with `stamp`.
    RowTrust TrustOf(const ListedFile& file, const FileStamp& stamp,
                     std::int64_t scanStartNs) const;
    // Makes the shared file of a row from its reading.
    static SharedFile FileOf(ListedFile&& file, std::uint32_t chainId);
    // Records in `update` the certificates that go with the rows `gone` (of the rows in place)
    // and come with the rows read for it.
    static void ChainChanges(Update& update, const std::vector<const CatalogueFile*>& gone);
    // Gives the chains the certificates of `delta` (those that came from `folder`) and builds
    // the chains that they touch.
    void FeedChains(const ChainDelta& delta, const std::filesystem::path& folder);
    // An update was returned and not adopted: brings the chains back to the rows in place, from
    // the spare index (still at that update's state) and the current one.
    void RevertChains();
    // Brings the spare pairing index to the state of `update` and records `update`'s delta.
    void PairSpare(Update& update);
    // Sets update.recheckAtNs and the tints' next second for the rows read for it.
    void Finish(Update& update, std::chrono::system_clock::time_point now) const;

    FileReader m_reader;
    std::int64_t m_settleNs;
    unsigned m_readThreads = 1;

    // The rows: read by every thread, changed by Adopt alone.
    FolderListing m_listing; // the listing the current rows were made from, with their stamps
    std::filesystem::path m_folderPath;
    std::vector<SharedFile> m_files;
    // What the rows' files are looked up by: the pairing, and the certificates by their identity
    // in the chains.
    struct RowIndex {
        PairingIndex pairing;
        std::unordered_map<CertificateId, PairedFile> certificates;

        void Apply(const PairingDelta& pairingDelta, const ChainDelta& chainDelta);
        void Clear();
    };
    // Two indices, one of the rows in place, the other brought up to date by Rescan and
    // Recheck for the next state, so that Adopt only swaps them: the spare one lacks the delta
    // of the update adopted last, which it is given before the next one's.
    std::array<RowIndex, 2> m_index;
    // The chains of the certificates of the rows in place, or, while an update is pending, of
    // that update's rows.
    std::unique_ptr<CertificateChains> m_chains;
    std::size_t m_currentIndex = 0;

    // The catalogue's own record of the reading, written by Rescan, Recheck, TintChanges and
    // Adopt only.
    std::vector<RowTrust> m_trust;
    ReadingOrder m_reading;          // the last reading whose sorted order is m_listing's
    std::optional<long> m_utcOffset; // in force when every current row was read, if known
    std::int64_t m_recheckAtNs = 0;  // when the first Unsettled row settles; 0 for none
    PairingDelta m_spareLacks;       // the delta the spare index has not been given
    ChainDelta m_spareLacksChains;   // and of the chains
    std::uint32_t m_lastChainId = 0; // the identity given last
    bool m_spareValid = true;        // the spare index is the rows' less m_spareLacks
    std::int64_t m_tintsCheckedAtS = 0;
    std::int64_t m_nextTintChangeS = INT64_MAX;
    bool m_readingHoldsLinks = false; // the last listing read met a link
    bool m_updatePending = false;     // an update was returned that was not adopted yet
};

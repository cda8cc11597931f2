// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/certificate_catalogue.h"

#include "platform/clock.h"
#include "records/certificate_expiry.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// Below this many files per thread, another thread costs more than it saves.
constexpr std::size_t kFilesPerReadThread = 16;

std::int64_t SecondsOf(std::chrono::system_clock::time_point time) {
    return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

std::chrono::system_clock::time_point TimeOfSecond(std::int64_t second) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(second));
}

// True when both listings give every file the same stamp (they name the same files).
bool SameStamps(const FolderListing& a, const FolderListing& b) {
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        if (a.entries[i].stamp != b.entries[i].stamp)
            return false;
    }
    return true;
}

} // namespace

CertPropertyList CatalogueFile::Properties() const {
    switch (list) {
    case List::Key:
        return KeyFileProperties();
    case List::Request:
        return RequestFileProperties();
    case List::Own:
        break;
    }
    return properties.Unpacked();
}

CertificateRowCells CatalogueFile::Cells(const std::filesystem::path& path) const {
    if (list == List::Own)
        return CellsOfRow(path, properties);
    return CellsOfRow(path, Properties());
}

CertificateCatalogue::CertificateCatalogue(FileReader reader, std::chrono::nanoseconds settleTime,
                                           std::shared_ptr<TrustStore> trustStore)
    : m_reader(reader), m_settleNs(settleTime.count()),
      m_chains(std::make_unique<CertificateChains>(trustStore ? std::move(trustStore)
                                                              : SystemTrustStore())) {}

void CertificateCatalogue::RowIndex::Apply(const PairingDelta& pairingDelta,
                                           const ChainDelta& chainDelta) {
    pairing.Apply(pairingDelta);
    for (const CertificateId id : chainDelta.removed)
        certificates.erase(id);
    for (const auto& [id, file] : chainDelta.added)
        certificates.insert_or_assign(id, file);
}

void CertificateCatalogue::RowIndex::Clear() {
    pairing.Clear();
    certificates.clear();
}

void CertificateCatalogue::ChainChanges(Update& update,
                                        const std::vector<const CatalogueFile*>& gone) {
    std::unordered_set<CertificateId> kept;
    for (const std::uint32_t row : update.readRows) {
        const SharedFile& file = update.files[row];
        if (!file->record.certificate)
            continue;
        const FolderListing::Entry& entry = update.listing.entries[row];
        update.chains.added.emplace_back(
            file->chainId,
            PairedFile{std::string(update.listing.Name(entry)), entry.stamp.modifiedNs,
                       std::shared_ptr<const FileRecord>(file, &file->record)});
        kept.insert(file->chainId);
    }
    for (const CatalogueFile* file : gone) {
        if (file->record.certificate && !kept.contains(file->chainId))
            update.chains.removed.push_back(file->chainId);
    }
}

void CertificateCatalogue::FeedChains(const ChainDelta& delta,
                                      const std::filesystem::path& folder) {
    for (const CertificateId id : delta.removed)
        m_chains->Remove(id);
    for (const auto& [id, file] : delta.added)
        m_chains->Put(
            id, folder / file.name,
            std::shared_ptr<const CertificateRecord>(file.record, file.record->certificate.get()));
    m_chains->Update();
}

void CertificateCatalogue::RevertChains() {
    const auto& current = m_index[m_currentIndex].certificates;
    const auto& spare = m_index[1 - m_currentIndex].certificates;
    for (const auto& [id, file] : spare) {
        if (!current.contains(id))
            m_chains->Remove(id);
    }
    for (const auto& [id, file] : current) {
        const auto there = spare.find(id);
        if (there == spare.end() || there->second.record != file.record)
            m_chains->Put(id, m_folderPath / file.name,
                          std::shared_ptr<const CertificateRecord>(file.record,
                                                                   file.record->certificate.get()));
    }
    m_chains->Update();
}

std::optional<std::size_t> CertificateCatalogue::RowOfChainId(CertificateId id) const {
    if (id == 0)
        return std::nullopt;
    const auto& certificates = m_index[m_currentIndex].certificates;
    const auto found = certificates.find(id);
    if (found == certificates.end())
        return std::nullopt;
    return RowOf(found->second.name, found->second.modifiedNs);
}

CertificateCatalogue::SharedFile CertificateCatalogue::FileOf(ListedFile&& read,
                                                              std::uint32_t chainId) {
    auto file = std::make_shared<CatalogueFile>();
    file->chainId = chainId;
    file->record = std::move(read.record);
    // A list equal to the shared one of a key or request file is not kept: the row takes the
    // shared one.
    if (read.properties == KeyFileProperties())
        file->list = CatalogueFile::List::Key;
    else if (read.properties == RequestFileProperties())
        file->list = CatalogueFile::List::Request;
    else
        file->properties = PackedPropertyList(read.properties);
    return file;
}

CertificateCatalogue::RowTrust CertificateCatalogue::TrustOf(const ListedFile& file,
                                                             const FileStamp& stamp,
                                                             std::int64_t scanStartNs) const {
    // A row stands for the listed file only when the read reached the file and the file read
    // is the one listed, unchanged: its opened descriptor's stamp is the listing's.
    if (file.readFailed || file.record.stamp != stamp)
        return RowTrust::ReadAgain;
    return scanStartNs - stamp.changedNs >= m_settleNs ? RowTrust::Trusted : RowTrust::Unsettled;
}

std::optional<CertificateCatalogue::Update>
CertificateCatalogue::Rescan(const std::filesystem::path& folder, ScanError& error,
                             std::stop_token stop) {
    // Taken before the listing, so that any change after a stamp was read lies after it.
    const std::int64_t scanStartNs = RealTimeNs();
    const auto now = Now();
    // The files read now have their dates converted with the offset in force now, all with the
    // same one; rows whose dates were converted with another one are read again.
    const std::optional<long> utcOffset = CurrentUtcOffset();
    // An update that was never adopted left the spare index and the chains at its own state.
    if (m_updatePending) {
        RevertChains();
        m_spareValid = false;
    }
    m_updatePending = false;

    ReadingOrder order;
    FolderListing listing;
    {
        FolderListing reading;
        reading.names.reserve(m_listing.names.size());
        reading.entries.reserve(m_listing.entries.size());
        if (!ReadCertificateFolder(folder, reading, error))
            return std::nullopt;
        m_readingHoldsLinks = reading.holdsLinks;
        if (SameReading(reading)) {
            // The same names and last-write times in the same reading order sort the same way:
            // the rows' order holds, and the folder is unchanged unless a stamp is not.
            bool same = true;
            for (std::size_t i = 0; i < reading.entries.size() && same; ++i)
                same =
                    reading.entries[i].stamp == m_listing.entries[m_reading.sortedIndex[i]].stamp;
            if (same)
                return std::nullopt;
            listing = m_listing;
            listing.holdsLinks = reading.holdsLinks;
            for (std::size_t i = 0; i < reading.entries.size(); ++i)
                listing.entries[m_reading.sortedIndex[i]].stamp = reading.entries[i].stamp;
            order = m_reading;
        } else {
            std::vector<std::uint32_t> sortedFrom;
            listing = SortedFolderListing(reading, &sortedFrom);
            order.sortedIndex.resize(sortedFrom.size());
            order.modifiedNs.resize(sortedFrom.size());
            for (std::size_t i = 0; i < sortedFrom.size(); ++i) {
                order.sortedIndex[sortedFrom[i]] = static_cast<std::uint32_t>(i);
                order.modifiedNs[sortedFrom[i]] = reading.entries[sortedFrom[i]].stamp.modifiedNs;
            }
        }
    }
    if (listing.SameFilesAs(m_listing) && SameStamps(listing, m_listing)) {
        m_reading = std::move(order);
        return std::nullopt;
    }

    // Both listings are sorted by last-write time, then by name, so one walk through both finds
    // each file's current row; a file whose last-write time changed has no row to hand on anyway.
    const std::vector<FolderListing::Entry>& current = m_listing.entries;
    const bool handOn = listing.folder == m_listing.folder && utcOffset && utcOffset == m_utcOffset;
    std::vector<bool> handedOn(current.size(), false);
    std::size_t next = 0;

    Update update;
    const std::size_t count = listing.entries.size();
    update.files.resize(count);
    update.trust.resize(count, RowTrust::ReadAgain);
    for (std::size_t row = 0; row < count; ++row) {
        const FolderListing::Entry& entry = listing.entries[row];
        const std::string_view name = listing.Name(entry);
        if (handOn) {
            while (next < current.size() &&
                   ListedBefore(current[next].stamp.modifiedNs, m_listing.Name(current[next]),
                                entry.stamp.modifiedNs, name))
                ++next;
            if (next < current.size() && current[next].stamp.modifiedNs == entry.stamp.modifiedNs &&
                m_listing.Name(current[next]) == name) {
                if (m_trust[next] == RowTrust::Trusted && current[next].stamp == entry.stamp) {
                    update.files[row] = m_files[next];
                    update.trust[row] = RowTrust::Trusted;
                    handedOn[next] = true;
                }
                ++next;
            }
        }
        if (update.files[row] == nullptr)
            update.readRows.push_back(static_cast<std::uint32_t>(row));
    }
    update.listing = std::move(listing);
    update.folder = folder;
    // A file read again under the name of a row that goes keeps that row's identity in the
    // chains.
    std::vector<const CatalogueFile*> gone;
    std::unordered_map<std::string_view, std::uint32_t> goneIds;
    for (std::size_t row = 0; row < current.size(); ++row) {
        if (!handedOn[row]) {
            gone.push_back(m_files[row].get());
            goneIds.emplace(m_listing.Name(current[row]), m_files[row]->chainId);
        }
    }
    std::vector<std::uint32_t> chainIds;
    chainIds.reserve(update.readRows.size());
    std::uint32_t lastChainId = m_lastChainId;
    for (const std::uint32_t row : update.readRows) {
        const auto found = goneIds.find(update.listing.Name(update.listing.entries[row]));
        if (found != goneIds.end()) {
            chainIds.push_back(found->second);
        } else {
            // 0 is no identity.
            if (++lastChainId == 0)
                ++lastChainId;
            chainIds.push_back(lastChainId);
        }
    }
    if (!ReadFiles(update, update.readRows, chainIds, utcOffset, scanStartNs, stop))
        return std::nullopt;
    m_lastChainId = lastChainId;
    update.filesRead = update.readRows.size();
    // Should the offset have changed while the files were read, the dates were converted with
    // the one that was in force before: no row is handed on from this update then.
    if (CurrentUtcOffset() == utcOffset)
        update.utcOffset = utcOffset;
    update.reading = std::move(order);

    // The pairing: the files that went, and those read now.
    for (std::size_t row = 0; row < current.size(); ++row) {
        if (!handedOn[row] && PairingIndex::Indexes(m_files[row]->record))
            update.pairing.removed.push_back({std::string(m_listing.Name(current[row])),
                                              current[row].stamp.modifiedNs, RecordOfRow(row)});
    }
    for (const std::uint32_t row : update.readRows) {
        const SharedFile& file = update.files[row];
        if (PairingIndex::Indexes(file->record)) {
            const FolderListing::Entry& entry = update.listing.entries[row];
            update.pairing.added.push_back(
                {std::string(update.listing.Name(entry)), entry.stamp.modifiedNs,
                 std::shared_ptr<const FileRecord>(file, &file->record)});
        }
    }
    ChainChanges(update, gone);
    Finish(update, now);
    PairSpare(update);
    // Pending from here: should the chains fail half-way, the next rescan brings them back.
    m_updatePending = true;
    FeedChains(update.chains, update.folder);
    return update;
}

bool CertificateCatalogue::RecheckDue(std::int64_t nowNs) const {
    return m_recheckAtNs != 0 && nowNs >= m_recheckAtNs;
}

std::optional<CertificateCatalogue::Update> CertificateCatalogue::Recheck(bool& relist,
                                                                          std::stop_token stop) {
    relist = false;
    const std::int64_t nowNs = RealTimeNs();
    if (!RecheckDue(nowNs))
        return std::nullopt;
    const auto now = Now();
    if (m_updatePending) {
        RevertChains();
        m_spareValid = false;
    }
    m_updatePending = false;
    const std::optional<long> utcOffset = m_utcOffset ? m_utcOffset : CurrentUtcOffset();

    std::vector<std::uint32_t> changed;
    std::vector<ListedFile> readings;
    std::int64_t recheckAtNs = 0;
    for (std::size_t row = 0; row < m_trust.size(); ++row) {
        if (m_trust[row] != RowTrust::Unsettled)
            continue;
        const FileStamp& stamp = m_listing.entries[row].stamp;
        const std::int64_t settlesAtNs = stamp.changedNs + m_settleNs;
        if (settlesAtNs > nowNs) {
            recheckAtNs = recheckAtNs == 0 ? settlesAtNs : std::min(recheckAtNs, settlesAtNs);
            continue;
        }
        if (stop.stop_requested())
            return std::nullopt;
        ListedFile file = m_reader(m_listing.PathOf(m_listing.entries[row]), utcOffset);
        if (file.readFailed || file.record.stamp != stamp) {
            // Changed since it was listed: a listing finds what else changed with it.
            relist = true;
            return std::nullopt;
        }
        const CatalogueFile& shown = *m_files[row];
        if (file.record == shown.record && file.properties == shown.Properties()) {
            m_trust[row] = RowTrust::Trusted;
            continue;
        }
        // Rewritten within the step of its time stamps since it was read.
        changed.push_back(static_cast<std::uint32_t>(row));
        readings.push_back(std::move(file));
    }
    m_recheckAtNs = recheckAtNs;
    if (changed.empty())
        return std::nullopt;

    Update update;
    update.listing = m_listing;
    update.folder = m_folderPath;
    update.files = m_files;
    update.trust = m_trust;
    update.reading = m_reading;
    update.utcOffset = m_utcOffset;
    update.readRows = changed;
    update.filesRead = changed.size();
    std::vector<const CatalogueFile*> gone;
    for (std::size_t k = 0; k < changed.size(); ++k) {
        const std::uint32_t row = changed[k];
        if (PairingIndex::Indexes(m_files[row]->record))
            update.pairing.removed.push_back(
                {std::string(NameOfRow(row)), ModifiedNsOfRow(row), RecordOfRow(row)});
        update.trust[row] = TrustOf(readings[k], m_listing.entries[row].stamp, nowNs);
        gone.push_back(m_files[row].get());
        update.files[row] = FileOf(std::move(readings[k]), m_files[row]->chainId);
        const SharedFile& file = update.files[row];
        if (PairingIndex::Indexes(file->record))
            update.pairing.added.push_back(
                {std::string(NameOfRow(row)), ModifiedNsOfRow(row),
                 std::shared_ptr<const FileRecord>(file, &file->record)});
    }
    Finish(update, now);
    // The rows not due yet keep their own moment.
    if (recheckAtNs != 0)
        update.recheckAtNs =
            update.recheckAtNs == 0 ? recheckAtNs : std::min(update.recheckAtNs, recheckAtNs);
    ChainChanges(update, gone);
    PairSpare(update);
    // Pending from here: should the chains fail half-way, the next rescan brings them back.
    m_updatePending = true;
    FeedChains(update.chains, update.folder);
    return update;
}

void CertificateCatalogue::Finish(Update& update, std::chrono::system_clock::time_point now) const {
    for (const std::uint32_t row : update.readRows) {
        if (update.trust[row] == RowTrust::Unsettled) {
            const std::int64_t settlesAtNs =
                update.listing.entries[row].stamp.changedNs + m_settleNs;
            update.recheckAtNs =
                update.recheckAtNs == 0 ? settlesAtNs : std::min(update.recheckAtNs, settlesAtNs);
        }
    }
    // The rows handed on change tint no earlier than they would have in the current rows; the
    // rows read now, at their own next moments.
    update.tintsCheckedAtS = SecondsOf(now);
    update.nextTintChangeS = m_nextTintChangeS;
    for (const std::uint32_t row : update.readRows) {
        if (const std::optional<CertificateValidity> validity =
                ValidityOfRecord(update.files[row]->record)) {
            if (const auto moment = NextExpiryStateChange(*validity, now))
                update.nextTintChangeS =
                    std::min(update.nextTintChangeS,
                             static_cast<std::int64_t>(moment->time_since_epoch().count()));
        }
    }
}

void CertificateCatalogue::PairSpare(Update& update) {
    RowIndex& spare = m_index[1 - m_currentIndex];
    try {
        if (m_spareValid) {
            spare.Apply(m_spareLacks, m_spareLacksChains);
        } else {
            // Made again from the rows in place.
            spare.Clear();
            PairingDelta all;
            ChainDelta allChains;
            for (std::size_t row = 0; row < m_files.size(); ++row) {
                if (PairingIndex::Indexes(m_files[row]->record))
                    all.added.push_back(
                        {std::string(NameOfRow(row)), ModifiedNsOfRow(row), RecordOfRow(row)});
                if (m_files[row]->record.certificate)
                    allChains.added.emplace_back(
                        m_files[row]->chainId, PairedFile{std::string(NameOfRow(row)),
                                                          ModifiedNsOfRow(row), RecordOfRow(row)});
            }
            spare.Apply(all, allChains);
        }
        m_spareLacks = {};
        m_spareLacksChains = {};
        spare.Apply(update.pairing, update.chains);
        m_spareValid = true;
    } catch (...) {
        m_spareValid = false;
        throw;
    }
}

bool CertificateCatalogue::SameReading(const FolderListing& reading) const {
    if (reading.entries.size() != m_reading.sortedIndex.size() ||
        reading.folder != m_listing.folder)
        return false;
    for (std::size_t i = 0; i < reading.entries.size(); ++i) {
        const FolderListing::Entry& entry = reading.entries[i];
        if (entry.stamp.modifiedNs != m_reading.modifiedNs[i] ||
            reading.Name(entry) != m_listing.Name(m_listing.entries[m_reading.sortedIndex[i]]))
            return false;
    }
    return true;
}

bool CertificateCatalogue::ReadFiles(Update& update, const std::vector<std::uint32_t>& indices,
                                     const std::vector<std::uint32_t>& chainIds,
                                     std::optional<long> utcOffset, std::int64_t scanStartNs,
                                     std::stop_token stop) const {
    // Each thread takes the next file to read; every file goes to its own elements.
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;
    const FolderListing& listing = update.listing;
    const auto read = [&]() noexcept {
        try {
            for (std::size_t k = next++; k < indices.size(); k = next++) {
                if (stop.stop_requested())
                    return;
                const std::size_t i = indices[k];
                const FolderListing::Entry& entry = listing.entries[i];
                ListedFile file = m_reader(listing.PathOf(entry), utcOffset);
                update.trust[i] = TrustOf(file, entry.stamp, scanStartNs);
                update.files[i] = FileOf(std::move(file), chainIds[k]);
            }
        } catch (...) {
            const std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
            next = indices.size();
        }
    };
    const std::size_t helperCount =
        std::min<std::size_t>(m_readThreads - 1, indices.size() / kFilesPerReadThread);
    std::vector<std::jthread> helpers;
    helpers.reserve(helperCount);
    try {
        for (std::size_t i = 0; i < helperCount; ++i)
            helpers.emplace_back(read);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones there are do the work.
    }
    read();
    for (std::jthread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
    return !stop.stop_requested();
}

std::vector<std::uint32_t>
CertificateCatalogue::TintChanges(std::chrono::system_clock::time_point now) {
    const std::int64_t nowS = SecondsOf(now);
    std::vector<std::uint32_t> changed;
    // Until the next moment, no row's state differs from the one last looked at (unless the clock
    // went back).
    if (nowS < m_nextTintChangeS && nowS >= m_tintsCheckedAtS)
        return changed;
    const auto before = TimeOfSecond(m_tintsCheckedAtS);
    std::int64_t nextS = INT64_MAX;
    for (std::size_t row = 0; row < m_files.size(); ++row) {
        const std::optional<CertificateValidity> validity = ValidityOfRecord(m_files[row]->record);
        if (!validity)
            continue;
        if (ExpiryStateAt(*validity, before) != ExpiryStateAt(*validity, now))
            changed.push_back(static_cast<std::uint32_t>(row));
        if (const auto moment = NextExpiryStateChange(*validity, now))
            nextS = std::min(nextS, static_cast<std::int64_t>(moment->time_since_epoch().count()));
    }
    m_tintsCheckedAtS = nowS;
    m_nextTintChangeS = nextS;
    return changed;
}

void CertificateCatalogue::Adopt(Update&& update) noexcept {
    m_files.swap(update.files);
    m_trust.swap(update.trust);
    std::swap(m_listing, update.listing);
    std::swap(m_folderPath, update.folder);
    std::swap(m_reading, update.reading);
    m_utcOffset = update.utcOffset;
    m_recheckAtNs = update.recheckAtNs;
    m_tintsCheckedAtS = update.tintsCheckedAtS;
    m_nextTintChangeS = update.nextTintChangeS;
    // The spare index has been brought to these rows; the one in place until now lacks this
    // update's delta, which it is given before the next one's.
    m_currentIndex = 1 - m_currentIndex;
    m_spareLacks.removed.swap(update.pairing.removed);
    m_spareLacks.added.swap(update.pairing.added);
    m_spareLacksChains.removed.swap(update.chains.removed);
    m_spareLacksChains.added.swap(update.chains.added);
    m_updatePending = false;
}

std::optional<std::size_t> CertificateCatalogue::RowOf(std::string_view name,
                                                       std::int64_t modifiedNs) const {
    const auto& entries = m_listing.entries;
    const auto found = std::partition_point(
        entries.begin(), entries.end(), [&](const FolderListing::Entry& entry) {
            return ListedBefore(entry.stamp.modifiedNs, m_listing.Name(entry), modifiedNs, name);
        });
    if (found == entries.end() || found->stamp.modifiedNs != modifiedNs ||
        m_listing.Name(*found) != name)
        return std::nullopt;
    return static_cast<std::size_t>(found - entries.begin());
}

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "catalogue/certificate_catalogue.h"

#include <sys/stat.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// Whether `file`, read from `path`, can stand for the file listed with `stamp`: the read
// reached the file (the open and read did not fail), and the path still names that same file.
bool ReadFromListedFile(const std::filesystem::path& path, const FileStamp& stamp,
                        const ListedFile& file) {
    if (file.readFailed)
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return StampOfStatus(st) == stamp;
}

// Below this many files per thread, another thread costs more than it saves.
constexpr std::size_t kFilesPerReadThread = 16;

std::int64_t RealTimeNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return NanosecondsOf(now);
}

} // namespace

CertificateCatalogue::CertificateCatalogue(FileReader reader, std::chrono::nanoseconds settleTime)
    : m_reader(reader), m_settleNs(settleTime.count()) {}

std::optional<CertificateCatalogue::Update>
CertificateCatalogue::Rescan(const std::filesystem::path& folder, ScanError& error,
                             std::stop_token stop) {
    // Taken before the listing, so that any change after a stamp was read lies after it.
    const std::int64_t scanStartNs = RealTimeNs();
    // The files read now have their dates converted with the offset in force now, all with the
    // same one; rows whose dates were converted with another one are read again.
    const std::optional<long> utcOffset = CurrentUtcOffset();
    ReadingOrder order;
    FolderListing listing;
    {
        FolderListing reading;
        reading.names.reserve(m_listing.names.size());
        reading.entries.reserve(m_listing.entries.size());
        if (!ReadCertificateFolder(folder, reading, error))
            return std::nullopt;
        m_readingHoldsLinks = reading.holdsLinks;
        // The same names and last-write times in the same reading order sort the same way.
        if (SameReading(reading))
            return std::nullopt;
        std::vector<std::uint32_t> sortedFrom;
        listing = SortedFolderListing(reading, &sortedFrom);
        order.sortedIndex.resize(sortedFrom.size());
        order.modifiedNs.resize(sortedFrom.size());
        for (std::size_t i = 0; i < sortedFrom.size(); ++i) {
            order.sortedIndex[sortedFrom[i]] = static_cast<std::uint32_t>(i);
            order.modifiedNs[sortedFrom[i]] = reading.entries[sortedFrom[i]].stamp.modifiedNs;
        }
    }
    if (listing.SameFilesAs(m_listing)) {
        m_reading = std::move(order);
        return std::nullopt;
    }

    // Both listings are sorted by last-write time, then by name, so one walk through both finds
    // each file's current row; a file whose last-write time changed has no row to hand on anyway.
    const std::vector<FolderListing::Entry>& current = m_listing.entries;
    const bool handOn = listing.folder == m_listing.folder && utcOffset && utcOffset == m_utcOffset;
    std::size_t next = 0;

    Update update;
    const std::size_t count = listing.entries.size();
    update.propertyLists.resize(count);
    update.validities.resize(count);
    update.flags.resize(count);
    update.handedOnFrom.resize(count, kNotHandedOn);
    std::vector<std::uint32_t> toRead;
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
                if ((m_flags[next] & kTrusted) != 0 && current[next].stamp == entry.stamp) {
                    // The list and the period move over from the current row in Adopt.
                    update.handedOnFrom[row] = static_cast<std::uint32_t>(next);
                    update.flags[row] = m_flags[next];
                }
                ++next;
            }
        }
        if (update.handedOnFrom[row] == kNotHandedOn) {
            toRead.push_back(static_cast<std::uint32_t>(row));
            const bool settled = scanStartNs - entry.stamp.changedNs >= m_settleNs;
            update.flags[row] = settled ? kTrusted : 0;
            if (!settled)
                update.settlesAtNs =
                    std::max(update.settlesAtNs, entry.stamp.changedNs + m_settleNs);
        }
    }
    update.listing = std::move(listing);
    if (!ReadFiles(update, toRead, utcOffset, stop))
        return std::nullopt;
    update.filesRead = toRead.size();
    // Should the offset have changed while the files were read, the dates were converted with
    // the one that was in force before: no row is handed on from this update then.
    if (CurrentUtcOffset() == utcOffset)
        update.utcOffset = utcOffset;
    update.reading = std::move(order);
    m_updatePending = true;
    return update;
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
                                     std::optional<long> utcOffset, std::stop_token stop) const {
    // Each thread takes the next file to read; every file goes to its own elements. A row read
    // now is handed on at a later rebuild only when it holds what the listed file holds: should
    // the file or its folder have been swapped while it was read, or the read itself have
    // failed, it is read again at the next rebuild. A list equal to the shared one of a key or
    // request file is not kept: the row takes the shared one.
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
                const std::filesystem::path path = listing.PathOf(listing.entries[i]);
                ListedFile file = m_reader(path, utcOffset);
                std::uint8_t flags = update.flags[i];
                if ((flags & kTrusted) != 0 &&
                    !ReadFromListedFile(path, listing.entries[i].stamp, file))
                    flags &= static_cast<std::uint8_t>(~kTrusted);
                if (file.properties == KeyFileProperties())
                    flags |= kKeyList;
                else if (file.properties == RequestFileProperties())
                    flags |= kRequestList;
                else
                    update.propertyLists[i] = std::move(file.properties);
                update.flags[i] = flags;
                if (file.validity)
                    update.validities[i] = {file.validity->notBefore.time_since_epoch().count(),
                                            file.validity->notAfter.time_since_epoch().count()};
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

void CertificateCatalogue::Adopt(Update&& update) noexcept {
    for (std::size_t i = 0; i < update.handedOnFrom.size(); ++i) {
        if (const std::uint32_t from = update.handedOnFrom[i]; from != kNotHandedOn) {
            update.propertyLists[i] = std::move(m_propertyLists[from]);
            update.validities[i] = m_validities[from];
        }
    }
    m_propertyLists.swap(update.propertyLists);
    m_validities.swap(update.validities);
    m_flags.swap(update.flags);
    std::swap(m_listing, update.listing);
    std::swap(m_reading, update.reading);
    m_utcOffset = update.utcOffset;
    std::swap(m_settlesAtNs, update.settlesAtNs);
    m_updatePending = false;
}

const CertPropertyList& CertificateCatalogue::PropertiesOfRow(std::size_t row) const {
    if ((m_flags[row] & kKeyList) != 0)
        return KeyFileProperties();
    if ((m_flags[row] & kRequestList) != 0)
        return RequestFileProperties();
    return m_propertyLists[row];
}

std::optional<CertificateValidity>
CertificateCatalogue::Validities::operator[](std::size_t row) const {
    const StoredValidity& stored = (*m_stored)[row];
    if (stored.notBefore == StoredValidity::kNoPeriod)
        return std::nullopt;
    return CertificateValidity{std::chrono::sys_seconds(std::chrono::seconds(stored.notBefore)),
                               std::chrono::sys_seconds(std::chrono::seconds(stored.notAfter))};
}

CertificateCatalogue::Validities::operator std::vector<std::optional<CertificateValidity>>() const {
    std::vector<std::optional<CertificateValidity>> all;
    all.reserve(size());
    for (std::size_t row = 0; row < size(); ++row)
        all.push_back((*this)[row]);
    return all;
}

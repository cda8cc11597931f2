// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "support/watched_rows.h"

#include "catalogue/folder_scan.h"
#include "catalogue/pairing_text.h"

#include <fstream>
#include <utility>

namespace {

constexpr const char* kQueueLimitPath = "/proc/sys/fs/inotify/max_queued_events";

// Keeps each UTF-16 unit below 0x80 as its ASCII byte and turns every other unit, each half of a
// surrogate pair included, into '?'. For example, u"é1" becomes "?1". That is enough for readable
// difference messages.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

} // namespace

// The update is adopted on the calling thread right after RefreshOnce, so the next tick starts
// from the adopted rows; an outcome without an update leaves the catalogue as it was.
BackgroundRefresh::Outcome WatchedRows::Tick(const std::filesystem::path& folder) {
    BackgroundRefresh::Outcome outcome = BackgroundRefresh::RefreshOnce(catalogue, watch, folder);
    if (outcome.update)
        catalogue.Adopt(std::move(*outcome.update));
    return outcome;
}

// Repeats the catalogue's two scan steps on their own. A folder that cannot be read gives the
// single entry "(cannot list)", so comparing it with a catalogue's paths shows a difference.
std::vector<std::string> ScannedPaths(const std::filesystem::path& folder) {
    FolderListing read;
    ScanError error;
    if (!ReadCertificateFolder(folder, read, error))
        return {"(cannot list)"};
    const FolderListing sorted = SortedFolderListing(read);
    std::vector<std::string> paths;
    for (const auto& entry : sorted.entries)
        paths.push_back(sorted.PathOf(entry).native());
    return paths;
}

// Native strings make the comparison with ScannedPaths exact text comparison rather than
// path-component comparison.
std::vector<std::string> PathsOf(const CertificateCatalogue& catalogue) {
    std::vector<std::string> paths;
    for (const std::filesystem::path& path : catalogue.filePaths())
        paths.push_back(path.native());
    return paths;
}

std::string DifferenceFromAFreshRead(const CertificateCatalogue& catalogue,
                                     const std::filesystem::path& folder) {
    if (PathsOf(catalogue) != ScannedPaths(folder))
        return "the paths differ from a fresh scan";
    // A separate catalogue with a zero settle time reads the folder from scratch with
    // ReadListedFile, giving the reference rows.
    CertificateCatalogue fresh(ReadListedFile, std::chrono::nanoseconds(0));
    ScanError error;
    if (auto update = fresh.Rescan(folder, error))
        fresh.Adopt(std::move(*update));
    // Checked even when Rescan returned no update, because a failed listing may leave `fresh`
    // empty and otherwise look like an empty folder.
    if (error.code)
        return "the folder cannot be listed: " + error.code.message();
    // Equal sizes let the loop index both catalogues with the same `i`; the paths were already
    // found equal, so row i names the same file in both.
    if (fresh.size() != catalogue.size())
        return "a fresh read lists another number of files";
    std::string differences;
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const std::string name = catalogue.filePaths()[i].filename().native();
        if (!(catalogue.records()[i] == fresh.records()[i]))
            differences += name + ": its record differs from a fresh read; ";
        if (catalogue.propertyLists()[i] != fresh.propertyLists()[i])
            differences += name + ": its property list differs from a fresh read; ";
        // Pairing is compared as text lines for each row against the fresh catalogue's own pairing
        // of the same record.
        const std::u16string lines = PairingLines(catalogue.pairing(), catalogue.records()[i]);
        const std::u16string freshLines = PairingLines(fresh.pairing(), fresh.records()[i]);
        if (lines != freshLines)
            differences += name + ": pairs as \"" + Utf8(lines) + "\" instead of \"" +
                           Utf8(freshLines) + "\"; ";
    }
    return differences;
}

// Reads the current value first; if it cannot be read, nothing is written and set() stays false.
// m_set becomes true only when the file opens for writing and the new value goes into the stream,
// which normally needs root.
QueueLimit::QueueLimit(int limit) {
    std::ifstream in(kQueueLimitPath);
    if (!(in >> m_old))
        return;
    std::ofstream out(kQueueLimitPath);
    m_set = static_cast<bool>(out << limit << '\n');
}

// Restores the saved value only when the constructor changed it; a failed write here goes
// unreported.
QueueLimit::~QueueLimit() {
    if (m_set) {
        std::ofstream out(kQueueLimitPath);
        out << m_old << '\n';
    }
}

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// What the tests of the folder's watch and of the catalogue share: rows refreshed tick by tick as
// the window's refresh thread refreshes them, the check that rows hold what a fresh read of the
// folder gives, and the kernel's inotify queue limit made small for a while.
#pragma once

#include "catalogue/background_refresh.h"
#include "catalogue/certificate_catalogue.h"
#include "catalogue/folder_watch.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// A catalogue refreshed the way the window's refresh thread does it, tick by tick.
struct WatchedRows {
    explicit WatchedRows(
        std::chrono::nanoseconds settle = std::chrono::nanoseconds(0),
        std::chrono::milliseconds statPassInterval = FolderWatch::kStatPassInterval,
        CertificateCatalogue::FileReader reader = ReadListedFile)
        : catalogue(reader, settle), watch(statPassInterval) {}

    // One tick on `folder`; the rows adopted when there is an update.
    BackgroundRefresh::Outcome Tick(const std::filesystem::path& folder);

    CertificateCatalogue catalogue;
    FolderWatch watch;
};

// The paths of a fresh listing of `folder`, in the scan's order.
std::vector<std::string> ScannedPaths(const std::filesystem::path& folder);

// The paths of the rows of `catalogue`.
std::vector<std::string> PathsOf(const CertificateCatalogue& catalogue);

// Empty when the rows of `catalogue` are what a fresh read of `folder` gives: the paths of a
// fresh scan, each row's record and property list as reading its file again gives them, and the
// pairing of each row as a catalogue that reads the folder afresh pairs it. Otherwise what
// differs.
std::string DifferenceFromAFreshRead(const CertificateCatalogue& catalogue,
                                     const std::filesystem::path& folder);

// Sets /proc/sys/fs/inotify/max_queued_events for the inotify instances made meanwhile; puts the
// old value back when destroyed. Needs root.
class QueueLimit {
public:
    explicit QueueLimit(int limit);
    ~QueueLimit();
    QueueLimit(const QueueLimit&) = delete;
    QueueLimit& operator=(const QueueLimit&) = delete;
    bool set() const { return m_set; }

private:
    int m_old = 0;
    bool m_set = false;
};

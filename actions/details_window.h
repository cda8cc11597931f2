// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// A window that shows everything there is to tell about one file of the certificate folder,
// section by section (catalogue/details_sections.h). It is not modal; it follows the file: when
// the file changes or goes away, it says so and shows what is there now.
#pragma once

#include "catalogue/details_sections.h"

#include <QWidget>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QTimer;
class QVBoxLayout;

class DetailsWindow final : public QWidget {
    Q_OBJECT
public:
    // What the file belongs with in the folder, looked up for a public key (empty: none known).
    using BelongsWithLookup = std::function<BelongsWith(const FileDetails& details)>;

    // How often the file is looked at for changes.
    static constexpr int kFollowIntervalMs = 1000;

    DetailsWindow(std::filesystem::path path, BelongsWithLookup belongsWith, QWidget* parent);

    const std::filesystem::path& path() const { return m_path; }
    // The sections shown, with exact values.
    const std::vector<DetailsSection>& sections() const { return m_sections; }
    // What "Copy All" copies.
    QString PlainText() const;

    // Reads the file again when it changed since it was last read (or went away, or came back),
    // and shows what is there now.
    void FollowFile();
    // The folder's pairing changed: shows "Belongs with" again.
    void UpdateBelongsWith();

private:
    struct FileStamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        friend bool operator==(const FileStamp& a, const FileStamp& b) {
            return a.exists == b.exists && a.device == b.device && a.inode == b.inode &&
                   a.size == b.size && a.modified.tv_sec == b.modified.tv_sec &&
                   a.modified.tv_nsec == b.modified.tv_nsec &&
                   a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
        }
    };
    FileStamp StampNow() const;
    void ReadFile();
    void ShowSections();

    std::filesystem::path m_path;
    BelongsWithLookup m_belongsWith;
    FileStamp m_stamp;
    std::optional<FileDetails> m_details;
    std::vector<DetailsSection> m_sections;

    QLabel* m_fileState = nullptr;
    QScrollArea* m_scroll = nullptr;
    QTimer* m_follow = nullptr;
};

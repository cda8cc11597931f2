// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// A window that shows everything there is to tell about one file of the certificate folder,
// section by section (catalogue/details_sections.h), from the file's record: it never reads the
// file itself. It is not modal; it follows the file through the records of the window's rows:
// when the file changes or goes away, it says so and shows what is there now. A certificate's
// chain ends the sections; each file of the folder in it has a button that selects its row.
#pragma once

#include "catalogue/details_sections.h"
#include "records/certificate_chain.h"
#include "records/file_record.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

class DetailsWindow final : public QWidget {
    Q_OBJECT
public:
    // What a file belongs with in the folder, looked up for its record.
    using BelongsWithLookup = std::function<BelongsWith(const FileRecord& record)>;
    // The chain of the file's certificate as the rows have it now; null when there is none.
    using ChainLookup = std::function<std::shared_ptr<const CertificateChain>()>;
    // Selects the row of the certificate that a link of the chain names by its identity.
    using SelectLink = std::function<void(CertificateId id)>;

    // The window of the file at `path`, whose record the rows hold as `record`.
    DetailsWindow(std::filesystem::path path, std::shared_ptr<const FileRecord> record,
                  BelongsWithLookup belongsWith, QWidget* parent, ChainLookup chain = {},
                  SelectLink selectLink = {});

    const std::filesystem::path& path() const { return m_path; }
    // The record shown; null once the file is no longer listed.
    const std::shared_ptr<const FileRecord>& record() const { return m_record; }
    // The sections shown, with exact values.
    const std::vector<DetailsSection>& sections() const { return m_sections; }
    // What "Copy All" copies.
    QString PlainText() const;

    // The file's record as the rows hold it now, null when it is no longer listed: when it
    // holds something else than the record shown (or the file went away, or came back), says so
    // and shows what is there now.
    void FollowRecord(std::shared_ptr<const FileRecord> record);
    // The folder's rows changed: shows "Belongs with" and "Chain" again.
    void UpdateFolderSections();

private:
    void ShowSections();

    std::filesystem::path m_path;
    BelongsWithLookup m_belongsWith;
    ChainLookup m_chain;
    SelectLink m_selectLink;
    std::shared_ptr<const FileRecord> m_record;
    std::optional<FileDetails> m_details; // of m_record
    std::vector<DetailsSection> m_sections;

    QLabel* m_fileState = nullptr;
    QScrollArea* m_scroll = nullptr;
};

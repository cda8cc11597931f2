// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The question "save as which file?" goes through this interface, so that tests can answer it.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>

class QWidget;

class SaveDialogService {
public:
    virtual ~SaveDialogService() = default;
    // Shows a modal save dialog owned by `owner`, captioned `caption`, proposing `proposed`
    // (folder and name) and offering `filter` ("PKCS#12 (*.p12)"). Returns the chosen path, or
    // nothing when the operator cancelled. It does not ask about an existing file: the caller
    // does, when it writes.
    virtual std::optional<std::filesystem::path> AskSavePath(QWidget* owner, const QString& caption,
                                                             const std::filesystem::path& proposed,
                                                             const QString& filter) = 0;
};

// The service in use: the real dialog unless a test installed another one.
SaveDialogService& SaveDialogs();

// Installs `service` (not owned); nullptr goes back to the real dialog.
void SetSaveDialogService(SaveDialogService* service);

// The real dialog (QFileDialog).
class QtSaveDialogService final : public SaveDialogService {
public:
    std::optional<std::filesystem::path> AskSavePath(QWidget* owner, const QString& caption,
                                                     const std::filesystem::path& proposed,
                                                     const QString& filter) override;
};

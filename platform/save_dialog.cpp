// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "platform/save_dialog.h"

#include "platform/service_hook.h"

#include <QFile>
#include <QFileDialog>

SaveDialogService& SaveDialogs() {
    static QtSaveDialogService real;
    return ServiceHook<SaveDialogService>::Or(real);
}

void SetSaveDialogService(SaveDialogService* service) {
    ServiceHook<SaveDialogService>::Install(service);
}

std::optional<std::filesystem::path>
QtSaveDialogService::AskSavePath(QWidget* owner, const QString& caption,
                                 const std::filesystem::path& proposed, const QString& filter) {
    const QString chosen = QFileDialog::getSaveFileName(
        owner, caption, QFile::decodeName(QByteArray::fromStdString(proposed.native())), filter,
        nullptr, QFileDialog::DontConfirmOverwrite);
    // A cancelled dialog returns an empty string, which is reported as no path.
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(QFile::encodeName(chosen).toStdString());
}

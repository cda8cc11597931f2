// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "platform/save_dialog.h"

#include <QFile>
#include <QFileDialog>

namespace {
SaveDialogService* g_override = nullptr;
}

SaveDialogService& SaveDialogs() {
    static QtSaveDialogService real;
    return g_override != nullptr ? *g_override : real;
}

void SetSaveDialogService(SaveDialogService* service) {
    g_override = service;
}

std::optional<std::filesystem::path>
QtSaveDialogService::AskSavePath(QWidget* owner, const QString& caption,
                                 const std::filesystem::path& proposed, const QString& filter) {
    const QString chosen = QFileDialog::getSaveFileName(
        owner, caption, QFile::decodeName(QByteArray::fromStdString(proposed.native())), filter,
        nullptr, QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(QFile::encodeName(chosen).toStdString());
}

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Answers save dialogs for a test and records what they proposed.
#pragma once

#include "platform/save_dialog.h"
#include "platform/service_hook.h"

#include <QList>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>

class FakeSaveDialogs final : public InstalledService<SaveDialogService> {
public:
    struct Call {
        QString caption;
        std::filesystem::path proposed;
        QString filter;
    };

    std::optional<std::filesystem::path> AskSavePath(QWidget*, const QString& caption,
                                                     const std::filesystem::path& proposed,
                                                     const QString& filter) override {
        calls.push_back({caption, proposed, filter});
        if (onAsk)
            onAsk();
        if (answers.isEmpty())
            return std::nullopt; // cancelled
        return answers.takeFirst();
    }

    QList<Call> calls;
    QList<std::optional<std::filesystem::path>> answers; // given in turn; cancel once they run out
    std::function<void()> onAsk;                         // runs as each dialog is answered
};

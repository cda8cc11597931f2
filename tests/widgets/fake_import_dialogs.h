// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Answers the drop's question and records the questions and refusals, for a test.
#pragma once

#include "actions/import_dialogs.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <vector>

class FakeImportDialogs final : public ImportDialogService {
public:
    FakeImportDialogs() { SetImportDialogService(this); }
    ~FakeImportDialogs() override { SetImportDialogService(nullptr); }

    std::vector<ReplaceAnswer> AskReplace(QWidget*,
                                          const QList<ReplaceQuestionRow>& rows) override {
        questions.push_back(rows);
        if (answer)
            return answer(rows);
        return std::vector<ReplaceAnswer>(static_cast<std::size_t>(rows.size()),
                                          ReplaceAnswer::Skip);
    }
    void ShowRefusals(QWidget*, const QStringList& lines) override { refusals.push_back(lines); }

    QList<QList<ReplaceQuestionRow>> questions;
    QList<QStringList> refusals;
    // Answers each question; Skip for every row when unset.
    std::function<std::vector<ReplaceAnswer>(const QList<ReplaceQuestionRow>&)> answer;
};

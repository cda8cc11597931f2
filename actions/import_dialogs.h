// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The dialogs of a drop: the one question about the files it would replace, and the one box of
// what it refused. Both go through a service, like the message boxes, so that tests can answer
// them; the real service shows the dialogs below.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// What happens to one output whose name is taken in the folder.
enum class ReplaceAnswer {
    Skip,     // the file in the folder stays; the output is not written
    Replace,  // the output takes the name; the file that had it is gone
    KeepBoth, // the output is written under the next free name of its kind
};

// One output of the question: the name it would replace, its kind in words ("certificate",
// "private key", "certificate request"), and a sentence that must be read before replacing it
// (for a key whose certificate or request stays in the folder); empty when there is none. A row
// with `found` set ("already in the folder as web.crt") is an output that the folder holds
// already: it is shown, needs no answer and is not written.
struct ReplaceQuestionRow {
    QString name;
    QString kind;
    QString warning;
    QString found = {};
};

class ImportDialogService {
public:
    virtual ~ImportDialogService() = default;
    // Asks once about every row and returns one answer per row, in order.
    virtual std::vector<ReplaceAnswer> AskReplace(QWidget* owner,
                                                  const QList<ReplaceQuestionRow>& rows) = 0;
    // Shows the refusals of a drop, one line per file with its reason, in one box.
    virtual void ShowRefusals(QWidget* owner, const QStringList& lines) = 0;
};

// The service in use: the real dialogs unless a test installed another one.
ImportDialogService& ImportDialogs();

// Installs `service` (not owned); nullptr goes back to the real dialogs.
void SetImportDialogService(ImportDialogService* service);

class QtImportDialogService final : public ImportDialogService {
public:
    std::vector<ReplaceAnswer> AskReplace(QWidget* owner,
                                          const QList<ReplaceQuestionRow>& rows) override;
    void ShowRefusals(QWidget* owner, const QStringList& lines) override;
};

// The question: one table row per output with its own answer (Skip at first; a click on it, or
// F2 or a key on it, opens the choice), and buttons that answer every row at once. Skip All is
// the default button; Escape and the close box answer Skip for every row. The warnings are said
// above the table as well. Rows found in the folder say so and take no answer. The dialog is
// modal to its window alone, and fits the screen; a long table scrolls, and no row holds a
// widget of its own, so ten thousand rows open at once.
class ReplaceQuestionDialog final : public QDialog {
    Q_OBJECT

public:
    ReplaceQuestionDialog(QWidget* owner, const QList<ReplaceQuestionRow>& rows);

    // The answers in force, one per row: each row's choice after Use These Answers, the same
    // answer for all after one of the "All" buttons, Skip for all after Escape or closing. A row
    // found in the folder is always Skip.
    std::vector<ReplaceAnswer> answers() const { return m_answers; }

    void reject() override;

private:
    void AnswerAll(ReplaceAnswer answer);
    void AnswerEach();

    QTableWidget* m_table = nullptr;
    std::vector<ReplaceAnswer> m_answers;
};

// The refusals: a heading and one read-only, scrolling line per file, captioned "Import", with
// OK. The dialog never grows beyond the screen it opens on.
class RefusalsDialog final : public QDialog {
    Q_OBJECT

public:
    RefusalsDialog(QWidget* owner, const QStringList& lines);
};

// The heading of the refusals box.
inline constexpr char kRefusalsHeading[] =
    "These files were not brought into the certificate folder:";

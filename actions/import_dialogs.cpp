// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
#include "actions/import_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

ImportDialogService* g_override = nullptr;

// The room a dialog may take on the screen `owner` is on (or the primary screen).
QRect AvailableRoom(const QWidget* owner) {
    QScreen* screen = owner != nullptr ? owner->screen() : nullptr;
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

// Gives `dialog` its preferred size, but never more than most of the screen; what does not fit
// scrolls inside it.
void FitToScreen(QDialog* dialog, QSize preferred) {
    const QRect room = AvailableRoom(dialog->parentWidget());
    const QSize most(room.width() * 9 / 10, room.height() * 8 / 10);
    dialog->setMaximumSize(room.size());
    dialog->resize(preferred.boundedTo(most).expandedTo(QSize(320, 160)).boundedTo(room.size()));
}

constexpr struct {
    ReplaceAnswer answer;
    const char* text;
} kAnswerTexts[] = {
    {ReplaceAnswer::Skip, "Skip"},
    {ReplaceAnswer::Replace, "Replace"},
    {ReplaceAnswer::KeepBoth, "Keep Both"},
};

} // namespace

ImportDialogService& ImportDialogs() {
    static QtImportDialogService real;
    return g_override != nullptr ? *g_override : real;
}

void SetImportDialogService(ImportDialogService* service) {
    g_override = service;
}

std::vector<ReplaceAnswer>
QtImportDialogService::AskReplace(QWidget* owner, const QList<ReplaceQuestionRow>& rows) {
    ReplaceQuestionDialog dialog(owner, rows);
    dialog.exec();
    return dialog.answers();
}

void QtImportDialogService::ShowRefusals(QWidget* owner, const QStringList& lines) {
    RefusalsDialog dialog(owner, lines);
    dialog.exec();
}

ReplaceQuestionDialog::ReplaceQuestionDialog(QWidget* owner, const QList<ReplaceQuestionRow>& rows)
    : QDialog(owner), m_answers(static_cast<std::size_t>(rows.size()), ReplaceAnswer::Skip) {
    setObjectName(QStringLiteral("replaceQuestion"));
    setWindowTitle(QStringLiteral("Replace Files"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(
        rows.size() == 1
            ? QStringLiteral("This file of the drop is already in the certificate folder. "
                             "Choose what to do with it:")
            : QStringLiteral("%1 files of the drop are already in the certificate folder. "
                             "Choose what to do with each:")
                  .arg(rows.size()),
        this);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    m_table = new QTableWidget(static_cast<int>(rows.size()), 4, this);
    m_table->setObjectName(QStringLiteral("replaceTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Kind"),
                                        QStringLiteral("Answer"), QStringLiteral("Note")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setWordWrap(true);
    for (int row = 0; row < rows.size(); ++row) {
        const ReplaceQuestionRow& r = rows[row];
        m_table->setItem(row, 0, new QTableWidgetItem(r.name));
        m_table->setItem(row, 1, new QTableWidgetItem(r.kind));
        auto* note = new QTableWidgetItem(r.warning);
        note->setToolTip(r.warning);
        m_table->setItem(row, 3, note);
        auto* answer = new QComboBox(m_table);
        answer->setObjectName(QStringLiteral("answer%1").arg(row));
        for (const auto& a : kAnswerTexts)
            answer->addItem(QString::fromUtf8(a.text), static_cast<int>(a.answer));
        answer->setAccessibleName(QStringLiteral("Answer for %1").arg(r.name));
        m_table->setCellWidget(row, 2, answer);
    }
    m_table->resizeColumnsToContents();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->resizeRowsToContents();
    layout->addWidget(m_table, 1);

    auto* buttons = new QDialogButtonBox(this);
    const auto addButton = [&](const char* name, const QString& text) {
        auto* button = buttons->addButton(text, QDialogButtonBox::ActionRole);
        button->setObjectName(QString::fromUtf8(name));
        button->setAutoDefault(false);
        return button;
    };
    QPushButton* replaceAll = addButton("replaceAllButton", QStringLiteral("Replace All"));
    QPushButton* keepBothAll = addButton("keepBothAllButton", QStringLiteral("Keep Both for All"));
    QPushButton* skipAll = addButton("skipAllButton", QStringLiteral("Skip All"));
    QPushButton* each = addButton("useAnswersButton", QStringLiteral("Use These Answers"));
    skipAll->setDefault(true);
    skipAll->setFocus();
    connect(replaceAll, &QPushButton::clicked, this, [this] { AnswerAll(ReplaceAnswer::Replace); });
    connect(keepBothAll, &QPushButton::clicked, this,
            [this] { AnswerAll(ReplaceAnswer::KeepBoth); });
    connect(skipAll, &QPushButton::clicked, this, [this] { AnswerAll(ReplaceAnswer::Skip); });
    connect(each, &QPushButton::clicked, this, [this] { AnswerEach(); });
    layout->addWidget(buttons);

    int tableWidth = m_table->frameWidth() * 2;
    for (int column = 0; column < m_table->columnCount(); ++column)
        tableWidth += m_table->columnWidth(column);
    int tableHeight = m_table->horizontalHeader()->height() + m_table->frameWidth() * 2;
    for (int row = 0; row < m_table->rowCount(); ++row)
        tableHeight += m_table->rowHeight(row);
    const QSize chrome = layout->sizeHint() - m_table->sizeHint();
    FitToScreen(this, QSize(std::max(tableWidth, buttons->sizeHint().width()) + 40,
                            tableHeight + chrome.height() + 40));
}

void ReplaceQuestionDialog::AnswerAll(ReplaceAnswer answer) {
    std::fill(m_answers.begin(), m_answers.end(), answer);
    accept();
}

void ReplaceQuestionDialog::AnswerEach() {
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const auto* box = static_cast<QComboBox*>(m_table->cellWidget(row, 2));
        m_answers[static_cast<std::size_t>(row)] =
            static_cast<ReplaceAnswer>(box->currentData().toInt());
    }
    accept();
}

void ReplaceQuestionDialog::reject() {
    std::fill(m_answers.begin(), m_answers.end(), ReplaceAnswer::Skip);
    QDialog::reject();
}

RefusalsDialog::RefusalsDialog(QWidget* owner, const QStringList& lines) : QDialog(owner) {
    setObjectName(QStringLiteral("importRefusals"));
    setWindowTitle(QStringLiteral("Import"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QString::fromUtf8(kRefusalsHeading), this);
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);
    auto* list = new QPlainTextEdit(this);
    list->setObjectName(QStringLiteral("refusalList"));
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setPlainText(lines.join(QLatin1Char('\n')));
    layout->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    const QFontMetrics metrics = list->fontMetrics();
    int widest = metrics.horizontalAdvance(heading->text());
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int textHeight = metrics.lineSpacing() * (static_cast<int>(lines.size()) + 1);
    FitToScreen(this, QSize(widest + 80, textHeight + heading->sizeHint().height() +
                                             buttons->sizeHint().height() + 80));
}

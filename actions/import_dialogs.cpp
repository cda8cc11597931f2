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
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

ImportDialogService* g_override = nullptr;

// The room a dialog may take on the screen `owner` is on (or the primary screen).
QRect AvailableRoom(const QWidget* owner) {
    // The screen comes from `owner` when it has one, then from the primary screen; with no screen
    // at all, an 800 by 600 area at the origin stands in.
    QScreen* screen = owner != nullptr ? owner->screen() : nullptr;
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

// Gives `dialog` its preferred size, but never more than most of the screen; what does not fit
// scrolls inside it.
void FitToScreen(QDialog* dialog, QSize preferred) {
    // The room is taken from the dialog's parent, so a dialog opens within the screen of the
    // window that owns it.
    const QRect room = AvailableRoom(dialog->parentWidget());
    // For example, an available area of 1920 by 1040 allows at most 1728 by 832.
    const QSize most(room.width() * 9 / 10, room.height() * 8 / 10);
    // The maximum size keeps the operator from growing the dialog past the available area.
    dialog->setMaximumSize(room.size());
    // Order matters: the size is capped to most of the screen, raised to at least 320 by 160, then
    // capped to the full area again, so the floor never pushes past a small screen.
    dialog->resize(preferred.boundedTo(most).expandedTo(QSize(320, 160)).boundedTo(room.size()));
}

// Each answer's position here sets its place in the combo box, and its int value is the item data
// that setEditorData looks up.
constexpr struct {
    ReplaceAnswer answer;
    const char* text;
} kAnswerTexts[] = {
    {ReplaceAnswer::Skip, "Skip"},
    {ReplaceAnswer::Replace, "Replace"},
    {ReplaceAnswer::KeepBoth, "Keep Both"},
};

// The Answer column; AnswerEach and AnswerAll read each row's item here.
constexpr int kAnswerColumn = 2;

// Returns an empty string for an answer that has no entry in kAnswerTexts.
QString AnswerText(ReplaceAnswer answer) {
    for (const auto& a : kAnswerTexts) {
        if (a.answer == answer)
            return QString::fromUtf8(a.text);
    }
    return {};
}

// The answer of a row: a combo box while it is edited (a click opens it), its text otherwise.
// No row holds a widget of its own, so that a question about thousands of files opens at once.
class AnswerDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // One combo box is created only for the cell being edited and dropped when editing ends, which
    // is why no row keeps a widget.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto* box = new QComboBox(parent);
        box->setObjectName(QStringLiteral("answerEditor"));
        for (const auto& a : kAnswerTexts)
            box->addItem(QString::fromUtf8(a.text), static_cast<int>(a.answer));
        box->setAccessibleName(
            QStringLiteral("Answer for %1").arg(index.siblingAtColumn(0).data().toString()));
        // A choice counts at once, however the editor is left afterwards.
        connect(box, &QComboBox::currentIndexChanged, this,
                [this, box] { emit const_cast<AnswerDelegate*>(this)->commitData(box); });
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        // Blocking signals stops the index set from the model from firing currentIndexChanged and
        // committing the same value straight back.
        const QSignalBlocker quiet(box);
        // findData matches the UserRole int against the item data set in createEditor; no match
        // leaves the box with no selection.
        box->setCurrentIndex(box->findData(index.data(Qt::UserRole)));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        const auto* box = static_cast<QComboBox*>(editor);
        // UserRole holds the answer that AnswerEach reads; DisplayRole is the text the cell shows
        // when it is not being edited.
        model->setData(index, box->currentData(), Qt::UserRole);
        model->setData(index, box->currentText(), Qt::DisplayRole);
    }
};

} // namespace

ImportDialogService& ImportDialogs() {
    // Built on first use; a service installed later through SetImportDialogService takes its place
    // until nullptr is installed again.
    static QtImportDialogService real;
    return g_override != nullptr ? *g_override : real;
}

void SetImportDialogService(ImportDialogService* service) {
    g_override = service;
}

std::vector<ReplaceAnswer>
QtImportDialogService::AskReplace(QWidget* owner, const QList<ReplaceQuestionRow>& rows) {
    ReplaceQuestionDialog dialog(owner, rows);
    // The answers are read after exec, once a button or reject has filled them in.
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
    // Modal to its window alone: the rest of the desktop, and other windows of the program, stay
    // usable while the question waits.
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    qsizetype found = 0;
    for (const ReplaceQuestionRow& row : rows)
        found += row.found.isEmpty() ? 0 : 1;
    // Only rows without `found` are asked about; with 5 rows, 2 of them found, the heading counts
    // 3 files and adds "2 more are in the folder".
    const qsizetype asked = rows.size() - found;
    QString headingText =
        asked == 1 ? QStringLiteral("This file of the drop is already in the certificate folder. "
                                    "Choose what to do with it:")
                   : QStringLiteral("%1 files of the drop are already in the certificate folder. "
                                    "Choose what to do with each:")
                         .arg(asked);
    if (found > 0)
        headingText +=
            found == 1
                ? QStringLiteral("\nOne more is in the folder with the same contents and is not "
                                 "written again.")
                : QStringLiteral("\n%1 more are in the folder with the same contents and are not "
                                 "written again.")
                      .arg(found);
    auto* heading = new QLabel(headingText, this);
    heading->setObjectName(QStringLiteral("replaceHeading"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    setAccessibleName(windowTitle());
    setAccessibleDescription(headingText);
    // What replacing a key would break is said above the table too, where it cannot be missed.
    QStringList warnings;
    for (const ReplaceQuestionRow& row : rows) {
        if (!row.warning.isEmpty())
            warnings << row.warning;
    }
    if (!warnings.isEmpty()) {
        // At most five warnings go above the table; with 8, five lines show and then "(3 more such
        // notes in the table)".
        constexpr qsizetype kShown = 5;
        QString text = QStringList(warnings.mid(0, kShown)).join(QLatin1Char('\n'));
        if (warnings.size() > kShown)
            text +=
                QStringLiteral("\n(%1 more such notes in the table)").arg(warnings.size() - kShown);
        auto* notes = new QLabel(text, this);
        notes->setObjectName(QStringLiteral("replaceWarnings"));
        notes->setTextFormat(Qt::PlainText);
        notes->setWordWrap(true);
        layout->addWidget(notes);
    }

    // Four columns: File, Kind, Answer and Note, in the order of the header labels below.
    m_table = new QTableWidget(static_cast<int>(rows.size()), 4, this);
    m_table->setObjectName(QStringLiteral("replaceTable"));
    m_table->setAccessibleName(QStringLiteral("Files of the drop"));
    m_table->setAccessibleDescription(
        QStringLiteral("Each file's answer is in the Answer column: Skip, Replace or Keep Both."));
    m_table->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Kind"),
                                        QStringLiteral("Answer"), QStringLiteral("Note")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setWordWrap(false);
    m_table->setItemDelegateForColumn(kAnswerColumn, new AnswerDelegate(m_table));
    // Any trigger may open an editor, but only the Answer items of asked rows carry
    // ItemIsEditable, so every other cell stays fixed.
    m_table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // Painting is held off while items are added one by one, and turned back on once every row is
    // in.
    m_table->setUpdatesEnabled(false);
    for (int row = 0; row < rows.size(); ++row) {
        const ReplaceQuestionRow& r = rows[row];
        // Fixed items are enabled only: they can be neither edited nor selected.
        const auto fixed = [](const QString& text) {
            auto* item = new QTableWidgetItem(text);
            item->setFlags(Qt::ItemIsEnabled);
            return item;
        };
        m_table->setItem(row, 0, fixed(r.name));
        m_table->setItem(row, 1, fixed(r.kind));
        // The Note column shows where a found row already is, otherwise the row's warning, which
        // may be empty.
        const QString noteText = r.found.isEmpty() ? r.warning : r.found;
        QTableWidgetItem* note = fixed(noteText);
        note->setToolTip(noteText);
        m_table->setItem(row, 3, note);
        // A found row gets no UserRole data and no ItemIsEditable flag; both answer methods rely
        // on this to keep it Skip.
        if (!r.found.isEmpty()) {
            QTableWidgetItem* none = fixed(QStringLiteral("None needed"));
            none->setToolTip(r.found);
            m_table->setItem(row, kAnswerColumn, none);
            continue;
        }
        // The display text and the UserRole int start in agreement, both Skip.
        auto* answer = new QTableWidgetItem(AnswerText(ReplaceAnswer::Skip));
        answer->setData(Qt::UserRole, static_cast<int>(ReplaceAnswer::Skip));
        answer->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
        answer->setToolTip(QStringLiteral("Click to choose Skip, Replace or Keep Both"));
        m_table->setItem(row, kAnswerColumn, answer);
    }
    m_table->setUpdatesEnabled(true);
    // Measured on the first rows only, whatever their number.
    m_table->horizontalHeader()->setResizeContentsPrecision(200);
    m_table->resizeColumnsToContents();
    // At least 110 pixels, so the combo box has room for its longest choice.
    m_table->setColumnWidth(kAnswerColumn, std::max(m_table->columnWidth(kAnswerColumn), 110));
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);

    auto* buttons = new QDialogButtonBox(this);
    // Action role buttons do not close the dialog through a role of their own, and turning off
    // auto default leaves Enter to the one default button.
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
    // Enter presses Skip All, the answer that writes nothing.
    skipAll->setDefault(true);
    skipAll->setFocus();
    connect(replaceAll, &QPushButton::clicked, this, [this] { AnswerAll(ReplaceAnswer::Replace); });
    connect(keepBothAll, &QPushButton::clicked, this,
            [this] { AnswerAll(ReplaceAnswer::KeepBoth); });
    connect(skipAll, &QPushButton::clicked, this, [this] { AnswerAll(ReplaceAnswer::Skip); });
    connect(each, &QPushButton::clicked, this, [this] { AnswerEach(); });
    layout->addWidget(buttons);

    // The preferred width is the sum of the column widths plus both frame edges.
    int tableWidth = m_table->frameWidth() * 2;
    for (int column = 0; column < m_table->columnCount(); ++column)
        tableWidth += m_table->columnWidth(column);
    // The preferred height counts every row at the default row height, for example 10000 rows at
    // 30 pixels; FitToScreen then caps it and the table scrolls.
    const int tableHeight = m_table->horizontalHeader()->height() + m_table->frameWidth() * 2 +
                            m_table->verticalHeader()->defaultSectionSize() * m_table->rowCount();
    // Chrome is what the layout needs beside the table: heading, notes, buttons and margins.
    const QSize chrome = layout->sizeHint() - m_table->sizeHint();
    FitToScreen(this, QSize(std::max(tableWidth, buttons->sizeHint().width()) + 40,
                            tableHeight + chrome.height() + 40));
}

// A found row has no UserRole data, so toInt gives 0, the value of Skip, the first enumerator.
void ReplaceQuestionDialog::AnswerEach() {
    for (int row = 0; row < m_table->rowCount(); ++row)
        m_answers[static_cast<std::size_t>(row)] = static_cast<ReplaceAnswer>(
            m_table->item(row, kAnswerColumn)->data(Qt::UserRole).toInt());
    accept();
}

void ReplaceQuestionDialog::AnswerAll(ReplaceAnswer answer) {
    // Only editable rows take the chosen answer: Replace All over three rows whose middle row was
    // found gives Replace, Skip, Replace.
    for (int row = 0; row < m_table->rowCount(); ++row)
        m_answers[static_cast<std::size_t>(row)] =
            m_table->item(row, kAnswerColumn)->flags().testFlag(Qt::ItemIsEditable)
                ? answer
                : ReplaceAnswer::Skip;
    accept();
}

void ReplaceQuestionDialog::reject() {
    // Escape and the close box come here, so earlier per-row choices are discarded and every row
    // is Skip.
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
    // Lines stay unwrapped, one file per line, and the list scrolls sideways instead.
    list->setPlainText(lines.join(QLatin1Char('\n')));
    layout->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);

    // The width is that of the longest line, heading included, in the list's font.
    const QFontMetrics metrics = list->fontMetrics();
    int widest = metrics.horizontalAdvance(heading->text());
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // One line more than the refusals; 3 lines at 16 pixels of spacing give 64 pixels, and the 80
    // pixels added on each side leave room for margins and scroll bars.
    const int textHeight = metrics.lineSpacing() * (static_cast<int>(lines.size()) + 1);
    FitToScreen(this, QSize(widest + 80, textHeight + heading->sizeHint().height() +
                                             buttons->sizeHint().height() + 80));
}

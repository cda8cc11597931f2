// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "actions/details_window.h"

#include "catalogue/chain_text.h"
#include "catalogue/display_text.h"
#include "inspect/certificate_decoder.h"
#include "platform/clock.h"
#include "platform/qt_text.h"
#include "platform/text_codec.h"

#include <QClipboard>
#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

// The record may be null. Details are computed only when it is not, otherwise ShowSections builds
// an empty page.
DetailsWindow::DetailsWindow(std::filesystem::path path, std::shared_ptr<const FileRecord> record,
                             BelongsWithLookup belongsWith, QWidget* parent, ChainLookup chain,
                             SelectLink selectLink)
    : QWidget(parent, Qt::Window), m_path(std::move(path)), m_belongsWith(std::move(belongsWith)),
      m_chain(std::move(chain)), m_selectLink(std::move(selectLink)), m_record(std::move(record)) {
    setObjectName(QStringLiteral("detailsWindow"));
    // Closing the window deletes it, so nothing may use a pointer to it afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(ToQString(EscapeForDisplay(FileNameDisplayText(m_path))) +
                   QStringLiteral(" - Details"));

    auto* layout = new QVBoxLayout(this);
    m_fileState = new QLabel(this);
    m_fileState->setObjectName(QStringLiteral("fileState"));
    m_fileState->setTextFormat(Qt::PlainText);
    m_fileState->setWordWrap(true);
    m_fileState->setFrameShape(QFrame::StyledPanel);
    m_fileState->setMargin(4);
    // The state banner stays hidden until FollowRecord reports a change.
    m_fileState->hide();
    layout->addWidget(m_fileState);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("sections"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll, 1);

    auto* buttons = new QHBoxLayout;
    auto* copyAll = new QPushButton(QStringLiteral("Copy All"), this);
    copyAll->setObjectName(QStringLiteral("copyAll"));
    copyAll->setToolTip(QStringLiteral("Copies every section as plain text"));
    // The text is taken at click time, so it matches the sections shown at that moment.
    connect(copyAll, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(PlainText()); });
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(copyAll);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    if (m_record)
        m_details = DetailsOfRecord(*m_record, m_path);
    ShowSections();

    // A reading size, never larger than the screen's free area.
    const QFontMetrics metrics(font());
    // Wide enough for a SHA-256 fingerprint on one line beside its name and button.
    QSize wanted(metrics.averageCharWidth() * 150, metrics.height() * 40);
    // The size is bounded by the parent's screen when there is a parent. For example, 7-pixel
    // characters and 16-pixel lines want 1050×640; on an available area of 1280×680 the bound is
    // 1152×612, which cuts the height to 612.
    if (const QScreen* shownOn = parent != nullptr ? parent->screen() : screen())
        wanted = wanted.boundedTo(shownOn->availableGeometry().size() * 9 / 10);
    resize(wanted);
}

void DetailsWindow::FollowRecord(std::shared_ptr<const FileRecord> record) {
    // The same pointer means nothing changed. A new record that holds the same content only
    // replaces the pointer, with no banner and no rebuild.
    if (record == m_record)
        return;
    if (record && m_record && HoldTheSame(*record, *m_record)) {
        // Read again, and the same as it was: nothing to tell.
        m_record = std::move(record);
        return;
    }
    m_record = std::move(record);
    // A null record means the file is gone. Clearing m_details makes ShowSections build an empty
    // page under the banner.
    if (!m_record) {
        m_details.reset();
        m_fileState->setText(QStringLiteral("The file is no longer there."));
    } else {
        m_details = DetailsOfRecord(*m_record, m_path);
        m_fileState->setText(
            QStringLiteral("The file has changed since it was opened; this is what it holds now."));
    }
    m_fileState->show();
    ShowSections();
}

// Rebuilds from the same details, so the belongsWith and chain lookups are asked again against the
// folder's current state.
void DetailsWindow::UpdateFolderSections() {
    ShowSections();
}

// Built from m_sections, so the text is exactly the sections last shown.
QString DetailsWindow::PlainText() const {
    return ToQString(DetailsPlainText(m_sections));
}

void DetailsWindow::ShowSections() {
    m_sections.clear();
    if (m_details) {
        // Without a lookup or a record, a default-constructed BelongsWith is used.
        const BelongsWith belongs =
            m_belongsWith && m_record ? m_belongsWith(*m_record) : BelongsWith{};
        // One instant serves both the details sections and the chain section, so both judge times
        // against the same moment.
        const auto now = Now();
        m_sections = DetailsSectionsOf(*m_details, belongs, now, CurrentUtcOffset());
        // A chain section is added only for a record with a certificate, and only when m_chain
        // returns a chain.
        if (m_chain && m_record && m_record->certificate) {
            if (const std::shared_ptr<const CertificateChain> chain = m_chain())
                m_sections.push_back(ChainSectionOf(*chain, *m_record->certificate, now));
        }
    }
    // A fresh page is built on every call rather than edited in place.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("sectionsPage"));
    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    grid->setHorizontalSpacing(12);
    int line = 0;
    QFont titleFont = font();
    titleFont.setBold(true);
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        const DetailsSection& section = m_sections[s];
        auto* title = new QLabel(ToQString(section.title), page);
        title->setObjectName(QStringLiteral("section%1").arg(s));
        title->setFont(titleFont);
        title->setTextFormat(Qt::PlainText);
        // Before every section except the first, an empty row half a line high separates it from
        // the one above, and line moves past that spacer.
        if (line > 0)
            grid->setRowMinimumHeight(line++, fontMetrics().height() / 2);
        // The title spans all three columns: name, value and button.
        grid->addWidget(title, line++, 0, 1, 3);
        for (std::size_t r = 0; r < section.rows.size(); ++r) {
            const DetailsRow& row = section.rows[r];
            auto* name = new QLabel(ToQString(EscapeForDisplay(row.name)), page);
            name->setTextFormat(Qt::PlainText);
            name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // Names are indented two average character widths under their title.
            name->setContentsMargins(fontMetrics().averageCharWidth() * 2, 0, 0, 0);
            auto* value = new QLabel(ToQString(EscapeForDisplay(row.value)), page);
            value->setObjectName(QStringLiteral("value%1_%2").arg(s).arg(r));
            value->setTextFormat(Qt::PlainText);
            value->setWordWrap(true);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
            value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            name->setBuddy(value);
            grid->addWidget(name, line, 0, Qt::AlignTop);
            grid->addWidget(value, line, 1, Qt::AlignTop);
            // Copy takes precedence over Select. The button copies row.value as stored, while the
            // label shows the EscapeForDisplay form of it.
            if (row.copyButton) {
                auto* copy = new QPushButton(QStringLiteral("Copy"), page);
                copy->setObjectName(QStringLiteral("copy%1_%2").arg(s).arg(r));
                copy->setToolTip(
                    QStringLiteral("Copies the %1 fingerprint").arg(ToQString(row.name)));
                // Captured by value, because the next ShowSections clears m_sections while this
                // button may still be clicked.
                const QString exact = ToQString(row.value);
                connect(copy, &QPushButton::clicked, this,
                        [exact] { QGuiApplication::clipboard()->setText(exact); });
                grid->addWidget(copy, line, 2, Qt::AlignTop);
            } else if (row.link && m_selectLink) {
                auto* select = new QPushButton(QStringLiteral("Select"), page);
                select->setObjectName(QStringLiteral("select%1_%2").arg(s).arg(r));
                select->setToolTip(QStringLiteral("Selects %1 in the list")
                                       .arg(ToQString(EscapeForDisplay(row.name))));
                // The link id is copied into the lambda for the same reason: the row it came from
                // does not outlive a rebuild.
                connect(select, &QPushButton::clicked, this,
                        [this, id = *row.link] { m_selectLink(id); });
                grid->addWidget(select, line, 2, Qt::AlignTop);
            }
            ++line;
        }
    }
    // A stretching row after the last one keeps the content at the top.
    grid->setRowStretch(line, 1);
    // The new page replaces the old one in one step; the scroll position is kept.
    const int position = m_scroll->verticalScrollBar()->value();
    // setWidget deletes the previous page along with its buttons. The saved position is then set
    // on the new page's scroll bar, which clamps it if the page got shorter.
    m_scroll->setWidget(page);
    m_scroll->verticalScrollBar()->setValue(position);
}

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// What the two lists offer beyond their rows: expiry tints and tooltips, full texts of cut cells,
// last columns that take the window's width, copying, the Delete key and the row menus.
#include "app/varnok_quillet_dlg.h"
#include "catalogue/certificate_folder.h"
#include "platform/file_uri.h"
#include "platform/qt_text.h"
#include "platform/text_codec.h"
#include "res/dialog_templates.h"
#include "ui/certificate_list_model.h"
#include "ui/dialog_builder.h"
#include "ui/list_cell_delegate.h"
#include "ui/list_columns.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QTableView>

#include <algorithm>
#include <functional>

void CVarnokQuilletDlg::SetUpListCommands() {
    for (QTableView* list : {m_certificateList, m_informationList}) {
        list->setItemDelegate(new ListCellDelegate(list));
        StretchLastColumn(list);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
    }
    connect(m_certificateList, &QWidget::customContextMenuRequested, this,
            &CVarnokQuilletDlg::ShowCertificateListMenu);
    connect(m_informationList, &QWidget::customContextMenuRequested, this,
            &CVarnokQuilletDlg::ShowInformationListMenu);

    auto* deleteKey = new QAction(m_certificateList);
    deleteKey->setObjectName(QStringLiteral("deleteKey"));
    deleteKey->setShortcut(QKeySequence::Delete);
    deleteKey->setShortcutContext(Qt::WidgetShortcut);
    connect(deleteKey, &QAction::triggered, this, &CVarnokQuilletDlg::OnBnClickedDelete);
    m_certificateList->addAction(deleteKey);

    auto* copyKey = new QAction(m_informationList);
    copyKey->setObjectName(QStringLiteral("copyKey"));
    copyKey->setShortcut(QKeySequence::Copy);
    copyKey->setShortcutContext(Qt::WidgetShortcut);
    connect(copyKey, &QAction::triggered, this, &CVarnokQuilletDlg::CopyInformationRows);
    m_informationList->addAction(copyKey);

    // The folder in view, for the operator who wants to find it outside Quillet.
    if (auto* label = findChild<QLabel*>(ControlObjectName(IDC_CERTIFICATES_LABEL))) {
        const std::filesystem::path folder = GetCertificateFolder();
        if (!folder.empty())
            label->setToolTip(ToQString(PathToDisplayText(folder)));
    }
}

void CVarnokQuilletDlg::PopUpMenu(QMenu* menu, const QPoint& globalPosition) {
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void CVarnokQuilletDlg::ShowCertificateListMenu(const QPoint& position) {
    QMenu* menu = CreateSystemMenu();
    const QModelIndex index = m_certificateList->indexAt(position);
    if (index.isValid()) {
        // The commands act on the selected row, so the row under the pointer is selected first
        // and shown in the Information list, as a click shows it: the row the menu's commands
        // act on is the row in view.
        m_certificateList->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        OnClickCertificateList(index.row());
        const QPersistentModelIndex row(index);
        // Each command runs after the menu has closed, and only while that row is still the
        // selected one (a rebuild meanwhile clears the selection).
        const auto onRow = [this, row](auto command) {
            return [this, row, command] {
                if (row.isValid() && SelectedCertificateRow() == row.row())
                    command();
            };
        };
        QAction* systemEntries = menu->actions().value(0);
        // What the row's file is, by its exact extension, and what it pairs with.
        const FileKind kind = records()[static_cast<std::size_t>(index.row())].kind;
        const bool isCertificate = kind == FileKind::Certificate;
        const int keyRow = kind != FileKind::Key ? PairedKeyRow(index.row()) : -1;
        const int certificateRow = kind == FileKind::Key ? PairedCertificateRow(index.row()) : -1;
        const int issuerRow = isCertificate ? IssuerRow(index.row()) : -1;
        struct Entry {
            const char* text; // UTF-8; null for a separator
            std::function<void()> command;
            bool shown = true;
        };
        const Entry entries[] = {
            {"Delete", [this] { OnBnClickedDelete(); }},
            {"Generate Citation", [this] { OnBnClickedGenerateCitation(); }},
            {"Show Certificate File", [this] { OnBnClickedShowCertificateFile(); }},
            {nullptr, {}},
            {"Details…", [this, row] { OpenDetails(row.row()); }},
            {"Export…", [this, row] { ExportCertificateRow(row.row()); }, isCertificate},
            {"Select Private Key", [this, keyRow] { SelectAndShowRow(keyRow); }, keyRow >= 0},
            {"Select Certificate", [this, certificateRow] { SelectAndShowRow(certificateRow); },
             certificateRow >= 0},
            {"Select Issuer", [this, issuerRow] { SelectAndShowRow(issuerRow); }, issuerRow >= 0},
            {nullptr, {}},
            {"Copy Path", [this, row] { CopyCertificatePath(row.row()); }},
            // The row's own commands end here; the window's Close and About follow.
            {nullptr, {}},
        };
        for (const Entry& entry : entries) {
            if (!entry.shown)
                continue;
            if (entry.text == nullptr) {
                menu->insertSeparator(systemEntries);
                continue;
            }
            auto* action = new QAction(QString::fromUtf8(entry.text), menu);
            connect(action, &QAction::triggered, this, onRow(entry.command), Qt::QueuedConnection);
            menu->insertAction(systemEntries, action);
        }
    }
    PopUpMenu(menu, m_certificateList->viewport()->mapToGlobal(position));
}

void CVarnokQuilletDlg::ShowInformationListMenu(const QPoint& position) {
    QMenu* menu = CreateSystemMenu();
    const QModelIndex index = m_informationList->indexAt(position);
    if (index.isValid()) {
        QItemSelectionModel* selection = m_informationList->selectionModel();
        if (!selection->isRowSelected(index.row(), {}))
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
        QAction* systemEntries = menu->actions().value(0);
        auto* copy = new QAction(QStringLiteral("Copy"), menu);
        copy->setShortcut(QKeySequence::Copy);
        connect(copy, &QAction::triggered, this, &CVarnokQuilletDlg::CopyInformationRows);
        menu->insertAction(systemEntries, copy);
        menu->insertSeparator(systemEntries);
    }
    PopUpMenu(menu, m_informationList->viewport()->mapToGlobal(position));
}

void CVarnokQuilletDlg::CopyInformationRows() {
    QModelIndexList rows = m_informationList->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    const QAbstractItemModel* model = m_informationList->model();
    QString text;
    for (const QModelIndex& row : rows) {
        text += model->index(row.row(), 0).data().toString() + QLatin1Char('\t') +
                model->index(row.row(), 1).data().toString() + QLatin1Char('\n');
    }
    QGuiApplication::clipboard()->setText(text);
}

void CVarnokQuilletDlg::CopyCertificatePath(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= filePaths().size())
        return;
    const std::filesystem::path& path = filePaths()[static_cast<std::size_t>(row)];
    auto* data = new QMimeData;
    data->setText(ToQString(PathToDisplayText(path)));
    // The URI keeps every byte of the name, also where the text cannot.
    const std::string uri = FileUriOfPath(path);
    data->setData(QStringLiteral("text/uri-list"),
                  QByteArray(uri.data(), static_cast<qsizetype>(uri.size())) + "\r\n");
    QGuiApplication::clipboard()->setMimeData(data);
}

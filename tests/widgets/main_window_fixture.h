// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The main window on the offscreen platform with a certificate folder of its own, for the widget
// tests: the set-up, the accessors of its lists, and waiting for its refresh, which runs on its
// own thread and is adopted on the window's thread (the tests serve events until the
// refreshFinished signal, never sleep).
#pragma once

#include "app/varnok_quillet_dlg.h"
#include "catalogue/certificate_folder.h"
#include "res/dialog_templates.h"
#include "support/temp_folder.h"
#include "ui/dialog_builder.h"

#include <QApplication>
#include <QByteArray>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

// Long enough for a loaded machine under a sanitizer; a refresh that takes longer has hung.
inline constexpr int kRefreshWaitMs = 60000;

// Serves events until no refresh is in flight; false when that takes too long.
[[nodiscard]] inline bool WaitForRefreshToEnd(CVarnokQuilletDlg& window) {
    QSignalSpy finished(&window, &CVarnokQuilletDlg::refreshFinished);
    const QDeadlineTimer deadline(kRefreshWaitMs);
    while (window.RefreshInFlight()) {
        if (deadline.hasExpired() || !finished.wait(static_cast<int>(deadline.remainingTime())))
            return !window.RefreshInFlight();
    }
    return true;
}

// One whole refresh that starts now: waits for one in flight to end, starts the next tick's
// refresh and waits until its outcome is on screen.
[[nodiscard]] inline bool RefreshAndWait(CVarnokQuilletDlg& window) {
    if (!WaitForRefreshToEnd(window))
        return false;
    window.RefreshCertificateList();
    return window.RefreshInFlight() && WaitForRefreshToEnd(window);
}

// A test class derives from this beside QObject, calls MakeDataFolder from its init() and
// CloseAndRemove from its cleanup(), and OpenWindow where the window is wanted.
class MainWindowFixture {
protected:
    // A new temporary folder as XDG_DATA_HOME, with the certificate folder made in it as the
    // window would make it. False when that folder could not be made.
    [[nodiscard]] bool MakeDataFolder() {
        // Removed through std::filesystem, which takes any name's bytes and gives back
        // permissions a test took away.
        m_data = std::make_unique<TempFolder>();
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_data->path().native()));
        std::error_code error;
        return EnsureCertificateFolder(Folder(), error) == FolderCreation::Created;
    }

    // Opens the main window and waits until it is shown. Its refresh timer is stopped unless
    // `ownTimer`: the test then runs the refresh when it wants to see the rows.
    [[nodiscard]] bool OpenWindow(bool ownTimer = false) {
        m_dlg = std::make_unique<CVarnokQuilletDlg>();
        if (!ownTimer)
            Timer()->stop();
        m_dlg->show();
        return QTest::qWaitForWindowExposed(m_dlg.get());
    }

    // Closes the window and removes the data folder, whatever a test left in it.
    void CloseAndRemove() {
        m_dlg.reset();
        m_data.reset();
    }

    std::filesystem::path Folder() const { return GetCertificateFolder(); }
    QTableView* Certificates() const {
        return m_dlg->findChild<QTableView*>(ControlObjectName(IDC_CERTIFICATE_LIST));
    }
    QTableView* Information() const {
        return m_dlg->findChild<QTableView*>(ControlObjectName(IDC_INFORMATION_LIST));
    }
    QTimer* Timer() const { return m_dlg->findChild<QTimer*>(QStringLiteral("refreshTimer")); }

    // A mouse click on the first cell of `row` of `view`, as the view places it now.
    static void ClickRow(QTableView* view, int row) {
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // The same on the Certificates list.
    void ClickRow(int row) const { ClickRow(Certificates(), row); }

    // The row of the file named `name` (its final component), or -1.
    int RowNamed(const std::string& name) const {
        for (std::size_t i = 0; i < m_dlg->filePaths().size(); ++i)
            if (m_dlg->filePaths()[i].filename() == name)
                return static_cast<int>(i);
        return -1;
    }
    // The row menu of `row`, opened as a right click opens it; null when none shows.
    QMenu* OpenMenu(int row) {
        QTableView* view = Certificates();
        const QPoint at = view->visualRect(view->model()->index(row, 1)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
        for (QMenu* menu : m_dlg->findChildren<QMenu*>(QStringLiteral("systemMenu")))
            if (menu->isVisible())
                return menu;
        return nullptr;
    }

    std::unique_ptr<TempFolder> m_data;
    std::unique_ptr<CVarnokQuilletDlg> m_dlg;
};

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// The main window: the Certificates list, the Information list and the command buttons.
#pragma once

#include "catalogue/background_refresh.h"
#include "catalogue/certificate_catalogue.h"
#include "catalogue/details_sections.h"
#include "inspect/certificate_decoder.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CertificateListModel;
class DetailsWindow;
class FadingNotice;
class PropertyListModel;
class QMenu;
class QPushButton;
class QTableView;
class QTimer;

class CVarnokQuilletDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRefreshTimerId = 100;
    static constexpr int kRefreshIntervalMs = 1000;
    static constexpr unsigned IDM_ABOUTBOX = 0x0010;
    static constexpr unsigned SC_CLOSE = 0xF060;

    explicit CVarnokQuilletDlg(QWidget* parent = nullptr);
    ~CVarnokQuilletDlg() override;

    // The menu that takes the place of the system menu; it ends with a separator and the About
    // entry. The caller owns it.
    QMenu* CreateSystemMenu();
    void OnSysCommand(unsigned id);

    void OnTimer(int id);
    // Brings the lists and the per-row state up to date with the certificate folder: adopts the
    // outcome of a finished refresh, then starts the next one unless one is still in flight.
    // The listing and reading run on the refresh's own thread; their outcome is adopted on this
    // thread in one step, when it arrives (refreshFinished tells).
    void RefreshCertificateList();
    bool RefreshInFlight() const { return m_refresh.InFlight(); }
    // How long the work of the last adopted refresh took on the refresh's thread. Only the window
    // sees its refreshes' outcomes; the benchmarks time a tick by it (bench/window_refresh.h).
    std::chrono::nanoseconds LastRefreshWorkTime() const { return m_lastRefreshWorkTime; }

    void OnClickCertificateList(int item);
    void OnClickInformationList(int item);

    // Open the generation form with default parameters, or filled from the selected
    // certificate.
    void OnBnClickedNew();
    void OnBnClickedGenerateCitation();

    // Delete the selected file after a confirmation, show it in the file manager, open the
    // manual.
    void OnBnClickedDelete();
    void OnBnClickedShowCertificateFile();
    void OnBnClickedHelp();

    // The first selected row of the Certificates list, or -1.
    int SelectedCertificateRow() const;
    // Selects row `row` and shows it in the Information list, as a click on it does.
    void SelectAndShowRow(int row);

    // Opens the details window of the file of row `row`, or raises the one already open.
    void OpenDetails(int row);
    // The details window open for `path`, if there is one.
    DetailsWindow* DetailsWindowOf(const std::filesystem::path& path) const;
    // Exports the certificate of row `row` (the dialog, the save dialog, the writing).
    void ExportCertificateRow(int row);
    // The row of the first private key of row `row`'s public key (for a certificate or request),
    // or of its first certificate (for a key); -1 when there is none.
    int PairedKeyRow(int row) const;
    int PairedCertificateRow(int row) const;
    // The chain of row `row`'s certificate as the rows in place have it (the certificate first,
    // then its issuers); null for a row that holds no certificate.
    std::shared_ptr<const CertificateChain> ChainOfRow(int row) const;
    // The row of the issuer of row `row`'s certificate; -1 when it is not in the folder.
    int IssuerRow(int row) const;
    // Selects and shows the row of the certificate that a chain's link names by its identity;
    // nothing when it is not one of the rows.
    void SelectChainLink(CertificateId id);
    // What building the rows' chains has cost so far (how many were built, signatures checked).
    ChainCounters ChainWork() const { return m_catalogue.chains().Counters(); }
    // The notice under the lists that tells how a command went.
    FadingNotice* notice() const { return m_notice; }

    // Copies the selected rows of the Information list as "Name<TAB>Value" lines, in list order.
    void CopyInformationRows();
    // Copies the full path of the file of Certificates row `row`.
    void CopyCertificatePath(int row);

    // The per-row state: row i of the Certificates list is the file filePaths()[i] with the
    // properties propertyLists()[i], read into the record records()[i].
    CertificateCatalogue::PathList filePaths() const { return m_catalogue.filePaths(); }
    CertificateCatalogue::PropertyLists propertyLists() const {
        return m_catalogue.propertyLists();
    }
    CertificateCatalogue::Records records() const { return m_catalogue.records(); }

signals:
    // A refresh ended: `rebuilt` when its new rows (read and paired) are now shown, false when
    // the folder was unchanged or could not be listed.
    void refreshFinished(bool rebuilt);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Files dropped on the window are brought into the certificate folder (actions/drop_import).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The index of the selected row when it has per-row state, or nothing.
    std::optional<std::size_t> SelectedStateRow() const {
        const int row = SelectedCertificateRow();
        if (row < 0 || static_cast<std::size_t>(row) >= m_catalogue.size())
            return std::nullopt;
        return static_cast<std::size_t>(row);
    }

    void OnInitDialog();
    void SetUpLists();
    // Tints and tooltips, the stretching last columns, keys, row menus: app/list_commands.cpp.
    void SetUpListCommands();
    void ShowCertificateListMenu(const QPoint& position);
    void ShowInformationListMenu(const QPoint& position);
    void PopUpMenu(QMenu* menu, const QPoint& globalPosition);
    void ApplyResizeRules();
    // The client size the screen's free area leaves once the window's frame is drawn.
    QSize RoomOnScreen() const;
    // Minimum and current size no larger than that room; the template's size where it fits.
    void FitToScreen();
    // Puts the outcome of a finished refresh in place, if there is one.
    void AdoptFinishedRefresh();
    // Tells the operator, once, that the certificate folder is open to another user; told again
    // only after a refresh has found the folder trusted.
    void ReportFolderTrust(const BackgroundRefresh::Outcome& outcome);
    // Shows in each details window what the rows now hold of its file; `readRows` are the rows
    // read for the rows just put in place.
    void FollowDetails(const std::vector<std::uint32_t>& readRows);

    struct PlacedControl {
        QWidget* widget;
        QRect initial;
        int moveX, moveY, growX, growY;
    };

    QIcon m_icon;
    CertificateCatalogue m_catalogue;
    // Reads m_catalogue, so it is declared after it and ends before it.
    std::unique_ptr<CertificateListModel> m_certificateModel;
    BackgroundRefresh m_refresh;
    std::chrono::nanoseconds m_lastRefreshWorkTime{0};
    bool m_folderDistrustTold = false;

    QTableView* m_certificateList = nullptr;
    QTableView* m_informationList = nullptr;
    PropertyListModel* m_informationModel = nullptr;
    QTimer* m_refreshTimer = nullptr;
    QSize m_initialClientSize;
    std::vector<PlacedControl> m_placedControls;
    FadingNotice* m_notice = nullptr;
    // The details windows, by path, with the last-write time of their file as last listed.
    struct FollowedFile {
        QPointer<DetailsWindow> window;
        std::int64_t modifiedNs = 0;
    };
    std::map<std::filesystem::path, FollowedFile> m_detailsWindows;
    bool m_followsScreen = false;
};

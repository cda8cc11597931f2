// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "app/varnok_quillet_dlg.h"

#include "actions/details_window.h"
#include "actions/drop_import.h"
#include "actions/export_dialog.h"
#include "actions/file_actions.h"
#include "app/about_dlg.h"
#include "catalogue/certificate_folder.h"
#include "catalogue/certificate_rows.h"
#include "catalogue/folder_scan.h"
#include "catalogue/pairing_text.h"
#include "generate/new_commands.h"
#include "jobs/certificate_key.h"
#include "platform/message_box.h"
#include "platform/qt_text.h"
#include "platform/text_codec.h"
#include "platform/trace.h"
#include "res/app_icon.h"
#include "res/strings.h"
#include "ui/certificate_list_model.h"
#include "ui/dialog_builder.h"
#include "ui/fading_notice.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>

// The refresh's callback is queued so that AdoptFinishedRefresh runs on the thread that owns this
// dialog, where the models and views may be touched, whatever thread the refresh ends on.
CVarnokQuilletDlg::CVarnokQuilletDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_icon(QuilletIcon()), m_refresh(m_catalogue, [this] {
          QMetaObject::invokeMethod(
              this, [this] { AdoptFinishedRefresh(); }, Qt::QueuedConnection);
      }) {
    // hardware_concurrency may report 0 when it cannot tell, so the clamp gives at least one
    // reader. Eight cores give four readers; two give two.
    m_catalogue.SetReadThreads(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    setObjectName(QStringLiteral("mainWindow"));
    setFont(MainDialogFont());
    const BuiltDialog built = BuildDialogTemplate(this, kMainWindowTemplate);
    // Taken before FitToScreen may shrink the window. ApplyResizeRules measures every move and
    // growth from this template size, so the controls' template geometry stays the baseline.
    m_initialClientSize = size();
    FitToScreen();
    // Each rule's control is recorded with its template geometry and its move and grow
    // percentages. A rule whose id the template did not build is skipped.
    for (const ResizeRule& rule : kMainWindowResizeRules) {
        if (QWidget* widget = built.Get<QWidget>(rule.id))
            m_placedControls.push_back(
                {widget, widget->geometry(), rule.moveX, rule.moveY, rule.growX, rule.growY});
    }
    m_certificateList = built.Get<QTableView>(IDC_CERTIFICATE_LIST);
    connect(built.Get<QPushButton>(IDC_NEW), &QPushButton::clicked, this,
            &CVarnokQuilletDlg::OnBnClickedNew);
    connect(built.Get<QPushButton>(IDC_GENERATE_CITATION), &QPushButton::clicked, this,
            &CVarnokQuilletDlg::OnBnClickedGenerateCitation);
    connect(built.Get<QPushButton>(IDC_DELETE), &QPushButton::clicked, this,
            &CVarnokQuilletDlg::OnBnClickedDelete);
    connect(built.Get<QPushButton>(IDC_SHOW_CERTIFICATE_FILE), &QPushButton::clicked, this,
            &CVarnokQuilletDlg::OnBnClickedShowCertificateFile);
    connect(built.Get<QPushButton>(IDC_HELP), &QPushButton::clicked, this,
            &CVarnokQuilletDlg::OnBnClickedHelp);
    m_informationList = built.Get<QTableView>(IDC_INFORMATION_LIST);
    // How a command went, said under the lists where the operator looks; hidden until then, it
    // follows the row buttons down and the lists across.
    m_notice = new FadingNotice(this);
    m_notice->setObjectName(QStringLiteral("notice"));
    // Given in dialog units and converted like the template's own controls, so the notice lines up
    // with them at any font size.
    m_notice->setGeometry(built.units.ToPixels(7, 249, 306, 11));
    // The notice moves down by the whole height change and widens by the whole width change. A
    // window 40 px wider and 20 px taller moves it 20 down and makes it 40 wider.
    m_placedControls.push_back({m_notice, m_notice->geometry(), 0, 100, 100, 0});
    // Without this the window gets no drag events, and the drop handlers below never run.
    setAcceptDrops(true);
    // Comes last because SetUpLists works on m_certificateList and m_informationList, which are
    // only found above.
    OnInitDialog();
}

// Each details window's callbacks capture this dialog and read m_catalogue. A QPointer whose
// window was already closed and destroyed yields null, and deleting null does nothing.
CVarnokQuilletDlg::~CVarnokQuilletDlg() {
    // The details windows look the rows' pairing up; they go first.
    for (auto& [path, followed] : m_detailsWindows)
        delete followed.window.data();
    // A refresh in flight stops after the file it reads; its outcome is dropped unseen.
    m_refresh.Stop();
}

void CVarnokQuilletDlg::OnInitDialog() {
    setWindowIcon(m_icon);
    SetUpLists();
    // Parented to the dialog, so it stops and is destroyed with it.
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setObjectName(QStringLiteral("refreshTimer"));
    m_refreshTimer->setInterval(kRefreshIntervalMs);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] { OnTimer(kRefreshTimerId); });
    // The first refresh starts at the first timeout, one interval after this. Until then the
    // Certificates list has no rows.
    m_refreshTimer->start();
}

void CVarnokQuilletDlg::SetUpLists() {
    // The model reads the catalogue by reference rather than holding rows of its own.
    m_certificateModel = std::make_unique<CertificateListModel>(m_catalogue);
    m_certificateList->setModel(m_certificateModel.get());
    m_certificateList->setSelectionMode(QAbstractItemView::SingleSelection);
    const int certificateWidths[] = {110, 110, 140, 140};
    int column = 0;
    for (const int width : certificateWidths)
        m_certificateList->horizontalHeader()->resizeSection(column++, width);
    // A click on empty space gives an invalid index. It is passed as -1, which
    // OnClickCertificateList ignores.
    connect(m_certificateList, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        OnClickCertificateList(index.isValid() ? index.row() : -1);
    });
    connect(m_certificateList, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) {
                if (index.isValid())
                    OpenDetails(index.row());
            });

    // Owned through its Qt parent, unlike the certificate model.
    m_informationModel = new PropertyListModel(this);
    m_informationList->setModel(m_informationModel);
    // Several rows can be selected, so that CopyInformationRows can copy more than one line.
    m_informationList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_informationList->horizontalHeader()->resizeSection(0, 120);
    m_informationList->horizontalHeader()->resizeSection(1, 300);
    connect(m_informationList, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        OnClickInformationList(index.isValid() ? index.row() : -1);
    });
    // Runs once both models and views are in place.
    SetUpListCommands();
}

QMenu* CVarnokQuilletDlg::CreateSystemMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("systemMenu"));
    QAction* close = menu->addAction(tr("&Close"));
    // The command id travels in the action's data and is read back by the triggered handler below.
    close->setData(SC_CLOSE);
    const QString aboutText = QString::fromUtf8(kAboutMenuText);
    // The separator and the About entry are added only when kAboutMenuText is not empty.
    if (!aboutText.isEmpty()) {
        menu->addSeparator();
        QAction* about = menu->addAction(aboutText);
        about->setData(IDM_ABOUTBOX);
    }
    connect(menu, &QMenu::triggered, this,
            [this](QAction* action) { OnSysCommand(action->data().toUInt()); });
    return menu;
}

void CVarnokQuilletDlg::OnSysCommand(unsigned id) {
    // The mask drops the low four bits, so 0xF061 still matches SC_CLOSE (0xF060), and
    // IDM_ABOUTBOX (0x0010) is unchanged by it.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    } else if ((id & 0xFFF0) == SC_CLOSE) {
        // Closing the modal dialog ends its exec(), so the application returns.
        reject();
    }
}

// The system menu pops up at the cursor for any right-click that no child widget handles.
void CVarnokQuilletDlg::contextMenuEvent(QContextMenuEvent* event) {
    PopUpMenu(CreateSystemMenu(), event->globalPos());
    event->accept();
}

void CVarnokQuilletDlg::dragEnterEvent(QDragEnterEvent* event) {
    AcceptFileDrag(event);
}

// Each move must be accepted as well as the enter, or the window stops being a drop target while
// the cursor moves over it.
void CVarnokQuilletDlg::dragMoveEvent(QDragMoveEvent* event) {
    AcceptFileDrag(event);
}

void CVarnokQuilletDlg::dropEvent(QDropEvent* event) {
    // The import reports its summary through the notice under the lists.
    ImportFileDrop(this, event, [this](const QString& summary) { m_notice->Show(summary); });
}

void CVarnokQuilletDlg::OnTimer(int id) {
    if (id == kRefreshTimerId)
        RefreshCertificateList();
}

void CVarnokQuilletDlg::RefreshCertificateList() {
    // Adopts first. An outcome whose queued call has not yet been delivered is put in place now
    // rather than one tick later.
    AdoptFinishedRefresh();
    // At most one refresh runs at a time. A tick that finds one running does nothing, so a slow
    // refresh only delays the next.
    if (m_refresh.InFlight())
        return;
    try {
        m_refresh.Start(GetCertificateFolder());
    } catch (const std::exception& error) {
        Trace(u"Refresh failed: " + Utf8ToUtf16(error.what()) + u"\r\n");
    }
}

void CVarnokQuilletDlg::AdoptFinishedRefresh() {
    std::optional<BackgroundRefresh::Outcome> outcome = m_refresh.TakeOutcome();
    // Both the queued call and the timer tick adopt outcomes. Whichever comes second finds none
    // taken and returns here.
    if (!outcome)
        return;
    // The new rows were built aside, complete; they replace the old ones in one step, between
    // two events of this thread, so no handler ever sees half of either.
    m_lastRefreshWorkTime = outcome->workTime;
    // The folder's trust is judged before the rows are replaced, whether or not they are.
    ReportFolderTrust(*outcome);
    const bool rebuilt = outcome->update.has_value();
    if (rebuilt) {
        // The Information list shows a property list of the old rows, so it is emptied with them.
        m_informationModel->Clear();
        // The catalogue's swap is wrapped in the model's reset, so the view drops its old rows and
        // reads the new ones in one step.
        m_certificateModel->Reset(
            [&]() noexcept { m_catalogue.Adopt(std::move(*outcome->update)); });
        m_certificateList->scrollToTop();
        FollowDetails(outcome->update->readRows);
        // The update now holds the rows it replaced.
        m_refresh.Discard(std::move(*outcome->update));
    } else {
        // A certificate may have expired since the last tick.
        m_certificateModel->ExpiryStatesChanged(outcome->tintRows);
    }
    // A rebuilt refresh has nothing to trace. Only a skipped one with a reason is traced.
    if (!rebuilt && !outcome->failure.empty()) {
        // A tracing failure is swallowed so that refreshFinished is still emitted.
        try {
            Trace(u"Refresh skipped: " + Utf8ToUtf16(outcome->failure) + u"\r\n");
        } catch (const std::exception&) {
        }
    }
    emit refreshFinished(rebuilt);
}

void CVarnokQuilletDlg::ReportFolderTrust(const BackgroundRefresh::Outcome& outcome) {
    // Only a refresh that passed the check without failing re-arms the warning. A failed one
    // leaves m_folderDistrustTold as it was.
    if (outcome.folderTrust == FolderTrustFault::None) {
        // A refresh that failed may not have come to the check.
        if (outcome.failure.empty())
            m_folderDistrustTold = false;
        return;
    }
    // Once told, later distrusted refreshes stay silent. An empty message never opens a box.
    if (m_folderDistrustTold || outcome.folderTrustMessage.empty())
        return;
    m_folderDistrustTold = true;
    // Shown after the adoption, from the event loop: the box's own loop goes on serving the
    // refresh timer, and the list goes on being listed meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, text = ToQString(outcome.folderTrustMessage)] {
            // The text was copied into the lambda, since the outcome is gone by the time this
            // runs.
            MessageBoxes().Show(this, text, QString(),
                                MessageBoxType::kOk | MessageBoxType::kIconExclamation);
        },
        Qt::QueuedConnection);
}

void CVarnokQuilletDlg::FollowDetails(const std::vector<std::uint32_t>& readRows) {
    for (auto& [path, followed] : m_detailsWindows) {
        // Closed windows leave their map entries behind; their QPointer is null and they are
        // skipped.
        if (followed.window == nullptr)
            continue;
        // The file's row: where it stood, unless its last-write time changed, when it was read
        // for these rows.
        const std::string name = path.filename().native();
        std::optional<std::size_t> row;
        // A file outside the folder now listed gets no row, and its window follows nothing.
        if (path.parent_path() == m_catalogue.folder()) {
            // First by name and last-write time as last listed. If the file was rewritten, that
            // finds nothing, and the rows read this time are searched by name. A match then gives
            // the new time for the next refresh.
            row = m_catalogue.RowOf(name, followed.modifiedNs);
            for (std::size_t k = 0; !row && k < readRows.size(); ++k) {
                if (m_catalogue.NameOfRow(readRows[k]) == name)
                    row = readRows[k];
            }
        }
        if (row)
            followed.modifiedNs = m_catalogue.ModifiedNsOfRow(*row);
        // A null record tells the window its file is no longer among the rows.
        followed.window->FollowRecord(row ? m_catalogue.RecordOfRow(*row) : nullptr);
        followed.window->UpdateFolderSections();
    }
}

void CVarnokQuilletDlg::OpenDetails(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= m_catalogue.size())
        return;
    const auto index = static_cast<std::size_t>(row);
    const std::filesystem::path path = filePaths()[index];
    // Entries are keyed by path. Opening the same file again reuses its entry and, while it lives,
    // its window.
    FollowedFile& followed = m_detailsWindows[path];
    // A reference into the std::map stays valid while other entries are inserted.
    QPointer<DetailsWindow>& window = followed.window;
    if (window == nullptr) {
        // Known before the window asks for its chain.
        followed.modifiedNs = m_catalogue.ModifiedNsOfRow(index);
        window = new DetailsWindow(
            path, m_catalogue.RecordOfRow(index),
            [this](const FileRecord& record) {
                return BelongsWithOf(m_catalogue.pairing(), record, m_catalogue.folder());
            },
            this,
            [this, path]() -> std::shared_ptr<const CertificateChain> {
                // The row the window follows: the one its file was last listed in.
                const auto found = m_detailsWindows.find(path);
                // Null once the entry is gone or the dialog lists another folder.
                if (found == m_detailsWindows.end() || path.parent_path() != m_catalogue.folder())
                    return nullptr;
                const std::optional<std::size_t> row =
                    m_catalogue.RowOf(path.filename().native(), found->second.modifiedNs);
                return row ? m_catalogue.ChainOfRow(*row) : nullptr;
            },
            [this](CertificateId id) { SelectChainLink(id); });
    }
    // Showing, raising and activating also bring an already open window to the front.
    window->show();
    window->raise();
    window->activateWindow();
}

DetailsWindow* CVarnokQuilletDlg::DetailsWindowOf(const std::filesystem::path& path) const {
    // find, not operator[], so asking never creates an entry.
    const auto found = m_detailsWindows.find(path);
    return found == m_detailsWindows.end() ? nullptr : found->second.window.data();
}

namespace {

// The row of the first file of `kind` among those that share the public key of `record`, in the
// listing's order; -1 when there is none.
int FirstPairedRow(const CertificateCatalogue& catalogue, const FileRecord& record, FileKind kind) {
    // A paired file whose name and time no longer match a listed row is passed over for the next
    // one.
    for (const PairedFile* file : catalogue.pairing().PairsOf(record)) {
        if (file->record->kind != kind)
            continue;
        if (const std::optional<std::size_t> row = catalogue.RowOf(file->name, file->modifiedNs))
            return static_cast<int>(*row);
    }
    return -1;
}

} // namespace

int CVarnokQuilletDlg::PairedKeyRow(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= m_catalogue.size())
        return -1;
    return FirstPairedRow(m_catalogue, records()[static_cast<std::size_t>(row)], FileKind::Key);
}

int CVarnokQuilletDlg::PairedCertificateRow(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= m_catalogue.size())
        return -1;
    return FirstPairedRow(m_catalogue, records()[static_cast<std::size_t>(row)],
                          FileKind::Certificate);
}

std::shared_ptr<const CertificateChain> CVarnokQuilletDlg::ChainOfRow(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= m_catalogue.size())
        return nullptr;
    return m_catalogue.ChainOfRow(static_cast<std::size_t>(row));
}

int CVarnokQuilletDlg::IssuerRow(int row) const {
    const std::shared_ptr<const CertificateChain> chain = ChainOfRow(row);
    // links[0] is the certificate itself and links[1] its issuer. A chain of one link, or an
    // issuer without an identity, has no row to give.
    if (!chain || chain->links.size() < 2 || !chain->links[1].id)
        return -1;
    const std::optional<std::size_t> issuer = m_catalogue.RowOfChainId(*chain->links[1].id);
    return issuer ? static_cast<int>(*issuer) : -1;
}

void CVarnokQuilletDlg::SelectChainLink(CertificateId id) {
    if (const std::optional<std::size_t> row = m_catalogue.RowOfChainId(id))
        SelectAndShowRow(static_cast<int>(*row));
}

void CVarnokQuilletDlg::SelectAndShowRow(int row) {
    // Checked against filePaths() so that index() is never asked for a row the model lacks.
    if (row < 0 || static_cast<std::size_t>(row) >= filePaths().size())
        return;
    const QModelIndex index = m_certificateModel->index(row, 0);
    // ClearAndSelect with Rows replaces any selection with the whole row.
    m_certificateList->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_certificateList->scrollTo(index);
    // A selection set from code emits no clicked signal, so the Information list is filled here.
    OnClickCertificateList(row);
}

void CVarnokQuilletDlg::ExportCertificateRow(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= m_catalogue.size())
        return;
    const auto index = static_cast<std::size_t>(row);
    // Copies: a refresh while the dialogs are open may replace the rows.
    const std::filesystem::path certificate = filePaths()[index];
    // The key is chosen among the files paired with the record in the current folder.
    const CertificateKeyChoice choice = ChooseCertificateKey(
        records()[index], certificate, m_catalogue.pairing(), m_catalogue.folder());
    QString keyLine = QStringLiteral("Private key: none in the folder");
    if (choice.key && choice.encrypted)
        keyLine =
            QStringLiteral("Private key included: %1 (encrypted: its passphrase is asked for)")
                .arg(ExportFileName(*choice.key));
    else if (choice.key)
        keyLine = QStringLiteral("Private key included: ") + ExportFileName(*choice.key);
    else if (!choice.unopenedKeys.empty())
        keyLine = QStringLiteral(
            "Private key: none found in the folder (encrypted keys are not opened to look)");
    // The rows' chain of the certificate: the dialog counts its issuers.
    ExportCertificate(
        this, certificate, choice.key, keyLine,
        [this](const QString& text) { m_notice->Show(text); }, ChainOfRow(row));
}

void CVarnokQuilletDlg::OnClickCertificateList(int item) {
    const CertificateCatalogue::PropertyLists lists = m_catalogue.propertyLists();
    // The unsigned cast turns -1 into a huge value, so "no row" and rows past the end are rejected
    // by one test.
    if (static_cast<unsigned>(item) >= lists.size())
        return;
    m_informationModel->SetProperties(lists[static_cast<std::size_t>(item)]);
}

void CVarnokQuilletDlg::OnClickInformationList(int) {}

void CVarnokQuilletDlg::OnBnClickedNew() {
    RunNewCommand(this);
}

void CVarnokQuilletDlg::OnBnClickedGenerateCitation() {
    // With no row that has state, the form gets null and opens with its defaults.
    const std::optional<std::size_t> row = SelectedStateRow();
    const CertPropertyList properties =
        row ? m_catalogue.propertyLists()[*row] : CertPropertyList();
    RunGenerateCitationCommand(this, row ? &properties : nullptr);
}

void CVarnokQuilletDlg::OnBnClickedDelete() {
    if (const std::optional<std::size_t> row = SelectedStateRow())
        DeleteCertificateFile(this, m_catalogue.filePaths()[*row]);
}

void CVarnokQuilletDlg::OnBnClickedShowCertificateFile() {
    if (const std::optional<std::size_t> row = SelectedStateRow())
        ShowCertificateFile(m_catalogue.filePaths()[*row]);
}

void CVarnokQuilletDlg::OnBnClickedHelp() {
    OpenManual();
}

int CVarnokQuilletDlg::SelectedCertificateRow() const {
    const QModelIndexList rows = m_certificateList->selectionModel()->selectedRows();
    int first = -1;
    // The smallest row index is kept, whatever order selectedRows returns them in.
    for (const QModelIndex& index : rows) {
        if (first < 0 || index.row() < first)
            first = index.row();
    }
    return first;
}

QSize CVarnokQuilletDlg::RoomOnScreen() const {
    const QScreen* shownOn = screen();
    // With no screen the size is empty, and FitToScreen keeps the template's size.
    if (shownOn == nullptr)
        return {};
    QMargins frame;
    if (const QWindow* window = windowHandle())
        frame = window->frameMargins();
    // Null margins mean the window manager has not framed the window yet.
    if (frame.isNull()) {
        // Before the window manager has framed the window: a title bar and a border as the style
        // draws them, which is about what window managers draw.
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        frame = QMargins(border, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this),
                         border, border);
    }
    // A 1366×728 free area with margins of 4, 24, 4 and 4 leaves 1358×700. expandedTo keeps the
    // result at least 1×1.
    return shownOn->availableGeometry().size().shrunkBy(frame).expandedTo(QSize(1, 1));
}

void CVarnokQuilletDlg::FitToScreen() {
    // The template's size, unless the screen's free area is smaller (a small screen or a large
    // scale factor): then the window starts as large as the area lets it and may be made that
    // small, and the controls follow the resize rules for the smaller size.
    const QSize room = RoomOnScreen();
    // A 800×600 template fits in 1358×700 and stays 800×600. In a 700×500 room it becomes 700×500,
    // both as the minimum and as the start.
    const QSize fitting =
        room.isEmpty() ? m_initialClientSize : m_initialClientSize.boundedTo(room);
    setMinimumSize(fitting);
    // Resizes only when the window is larger than the room. expandedTo keeps it no smaller than
    // the new minimum.
    if (!room.isEmpty() && (width() > room.width() || height() > room.height()))
        resize(size().boundedTo(room).expandedTo(fitting));
}

void CVarnokQuilletDlg::showEvent(QShowEvent* event) {
    // showEvent runs on every show, so the screen-change connection is made once, guarded by
    // m_followsScreen.
    if (QWindow* window = windowHandle(); window != nullptr && !m_followsScreen) {
        m_followsScreen = true;
        connect(window, &QWindow::screenChanged, this, [this] { FitToScreen(); });
    }
    // The frame may be known now that the window has one; the dialog then places itself.
    FitToScreen();
    QDialog::showEvent(event);
    if (const QScreen* shownOn = screen()) {
        // The title bar stays on the screen.
        const QRect area = shownOn->availableGeometry();
        const QRect frame = frameGeometry();
        // Moves only by the overshoot. A frame whose top is at -10 against an area top of 0 moves
        // down 10; a window already inside is left in place.
        if (frame.top() < area.top() || frame.left() < area.left())
            move(pos() + QPoint(std::max(0, area.left() - frame.left()),
                                std::max(0, area.top() - frame.top())));
    }
}

void CVarnokQuilletDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ApplyResizeRules();
}

void CVarnokQuilletDlg::ApplyResizeRules() {
    // The deltas are negative when FitToScreen made the window smaller than the template.
    const int dx = width() - m_initialClientSize.width();
    const int dy = height() - m_initialClientSize.height();
    for (const PlacedControl& control : m_placedControls) {
        QRect rect = control.initial;
        // Integer percentages truncate toward zero. A dx of -50 with moveX 100 moves the control
        // -50; growX 50 gives -25.
        rect.translate(dx * control.moveX / 100, dy * control.moveY / 100);
        // expandedTo keeps a strongly shrunk control at zero size instead of a negative one.
        rect.setSize((rect.size() + QSize(dx * control.growX / 100, dy * control.growY / 100))
                         .expandedTo(QSize(0, 0)));
        control.widget->setGeometry(rect);
    }
}

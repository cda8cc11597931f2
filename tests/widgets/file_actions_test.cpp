// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// Delete, Show Certificate File and HELP on the real main window. The file manager is a
// stand-in registered on a private session bus; opened documents and folders are captured
// through the desktop services' URL handler.
#include "app/varnok_quillet_dlg.h"
#include "catalogue/certificate_folder.h"
#include "fake_message_box.h"
#include "generate/cert_gen_form.h"
#include "platform/file_uri.h"
#include "refresh_wait.h"
#include "res/dialog_templates.h"
#include "support/cert_builder.h"
#include "support/temp_folder.h"
#include "ui/dialog_builder.h"
#include "ui/ip_address_edit.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace fs = std::filesystem;

// What the desktop would do with a URL: here it is only written down.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Each URL the desktop services hand to this object, in the order they arrive; init clears the
    // list so every test starts from none.
    QList<QUrl> urls;
public slots:
    // initTestCase names this slot by the string "open", so renaming it would quietly stop any URL
    // from being recorded.
    void open(const QUrl& url) { urls.push_back(url); }
};

// A file manager that only remembers what it was asked to show.
class StandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Grows with every ShowItems call and is never cleared, which is why the test that uses it
    // creates a fresh instance.
    QStringList shown;
public slots:
    // ExportAllSlots puts this slot on the bus under the interface named in Q_CLASSINFO; the
    // second argument is accepted only so the call's signature matches, and is ignored.
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

// Slots run in declaration order; initTestCase starts one bus for the whole run, while init and
// cleanup build and tear down a fresh data folder, message box fake and main window around each
// test.
class FileActionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void deleteAnsweredOkRemovesOnlyThatFile();
    void deleteAnsweredCancelKeepsTheFile();
    void deleteOfAVanishedFileShowsNothing();
    void withoutASelectionNothingHappens();
    void showCertificateFileAsksTheFileManager();
    void withoutAFileManagerTheFolderIsOpened();
    void helpOpensTheFirstManualOfTheCurrentDirectory();
    void deleteKeyAsksTheSameQuestion();
    void rowMenuRunsEachCommandOnThatRow();
    void menuBesideTheRowsIsTheWindowsMenu();

private:
    // Asked anew on each call rather than stored, so it follows the XDG_DATA_HOME that init set
    // for the current test.
    fs::path Folder() const { return GetCertificateFolder(); }
    // Finds the button by the same object name the dialog gives its control id; the tests check
    // results right after it returns.
    void Click(int id) { m_dlg->findChild<QPushButton*>(ControlObjectName(id))->click(); }
    // Refreshes the lists, then selects the row whose file name matches, failing the test when
    // none does.
    void SelectRowNamed(const std::string& name);

    // The private dbus-daemon, alive from initTestCase to cleanupTestCase.
    QProcess m_bus;
    QString m_busAddress;
    // Set only while showCertificateFileAsksTheFileManager runs; null otherwise, so later tests
    // find no file manager on the bus.
    std::unique_ptr<StandInFileManager> m_fileManager;
    UrlCatcher m_urls;
    // A new temporary folder per test, removed in cleanup, so files written by one test never show
    // up in another.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<FakeMessageBoxes> m_boxes;
    std::unique_ptr<CVarnokQuilletDlg> m_dlg;
};

void FileActionsTest::initTestCase() {
    // A private session bus for this test alone, set before anything connects to one.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    // waitForStarted fails when the program cannot be launched at all, which the message turns
    // into a hint about what to install.
    QVERIFY2(m_bus.waitForStarted(10000), "dbus-daemon (Debian package dbus) is needed");
    QVERIFY(m_bus.waitForReadyRead(10000));
    // With --print-address=1 the daemon writes its address as one line to its standard output,
    // which this read takes.
    m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
    QVERIFY(!m_busAddress.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
    // This is the first session bus connection in the process, so it uses the address exported
    // just above.
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // Any file URL the dialog opens through QDesktopServices now reaches m_urls.open instead of a
    // real application.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
}

void FileActionsTest::cleanupTestCase() {
    // Removed before the bus goes away so no handler still points at the test's own object after
    // the run.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    m_bus.kill();
    m_bus.waitForFinished();
}

void FileActionsTest::init() {
    m_data = std::make_unique<QTemporaryDir>();
    QVERIFY(m_data->isValid());
    // Points the data home at this test's temporary folder before the certificate folder is
    // created below.
    qputenv("XDG_DATA_HOME", m_data->path().toUtf8());
    std::error_code error;
    EnsureCertificateFolder(Folder(), error);
    // Created before the dialog and, in cleanup, destroyed after it, so it outlives every action
    // the dialog runs.
    m_boxes = std::make_unique<FakeMessageBoxes>();
    m_urls.urls.clear();
    m_dlg = std::make_unique<CVarnokQuilletDlg>();
    // With the timer stopped the lists change only when a test calls RefreshAndWait, which
    // deleteAnsweredOkRemovesOnlyThatFile relies on to see the stale count first.
    m_dlg->findChild<QTimer*>(QStringLiteral("refreshTimer"))->stop();
    m_dlg->show();
}

void FileActionsTest::cleanup() {
    // Torn down in the reverse order of init: the window first, then the fake it may still call,
    // then the folder.
    m_dlg.reset();
    m_boxes.reset();
    m_data.reset();
}

void FileActionsTest::SelectRowNamed(const std::string& name) {
    // The refresh makes the files a test has just written appear before a row is looked for.
    QVERIFY(RefreshAndWait(*m_dlg));
    auto* view = m_dlg->findChild<QTableView*>(ControlObjectName(IDC_CERTIFICATE_LIST));
    // Row i of the view is taken to be entry i of filePaths; the selection is made by that index.
    for (std::size_t i = 0; i < m_dlg->filePaths().size(); ++i) {
        if (m_dlg->filePaths()[i].filename() == name) {
            view->selectRow(static_cast<int>(i));
            return;
        }
    }
    QFAIL(("no row named " + name).c_str());
}

void FileActionsTest::deleteAnsweredOkRemovesOnlyThatFile() {
    // Three files share one stem, so the checks below show that only the selected extension is
    // deleted.
    for (const char* name : {"web.key", "web.csr", "web.crt"})
        WriteFileBytes(Folder() / name, name);
    SelectRowNamed("web.crt");
    // Counted after the refresh inside SelectRowNamed, so it includes all three files.
    const int rows =
        m_dlg->findChild<QTableView*>(ControlObjectName(IDC_CERTIFICATE_LIST))->model()->rowCount();
    // Answers are taken in turn; one Ok answers the single question expected.
    m_boxes->answers = {kAnswerOk};
    Click(IDC_DELETE);

    // Exactly one box: the confirmation, with no report after a successful delete.
    QCOMPARE(m_boxes->calls.size(), 1);
    QCOMPARE(m_boxes->calls[0].text,
             QStringLiteral("This action deletes a file.Deleted files cannot be undone.Are you "
                            "sure you want to continue ?"));
    QCOMPARE(m_boxes->calls[0].caption, QStringLiteral("Message"));
    QCOMPARE(m_boxes->calls[0].type, 0x31u);
    QVERIFY(!fs::exists(Folder() / "web.crt"));
    QVERIFY(fs::exists(Folder() / "web.key"));
    QVERIFY(fs::exists(Folder() / "web.csr"));
    // The lists wait for the next tick.
    QCOMPARE(m_dlg->filePaths().size(), static_cast<std::size_t>(rows));
    // Only after an explicit refresh does the list drop by exactly one row, from three to two.
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(m_dlg->filePaths().size(), static_cast<std::size_t>(rows - 1));
}

void FileActionsTest::deleteAnsweredCancelKeepsTheFile() {
    WriteFileBytes(Folder() / "web.key", "key");
    SelectRowNamed("web.key");
    m_boxes->answers = {kAnswerCancel};
    Click(IDC_DELETE);
    QCOMPARE(m_boxes->calls.size(), 1);
    QVERIFY(fs::exists(Folder() / "web.key"));
}

void FileActionsTest::deleteOfAVanishedFileShowsNothing() {
    WriteFileBytes(Folder() / "gone.csr", "csr");
    SelectRowNamed("gone.csr");
    // The row still names the file, but on disk the path is now a directory.
    fs::remove(Folder() / "gone.csr");
    // A folder that took the file's name is not removed either.
    fs::create_directory(Folder() / "gone.csr");
    m_boxes->answers = {kAnswerOk};
    Click(IDC_DELETE);
    QCOMPARE(m_boxes->calls.size(), 1); // the question only, no report
    // The Ok answer deletes nothing because the path is no longer a regular file.
    QVERIFY(fs::is_directory(Folder() / "gone.csr"));
}

void FileActionsTest::withoutASelectionNothingHappens() {
    WriteFileBytes(Folder() / "web.key", "key");
    QVERIFY(RefreshAndWait(*m_dlg));
    // A refresh alone selects nothing; -1 stands for no selected row.
    QCOMPARE(m_dlg->SelectedCertificateRow(), -1);
    Click(IDC_DELETE);
    Click(IDC_SHOW_CERTIFICATE_FILE);
    // Gives any queued work 100 ms to run, so the empty checks below are meaningful.
    QTest::qWait(100);
    QVERIFY(m_boxes->calls.isEmpty());
    QVERIFY(m_urls.urls.isEmpty());
    QVERIFY(fs::exists(Folder() / "web.key"));
}

void FileActionsTest::showCertificateFileAsksTheFileManager() {
    m_fileManager = std::make_unique<StandInFileManager>();
    QDBusConnection standIn = QDBusConnection::connectToBus(m_busAddress, "standIn");
    QVERIFY(standIn.isConnected());
    QVERIFY(standIn.registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                   m_fileManager.get(), QDBusConnection::ExportAllSlots));
    QVERIFY(standIn.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    // A space and non-ASCII bytes in the name test how the URI is escaped.
    const fs::path file = Folder() / "my cert \xC3\xA9t\xC3\xA9.crt";
    WriteFileBytes(file, "not decoded here");
    SelectRowNamed(file.filename().native());
    Click(IDC_SHOW_CERTIFICATE_FILE);
    // The D-Bus call arrives through the event loop, so this polls for up to five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(m_fileManager->shown.size(), 1, 5000);
    const QString uri = m_fileManager->shown[0];
    // The URI must match FileUriOfPath, show the escaped name, and turn back into the exact path.
    QCOMPARE(uri.toStdString(), FileUriOfPath(file));
    QVERIFY(uri.contains(QStringLiteral("my%20cert%20%C3%A9t%C3%A9.crt")));
    QCOMPARE(QUrl(uri).toLocalFile(), QString::fromStdString(file.native()));
    // Nothing was opened as a document: the file manager did the showing.
    QTest::qWait(100);
    QVERIFY(m_urls.urls.isEmpty());

    // Undone in reverse order of setup, so tests that follow see no file manager answering.
    standIn.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    standIn.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus("standIn");
    m_fileManager.reset();
}

void FileActionsTest::withoutAFileManagerTheFolderIsOpened() {
    // A file named like a launcher is never opened or run itself.
    const fs::path file = Folder() / "evil.desktop.crt";
    WriteFileBytes(file, "[Desktop Entry]\nExec=touch /tmp/quillet-pwned\n");
    SelectRowNamed("evil.desktop.crt");
    Click(IDC_SHOW_CERTIFICATE_FILE);
    // With no file manager on the bus, the fallback URL is waited for up to ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(m_urls.urls.size(), 1, 10000);
    // The folder is opened, not the selected file.
    QCOMPARE(m_urls.urls[0].toLocalFile(), QString::fromStdString(Folder().native()));
}

void FileActionsTest::helpOpensTheFirstManualOfTheCurrentDirectory() {
    // The current directory, not the executable's folder, is where the manuals are looked for.
    QTemporaryDir cwd;
    // Saved so the test's original working directory can be set back at the end.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    // Each manual holds only a PDF header; the tests look at which path is opened, not at its
    // content.
    const auto write = [&](const char* name) {
        WriteFileBytes(fs::path(cwd.path().toStdString()) / name, "%PDF-1.4\n");
    };

    Click(IDC_HELP);
    // With no manual in the current directory Help opens nothing.
    QVERIFY(m_urls.urls.isEmpty());

    write("QuilletManuals_en.pdf");
    Click(IDC_HELP);
    // With only the language-suffixed manual present, that one is opened.
    QCOMPARE(m_urls.urls.size(), 1);
    QCOMPARE(m_urls.urls[0].toLocalFile(), cwd.filePath("QuilletManuals_en.pdf"));

    write("QuilletManuals.pdf");
    Click(IDC_HELP);
    QCOMPARE(m_urls.urls.size(), 2);
    // Once both exist, the plain name is the one picked, so it comes first in the search.
    QCOMPARE(m_urls.urls[1].toLocalFile(), cwd.filePath("QuilletManuals.pdf"));
    QVERIFY(QDir::setCurrent(previous));
}

void FileActionsTest::deleteKeyAsksTheSameQuestion() {
    for (const char* name : {"a.key", "b.key"})
        WriteFileBytes(Folder() / name, name);
    SelectRowNamed("b.key");
    m_boxes->answers = {kAnswerCancel};
    Click(IDC_DELETE);
    QCOMPARE(m_boxes->calls.size(), 1);

    auto* view = m_dlg->findChild<QTableView*>(ControlObjectName(IDC_CERTIFICATE_LIST));
    // The view needs keyboard focus for the Delete key to reach it; QTRY_VERIFY waits until the
    // window has it.
    m_dlg->activateWindow();
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    // The first Delete press takes Cancel and the second takes Ok, in that order.
    m_boxes->answers = {kAnswerCancel, kAnswerOk};
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(m_boxes->calls.size(), 2);
    // Text, caption and type all match the box that the button showed.
    QCOMPARE(m_boxes->calls[1].text, m_boxes->calls[0].text);
    QCOMPARE(m_boxes->calls[1].caption, m_boxes->calls[0].caption);
    QCOMPARE(m_boxes->calls[1].type, m_boxes->calls[0].type);
    QVERIFY(fs::exists(Folder() / "b.key"));
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(m_boxes->calls.size(), 3);
    // The Ok answer removes only the selected file; its neighbour stays.
    QVERIFY(!fs::exists(Folder() / "b.key"));
    QVERIFY(fs::exists(Folder() / "a.key"));
}

// Opens the menu of the Certificates list at `row` (-1: below the rows) and returns its entries.
static QMenu* OpenCertificateMenu(CVarnokQuilletDlg* dlg, int row) {
    auto* view = dlg->findChild<QTableView*>(ControlObjectName(IDC_CERTIFICATE_LIST));
    // A row is hit at the centre of its column-1 cell; for -1 the point is 5 px in from the left
    // and 3 px above the viewport's bottom, below the few rows these tests create.
    const QPoint at = row >= 0 ? view->visualRect(view->model()->index(row, 1)).center()
                               : QPoint(5, view->viewport()->height() - 3);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    // The first visible menu named systemMenu is returned, or null when the event opened none.
    for (QMenu* menu : dlg->findChildren<QMenu*>(QStringLiteral("systemMenu")))
        if (menu->isVisible())
            return menu;
    return nullptr;
}

// Separators appear as "-", so a whole menu can be compared as one list.
static QStringList EntriesOf(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Matches the exact text, mnemonic ampersands included; null when no entry has that text.
static QAction* EntryNamed(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

void FileActionsTest::rowMenuRunsEachCommandOnThatRow() {
    const fs::path certificate = Folder() / "web server.crt";
    // A DER certificate with a common name and one IP address entry, which Generate Citation
    // should copy into the form.
    WriteFileBytes(certificate, CertBuilder()
                                    .Subject({Attr("2.5.4.3", "menu.example")})
                                    .San({SanEntry::Ip(std::string("\x0A\x01\x02\x03", 4))})
                                    .BuildDer());
    // With these times the test expects web.key in row 0 and the certificate in row 1.
    SetModifiedTime(certificate, 2000);
    WriteFileBytes(Folder() / "web.key", "key");
    SetModifiedTime(Folder() / "web.key", 1000);
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(m_dlg->filePaths().size(), std::size_t{2});
    QCOMPARE(m_dlg->SelectedCertificateRow(), -1);

    // The row under the pointer is selected, and its commands come before the window's entries.
    QMenu* menu = OpenCertificateMenu(m_dlg.get(), 1);
    QVERIFY(menu != nullptr);
    QCOMPARE(m_dlg->SelectedCertificateRow(), 1);
    QCOMPARE(EntriesOf(menu),
             (QStringList{"Delete", "Generate Citation", "Show Certificate File", "-", "Copy Path",
                          "-", "&Close", "-", QString::fromUtf8("Quilletについて(&A)...")}));

    // Copy Path: the whole path, as text and as a URI that keeps its bytes.
    QApplication::clipboard()->clear();
    EntryNamed(menu, "Copy Path")->trigger();
    // The clipboard may update through the event loop, so this polls.
    QTRY_COMPARE(QApplication::clipboard()->text(), QString::fromStdString(certificate.native()));
    // The uri-list entry ends in CRLF, as that format requires for each line.
    QCOMPARE(QApplication::clipboard()->mimeData()->data("text/uri-list").toStdString(),
             FileUriOfPath(certificate) + "\r\n");

    // Show Certificate File: no file manager answers on this bus, so the folder is opened.
    menu = OpenCertificateMenu(m_dlg.get(), 1);
    EntryNamed(menu, "Show Certificate File")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(m_urls.urls.size(), 1, 10000);
    QCOMPARE(m_urls.urls[0].toLocalFile(), QString::fromStdString(Folder().native()));

    // Generate Citation: the form opens filled from that row.
    QString commonName, ipAddress;
    // Every 10 ms the timer looks for a modal CCertGenForm, reads its two fields and rejects it,
    // so the test can continue after the form has been shown.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* form = qobject_cast<CCertGenForm*>(QApplication::activeModalWidget());
        if (form == nullptr)
            return;
        commonName = form->findChild<QLineEdit*>(ControlObjectName(IDC_COMMON_NAME))->text();
        ipAddress = form->findChild<IpAddressEdit*>(ControlObjectName(IDC_IP_ADDRESS))->text();
        form->reject();
    });
    poll.start(10);
    menu = OpenCertificateMenu(m_dlg.get(), 1);
    EntryNamed(menu, "Generate Citation")->trigger();
    // Waits until the poll has caught the form; the IP field was read in the same tick.
    QTRY_COMPARE(commonName, QStringLiteral("menu.example"));
    poll.stop();
    QCOMPARE(ipAddress, QStringLiteral("10.1.2.3"));

    // Delete: the same question, for that row's file only.
    menu = OpenCertificateMenu(m_dlg.get(), 0);
    QCOMPARE(m_dlg->SelectedCertificateRow(), 0);
    m_boxes->answers = {kAnswerOk};
    EntryNamed(menu, "Delete")->trigger();
    // Polled because the command runs from the event queue rather than inside trigger.
    QTRY_COMPARE(m_boxes->calls.size(), 1);
    QCOMPARE(m_boxes->calls[0].caption, QStringLiteral("Message"));
    QCOMPARE(m_boxes->calls[0].type, 0x31u);
    QVERIFY(!fs::exists(Folder() / "web.key"));
    QVERIFY(fs::exists(certificate));

    // A rebuild while the menu is open: the command finds no row of its own and does nothing.
    menu = OpenCertificateMenu(m_dlg.get(), 0);
    // A newer file adds a row, and the rebuild below replaces the rows the open menu was built
    // for.
    WriteFileBytes(Folder() / "later.csr", "csr");
    SetModifiedTime(Folder() / "later.csr", 3000);
    QVERIFY(RefreshAndWait(*m_dlg));
    EntryNamed(menu, "Delete")->trigger();
    // The command is queued behind the menu; running the posted events runs it.
    QCoreApplication::processEvents();
    // Still the single earlier call: the stale command showed no question and deleted nothing.
    QCOMPARE(m_boxes->calls.size(), 1);
    QVERIFY(fs::exists(certificate));
    menu->close();
}

void FileActionsTest::menuBesideTheRowsIsTheWindowsMenu() {
    WriteFileBytes(Folder() / "web.key", "key");
    QVERIFY(RefreshAndWait(*m_dlg));
    // Opened below the only row, where no row's commands apply.
    QMenu* menu = OpenCertificateMenu(m_dlg.get(), -1);
    QVERIFY(menu != nullptr);
    QCOMPARE(EntriesOf(menu),
             (QStringList{"&Close", "-", QString::fromUtf8("Quilletについて(&A)...")}));
    // Opening the menu there leaves the selection empty.
    QCOMPARE(m_dlg->SelectedCertificateRow(), -1);
    menu->close();
}

// Creates the application and runs the private slots in their declared order; the moc include
// supplies the Q_OBJECT code for the classes defined in this file.
QTEST_MAIN(FileActionsTest)
#include "file_actions_test.moc"

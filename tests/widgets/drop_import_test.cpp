// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// Files dropped on the real main window, offscreen, with certificates and keys made by OpenSSL.
// fsync and syncfs are wrapped in this program so that a test can hold the import at its first
// sync.
#include "actions/drop_import.h"
#include "app/varnok_quillet_dlg.h"
#include "catalogue/certificate_folder.h"
#include "fake_import_dialogs.h"
#include "fake_message_box.h"
#include "main_window_fixture.h"
#include "platform/file_uri.h"
#include "platform/text_codec.h"
#include "res/dialog_templates.h"
#include "support/cert_builder.h"
#include "support/temp_folder.h"
#include "ui/dialog_builder.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// A gate that the next fsync or syncfs waits at until the test opens it (or a minute has passed).
struct FsyncGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool reached = false;
    bool open = false;
};
FsyncGate g_gate;

} // namespace

namespace {
void WaitAtGate() {
    std::unique_lock lock(g_gate.mutex);
    if (g_gate.armed) {
        g_gate.armed = false;
        g_gate.reached = true;
        g_gate.changed.notify_all();
        g_gate.changed.wait_for(lock, std::chrono::minutes(1), [] { return g_gate.open; });
    }
}
} // namespace

extern "C" int fsync(int fd) {
    using Sync = int (*)(int);
    static const auto real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    WaitAtGate();
    return real(fd);
}

extern "C" int syncfs(int fd) {
    using Sync = int (*)(int);
    static const auto real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "syncfs"));
    WaitAtGate();
    return real(fd);
}

namespace {

void ArmFsyncGate() {
    const std::lock_guard lock(g_gate.mutex);
    g_gate.reached = false;
    g_gate.open = false;
    g_gate.armed = true;
}

void OpenFsyncGate() {
    const std::lock_guard lock(g_gate.mutex);
    g_gate.armed = false;
    g_gate.open = true;
    g_gate.changed.notify_all();
}

bool FsyncGateReached() {
    const std::lock_guard lock(g_gate.mutex);
    return g_gate.reached;
}

// Ed25519 keeps the certificates' key apart from the RSA keys of the tests, and its signatures
// are the same each time.
std::string CertDer(int serial, const std::string& commonName = "") {
    return CertBuilder()
        .Subject(
            {Attr("2.5.4.3", commonName.empty() ? "drop " + std::to_string(serial) : commonName)})
        .Key(KeyParams::Ed25519())
        .Digest("")
        .Serial(serial)
        .San({SanEntry::Ip(std::string("\x0a\x00\x00\x01", 4))})
        .BuildDer();
}

QUrl UrlOf(const fs::path& path) {
    return QUrl::fromEncoded(QByteArray::fromStdString(FileUriOfPath(path)));
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

class DropImportTest : public QObject, MainWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void takesOnlyLocalFilesAsACopy_data();
    void takesOnlyLocalFilesAsACopy();
    void bringsInABundleAndAKeyAndRefusesText();
    void asksBeforeReplacingAndNeverWritesThroughALink_data();
    void asksBeforeReplacingAndNeverWritesThroughALink();
    void aDroppedFifoDoesNotHang();
    void aKeyOfAGeneratedSetIsReplacedOnlyAfterTheQuestionNamesThePair();
    void aBundleDroppedAgainIsOneQuestion();
    void refusalsAreOneLinePerFileInOneBox();
    void aBigDropKeepsTheWindowTurningAndCancelKeepsWhatIsDone();
    void aFolderOthersMayWriteToIsOneMessage();
    void moreThanAThousandFilesAreAskedAboutOnce();

private:
    // Drops `urls` and waits until the import they start has ended.
    void DropAndWait(const QList<QUrl>& urls);
    fs::path Source(const std::string& name, std::string_view bytes) {
        const fs::path path = m_sources->path() / name;
        WriteFileBytes(path, bytes);
        return path;
    }
    // Sends a drag enter and, when it is taken, a drop. Returns whether both were taken as a copy.
    bool Drop(const QList<QUrl>& urls, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction);

    std::unique_ptr<TempFolder> m_sources;
    std::unique_ptr<FakeMessageBoxes> m_boxes;
    std::unique_ptr<FakeImportDialogs> m_dialogs;
};

void DropImportTest::DropAndWait(const QList<QUrl>& urls) {
    const int before = DropImportsStarted();
    QVERIFY(Drop(urls));
    QTRY_VERIFY_WITH_TIMEOUT(DropImportsStarted() > before && DropImportsRunning() == 0, 60000);
}

void DropImportTest::init() {
    // Folders removed by std::filesystem, which takes any name's bytes.
    QVERIFY(MakeDataFolder());
    m_sources = std::make_unique<TempFolder>();
    m_boxes = std::make_unique<FakeMessageBoxes>();
    m_dialogs = std::make_unique<FakeImportDialogs>();
    // The rows come from the refresh alone; the test runs it when it wants to see them.
    QVERIFY(OpenWindow());
}

void DropImportTest::cleanup() {
    m_dlg.reset();
    OpenFsyncGate();
    m_dialogs.reset();
    m_boxes.reset();
    m_sources.reset();
    CloseAndRemove();
}

bool DropImportTest::Drop(const QList<QUrl>& urls, Qt::DropActions actions) {
    QMimeData data;
    if (urls.isEmpty())
        data.setText(QStringLiteral("just text"));
    else
        data.setUrls(urls);
    const QPoint position = m_dlg->rect().center();
    QDragEnterEvent enter(position, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_dlg.get(), &enter);
    if (!enter.isAccepted())
        return false;
    if (enter.dropAction() != Qt::CopyAction)
        return false;
    QDropEvent drop(QPointF(position), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_dlg.get(), &drop);
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

void DropImportTest::takesOnlyLocalFilesAsACopy_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<Qt::DropActions>("actions");
    QTest::addColumn<bool>("taken");
    const QUrl local = QUrl::fromLocalFile(QStringLiteral("/tmp/web.pem"));
    const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;
    QTest::newRow("local file") << QList<QUrl>{local} << copyOrMove << true;
    QTest::newRow("localhost") << QList<QUrl>{QUrl(QStringLiteral("file://localhost/tmp/a.pem"))}
                               << Qt::DropActions(Qt::CopyAction) << true;
    // A source that offers only a move would delete its file once the drop is taken.
    QTest::newRow("move only") << QList<QUrl>{local} << Qt::DropActions(Qt::MoveAction) << false;
    QTest::newRow("web address") << QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.pem"))}
                                 << copyOrMove << false;
    QTest::newRow("local and web")
        << QList<QUrl>{local, QUrl(QStringLiteral("https://e.org/b"))} << copyOrMove << false;
    QTest::newRow("other host") << QList<QUrl>{QUrl(QStringLiteral("file://server/tmp/a.pem"))}
                                << copyOrMove << false;
    QTest::newRow("text") << QList<QUrl>{} << copyOrMove << false;
    QTest::newRow("relative") << QList<QUrl>{QUrl(QStringLiteral("file:web.pem"))} << copyOrMove
                              << false;
}

void DropImportTest::takesOnlyLocalFilesAsACopy() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(Qt::DropActions, actions);
    QFETCH(bool, taken);
    QCOMPARE(Drop(urls, actions), taken);
    // The window receives a drop anywhere on it only while none of its controls takes drops.
    for (const QWidget* child : m_dlg->findChildren<QWidget*>())
        QVERIFY2(!child->acceptDrops(), qPrintable(child->objectName()));
}

// A bundle of three certificates, a key whose name is not UTF-8, and a text file: three DER
// certificates, one key at 0600, one box that names the text file alone. The rows come at the
// next tick, not from the drop.
void DropImportTest::bringsInABundleAndAKeyAndRefusesText() {
    const std::string key = PrivateKeyPem(KeyParams::Rsa(2048));
    const fs::path bundle =
        Source("bundle.pem", DerToPem(CertDer(1)) + DerToPem(CertDer(2)) + DerToPem(CertDer(3)));
    const fs::path keyFile = Source("srv\xff.pem", key);
    const fs::path text = Source("notes.txt", "not a certificate\n");
    DropAndWait({UrlOf(bundle), UrlOf(keyFile), UrlOf(text)});

    QVERIFY(m_boxes->calls.isEmpty());
    QVERIFY(m_dialogs->questions.isEmpty());
    QCOMPARE(m_dialogs->refusals.size(), 1);
    QCOMPARE(m_dialogs->refusals[0],
             QStringList{QString::fromStdU16String(PathToDisplayText(text)) +
                         QStringLiteral(": is not a certificate, private key or certificate "
                                        "request.")});

    // The certificates of a bundle are named after their common names.
    QCOMPARE(Entries(Folder()),
             (std::vector<std::string>{"drop 1.crt", "drop 2.crt", "drop 3.crt", "srv\xff.key"}));
    QCOMPARE(ReadFileBytes(Folder() / "drop 1.crt"), CertDer(1));
    QCOMPARE(ReadFileBytes(Folder() / "drop 2.crt"), CertDer(2));
    QCOMPARE(ReadFileBytes(Folder() / "drop 3.crt"), CertDer(3));
    QCOMPARE(ReadFileBytes(Folder() / "srv\xff.key"), key);
    struct stat status {};
    QCOMPARE(::lstat((Folder() / "srv\xff.key").c_str(), &status), 0);
    QCOMPARE(status.st_mode & 07777, 0600u);

    QCOMPARE(Certificates()->model()->rowCount(), 0);
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(Certificates()->model()->rowCount(), 4);
    for (std::size_t i = 0; i < m_dlg->filePaths().size(); ++i) {
        if (m_dlg->filePaths()[i].extension() == ".crt")
            QCOMPARE(m_dlg->propertyLists()[i].back().name, std::u16string(u"Valid Date To"));
    }
}

void DropImportTest::asksBeforeReplacingAndNeverWritesThroughALink_data() {
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("replace");
    QTest::newRow("file, Replace") << false << true;
    QTest::newRow("file, Skip") << false << false;
    QTest::newRow("link outside, Replace") << true << true;
    QTest::newRow("link outside, Skip") << true << false;
}

// The name web.crt is taken, by a file or by a link to a file outside the folder. The one
// question names it and its kind; Replace puts the new certificate in the folder under that name
// (replacing the link itself), Skip keeps what was there. Nothing outside the folder is ever
// written, and no message box is shown.
void DropImportTest::asksBeforeReplacingAndNeverWritesThroughALink() {
    QFETCH(bool, link);
    QFETCH(bool, replace);
    TempFolder outside;
    const fs::path victim = outside.path() / "victim.crt";
    WriteFileBytes(victim, "outside");
    const fs::path target = Folder() / "web.crt";
    if (link)
        fs::create_symlink(victim, target);
    else
        WriteFileBytes(target, "old");
    m_dialogs->answer = [replace](const QList<ReplaceQuestionRow>& rows) {
        return std::vector<ReplaceAnswer>(static_cast<std::size_t>(rows.size()),
                                          replace ? ReplaceAnswer::Replace : ReplaceAnswer::Skip);
    };
    DropAndWait({UrlOf(Source("web.pem", DerToPem(CertDer(7))))});

    QCOMPARE(m_dialogs->questions.size(), 1);
    QCOMPARE(m_dialogs->questions[0].size(), 1);
    QCOMPARE(m_dialogs->questions[0][0].name, QStringLiteral("web.crt"));
    QCOMPARE(m_dialogs->questions[0][0].kind, QStringLiteral("certificate"));
    QCOMPARE(m_dialogs->questions[0][0].warning, QString());
    QVERIFY(m_boxes->calls.isEmpty());
    QVERIFY(m_dialogs->refusals.isEmpty());

    QCOMPARE(ReadFileBytes(victim), std::string("outside"));
    QCOMPARE(Entries(outside.path()), std::vector<std::string>{"victim.crt"});
    QCOMPARE(Entries(Folder()), std::vector<std::string>{"web.crt"});
    if (replace) {
        QVERIFY(fs::is_regular_file(fs::symlink_status(target)));
        QCOMPARE(ReadFileBytes(target), CertDer(7));
    } else if (link) {
        QCOMPARE(fs::read_symlink(target), victim);
    } else {
        QCOMPARE(ReadFileBytes(target), std::string("old"));
    }
}

// A FIFO with no writer is refused at once, and the rest of the drop goes on.
void DropImportTest::aDroppedFifoDoesNotHang() {
    const fs::path fifo = m_sources->path() / "pipe.pem";
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    DropAndWait({UrlOf(fifo), UrlOf(Source("web.der", CertDer(8)))});
    QCOMPARE(m_dialogs->refusals.size(), 1);
    QCOMPARE(m_dialogs->refusals[0].size(), 1);
    QVERIFY2(m_dialogs->refusals[0][0].contains(QStringLiteral("pipe.pem: is not a regular file")),
             qPrintable(m_dialogs->refusals[0][0]));
    QCOMPARE(ReadFileBytes(Folder() / "web.crt"), CertDer(8));
}

// The folder holds a set citation1.key/.csr/.crt; citation1.pem holds another certificate and an
// unrelated key. One question names both files and says in words that the request and the
// certificate left in the folder will no longer belong with the key; Skip, the default, keeps
// the key. Only Replace replaces it.
void DropImportTest::aKeyOfAGeneratedSetIsReplacedOnlyAfterTheQuestionNamesThePair() {
    const KeyParams rsa = KeyParams::Rsa(2048);
    const std::string key = PrivateKeyPem(rsa);
    WriteFileBytes(Folder() / "citation1.key", key);
    WriteFileBytes(Folder() / "citation1.csr", CsrDer(rsa, {Attr("2.5.4.3", "citation1")}));
    WriteFileBytes(Folder() / "citation1.crt", CertBuilder().Key(rsa).BuildDer());
    const KeyParams ec = KeyParams::Ec("P-256");
    const fs::path source = Source("citation1.pem", DerToPem(CertDer(9)) + PrivateKeyPem(ec));

    DropAndWait({UrlOf(source)});
    QCOMPARE(m_dialogs->questions.size(), 1);
    const QList<ReplaceQuestionRow>& rows = m_dialogs->questions[0];
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].name, QStringLiteral("citation1.crt"));
    QCOMPARE(rows[1].name, QStringLiteral("citation1.key"));
    QCOMPARE(rows[1].kind, QStringLiteral("private key"));
    QCOMPARE(rows[1].warning,
             QStringLiteral("citation1.crt and citation1.csr stay in the folder and do not hold "
                            "the key of this drop: once citation1.key is replaced, they will no "
                            "longer belong together."));
    QVERIFY(m_boxes->calls.isEmpty());
    QCOMPARE(ReadFileBytes(Folder() / "citation1.key"), key);

    m_dialogs->answer = [](const QList<ReplaceQuestionRow>& asked) {
        std::vector<ReplaceAnswer> answers;
        for (const ReplaceQuestionRow& row : asked)
            answers.push_back(row.name.endsWith(QStringLiteral(".key")) ? ReplaceAnswer::Replace
                                                                        : ReplaceAnswer::Skip);
        return answers;
    };
    DropAndWait({UrlOf(source)});
    QCOMPARE(ReadFileBytes(Folder() / "citation1.key"), PrivateKeyPem(ec));
}

// A bundle dropped a second time: one question lists all of its files.
void DropImportTest::aBundleDroppedAgainIsOneQuestion() {
    std::string bundle;
    for (int i = 1; i <= 40; ++i)
        bundle += DerToPem(CertDer(i));
    const fs::path source = Source("ca-certificates.crt", bundle);
    DropAndWait({UrlOf(source)});
    QVERIFY(m_dialogs->questions.isEmpty());
    QCOMPARE(Entries(Folder()).size(), 40u);
    DropAndWait({UrlOf(source)});
    QCOMPARE(m_dialogs->questions.size(), 1);
    QCOMPARE(m_dialogs->questions[0].size(), 40);
    QCOMPARE(m_dialogs->questions[0][39].name, QStringLiteral("drop 40.crt"));
    QVERIFY(m_boxes->calls.isEmpty());
    QCOMPARE(Entries(Folder()).size(), 40u);
}

// 173 files that are no certificates: one box, one line each.
void DropImportTest::refusalsAreOneLinePerFileInOneBox() {
    QList<QUrl> urls;
    for (int i = 0; i < 173; ++i)
        urls << UrlOf(Source("crl-" + std::to_string(i) + ".pem",
                             "-----BEGIN X509 CRL-----\n"
                             "MAA=\n-----END X509 CRL-----\n"));
    DropAndWait(urls);
    QCOMPARE(m_dialogs->refusals.size(), 1);
    QCOMPARE(m_dialogs->refusals[0].size(), 173);
    QVERIFY(m_dialogs->refusals[0][172].endsWith(
        QStringLiteral("crl-172.pem: holds a PEM block \"X509 CRL\", which is not a certificate, "
                       "private key or certificate request.")));
    QVERIFY(m_boxes->calls.isEmpty());
}

// The import runs off the window's thread: held at its first sync, the window goes on turning
// and shows the progress dialog; Cancel then keeps every output renamed into place, complete,
// and leaves no temporary behind.
void DropImportTest::aBigDropKeepsTheWindowTurningAndCancelKeepsWhatIsDone() {
    std::string bundle;
    std::vector<std::string> certificates;
    for (int i = 1; i <= 600; ++i) {
        certificates.push_back(CertDer(i, "big"));
        bundle += DerToPem(certificates.back());
    }
    ArmFsyncGate();
    const int before = DropImportsStarted();
    QVERIFY(Drop({UrlOf(Source("big.pem", bundle))}));
    QTRY_VERIFY_WITH_TIMEOUT(FsyncGateReached(), 30000);
    auto* progress = m_dlg->findChild<QProgressDialog*>(QStringLiteral("importProgress"));
    QVERIFY(progress);
    QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 30000);
    QCOMPARE(DropImportsRunning(), 1);
    QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    OpenFsyncGate();
    QTRY_VERIFY_WITH_TIMEOUT(DropImportsStarted() > before && DropImportsRunning() == 0, 60000);

    const std::vector<std::string> names = Entries(Folder());
    QVERIFY(!names.empty());
    QVERIFY(names.size() < 600u);
    for (const std::string& name : names) {
        QVERIFY2(!name.starts_with("."), name.c_str());
        // big.crt, big-2.crt, ...: the Nth certificate of the bundle.
        const std::size_t n = name == "big.crt" ? 1 : std::stoul(name.substr(4, name.size() - 8));
        QCOMPARE(ReadFileBytes(Folder() / name), certificates[n - 1]);
    }
    QVERIFY(m_dialogs->refusals.isEmpty());
}

// The certificate folder is open to other users: one message box names it and the fix, and
// nothing lands in it.
void DropImportTest::aFolderOthersMayWriteToIsOneMessage() {
    QCOMPARE(::chmod(Folder().c_str(), 0777), 0);
    DropAndWait(
        {UrlOf(Source("web.pem", DerToPem(CertDer(3)))), UrlOf(Source("notes.txt", "notes"))});
    ::chmod(Folder().c_str(), 0700);
    QCOMPARE(m_boxes->calls.size(), 1);
    const QString folder = QString::fromStdU16String(PathToDisplayText(Folder()));
    QVERIFY2(m_boxes->calls[0].text.contains(folder), qPrintable(m_boxes->calls[0].text));
    QVERIFY2(m_boxes->calls[0].text.contains(QStringLiteral("chmod")),
             qPrintable(m_boxes->calls[0].text));
    QCOMPARE(m_boxes->calls[0].caption, QStringLiteral("Import"));
    QVERIFY(m_dialogs->refusals.isEmpty());
    QVERIFY(Entries(Folder()).empty());
}

// A drop that would write 1,001 files asks once, with the number, before it writes; Cancel
// writes none.
void DropImportTest::moreThanAThousandFilesAreAskedAboutOnce() {
    std::string bundle;
    const std::string one = DerToPem(CertDer(1, "many"));
    for (int i = 0; i < 1001; ++i)
        bundle += one;
    m_boxes->answers = {kAnswerCancel};
    DropAndWait({UrlOf(Source("many.pem", bundle))});
    QCOMPARE(m_boxes->calls.size(), 1);
    QCOMPARE(m_boxes->calls[0].text,
             QStringLiteral("This drop would write 1001 files into the certificate folder. Do "
                            "you want to go on?"));
    QCOMPARE(m_boxes->calls[0].type, MessageBoxType::kOkCancel | MessageBoxType::kIconQuestion);
    QVERIFY(Entries(Folder()).empty());
    QVERIFY(m_dialogs->questions.isEmpty());
}

QTEST_MAIN(DropImportTest)
#include "drop_import_test.moc"

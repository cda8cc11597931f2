// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// Files dropped on the real main window, offscreen, with certificates and keys made by OpenSSL.
// fsync and syncfs are wrapped in this program so that a test can hold the import at its first
// sync.
#include "actions/drop_import.h"
#include "actions/import_dialogs.h"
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
#include "ui/fading_notice.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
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

// A click of the mouse on `widget` as the window system delivers it: through its window, so
// that a window blocked by a modal one never gets it.
void ClickThroughTheWindow(QWidget* widget) {
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(top, widget->rect().center()));
}

// A key as the window system delivers it, to the window of `widget`.
void KeyThroughTheWindow(QWidget* widget, Qt::Key key) {
    QTest::keyClick(widget->window()->windowHandle(), key);
}

using QuestionAct = std::function<void(ReplaceQuestionDialog*)>;

QuestionAct ClickButton(const char* name) {
    return [name](ReplaceQuestionDialog* question) {
        ClickThroughTheWindow(question->findChild<QPushButton*>(QString::fromUtf8(name)));
    };
}

// Chooses, for each row in turn, the answer at its index (0 Skip, 1 Replace, 2 Keep Both): a
// click on the row's answer opens its choice. Then Use These Answers.
QuestionAct ChooseEach(std::vector<int> choices) {
    return [choices](ReplaceQuestionDialog* question) {
        auto* table = question->findChild<QTableWidget*>(QStringLiteral("replaceTable"));
        for (int row = 0; row < static_cast<int>(choices.size()); ++row) {
            const QRect cell = table->visualItemRect(table->item(row, 2));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            auto* box = qobject_cast<QComboBox*>(table->indexWidget(table->model()->index(row, 2)));
            QVERIFY2(box, "a click on the answer opens its choice");
            box->setCurrentIndex(choices[static_cast<std::size_t>(row)]);
        }
        ClickThroughTheWindow(
            question->findChild<QPushButton*>(QStringLiteral("useAnswersButton")));
    };
}

// Answers the drop's real questions in turn, from inside their own loops, each with the next of
// its acts, and records what each asked. Before it acts, it lets the progress dialog's delay
// pass twice over and checks that the question is the one modal window on top, modal to the
// main window alone, and that the progress dialog stays hidden; otherwise it records the
// problem and closes the question itself, so that the test ends.
class QuestionAnswerer final : public QObject {
public:
    QuestionAnswerer(QWidget* window, QList<QuestionAct> acts, int delayMs)
        : m_window(window), m_acts(std::move(acts)), m_delayMs(delayMs) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this] { Look(); });
        poll->start(20);
    }

    // Per question: its rows' file names and, for rows found in the folder, their notes.
    QList<QStringList> asked;
    QStringList problems;
    // Work done while the question is open, before it is answered.
    std::function<void()> whileOpen;

private:
    void Look() {
        for (ReplaceQuestionDialog* question : m_window->findChildren<ReplaceQuestionDialog*>()) {
            if (!question->isVisible() || question == m_current)
                continue;
            m_current = question;
            auto* table = question->findChild<QTableWidget*>(QStringLiteral("replaceTable"));
            QStringList rows;
            for (int row = 0; row < table->rowCount(); ++row)
                rows << table->item(row, 0)->text() + QStringLiteral(": ") +
                            table->item(row, 2)->text() +
                            (table->item(row, 3)->text().isEmpty()
                                 ? QString()
                                 : QStringLiteral(" (") + table->item(row, 3)->text() +
                                       QStringLiteral(")"));
            asked << rows;
            QTimer::singleShot(2 * m_delayMs, this, [this, question = QPointer(question)] {
                if (question)
                    Act(question);
            });
        }
    }

    void Act(ReplaceQuestionDialog* question) {
        auto* progress = m_window->findChild<QProgressDialog*>(QStringLiteral("importProgress"));
        QString problem;
        // QProgressDialog shows itself when a timer of its own runs out: none may run while the
        // question is open.
        const auto ownTimerRuns = [progress] {
            for (const QTimer* timer : progress->findChildren<QTimer*>()) {
                if (timer->isActive())
                    return true;
            }
            return false;
        };
        if (progress != nullptr && progress->isVisible())
            problem = QStringLiteral("the progress dialog shows over the question");
        else if (progress != nullptr && ownTimerRuns())
            problem = QStringLiteral("the progress dialog would show itself over the question");
        else if (QApplication::activeModalWidget() != question)
            problem = QStringLiteral("another modal window is over the question");
        else if (question->windowModality() != Qt::WindowModal)
            problem = QStringLiteral("the question is not modal to its window alone");
        else if (m_acts.isEmpty())
            problem = QStringLiteral("one question more than expected");
        if (!problem.isEmpty()) {
            problems << problem;
            question->reject();
            return;
        }
        if (whileOpen) {
            const std::function<void()> work = std::move(whileOpen);
            whileOpen = nullptr;
            work();
        }
        m_acts.takeFirst()(question);
        if (question->isVisible()) {
            problems << QStringLiteral("the question stayed open after its answer");
            question->reject();
        }
    }

    QWidget* m_window;
    QList<QuestionAct> m_acts;
    int m_delayMs;
    QPointer<ReplaceQuestionDialog> m_current;
};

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
    void aRenewedBundleIsOneQuestion();
    void theCaBundleDroppedTwiceAsksNothingTheSecondTime();
    void aPemCopyOfADerCertificateIsAlreadyThere();
    void theQuestionIsAnsweredByItsButtonsAndKeys_data();
    void theQuestionIsAnsweredByItsButtonsAndKeys();
    void otherWritersFinishWhileTheQuestionIsOpen();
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
    // Progress dialogs shown soon, so that one over a question would be seen.
    static constexpr int kShortDelayMs = 300;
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

// A bundle whose certificates were renewed, dropped again: one question lists all of its files.
void DropImportTest::aRenewedBundleIsOneQuestion() {
    const auto bundle = [](int serials) {
        std::string text;
        for (int i = 1; i <= 40; ++i)
            text += DerToPem(CertDer(serials + i, "drop " + std::to_string(i)));
        return text;
    };
    DropAndWait({UrlOf(Source("ca-certificates.crt", bundle(0)))});
    QVERIFY(m_dialogs->questions.isEmpty());
    QCOMPARE(Entries(Folder()).size(), 40u);
    QCOMPARE(m_dlg->notice()->text(), QStringLiteral("Imported 40 certificates"));
    DropAndWait({UrlOf(Source("renewed.crt", bundle(100)))});
    QCOMPARE(m_dialogs->questions.size(), 1);
    QCOMPARE(m_dialogs->questions[0].size(), 40);
    QCOMPARE(m_dialogs->questions[0][39].name, QStringLiteral("drop 40.crt"));
    QVERIFY(m_boxes->calls.isEmpty());
    QCOMPARE(Entries(Folder()).size(), 40u);
    QCOMPARE(m_dlg->notice()->text(), QStringLiteral("Imported 0 certificates; 40 skipped"));
}

// The system's bundle of CA certificates, dropped twice: the first drop says how many
// certificates it brought; the second asks nothing, writes nothing and says they are all in the
// folder already.
void DropImportTest::theCaBundleDroppedTwiceAsksNothingTheSecondTime() {
    const fs::path bundle = "/etc/ssl/certs/ca-certificates.crt";
    if (!fs::exists(bundle))
        QSKIP("the system has no CA bundle (package ca-certificates)");
    DropAndWait({UrlOf(bundle)});
    QVERIFY(m_dialogs->questions.isEmpty());
    QVERIFY(m_dialogs->refusals.isEmpty());
    const std::vector<std::string> first = Entries(Folder());
    QVERIFY(first.size() > 10);
    QCOMPARE(m_dlg->notice()->text(), QStringLiteral("Imported %1 certificates").arg(first.size()));

    DropAndWait({UrlOf(bundle)});
    QVERIFY(m_dialogs->questions.isEmpty());
    QVERIFY(m_boxes->calls.isEmpty());
    QCOMPARE(Entries(Folder()), first);
    QCOMPARE(m_dlg->notice()->text(),
             QStringLiteral("Imported 0 certificates; %1 already in the folder").arg(first.size()));
}

// web.crt holds a certificate in DER; its PEM copy dropped under another name is not written
// again and asks nothing. Dropped beside a file whose name is taken, it is a row of the question
// that needs no answer.
void DropImportTest::aPemCopyOfADerCertificateIsAlreadyThere() {
    WriteFileBytes(Folder() / "web.crt", CertDer(5));
    const fs::path copy = Source("copy.pem", DerToPem(CertDer(5)));
    DropAndWait({UrlOf(copy)});
    QVERIFY(m_dialogs->questions.isEmpty());
    QCOMPARE(Entries(Folder()), std::vector<std::string>{"web.crt"});
    QCOMPARE(m_dlg->notice()->text(),
             QStringLiteral("Imported 0 certificates; 1 already in the folder as web.crt"));

    WriteFileBytes(Folder() / "api.crt", "another api");
    DropAndWait({UrlOf(copy), UrlOf(Source("api.pem", DerToPem(CertDer(6))))});
    QCOMPARE(m_dialogs->questions.size(), 1);
    const QList<ReplaceQuestionRow>& rows = m_dialogs->questions[0];
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].name, QStringLiteral("api.crt"));
    QVERIFY(rows[0].found.isEmpty());
    QCOMPARE(rows[1].name, QStringLiteral("copy.crt"));
    QCOMPARE(rows[1].found, QStringLiteral("already in the folder as web.crt"));
    QCOMPARE(Entries(Folder()), (std::vector<std::string>{"api.crt", "web.crt"}));
    QCOMPARE(m_dlg->notice()->text(),
             QStringLiteral("Imported 0 certificates; 1 already in the folder as web.crt; 1 "
                            "skipped"));
}

void DropImportTest::theQuestionIsAnsweredByItsButtonsAndKeys_data() {
    QTest::addColumn<QuestionAct>("act");
    // What web.crt and api.crt hold afterwards ("old", "new"), and the -2 names written.
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("notice");
    const QuestionAct escape = [](ReplaceQuestionDialog* question) {
        KeyThroughTheWindow(question, Qt::Key_Escape);
    };
    const QuestionAct enter = [](ReplaceQuestionDialog* question) {
        KeyThroughTheWindow(question, Qt::Key_Return);
    };
    QTest::newRow("Replace All") << ClickButton("replaceAllButton") << QStringList{"new", "new"}
                                 << QStringLiteral("Imported 2 certificates");
    QTest::newRow("Keep Both for All")
        << ClickButton("keepBothAllButton") << QStringList{"old", "old", "web-2.crt", "api-2.crt"}
        << QStringLiteral("Imported 2 certificates");
    QTest::newRow("Skip All") << ClickButton("skipAllButton") << QStringList{"old", "old"}
                              << QStringLiteral("Imported 0 certificates; 2 skipped");
    QTest::newRow("Escape is Skip All") << escape << QStringList{"old", "old"}
                                        << QStringLiteral("Imported 0 certificates; 2 skipped");
    QTest::newRow("Enter is Skip All") << enter << QStringList{"old", "old"}
                                       << QStringLiteral("Imported 0 certificates; 2 skipped");
    QTest::newRow("Replace one, Keep Both the other")
        << ChooseEach({1, 2}) << QStringList{"new", "old", "api-2.crt"}
        << QStringLiteral("Imported 2 certificates");
    QTest::newRow("Skip one, Replace the other")
        << ChooseEach({0, 1}) << QStringList{"old", "new"}
        << QStringLiteral("Imported 1 certificate; 1 skipped");
}

// The real question, over the real window, with the progress dialog due soon: the progress
// dialog never shows over it, and each answer given with the mouse or the keyboard through the
// window system is carried out.
void DropImportTest::theQuestionIsAnsweredByItsButtonsAndKeys() {
    QFETCH(QuestionAct, act);
    QFETCH(QStringList, after);
    QFETCH(QString, notice);
    m_dialogs.reset(); // the real dialogs
    const DropImportProgressDelay delay(kShortDelayMs);
    WriteFileBytes(Folder() / "web.crt", "old web");
    WriteFileBytes(Folder() / "api.crt", "old api");
    QuestionAnswerer answerer(m_dlg.get(), {act}, kShortDelayMs);
    DropAndWait({UrlOf(Source("web.pem", DerToPem(CertDer(1)))),
                 UrlOf(Source("api.pem", DerToPem(CertDer(2))))});
    QVERIFY2(answerer.problems.isEmpty(), qPrintable(answerer.problems.join(QLatin1Char('\n'))));
    QCOMPARE(answerer.asked, (QList<QStringList>{{QStringLiteral("web.crt: Skip"),
                                                  QStringLiteral("api.crt: Skip")}}));

    const auto holds = [](const fs::path& path, const QString& what, const std::string& old,
                          const std::string& now) {
        return ReadFileBytes(path) == (what == QLatin1String("new") ? now : old);
    };
    QVERIFY(holds(Folder() / "web.crt", after[0], "old web", CertDer(1)));
    QVERIFY(holds(Folder() / "api.crt", after[1], "old api", CertDer(2)));
    std::vector<std::string> expected = {"api.crt", "web.crt"};
    for (const QString& extra : after.mid(2)) {
        expected.push_back(extra.toStdString());
        QCOMPARE(ReadFileBytes(Folder() / extra.toStdString()),
                 extra.startsWith(QLatin1String("web")) ? CertDer(1) : CertDer(2));
    }
    std::sort(expected.begin(), expected.end());
    QCOMPARE(Entries(Folder()), expected);
    QCOMPARE(m_dlg->notice()->text(), notice);
}

// While the question is open, the folder's lock is free: a run of the real generator script and
// a quillet-cli import end without waiting for the person. The generator takes gen.crt, which
// the drop planned as free: that is caught at writing and goes back to the question.
void DropImportTest::otherWritersFinishWhileTheQuestionIsOpen() {
    m_dialogs.reset();
    const DropImportProgressDelay delay(kShortDelayMs);
    WriteFileBytes(Folder() / "web.crt", "old web");
    const fs::path other = Source("other.pem", DerToPem(CertDer(3)));
    QuestionAnswerer answerer(m_dlg.get(),
                              {ClickButton("replaceAllButton"), ClickButton("keepBothAllButton")},
                              kShortDelayMs);
    QString generator;
    QString cli;
    answerer.whileOpen = [&] {
        QProcess run;
        run.setWorkingDirectory(QStringLiteral(QUILLET_BUILD_DIR));
        run.start(QStringLiteral("./tool/Quillet.sh"),
                  {"-f", "gen", "-d", "365", "-b", "1024", "-t", "RSA", "-cn", "gen.example", "-ip",
                   "10.0.0.2", "-sn", "urn:0123abcd:quillet.morvel.example", "-D",
                   QString::fromStdString(Folder().native()), "-p", ""});
        generator = run.waitForFinished(60000) && run.exitCode() == 0
                        ? QStringLiteral("finished")
                        : QStringLiteral("still waiting or failed: ") +
                              QString::fromUtf8(run.readAllStandardError());
        run.kill();
        run.waitForFinished();
        QProcess import;
        import.start(QStringLiteral(QUILLET_CLI),
                     {"import", QString::fromStdString(other.native())});
        cli = import.waitForFinished(60000) && import.exitCode() == 0
                  ? QStringLiteral("finished")
                  : QStringLiteral("still waiting or failed: ") +
                        QString::fromUtf8(import.readAllStandardError());
        import.kill();
        import.waitForFinished();
    };
    DropAndWait({UrlOf(Source("web.pem", DerToPem(CertDer(1)))),
                 UrlOf(Source("gen.pem", DerToPem(CertDer(2))))});
    QVERIFY2(answerer.problems.isEmpty(), qPrintable(answerer.problems.join(QLatin1Char('\n'))));
    QCOMPARE(generator, QStringLiteral("finished"));
    QCOMPARE(cli, QStringLiteral("finished"));
    QCOMPARE(answerer.asked, (QList<QStringList>{{QStringLiteral("web.crt: Skip")},
                                                 {QStringLiteral("gen.crt: Skip")}}));
    QCOMPARE(ReadFileBytes(Folder() / "web.crt"), CertDer(1));
    QCOMPARE(ReadFileBytes(Folder() / "gen-2.crt"), CertDer(2));
    QCOMPARE(ReadFileBytes(Folder() / "other.crt"), CertDer(3));
    QVERIFY(ReadFileBytes(Folder() / "gen.crt") != CertDer(2));
    QCOMPARE(Entries(Folder()), (std::vector<std::string>{"gen-2.crt", "gen.crt", "gen.csr",
                                                          "gen.key", "other.crt", "web.crt"}));
    QCOMPARE(m_dlg->notice()->text(), QStringLiteral("Imported 2 certificates"));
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
    for (int i = 1; i <= 1001; ++i)
        bundle += DerToPem(CertDer(i, "many"));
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

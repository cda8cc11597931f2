// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The details window, the pairing of keys with certificates in the tooltips and the row menu,
// and the export dialog, on the real main window with certificates, keys and requests made by
// the openssl tool in the test: RSA, EC and Ed25519, a matching set, a mismatched pair, an
// encrypted key and a certificate without alternative names. What the window shows is checked
// against what openssl prints; what it exports is read back by openssl.
#include "actions/details_window.h"
#include "actions/export_dialog.h"
#include "app/varnok_quillet_dlg.h"
#include "catalogue/certificate_folder.h"
#include "fake_message_box.h"
#include "fake_save_dialog.h"
#include "fileio/secret_bytes.h"
#include "main_window_fixture.h"
#include "res/dialog_templates.h"
#include "support/cert_builder.h"
#include "support/temp_folder.h"
#include "ui/dialog_builder.h"
#include "ui/fading_notice.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace {

const QString kKeyPassphrase = QStringLiteral("open sesame");

// Runs openssl with `arguments` (and `input` on its standard input); its standard output, or a
// failure of the test.
QByteArray OpenSsl(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForStarted(30000))
        return "openssl did not start";
    openssl.write(input);
    openssl.closeWriteChannel();
    openssl.waitForFinished(60000);
    if (openssl.exitCode() != 0)
        qWarning() << "openssl" << arguments << openssl.readAllStandardError();
    return openssl.exitCode() == 0 ? openssl.readAllStandardOutput() : QByteArray("failed");
}

// "name=value" of a one-line openssl output, value only.
QString ValueAfter(const QByteArray& line, char separator = '=') {
    const QString text = QString::fromUtf8(line).trimmed();
    return text.mid(text.indexOf(QLatin1Char(separator)) + 1);
}

// The subject of each certificate of PEM text, in order ("subject=CN = web.example").
QStringList SubjectsOfPem(const QByteArray& text) {
    QStringList subjects;
    const QByteArray end = "-----END CERTIFICATE-----";
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(end); at >= 0; at = text.indexOf(end, from)) {
        const qsizetype begin = text.indexOf("-----BEGIN CERTIFICATE-----", from);
        from = at + end.size();
        subjects << QString::fromUtf8(
                        OpenSsl({"x509", "-noout", "-subject"}, text.mid(begin, from - begin)))
                        .trimmed();
    }
    return subjects;
}

QStringList EntriesOf(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

QAction* EntryNamed(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The value shown in a details window for `section` / `name`, and the exact one behind it.
struct ShownValue {
    QString shown;
    QString exact;
};

ShownValue ValueIn(const DetailsWindow* window, const QString& section, const QString& name) {
    const std::vector<DetailsSection>& sections = window->sections();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        if (QString::fromStdU16String(sections[s].title) != section)
            continue;
        for (std::size_t r = 0; r < sections[s].rows.size(); ++r) {
            if (QString::fromStdU16String(sections[s].rows[r].name) != name)
                continue;
            const auto* label =
                window->findChild<QLabel*>(QStringLiteral("value%1_%2").arg(s).arg(r));
            return {label ? label->text() : QStringLiteral("<no label>"),
                    QString::fromStdU16String(sections[s].rows[r].value)};
        }
    }
    return {QStringLiteral("<none>"), QStringLiteral("<none>")};
}

} // namespace

class DetailsExportTest : public QObject, MainWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tooltipsNameWhatBelongsTogether_data();
    void tooltipsNameWhatBelongsTogether();
    void selectPrivateKeyAndSelectCertificate();
    void detailsOfACertificateAgreeWithOpenSsl_data();
    void detailsOfACertificateAgreeWithOpenSsl();
    void detailsOfKeysAndRequests();
    void oneDetailsWindowPerFileAndCopies();
    void detailsFollowTheFile();
    void foreignTextIsEscapedAndCopiedExactly();
    void exportWritesEachFormat_data();
    void exportWritesEachFormat();
    void theWindowGoesOnWhileTheExportIsMade();
    void exportHoldsTheIntermediates_data();
    void exportHoldsTheIntermediates();
    void theIssuingCertificatesMayBeLeftOut();
    void passwordsMustMatch();
    void withoutAKeyTheKeyFormatsAreOff();
    void anEncryptedKeyAsksForItsPassphrase();
    void replacingAsksAndNeverFollowsALink();
    void cancelAtReplacingGoesBackToTheSaveDialog();
    void aFailureIsOneBoxNamingTheFile();
    void newWindowsFitTheScreenInLightAndDark();

private:
    QString Fixture(const QString& name) const { return m_fixtures.filePath(name); }
    // Copies the fixtures into the certificate folder, oldest first, and waits for the rows and
    // their pairing.
    void FillFolder(const QStringList& names = {});
    QString InformationValue(const QString& name) const;
    // Runs the export of row `row`; `answer` fills in the export dialog once it shows; the
    // passphrase dialog, when asked, gets `passphrase`.
    void Export(int row, const std::function<void(CExportDialog*)>& answer,
                const QString& passphrase = {});

    QTemporaryDir m_fixtures;
    std::unique_ptr<QTemporaryDir> m_out;
    std::unique_ptr<FakeMessageBoxes> m_boxes;
    std::unique_ptr<FakeSaveDialogs> m_saves;
    bool m_dumpableWhileAsked = true; // whether a core dump was possible at the passphrase
};

void DetailsExportTest::initTestCase() {
    QVERIFY(m_fixtures.isValid());
    const auto key = [&](const QString& name, const QStringList& algorithm) {
        QCOMPARE(OpenSsl(QStringList{"genpkey"} + algorithm + QStringList{"-out", Fixture(name)}),
                 QByteArray());
    };
    const auto certificate = [&](const QString& name, const QString& keyFile,
                                 const QString& subject, const QStringList& extra) {
        QCOMPARE(
            OpenSsl(QStringList{"req", "-x509", "-new", "-key", Fixture(keyFile), "-subj", subject,
                                "-days", "400", "-outform", "DER", "-out", Fixture(name)} +
                    extra),
            QByteArray());
    };
    // A matching RSA set: key, request and certificate with alternative names.
    key("web.key", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"});
    certificate("web.crt", "web.key", "/C=JP/O=Morvel/CN=web.example",
                {"-addext", "subjectAltName=DNS:web.example,IP:10.0.0.1", "-addext",
                 "extendedKeyUsage=serverAuth"});
    QCOMPARE(OpenSsl({"req", "-new", "-key", Fixture("web.key"), "-subj",
                      "/O=Morvel/CN=web.example", "-out", Fixture("web.csr")}),
             QByteArray());
    // An EC certificate without alternative names, with its key.
    key("ec.key", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
    certificate("ec.crt", "ec.key", "/CN=ec.example", {});
    // An Ed25519 certificate whose key is encrypted.
    key("ed-plain.key", {"-algorithm", "ED25519"});
    certificate("ed.crt", "ed-plain.key", "/CN=ed.example", {});
    QCOMPARE(OpenSsl({"pkey", "-in", Fixture("ed-plain.key"), "-aes256", "-passout",
                      "pass:" + kKeyPassphrase, "-out", Fixture("ed.key")}),
             QByteArray());
    // A mismatched pair: a certificate and a key of another public key.
    key("other.key", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"});
    key("stranger.key", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"});
    certificate("other.crt", "stranger.key", "/CN=other.example", {});
    // Authorities of the test's own: a root, an intermediate it issued, and chained.crt, which
    // the intermediate issued, with its key.
    for (const char* name : {"chain-root.key", "chain-intermediate.key", "chained.key"})
        key(name, {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
    const QStringList authority{"-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                "keyUsage=critical,keyCertSign,cRLSign"};
    certificate("chain-root.crt", "chain-root.key", "/CN=Chain Root", authority);
    const auto issue = [&](const QString& name, const QString& subject, const QString& issuer,
                           const QStringList& extensions) {
        QCOMPARE(OpenSsl(QStringList{"req", "-new", "-key", Fixture(name + ".key"), "-subj",
                                     subject, "-out", Fixture(name + ".csr")} +
                         extensions),
                 QByteArray());
        QCOMPARE(
            OpenSsl({"x509", "-req", "-in", Fixture(name + ".csr"), "-CA", Fixture(issuer + ".crt"),
                     "-CAkey", Fixture(issuer + ".key"), "-copy_extensions", "copy", "-days", "400",
                     "-outform", "DER", "-out", Fixture(name + ".crt")}),
            QByteArray());
    };
    issue("chain-intermediate", "/CN=Chain Intermediate", "chain-root", authority);
    issue("chained", "/CN=chained.example", "chain-intermediate", {});
}

void DetailsExportTest::init() {
    QVERIFY(MakeDataFolder());
    m_out = std::make_unique<QTemporaryDir>();
    QVERIFY(m_out->isValid());
    // The proposed export names go to a home folder of the test's own.
    qputenv("HOME", m_out->path().toUtf8());
    m_boxes = std::make_unique<FakeMessageBoxes>();
    m_saves = std::make_unique<FakeSaveDialogs>();
    QVERIFY(OpenWindow());
}

void DetailsExportTest::cleanup() {
    CloseAndRemove();
    m_saves.reset();
    m_boxes.reset();
    m_out.reset();
}

void DetailsExportTest::FillFolder(const QStringList& names) {
    const QStringList all =
        names.isEmpty() ? QStringList{"web.key", "web.csr", "web.crt",   "ec.key",   "ec.crt",
                                      "ed.key",  "ed.crt",  "other.key", "other.crt"}
                        : names;
    long long time = 1000;
    for (const QString& name : all) {
        const fs::path target = Folder() / name.toStdString();
        QVERIFY(QFile::copy(Fixture(name), QString::fromStdString(target.native())));
        SetModifiedTime(target, time += 10);
    }
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(m_dlg->filePaths().size(), static_cast<std::size_t>(all.size()));
}

QString DetailsExportTest::InformationValue(const QString& name) const {
    const QAbstractItemModel* model = Information()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == name)
            return model->index(row, 1).data().toString();
    return QStringLiteral("<none>");
}

void DetailsExportTest::Export(int row, const std::function<void(CExportDialog*)>& answer,
                               const QString& passphrase) {
    // Answers each modal dialog from inside its own loop, whichever shows.
    bool answered = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<CExportDialog*>(modal); dialog != nullptr && !answered) {
            answered = true;
            answer(dialog);
        } else if (auto* ask = qobject_cast<QInputDialog*>(modal)) {
            QCOMPARE(ask->objectName(), QStringLiteral("keyPassphrase"));
            m_dumpableWhileAsked = ProcessDumpable();
            ask->setTextValue(passphrase);
            ask->accept();
        }
    });
    poll.start(5);
    m_dlg->ExportCertificateRow(row);
    poll.stop();
    QVERIFY(answered);
}

// Picks a format, types the password twice and presses Export.
static std::function<void(CExportDialog*)> Choose(const QString& format, const QString& password) {
    return [format, password](CExportDialog* dialog) {
        auto* button = dialog->findChild<QRadioButton*>("format_" + format);
        QVERIFY(button != nullptr && button->isEnabled());
        button->click();
        auto* first = dialog->findChild<QLineEdit*>("password");
        auto* second = dialog->findChild<QLineEdit*>("passwordAgain");
        if (first->isEnabled()) {
            QTest::keyClicks(first, password);
            QTest::keyClicks(second, password);
        }
        auto* exportButton = dialog->findChild<QPushButton*>("export");
        QVERIFY(exportButton->isEnabled());
        exportButton->click();
    };
}

void DetailsExportTest::tooltipsNameWhatBelongsTogether_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("pairing");
    QTest::newRow("certificate and its key") << "web.crt"
                                             << "Private key: web.key";
    QTest::newRow("EC certificate without alternative names") << "ec.crt"
                                                              << "Private key: ec.key";
    QTest::newRow("certificate of an encrypted key")
        << "ed.crt"
        << "Private key: none in the folder (encrypted keys are not opened)";
    QTest::newRow("certificate of a mismatched pair")
        << "other.crt"
        << "Private key: none in the folder (encrypted keys are not opened)";
    QTest::newRow("request") << "web.csr"
                             << "Private key: web.key";
    QTest::newRow("key of a certificate and a request") << "web.key"
                                                        << "Certificate: web.crt\nRequest: web.csr";
    QTest::newRow("key of a mismatched pair")
        << "other.key"
        << "No certificate or request in the folder has this key";
    QTest::newRow("encrypted key")
        << "ed.key"
        << "Encrypted key: its certificates are not known without its passphrase";
}

void DetailsExportTest::tooltipsNameWhatBelongsTogether() {
    QFETCH(QString, file);
    QFETCH(QString, pairing);
    FillFolder();
    const int row = RowNamed(file.toStdString());
    QVERIFY(row >= 0);
    const QString tip = Certificates()->model()->index(row, 0).data(Qt::ToolTipRole).toString();
    if (file.endsWith(".crt")) {
        // After the expiry line, before the issuer's: these are their own issuers.
        QVERIFY2(tip.startsWith("Expires in "), qPrintable(tip));
        QCOMPARE(tip.section('\n', 1, -2), pairing);
        QCOMPARE(tip.section('\n', -1), QStringLiteral("Issued by: itself (self-signed)"));
    } else {
        QCOMPARE(tip, pairing);
    }
}

void DetailsExportTest::selectPrivateKeyAndSelectCertificate() {
    FillFolder();
    const int certificate = RowNamed("web.crt");
    const int key = RowNamed("web.key");
    QMenu* menu = OpenMenu(certificate);
    QVERIFY(menu != nullptr);
    QCOMPARE(EntriesOf(menu),
             (QStringList{"Delete", "Generate Citation", "Show Certificate File", "-", "Details…",
                          "Export…", "Select Private Key", "-", "Copy Path", "-", "&Close", "-",
                          QString::fromUtf8("Quilletについて(&A)...")}));
    EntryNamed(menu, "Select Private Key")->trigger();
    menu->close();
    QTRY_COMPARE(m_dlg->SelectedCertificateRow(), key);
    // Shown as a click shows it.
    QCOMPARE(InformationValue("File Type"), QStringLiteral("Key File"));

    menu = OpenMenu(key);
    QCOMPARE(EntriesOf(menu).mid(4, 3), (QStringList{"Details…", "Select Certificate", "-"}));
    EntryNamed(menu, "Select Certificate")->trigger();
    menu->close();
    QTRY_COMPARE(m_dlg->SelectedCertificateRow(), certificate);
    QCOMPARE(InformationValue("Common Name"), QStringLiteral("web.example"));

    // Nothing to select for the mismatched pair and the encrypted key.
    for (const QString name : {"other.crt", "other.key", "ed.key"}) {
        menu = OpenMenu(RowNamed(name.toStdString()));
        QVERIFY(EntryNamed(menu, "Select Private Key") == nullptr);
        QVERIFY(EntryNamed(menu, "Select Certificate") == nullptr);
        QCOMPARE(EntryNamed(menu, "Export…") != nullptr, name.endsWith(".crt"));
        menu->close();
    }
}

void DetailsExportTest::detailsOfACertificateAgreeWithOpenSsl_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("keyType");
    QTest::addColumn<QString>("keyFile");
    QTest::newRow("RSA with alternative names") << "web.crt"
                                                << "RSA"
                                                << "web.key";
    QTest::newRow("EC without alternative names") << "ec.crt"
                                                  << "EC"
                                                  << "ec.key";
    QTest::newRow("Ed25519 with an encrypted key") << "ed.crt"
                                                   << "Ed25519"
                                                   << "";
}

void DetailsExportTest::detailsOfACertificateAgreeWithOpenSsl() {
    QFETCH(QString, file);
    QFETCH(QString, keyType);
    QFETCH(QString, keyFile);
    FillFolder();
    const int row = RowNamed(file.toStdString());
    // A double-click opens it.
    QTableView* view = Certificates();
    const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    DetailsWindow* window = m_dlg->DetailsWindowOf(Folder() / file.toStdString());
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());

    const QString der = Fixture(file);
    const auto openssl = [&](const QStringList& options) {
        return OpenSsl(QStringList{"x509", "-inform", "DER", "-in", der, "-noout"} + options);
    };
    QCOMPARE(ValueIn(window, "Subject", "Name").exact,
             ValueAfter(openssl({"-subject", "-nameopt", "RFC2253"})));
    QCOMPARE(ValueIn(window, "Issuer", "Name").exact,
             ValueAfter(openssl({"-issuer", "-nameopt", "RFC2253"})));
    QCOMPARE(ValueIn(window, "Issuer", "Serial number").exact, ValueAfter(openssl({"-serial"})));
    QCOMPARE(ValueIn(window, "Fingerprints", "SHA-256").exact,
             ValueAfter(openssl({"-fingerprint", "-sha256"})));
    QCOMPARE(ValueIn(window, "Fingerprints", "SHA-1").exact,
             ValueAfter(openssl({"-fingerprint", "-sha1"})));
    QCOMPARE(ValueIn(window, "Fingerprints", "SHA-256").shown,
             ValueIn(window, "Fingerprints", "SHA-256").exact);
    const QByteArray spki = OpenSsl({"pkey", "-pubin", "-outform", "DER"}, openssl({"-pubkey"}));
    QCOMPARE(
        ValueIn(window, "Public key", "SHA-256 of the public key").exact,
        QString::fromLatin1(QCryptographicHash::hash(spki, QCryptographicHash::Sha256).toBase64()));
    QCOMPARE(ValueIn(window, "Public key", "Type").exact, keyType);

    // The period, in UTC as openssl prints it, and the whole days left.
    const QDateTime end = QLocale::c().toDateTime(ValueAfter(openssl({"-enddate"})).simplified(),
                                                  QStringLiteral("MMM d HH:mm:ss yyyy 'GMT'"));
    QVERIFY(end.isValid());
    QCOMPARE(ValueIn(window, "Validity", "Valid to (UTC)").exact,
             end.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const qint64 secondsLeft =
        QDateTime::currentDateTimeUtc().secsTo(QDateTime(end.date(), end.time(), QTimeZone::utc()));
    const qint64 daysLeft =
        secondsLeft >= 0 ? secondsLeft / 86400 : -((-secondsLeft + 86399) / 86400);
    QVERIFY(std::abs(ValueIn(window, "Validity", "Days left").exact.toLongLong() - daysLeft) <= 1);

    if (file == "web.crt") {
        QCOMPARE(ValueIn(window, "Extensions", "Alternative name").exact,
                 QStringLiteral("DNS: web.example"));
        QCOMPARE(ValueIn(window, "Extensions", "Extended key usage").exact,
                 QStringLiteral("TLS Web Server Authentication"));
        QCOMPARE(ValueIn(window, "Belongs with", "Requests").exact, QStringLiteral("web.csr"));
    } else {
        QCOMPARE(ValueIn(window, "Extensions", "Alternative name").exact, QStringLiteral("<none>"));
    }
    QCOMPARE(ValueIn(window, "Belongs with", "Private key").exact,
             keyFile.isEmpty()
                 ? QStringLiteral("none in the folder (encrypted keys are not opened)")
                 : keyFile);
    // Every value can be selected.
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->objectName().startsWith("value"))
            QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
}

void DetailsExportTest::detailsOfKeysAndRequests() {
    FillFolder();
    m_dlg->OpenDetails(RowNamed("web.key"));
    DetailsWindow* key = m_dlg->DetailsWindowOf(Folder() / "web.key");
    QVERIFY(key != nullptr);
    QCOMPARE(ValueIn(key, "Private key", "Type").exact, QStringLiteral("RSA"));
    QCOMPARE(ValueIn(key, "Private key", "Size").exact, QStringLiteral("2048 bits"));
    QCOMPARE(ValueIn(key, "Private key", "Encrypted").exact, QStringLiteral("no"));
    const QByteArray spki =
        OpenSsl({"pkey", "-in", Fixture("web.key"), "-pubout", "-outform", "DER"});
    QCOMPARE(
        ValueIn(key, "Private key", "SHA-256 of the public key").exact,
        QString::fromLatin1(QCryptographicHash::hash(spki, QCryptographicHash::Sha256).toBase64()));
    QCOMPARE(ValueIn(key, "Belongs with", "Certificates").exact, QStringLiteral("web.crt"));
    QCOMPARE(ValueIn(key, "Belongs with", "Requests").exact, QStringLiteral("web.csr"));

    // An encrypted key shows what can be seen without its passphrase.
    m_dlg->OpenDetails(RowNamed("ed.key"));
    DetailsWindow* encrypted = m_dlg->DetailsWindowOf(Folder() / "ed.key");
    QCOMPARE(ValueIn(encrypted, "Private key", "Encrypted").exact, QStringLiteral("yes"));
    QCOMPARE(ValueIn(encrypted, "Private key", "Public key").exact,
             QStringLiteral("not known without the passphrase"));
    QVERIFY(ValueIn(encrypted, "Belongs with", "Files").exact.startsWith("not known"));

    m_dlg->OpenDetails(RowNamed("web.csr"));
    DetailsWindow* request = m_dlg->DetailsWindowOf(Folder() / "web.csr");
    QCOMPARE(ValueIn(request, "Subject", "Name").exact,
             ValueAfter(OpenSsl(
                 {"req", "-in", Fixture("web.csr"), "-noout", "-subject", "-nameopt", "RFC2253"})));
    QCOMPARE(ValueIn(request, "Signature", "Verifies").exact, QStringLiteral("yes"));
    QCOMPARE(ValueIn(request, "Public key", "Size").exact, QStringLiteral("2048 bits"));
    QCOMPARE(ValueIn(request, "Belongs with", "Private key").exact, QStringLiteral("web.key"));
    QCOMPARE(ValueIn(request, "Belongs with", "Certificates").exact, QStringLiteral("web.crt"));
}

void DetailsExportTest::oneDetailsWindowPerFileAndCopies() {
    FillFolder({"web.key", "web.crt"});
    const int row = RowNamed("web.crt");
    QMenu* menu = OpenMenu(row);
    EntryNamed(menu, "Details…")->trigger();
    QTRY_VERIFY(m_dlg->DetailsWindowOf(Folder() / "web.crt") != nullptr);
    DetailsWindow* first = m_dlg->DetailsWindowOf(Folder() / "web.crt");
    // A second request raises the same window; it is not modal.
    m_dlg->OpenDetails(row);
    QCOMPARE(m_dlg->findChildren<DetailsWindow*>().size(), 1);
    QCOMPARE(m_dlg->DetailsWindowOf(Folder() / "web.crt"), first);
    QVERIFY(!first->isModal());
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // Copy beside a fingerprint, and Copy All.
    const std::vector<DetailsSection>& sections = first->sections();
    std::size_t fingerprints = 0;
    while (sections[fingerprints].title != u"Fingerprints")
        ++fingerprints;
    first->findChild<QPushButton*>(QStringLiteral("copy%1_0").arg(fingerprints))->click();
    QCOMPARE(QApplication::clipboard()->text(), ValueIn(first, "Fingerprints", "SHA-256").exact);
    first->findChild<QPushButton*>("copyAll")->click();
    const QString all = QApplication::clipboard()->text();
    QVERIFY(all.startsWith("File\nName: web.crt\n"));
    QVERIFY(all.contains(
        "\nFingerprints\nSHA-256: " + ValueIn(first, "Fingerprints", "SHA-256").exact + "\n"));
    QVERIFY(all.contains("\nBelongs with\nPrivate key: web.key\n"));
    QCOMPARE(all, first->PlainText());

    // Closed, it goes; the next request opens a new one.
    first->close();
    QTRY_VERIFY(m_dlg->DetailsWindowOf(Folder() / "web.crt") == nullptr);
    m_dlg->OpenDetails(row);
    QVERIFY(m_dlg->DetailsWindowOf(Folder() / "web.crt") != nullptr);
}

void DetailsExportTest::detailsFollowTheFile() {
    FillFolder({"web.key", "web.crt"});
    m_dlg->OpenDetails(RowNamed("web.crt"));
    DetailsWindow* window = m_dlg->DetailsWindowOf(Folder() / "web.crt");
    auto* state = window->findChild<QLabel*>("fileState");
    QVERIFY(state->isHidden());
    QVERIFY(ValueIn(window, "Subject", "Name").exact.startsWith("CN=web.example"));

    // Rewritten with another certificate: it says so and shows the new one, as the rows read it
    // (the window never reads the file itself).
    QVERIFY(QFile::remove(QString::fromStdString((Folder() / "web.crt").native())));
    QVERIFY(
        QFile::copy(Fixture("ec.crt"), QString::fromStdString((Folder() / "web.crt").native())));
    QVERIFY(state->isHidden());
    QVERIFY(RefreshAndWait(*m_dlg));
    QVERIFY(state->isVisible());
    QVERIFY(state->text().contains("changed"));
    QCOMPARE(ValueIn(window, "Subject", "Name").exact, QStringLiteral("CN=ec.example"));
    QVERIFY(window->record().get() ==
            &m_dlg->records()[static_cast<std::size_t>(RowNamed("web.crt"))]);
    // Its key is not the new certificate's.
    QCOMPARE(ValueIn(window, "Belongs with", "Private key").exact,
             QStringLiteral("none in the folder"));

    // Touched, the same bytes: read again, and nothing to tell.
    state->hide();
    SetModifiedTime(Folder() / "web.crt", 5000);
    QVERIFY(RefreshAndWait(*m_dlg));
    QVERIFY(state->isHidden());

    // Gone: it says so and shows nothing of the old file.
    fs::remove(Folder() / "web.crt");
    QVERIFY(RefreshAndWait(*m_dlg));
    QVERIFY(state->text().contains("no longer there"));
    QVERIFY(window->sections().empty());
}

void DetailsExportTest::foreignTextIsEscapedAndCopiedExactly() {
    const std::string hostile = "evil\x1b]0;owned\x07 \xE2\x80\xAE"
                                "gnp.exe";
    WriteFileBytes(Folder() / "hostile.crt", CertBuilder()
                                                 .Subject({Attr("2.5.4.3", hostile)})
                                                 .San({SanEntry::Dns("a.example")})
                                                 .BuildDer());
    QVERIFY(RefreshAndWait(*m_dlg));
    m_dlg->OpenDetails(0);
    DetailsWindow* window = m_dlg->DetailsWindowOf(Folder() / "hostile.crt");
    const ShownValue subject = ValueIn(window, "Subject", "Name");
    // RFC 4514 escapes the ";" with a backslash; nothing else is changed.
    const QString exact = "CN=" + QString::fromUtf8(hostile).replace(";", "\\;");
    QCOMPARE(subject.exact, exact);
    QCOMPARE(subject.shown, QStringLiteral("CN=evil<U+001B>]0\\;owned<U+0007> <U+202E>gnp.exe"));
    window->findChild<QPushButton*>("copyAll")->click();
    QVERIFY(QApplication::clipboard()->text().contains("Name: " + exact + "\n"));
}

void DetailsExportTest::exportWritesEachFormat_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("extension");
    QTest::newRow("pkcs12") << "pkcs12"
                            << ".p12";
    QTest::newRow("pkcs12-legacy") << "pkcs12-legacy"
                                   << ".pfx";
    QTest::newRow("pem") << "pem"
                         << ".pem";
    QTest::newRow("der") << "der"
                         << ".der";
    QTest::newRow("pem-with-key") << "pem-with-key"
                                  << ".pem";
    QTest::newRow("fullchain") << "fullchain"
                               << ".fullchain.pem";
}

void DetailsExportTest::exportWritesEachFormat() {
    QFETCH(QString, format);
    QFETCH(QString, extension);
    FillFolder({"web.key", "web.crt"});
    const QString password = QStringLiteral("export pass");
    const fs::path output = fs::path(m_out->path().toStdString()) / "chosen.out";
    m_saves->answers = {output};
    Export(RowNamed("web.crt"), Choose(format, password));
    QVERIFY2(m_boxes->calls.isEmpty(),
             m_boxes->calls.isEmpty() ? "" : qPrintable(m_boxes->calls[0].text));

    // The save dialog proposed the certificate's base name in the home folder.
    QCOMPARE(m_saves->calls.size(), 1);
    QCOMPARE(m_saves->calls[0].proposed,
             fs::path(m_out->path().toStdString()) / ("web" + extension.toStdString()));
    QVERIFY(fs::is_regular_file(output));
    struct stat status {};
    QCOMPARE(::stat(output.c_str(), &status), 0);
    const bool holdsKey = format.startsWith("pkcs12") || format == "pem-with-key";
    if (holdsKey)
        QCOMPARE(status.st_mode & 07777, 0600u);

    // Success is told under the lists, not in a box.
    QVERIFY(m_dlg->notice()->isVisible());
    QVERIFY(m_dlg->notice()->text().startsWith("Exported web.crt as "));

    const QString out = QString::fromStdString(output.native());
    const QByteArray sourceFingerprint = OpenSsl(
        {"x509", "-inform", "DER", "-in", Fixture("web.crt"), "-noout", "-fingerprint", "-sha256"});
    const QByteArray sourcePublicKey = OpenSsl({"pkey", "-in", Fixture("web.key"), "-pubout"});
    if (format.startsWith("pkcs12")) {
        const QStringList pass{"-passin", "pass:" + password};
        QProcess info;
        info.start("openssl", QStringList{"pkcs12", "-info", "-in", out, "-noout"} + pass);
        QVERIFY(info.waitForFinished(60000));
        QCOMPARE(info.exitCode(), 0);
        const QByteArray printed = info.readAllStandardError() + info.readAllStandardOutput();
        if (format == "pkcs12-legacy") {
            QVERIFY2(printed.contains("pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"),
                     printed.constData());
            QVERIFY2(printed.contains("MAC: sha1, Iteration 2048"), printed.constData());
        } else {
            QVERIFY2(printed.contains("AES-256-CBC, Iteration 600000, PRF hmacWithSHA256"),
                     printed.constData());
            QVERIFY2(printed.contains("MAC: sha256, Iteration 2000000"), printed.constData());
        }
        const QByteArray key =
            OpenSsl(QStringList{"pkcs12", "-in", out, "-nocerts", "-nodes"} + pass);
        QCOMPARE(OpenSsl({"pkey", "-pubout"}, key), sourcePublicKey);
        const QByteArray certificate =
            OpenSsl(QStringList{"pkcs12", "-in", out, "-nokeys", "-clcerts"} + pass);
        QCOMPARE(OpenSsl({"x509", "-noout", "-fingerprint", "-sha256"}, certificate),
                 sourceFingerprint);
    } else if (format == "der") {
        QCOMPARE(
            OpenSsl({"x509", "-inform", "DER", "-in", out, "-noout", "-fingerprint", "-sha256"}),
            sourceFingerprint);
    } else {
        QCOMPARE(OpenSsl({"x509", "-in", out, "-noout", "-fingerprint", "-sha256"}),
                 sourceFingerprint);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.startsWith("-----BEGIN CERTIFICATE-----"));
        QCOMPARE(text.contains("PRIVATE KEY"), format == "pem-with-key");
        if (format == "pem-with-key") {
            QVERIFY(text.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
            QCOMPARE(OpenSsl({"pkey", "-in", out, "-passin", "pass:" + password, "-pubout"}),
                     sourcePublicKey);
        }
    }
}

void DetailsExportTest::theWindowGoesOnWhileTheExportIsMade() {
    // A PKCS #12 with a password takes a good part of a second to make, on purpose: the window
    // handles its events meanwhile. The export is made between the export dialog and the save
    // dialog; a timer that keeps firing must fire in that stretch too.
    FillFolder({"web.key", "web.crt"});
    const fs::path output = fs::path(m_out->path().toStdString()) / "beside.p12";
    m_saves->answers = {output};
    QTimer ticks;
    int fired = 0;
    connect(&ticks, &QTimer::timeout, this, [&] { ++fired; });
    ticks.start(5);
    int firedAtExport = -1;
    int firedAtSave = -1;
    m_saves->onAsk = [&] { firedAtSave = fired; };
    const std::function<void(CExportDialog*)> choose = Choose("pkcs12", "export pass");
    Export(RowNamed("web.crt"), [&](CExportDialog* dialog) {
        choose(dialog);
        firedAtExport = fired;
    });
    ticks.stop();
    m_saves->onAsk = nullptr;
    QVERIFY(m_boxes->calls.isEmpty());
    QVERIFY(fs::is_regular_file(output));
    QVERIFY(firedAtExport >= 0 && firedAtSave >= 0);
    QVERIFY2(firedAtSave > firedAtExport, "no timer fired while the export was made");
}

void DetailsExportTest::exportHoldsTheIntermediates_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("certificates"); // the certificate and then its intermediate
    for (const char* format : {"pkcs12", "pkcs12-legacy", "pem", "pem-with-key", "fullchain"})
        QTest::newRow(format) << format << 2;
    QTest::newRow("der") << "der" << 1;
}

void DetailsExportTest::exportHoldsTheIntermediates() {
    QFETCH(QString, format);
    QFETCH(int, certificates);
    FillFolder({"chain-root.crt", "chain-intermediate.crt", "chained.key", "chained.crt"});
    const QString password = QStringLiteral("export pass");
    const fs::path output = fs::path(m_out->path().toStdString()) / "chain.out";
    m_saves->answers = {output};
    Export(RowNamed("chained.crt"), Choose(format, password));
    QVERIFY2(m_boxes->calls.isEmpty(),
             m_boxes->calls.isEmpty() ? "" : qPrintable(m_boxes->calls[0].text));
    const QString out = QString::fromStdString(output.native());
    QByteArray pem;
    if (format.startsWith("pkcs12")) {
        pem = OpenSsl({"pkcs12", "-in", out, "-nokeys", "-passin", "pass:" + password});
    } else if (format == "der") {
        pem = OpenSsl({"x509", "-inform", "DER", "-in", out});
    } else {
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        pem = file.readAll();
    }
    // The certificate first, then its intermediate; never the root.
    const QStringList subjects = SubjectsOfPem(pem);
    QCOMPARE(subjects,
             (QStringList{"subject=CN = chained.example", "subject=CN = Chain Intermediate"}.mid(
                 0, certificates)));
}

void DetailsExportTest::theIssuingCertificatesMayBeLeftOut() {
    // The window knows the certificate's chain: the dialog counts the intermediates an export
    // holds (never the root) and offers to leave them out; a full chain always holds them, DER
    // never does.
    FillFolder({"chain-root.crt", "chain-intermediate.crt", "chained.key", "chained.crt"});
    const fs::path output = fs::path(m_out->path().toStdString()) / "alone.pem";
    m_saves->answers = {output};
    QString offered;
    bool checkedAtFirst = false;
    bool enabledForFullChain = true;
    bool enabledForDer = true;
    Export(RowNamed("chained.crt"), [&](CExportDialog* dialog) {
        auto* issuers = dialog->findChild<QCheckBox*>("includeIssuers");
        QVERIFY(issuers != nullptr);
        offered = issuers->text();
        checkedAtFirst = issuers->isChecked();
        dialog->findChild<QRadioButton*>("format_fullchain")->click();
        enabledForFullChain = issuers->isEnabled();
        dialog->findChild<QRadioButton*>("format_der")->click();
        enabledForDer = issuers->isEnabled();
        dialog->findChild<QRadioButton*>("format_pem")->click();
        issuers->click();
        dialog->findChild<QPushButton*>("export")->click();
    });
    QVERIFY2(m_boxes->calls.isEmpty(),
             m_boxes->calls.isEmpty() ? "" : qPrintable(m_boxes->calls[0].text));
    QCOMPARE(offered, QStringLiteral("Include the issuing certificates (1)"));
    QVERIFY(checkedAtFirst);
    QVERIFY(!enabledForFullChain);
    QVERIFY(!enabledForDer);
    QFile file(QString::fromStdString(output.native()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(SubjectsOfPem(file.readAll()), QStringList{"subject=CN = chained.example"});
}

void DetailsExportTest::passwordsMustMatch() {
    FillFolder({"web.key", "web.crt"});
    Export(RowNamed("web.crt"), [](CExportDialog* dialog) {
        // The six formats, each with its plain line, in this order.
        QStringList lines;
        for (QRadioButton* button : dialog->findChildren<QRadioButton*>())
            lines << button->text();
        QCOMPARE(lines,
                 (QStringList{"PKCS#12 for current systems",
                              "PKCS#12 for older Windows, Android and Java", "PEM certificate",
                              "DER certificate", "PEM certificate with its key",
                              "PEM certificate with its intermediates, for web servers"}));
        QCOMPARE(dialog->findChild<QLabel*>("exportKey")->text(),
                 QStringLiteral("Private key included: web.key"));
        auto* first = dialog->findChild<QLineEdit*>("password");
        auto* second = dialog->findChild<QLineEdit*>("passwordAgain");
        auto* mismatch = dialog->findChild<QLabel*>("passwordMismatch");
        auto* exportButton = dialog->findChild<QPushButton*>("export");
        QVERIFY(!exportButton->isEnabled()); // no password yet
        QTest::keyClicks(first, "one password");
        QTest::keyClicks(second, "another");
        QVERIFY(mismatch->isVisible());
        QCOMPARE(mismatch->text(), QStringLiteral("The passwords do not match."));
        QVERIFY(!exportButton->isEnabled());
        second->clear();
        QTest::keyClicks(second, "one password");
        QVERIFY(!mismatch->isVisible());
        QVERIFY(exportButton->isEnabled());
        // A format without the key asks for no password.
        dialog->findChild<QRadioButton*>("format_der")->click();
        QVERIFY(!first->isEnabled());
        dialog->reject();
    });
    QVERIFY(m_saves->calls.isEmpty());
}

void DetailsExportTest::withoutAKeyTheKeyFormatsAreOff() {
    FillFolder({"other.key", "other.crt"});
    Export(RowNamed("other.crt"), [](CExportDialog* dialog) {
        QCOMPARE(dialog->findChild<QLabel*>("exportKey")->text(),
                 QStringLiteral("Private key: none in the folder"));
        for (const char* format : {"pkcs12", "pkcs12-legacy", "pem-with-key"})
            QVERIFY(
                !dialog->findChild<QRadioButton*>(QStringLiteral("format_") + format)->isEnabled());
        QVERIFY(dialog->findChild<QRadioButton*>("format_pem")->isChecked());
        dialog->reject();
    });
}

void DetailsExportTest::anEncryptedKeyAsksForItsPassphrase() {
    FillFolder({"ed.key", "ed.crt"});
    const fs::path output = fs::path(m_out->path().toStdString()) / "ed.p12";
    m_saves->answers = {output};
    QVERIFY(ProcessDumpable());
    Export(RowNamed("ed.crt"), Choose("pkcs12", "p12 pass"), kKeyPassphrase);
    QVERIFY(m_boxes->calls.isEmpty());
    // From the export password on, until the key is gone, the window cannot be dumped.
    QVERIFY(!m_dumpableWhileAsked);
    QVERIFY(ProcessDumpable());
    const QByteArray key = OpenSsl({"pkcs12", "-in", QString::fromStdString(output.native()),
                                    "-nocerts", "-nodes", "-passin", "pass:p12 pass"});
    QCOMPARE(OpenSsl({"pkey", "-pubout"}, key),
             OpenSsl({"pkey", "-in", Fixture("ed-plain.key"), "-pubout"}));

    // A wrong passphrase: one box naming the key, nothing written.
    const fs::path second = fs::path(m_out->path().toStdString()) / "second.p12";
    m_saves->answers = {second};
    Export(RowNamed("ed.crt"), Choose("pkcs12", "p12 pass"), QStringLiteral("wrong"));
    QCOMPARE(m_boxes->calls.size(), 1);
    QVERIFY(m_boxes->calls[0].text.contains("ed.key"));
    QVERIFY(m_boxes->calls[0].text.contains("passphrase"));
    QVERIFY(!fs::exists(second));
}

void DetailsExportTest::replacingAsksAndNeverFollowsALink() {
    FillFolder({"web.key", "web.crt"});
    const fs::path victim = fs::path(m_out->path().toStdString()) / "victim.txt";
    WriteFileBytes(victim, "keep me");
    const fs::path output = fs::path(m_out->path().toStdString()) / "web.pem";
    fs::create_symlink(victim, output);

    // Cancel: nothing changes.
    m_saves->answers = {output};
    m_boxes->answers = {kAnswerCancel};
    Export(RowNamed("web.crt"), Choose("pem", {}));
    QCOMPARE(m_boxes->calls.size(), 1);
    QVERIFY(m_boxes->calls[0].text.contains("already exists"));
    QVERIFY(fs::is_symlink(output));

    // OK: the link itself is replaced by the file; what it pointed at is untouched.
    m_saves->answers = {output};
    m_boxes->answers = {kAnswerOk};
    Export(RowNamed("web.crt"), Choose("pem", {}));
    QCOMPARE(m_boxes->calls.size(), 2);
    QVERIFY(!fs::is_symlink(output));
    QVERIFY(fs::is_regular_file(output));
    QFile kept(QString::fromStdString(victim.native()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
}

// Cancel at the question about an existing file goes back to the save dialog, which proposes
// that file again; the format and the password typed stay, and the export goes to the next
// file chosen. Cancel in the save dialog then ends the export.
void DetailsExportTest::cancelAtReplacingGoesBackToTheSaveDialog() {
    FillFolder({"web.key", "web.crt"});
    const fs::path taken = fs::path(m_out->path().toStdString()) / "taken.p12";
    WriteFileBytes(taken, "keep me");
    const fs::path chosen = fs::path(m_out->path().toStdString()) / "chosen.p12";
    m_saves->answers = {taken, chosen};
    m_boxes->answers = {kAnswerCancel};
    Export(RowNamed("web.crt"), Choose("pkcs12", "p12 pass"));
    QCOMPARE(m_boxes->calls.size(), 1);
    QVERIFY(m_boxes->calls[0].text.contains("already exists"));
    QCOMPARE(m_saves->calls.size(), 2);
    QCOMPARE(m_saves->calls[1].proposed, taken);
    QCOMPARE(m_saves->calls[1].filter, m_saves->calls[0].filter);
    QCOMPARE(ReadFileBytes(taken), std::string("keep me"));
    const QByteArray key = OpenSsl({"pkcs12", "-in", QString::fromStdString(chosen.native()),
                                    "-nocerts", "-nodes", "-passin", "pass:p12 pass"});
    QCOMPARE(OpenSsl({"pkey", "-pubout"}, key),
             OpenSsl({"pkey", "-in", Fixture("web.key"), "-pubout"}));
    QVERIFY(m_dlg->notice()->text().startsWith("Exported web.crt as "));

    // Cancel twice, then Cancel in the save dialog: nothing is written, no further box.
    m_saves->answers = {taken};
    m_boxes->answers = {kAnswerCancel};
    Export(RowNamed("web.crt"), Choose("pkcs12", "p12 pass"));
    QCOMPARE(m_saves->calls.size(), 4);
    QCOMPARE(m_boxes->calls.size(), 2);
    QCOMPARE(ReadFileBytes(taken), std::string("keep me"));
}

void DetailsExportTest::aFailureIsOneBoxNamingTheFile() {
    FillFolder({"web.key", "web.crt"});
    const fs::path output = fs::path(m_out->path().toStdString()) / "missing folder" / "web.der";
    m_saves->answers = {output};
    Export(RowNamed("web.crt"), Choose("der", {}));
    QCOMPARE(m_boxes->calls.size(), 1);
    QVERIFY(m_boxes->calls[0].text.contains(QString::fromStdString(output.native())));
    QVERIFY(m_boxes->calls[0].text.contains("No such file or directory"));
    QCOMPARE(m_boxes->calls[0].caption, QStringLiteral("Export"));
    QVERIFY(!m_dlg->notice()->isVisible());

    // A FIFO is never replaced: no question, one box that says what it is.
    const fs::path fifo = fs::path(m_out->path().toStdString()) / "web.pipe";
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    m_saves->answers = {fifo};
    Export(RowNamed("web.crt"), Choose("der", {}));
    QCOMPARE(m_boxes->calls.size(), 2);
    QVERIFY(m_boxes->calls[1].text.contains(QString::fromStdString(fifo.native())));
    QVERIFY(m_boxes->calls[1].text.endsWith("it is a FIFO; only a regular file is replaced."));
    QVERIFY(fs::is_fifo(fifo));
}

void DetailsExportTest::newWindowsFitTheScreenInLightAndDark() {
    // With QUILLET_SHOTS naming a folder, each window is saved there, for a person to look at.
    const QString shots = qEnvironmentVariable("QUILLET_SHOTS");
    FillFolder();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::AlternateBase, QColor(0x2A, 0x2A, 0x2A));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, QColor(0x2A, 0x2A, 0x2A));
    dark.setColor(QPalette::ToolTipText, QColor(0xEE, 0xEE, 0xEE));
    const QRect area = m_dlg->screen()->availableGeometry();
    for (const auto& [name, palette] :
         {std::pair{QStringLiteral("light"), QApplication::style()->standardPalette()},
          std::pair{QStringLiteral("dark"), dark}}) {
        QApplication::setPalette(palette);
        const auto save = [&](QWidget* widget, const QString& what) {
            QVERIFY2(widget->width() <= area.width() && widget->height() <= area.height(),
                     qPrintable(what));
            if (!shots.isEmpty())
                QVERIFY(widget->grab().save(shots + "/" + what + "-" + name + ".png"));
        };
        for (const QString file : {"web.crt", "ec.crt", "web.key", "ed.key", "web.csr"}) {
            m_dlg->OpenDetails(RowNamed(file.toStdString()));
            DetailsWindow* window = m_dlg->DetailsWindowOf(Folder() / file.toStdString());
            QVERIFY(QTest::qWaitForWindowExposed(window));
            // Its texts take the palette's colours.
            QCOMPARE(window->findChild<QLabel*>("value0_0")->palette().color(QPalette::WindowText),
                     palette.color(QPalette::WindowText));
            save(window, "details-" + file);
            window->close();
        }
        const int row = RowNamed("web.crt");
        m_dlg->SelectAndShowRow(row);
        if (!shots.isEmpty())
            QVERIFY(m_dlg->grab().save(shots + "/main-" + name + ".png"));
        QMenu* menu = OpenMenu(row);
        QVERIFY(menu != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        save(menu, "row-menu");
        menu->close();
        CExportDialog dialog(Folder() / "web.crt", true,
                             QStringLiteral("Private key included: web.key"), m_dlg.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClicks(dialog.findChild<QLineEdit*>("password"), "one");
        QTest::keyClicks(dialog.findChild<QLineEdit*>("passwordAgain"), "two");
        QVERIFY(dialog.findChild<QLabel*>("passwordMismatch")->isVisible());
        save(&dialog, "export-dialog");
        dialog.close();
        m_dlg->notice()->Show(QStringLiteral("Exported web.crt as /home/operator/web.p12"));
        if (!shots.isEmpty())
            QVERIFY(m_dlg->grab().save(shots + "/notice-" + name + ".png"));
    }
    QApplication::setPalette(QApplication::style()->standardPalette());
}

QTEST_MAIN(DetailsExportTest)
#include "details_export_test.moc"

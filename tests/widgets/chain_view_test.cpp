// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// Who issued each certificate, on the real main window: a folder made with OpenSSL holding a root
// and an intermediate of its own, certificates they issued, broken and forged chains, and a
// certificate issued by a root of a trust store made for the test (SSL_CERT_FILE and SSL_CERT_DIR
// name it, so the machine's own roots never count). Each shows its chain in the details window,
// its issuer in its tooltip, and "Select Issuer" in its menu when the issuer is in the folder; a
// changed intermediate rebuilds only the chains below it.
#include "actions/details_window.h"
#include "actions/export_dialog.h"
#include "app/varnok_quillet_dlg.h"
#include "catalogue/display_text.h"
#include "main_window_fixture.h"
#include "support/cert_builder.h"
#include "support/temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// 2024-01-01 and 2025-01-01 00:00:00 UTC: the builder's start of validity, and the end of the
// expired intermediate's.
constexpr long long kYear2024 = 1704067200;
constexpr long long kYear2025 = 1735689600;

KeyParams Key(const char* instance) {
    return KeyParams::Ec("P-256").Instance(instance);
}

NameList Name(const std::string& commonName) {
    return {Attr("2.5.4.10", "Quillet Tests"), Attr("2.5.4.3", commonName)};
}

std::string DerOf(const CertAuthority& authority) {
    return CertificateDer(authority.cert.get());
}

// The file name of the issuer that may not sign: with a right-to-left override, which every
// view shows as an escape.
const std::string kNotCaFile = "not\xE2\x80\xAE"
                               "ca.crt";

} // namespace

class ChainViewTest : public QObject, MainWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eachCertificateShowsItsChain_data();
    void eachCertificateShowsItsChain();
    void aChangedIntermediateRebuildsOnlyTheChainsBelowIt();
    void theExportOffersTheIssuersOfTheRowsChain();

private:
    DetailsWindow* OpenDetailsOf(const std::string& name);
    // The intermediate, expired when `expired`.
    std::string Intermediate(bool expired) const;

    std::unique_ptr<TempFolder> m_store;
    CertAuthority m_root;
    CertAuthority m_intermediate;
    std::map<std::string, std::string> m_files; // name: DER
};

void ChainViewTest::initTestCase() {
    // The trust store of this test alone: one root in a bundle, and an empty hashed folder in
    // place of the system's. Set before the first window reads it.
    m_store = std::make_unique<TempFolder>();
    const CertAuthority systemRoot = CertBuilder()
                                         .Key(Key("system root"))
                                         .Subject(Name("Quillet System Root"))
                                         .KeyIdentifiers()
                                         .BuildAuthority();
    WriteFileBytes(m_store->path() / "roots.pem", DerToPem(DerOf(systemRoot)));
    fs::create_directory(m_store->path() / "hashed");
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString((m_store->path() / "roots.pem").native()));
    qputenv("SSL_CERT_DIR", QByteArray::fromStdString((m_store->path() / "hashed").native()));

    m_root = CertBuilder()
                 .Key(Key("root"))
                 .Subject(Name("Quillet Test Root"))
                 .KeyIdentifiers()
                 .BuildAuthority();
    m_intermediate = CertBuilder()
                         .Key(Key("intermediate"))
                         .Subject(Name("Quillet Test Intermediate"))
                         .SignedBy(m_root)
                         .Serial(2)
                         .KeyIdentifiers()
                         .BuildAuthority();
    const CertAuthority missing = CertBuilder()
                                      .Key(Key("missing"))
                                      .Subject(Name("Quillet Missing Intermediate"))
                                      .SignedBy(m_root)
                                      .Serial(3)
                                      .KeyIdentifiers()
                                      .BuildAuthority();
    // The forger's authority has the intermediate's name and another key; the forged leaf
    // carries nothing but that name.
    const CertAuthority forger = CertBuilder()
                                     .Key(Key("forger"))
                                     .Subject(Name("Quillet Test Intermediate"))
                                     .BuildAuthority();
    const CertAuthority expired = CertBuilder()
                                      .Key(Key("expired"))
                                      .Subject(Name("Quillet Expired Intermediate"))
                                      .SignedBy(m_root)
                                      .Serial(4)
                                      .NotAfter(CertTime::Utc(kYear2025))
                                      .KeyIdentifiers()
                                      .BuildAuthority();
    // Made as a server's certificate, without CA rights, and made to sign all the same.
    const CertAuthority notCa{CertBuilder()
                                  .Key(Key("not a CA"))
                                  .Subject(Name("Quillet Not A CA"))
                                  .SignedBy(m_root)
                                  .Serial(5)
                                  .KeyIdentifiers()
                                  .Build(),
                              Key("not a CA")};
    const auto leaf = [](const std::string& name, const CertAuthority& issuer) {
        return CertBuilder()
            .Key(Key("leaf"))
            .Subject(Name(name))
            .SignedBy(issuer)
            .Serial(10)
            .KeyIdentifiers()
            .BuildDer();
    };
    m_files = {
        {"root.crt", DerOf(m_root)},
        {"inter.crt", Intermediate(false)},
        {"leaf.crt", leaf("leaf.example", m_intermediate)},
        {"orphan.crt", leaf("orphan.example", missing)},
        {"forged.crt", CertBuilder()
                           .Key(Key("leaf"))
                           .Subject(Name("forged.example"))
                           .SignedBy(forger)
                           .BuildDer()},
        {"old-inter.crt", DerOf(expired)},
        {"old-leaf.crt", leaf("old.example", expired)},
        {kNotCaFile, CertificateDer(notCa.cert.get())},
        {"notca-leaf.crt", leaf("notca.example", notCa)},
        {"system-leaf.crt", leaf("system.example", systemRoot)},
    };
}

std::string ChainViewTest::Intermediate(bool expired) const {
    CertBuilder builder;
    builder.Key(Key("intermediate"))
        .Subject(Name("Quillet Test Intermediate"))
        .SignedBy(m_root)
        .Serial(expired ? 6 : 2)
        .KeyIdentifiers();
    if (expired)
        builder.NotAfter(CertTime::Utc(kYear2025));
    return CertificateDer(builder.BuildAuthority().cert.get());
}

void ChainViewTest::init() {
    QVERIFY(MakeDataFolder());
    long long modified = kYear2024;
    for (const auto& [name, der] : m_files) {
        WriteFileBytes(Folder() / name, der);
        SetModifiedTime(Folder() / name, modified += 60);
    }
    QVERIFY(OpenWindow());
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(m_dlg->filePaths().size(), m_files.size());
}

void ChainViewTest::cleanup() {
    CloseAndRemove();
}

DetailsWindow* ChainViewTest::OpenDetailsOf(const std::string& name) {
    m_dlg->OpenDetails(RowNamed(name));
    return m_dlg->DetailsWindowOf(Folder() / name);
}

namespace {

// The Chain section of a details window: its index, or -1.
int ChainSection(const DetailsWindow* window) {
    const std::vector<DetailsSection>& sections = window->sections();
    for (std::size_t s = 0; s < sections.size(); ++s)
        if (sections[s].title == u"Chain")
            return static_cast<int>(s);
    return -1;
}

QString Tooltip(const QTableView* view, int row) {
    return view->model()->index(row, 0).data(Qt::ToolTipRole).toString();
}

} // namespace

void ChainViewTest::eachCertificateShowsItsChain_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("status");     // how the Status row starts, as show writes it
    QTest::addColumn<QStringList>("links");  // the names of the link rows
    QTest::addColumn<QString>("issuedBy");   // the tooltip's last line
    QTest::addColumn<QString>("issuerFile"); // the row "Select Issuer" selects; empty: none
    const QString notCa = QString::fromStdString(kNotCaFile);
    const QString notCaShown = QString::fromStdU16String(EscapeForDisplay(notCa.toStdU16String()));
    QVERIFY(notCaShown != notCa);
    QTest::newRow("own root") << "root.crt"
                              << "self-signed (the certificate is its own issuer)"
                              << QStringList{"root.crt"} << "Issued by: itself (self-signed)"
                              << "";
    QTest::newRow("own intermediate")
        << "inter.crt"
        << "untrusted-root (it ends at a root that this system does not trust)"
        << QStringList{"inter.crt", "root.crt"} << "Issued by: root.crt"
        << "root.crt";
    QTest::newRow("leaf of the intermediate")
        << "leaf.crt"
        << "untrusted-root (it ends at a root that this system does not trust)"
        << QStringList{"leaf.crt", "inter.crt", "root.crt"} << "Issued by: inter.crt"
        << "inter.crt";
    QTest::newRow("intermediate missing")
        << "orphan.crt"
        << "incomplete (the issuer of orphan.crt (CN=Quillet Missing Intermediate,O=Quillet "
           "Tests) is in neither the folder nor this system's trust store)"
        << QStringList{"orphan.crt", "Missing issuer"}
        << "Issued by: not in the folder (Quillet Missing Intermediate)"
        << "";
    QTest::newRow("forged issuer name")
        << "forged.crt"
        << "invalid (no certificate named CN=Quillet Test Intermediate,O=Quillet Tests verifies "
           "the signature of forged.crt)"
        << QStringList{"forged.crt"}
        << "Issued by: not in the folder (Quillet Test Intermediate); a certificate of that name "
           "in the folder did not sign it"
        << "";
    QTest::newRow("expired intermediate")
        << "old-leaf.crt"
        << "untrusted-root (it ends at a root that this system does not trust)"
        << QStringList{"old-leaf.crt", "old-inter.crt", "root.crt"}
        << "Issued by: old-inter.crt (expired)"
        << "old-inter.crt";
    QTest::newRow("issuer without CA rights")
        << "notca-leaf.crt"
        << "invalid (the issuer of notca-leaf.crt, " + notCa + ", may not issue certificates)"
        << QStringList{"notca-leaf.crt", notCa}
        << "Issued by: " + notCaShown + ", which is not a certification authority" << notCa;
    QTest::newRow("root of this system's store")
        << "system-leaf.crt"
        << "trusted (it ends at a root that this system trusts)"
        << QStringList{"system-leaf.crt", "this system's trust store"}
        << "Issued by: this system's trust store (Quillet System Root)"
        << "";
}

void ChainViewTest::eachCertificateShowsItsChain() {
    QFETCH(QString, file);
    QFETCH(QString, status);
    QFETCH(QStringList, links);
    QFETCH(QString, issuedBy);
    QFETCH(QString, issuerFile);
    const int row = RowNamed(file.toStdString());
    QVERIFY(row >= 0);

    // The tooltip ends with the issuer.
    QCOMPARE(Tooltip(Certificates(), row).section('\n', -1), issuedBy);

    // The details window ends with the chain: the status, then one row per link, named by its
    // file or the store, with the link's subject and end of validity.
    DetailsWindow* window = OpenDetailsOf(file.toStdString());
    QVERIFY(window != nullptr);
    const int s = ChainSection(window);
    QCOMPARE(s, static_cast<int>(window->sections().size()) - 1);
    const DetailsSection& chain = window->sections()[static_cast<std::size_t>(s)];
    QCOMPARE(chain.rows.front().name, std::u16string(u"Status"));
    const QString shownStatus = QString::fromStdU16String(chain.rows.front().value);
    QVERIFY2(shownStatus.startsWith(status), qPrintable(shownStatus));
    QStringList names;
    for (std::size_t r = 1; r < chain.rows.size(); ++r)
        names << QString::fromStdU16String(chain.rows[r].name);
    QCOMPARE(names, links);
    const QString subject = QString::fromStdU16String(chain.rows[1].value);
    QVERIFY2(subject.startsWith("CN=") && subject.contains("; valid to 20"), qPrintable(subject));
    if (file == "old-leaf.crt") {
        QVERIFY2(shownStatus.endsWith("; old-inter.crt has expired"), qPrintable(shownStatus));
        QVERIFY(QString::fromStdU16String(chain.rows[2].value).endsWith(", expired"));
    }
    // Copy All copies it too.
    QVERIFY(window->PlainText().contains("\nChain\nStatus: " + shownStatus + "\n"));
    // The links' names are shown with visible escapes, as every name the window shows.
    for (std::size_t r = 1; r < chain.rows.size(); ++r) {
        const auto* value = window->findChild<QLabel*>(QStringLiteral("value%1_%2").arg(s).arg(r));
        QVERIFY(value != nullptr);
        QString shownName = QStringLiteral("<none>");
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->buddy() == value)
                shownName = label->text();
        QCOMPARE(shownName, QString::fromStdU16String(EscapeForDisplay(chain.rows[r].name)));
        QVERIFY(!shownName.contains(QChar(0x202E)));
    }

    // The links in the folder have a button that selects their row; the store's have none.
    for (std::size_t r = 2; r < chain.rows.size(); ++r) {
        auto* select = window->findChild<QPushButton*>(QStringLiteral("select%1_%2").arg(s).arg(r));
        const bool inFolder = names[static_cast<int>(r) - 1] != "this system's trust store" &&
                              names[static_cast<int>(r) - 1] != "Missing issuer";
        QCOMPARE(select != nullptr, inFolder);
        if (select) {
            QTest::mouseClick(select, Qt::LeftButton);
            QCOMPARE(m_dlg->SelectedCertificateRow(),
                     RowNamed(names[static_cast<int>(r) - 1].toStdString()));
        }
    }
    window->close();

    // "Select Issuer" is there when the issuer is in the folder, and selects it.
    QMenu* menu = OpenMenu(row);
    QVERIFY(menu != nullptr);
    QAction* selectIssuer = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "Select Issuer")
            selectIssuer = action;
    QCOMPARE(selectIssuer != nullptr, !issuerFile.isEmpty());
    QCOMPARE(m_dlg->IssuerRow(row), issuerFile.isEmpty() ? -1 : RowNamed(issuerFile.toStdString()));
    if (selectIssuer) {
        selectIssuer->trigger();
        menu->close();
        QTRY_COMPARE(m_dlg->SelectedCertificateRow(), RowNamed(issuerFile.toStdString()));
    } else {
        menu->close();
    }
}

void ChainViewTest::aChangedIntermediateRebuildsOnlyTheChainsBelowIt() {
    DetailsWindow* window = OpenDetailsOf("leaf.crt");
    QVERIFY(window != nullptr);
    const ChainCounters before = m_dlg->ChainWork();
    QCOMPARE(before.chainsBuilt, m_files.size());

    // Nothing changed: nothing is built.
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(m_dlg->ChainWork().chainsBuilt, before.chainsBuilt);

    // The intermediate renewed with a period that has ended.
    WriteFileBytes(Folder() / "inter.crt", Intermediate(true));
    SetModifiedTime(Folder() / "inter.crt", kYear2024 + 100000);
    QVERIFY(RefreshAndWait(*m_dlg));
    // Its own chain, and those that looked for its name: the leaf it issued and the forged one.
    QCOMPARE(m_dlg->ChainWork().chainsBuilt - before.chainsBuilt, 3u);
    const int leaf = RowNamed("leaf.crt");
    QCOMPARE(Tooltip(Certificates(), leaf).section('\n', -1),
             QStringLiteral("Issued by: inter.crt (expired)"));
    // The details window open on the leaf shows the new status at once.
    const DetailsSection& chain = window->sections().back();
    QCOMPARE(chain.title, std::u16string(u"Chain"));
    const QString shownStatus = QString::fromStdU16String(chain.rows.front().value);
    QVERIFY2(shownStatus.endsWith("; inter.crt has expired"), qPrintable(shownStatus));
    QCOMPARE(m_dlg->IssuerRow(leaf), RowNamed("inter.crt"));
}

void ChainViewTest::theExportOffersTheIssuersOfTheRowsChain() {
    // The export dialog of each row, answered from inside its own loop and cancelled: what its
    // check box says, or that it has none.
    const auto offered = [&](const std::string& name) {
        QString text = QStringLiteral("<no dialog>");
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (auto* dialog = qobject_cast<CExportDialog*>(QApplication::activeModalWidget())) {
                const auto* issuers =
                    dialog->findChild<QCheckBox*>(QStringLiteral("includeIssuers"));
                text = issuers ? issuers->text() + (issuers->isChecked() ? " [x]" : " [ ]")
                               : QStringLiteral("<none>");
                dialog->reject();
            }
        });
        poll.start(5);
        m_dlg->ExportCertificateRow(RowNamed(name));
        poll.stop();
        return text;
    };
    // The intermediate; the root only on demand, which the window does not offer.
    QCOMPARE(offered("leaf.crt"), QStringLiteral("Include the issuing certificates (1) [x]"));
    QCOMPARE(offered("root.crt"), QStringLiteral("<none>"));
}

QTEST_MAIN(ChainViewTest)
#include "chain_view_test.moc"

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// The main window on the offscreen platform, with a temporary certificate folder.
#include "app/about_dlg.h"
#include "app/varnok_quillet_dlg.h"
#include "catalogue/certificate_folder.h"
#include "catalogue/display_text.h"
#include "fake_message_box.h"
#include "generate/cert_gen_form.h"
#include "main_window_fixture.h"
#include "platform/text_codec.h"
#include "res/dialog_templates.h"
#include "res/dialog_units.h"
#include "support/cert_builder.h"
#include "support/temp_folder.h"
#include "ui/dialog_builder.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <memory>

namespace fs = std::filesystem;

class MainWindowTest : public QObject, MainWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hasTheTemplateControlsAndColumns();
    void rowsAppearOldestFirstAfterATick();
    void clickShowsTheRowsFields();
    void rebuildClearsSelectionAndInformation();
    void unchangedFolderKeepsSelectionAndInformation();
    void resizeFollowsThePercentages();
    void enterDoesNothingAndEscapeCloses();
    void menuEndsWithTheAboutEntry();
    void hostileFolderNeverBreaksTheState();
    void hiddenCharactersAreShownAsEscapes();
    void folderOpenToOthersIsToldOnceAndStillListed();
    void defaultIgnorablesAreShownInBothLists();

private:
    void WriteCertificate(const fs::path& path, long long mtime);
    void WriteFile(const fs::path& path, long long mtime);
    QString Cell(QTableView* view, int row, int column) const {
        return view->model()->index(row, column).data().toString();
    }
    void ExpectStateMatchesRows();

    QTemporaryDir m_fixtures;
    QByteArray m_certificateDer;
};

void MainWindowTest::initTestCase() {
    // One real self-signed DER certificate made by the openssl tool.
    QVERIFY(m_fixtures.isValid());
    const QString der = m_fixtures.filePath(QStringLiteral("web.der"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                   m_fixtures.filePath("web.key"), "-subj", "/C=JP/O=Morvel/CN=web.example",
                   "-days", "365", "-addext", "subjectAltName=IP:10.0.0.1", "-outform", "DER",
                   "-out", der});
    QVERIFY(openssl.waitForFinished(60000));
    QCOMPARE(openssl.exitCode(), 0);
    QFile file(der);
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_certificateDer = file.readAll();
    QVERIFY(!m_certificateDer.isEmpty());
}

void MainWindowTest::init() {
    QVERIFY(MakeDataFolder());
    // The tests drive the refresh themselves.
    QVERIFY(OpenWindow());
}

void MainWindowTest::cleanup() {
    CloseAndRemove();
}

void MainWindowTest::WriteCertificate(const fs::path& path, long long mtime) {
    WriteFileBytes(path, std::string_view(m_certificateDer.constData(),
                                          static_cast<std::size_t>(m_certificateDer.size())));
    SetModifiedTime(path, mtime);
}

void MainWindowTest::WriteFile(const fs::path& path, long long mtime) {
    WriteFileBytes(path, "-----BEGIN PRIVATE KEY-----\n");
    SetModifiedTime(path, mtime);
}

void MainWindowTest::ExpectStateMatchesRows() {
    const auto rows = static_cast<std::size_t>(Certificates()->model()->rowCount());
    QCOMPARE(m_dlg->filePaths().size(), rows);
    QCOMPARE(m_dlg->propertyLists().size(), rows);
    for (std::size_t i = 0; i < rows; ++i)
        QCOMPARE(Cell(Certificates(), static_cast<int>(i), 0),
                 QString::fromStdU16String(
                     EscapeForDisplay(FileNameDisplayText(m_dlg->filePaths()[i]))));
}

void MainWindowTest::hasTheTemplateControlsAndColumns() {
    QCOMPARE(m_dlg->windowTitle(), QStringLiteral("Quillet"));
    const struct {
        int id;
        const char* text;
    } buttons[] = {{IDC_NEW, "NEW"},
                   {IDC_HELP, "HELP"},
                   {IDC_DELETE, "Delete"},
                   {IDC_GENERATE_CITATION, "Generate Citation"},
                   {IDC_SHOW_CERTIFICATE_FILE, "Show Certificate File"}};
    for (const auto& b : buttons) {
        auto* button = m_dlg->findChild<QPushButton*>(ControlObjectName(b.id));
        QVERIFY2(button != nullptr, b.text);
        QCOMPARE(button->text(), QString::fromLatin1(b.text));
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
    QCOMPARE(m_dlg->findChild<QLabel*>(ControlObjectName(IDC_CERTIFICATES_LABEL))->text(),
             QStringLiteral("Certificates"));
    QCOMPARE(m_dlg->findChild<QLabel*>(ControlObjectName(IDC_INFORMATION_LABEL))->text(),
             QStringLiteral("Information"));

    const QStringList certificateHeadings = {"File Name", "Common Name", "Valid Date From",
                                             "Valid Date To"};
    const int certificateWidths[] = {110, 110, 140, 140};
    QCOMPARE(Certificates()->model()->columnCount(), 4);
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(Certificates()->model()->headerData(c, Qt::Horizontal).toString(),
                 certificateHeadings[c]);
        QCOMPARE(Certificates()->horizontalHeader()->sectionSize(c), certificateWidths[c]);
    }
    QCOMPARE(Information()->model()->columnCount(), 2);
    QCOMPARE(Information()->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("Name"));
    QCOMPARE(Information()->model()->headerData(1, Qt::Horizontal).toString(),
             QStringLiteral("Value"));
    QCOMPARE(Information()->horizontalHeader()->sectionSize(0), 120);
    QCOMPARE(Information()->horizontalHeader()->sectionSize(1), 300);
    QVERIFY(Certificates()->showGrid());
    QVERIFY(Information()->showGrid());
    QCOMPARE(Certificates()->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(Certificates()->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(Information()->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Tab order follows the template: the Information list comes before the Certificates list.
    const int order[] = {IDC_NEW,
                         IDC_HELP,
                         IDC_INFORMATION_LIST,
                         IDC_CERTIFICATE_LIST,
                         IDC_DELETE,
                         IDC_GENERATE_CITATION,
                         IDC_SHOW_CERTIFICATE_FILE};
    QWidget* widget = m_dlg->findChild<QWidget*>(ControlObjectName(order[0]));
    for (std::size_t i = 1; i < std::size(order); ++i) {
        widget = widget->nextInFocusChain();
        while (widget->focusPolicy() == Qt::NoFocus || widget->property("controlId").isNull())
            widget = widget->nextInFocusChain();
        QCOMPARE(widget->property("controlId").toInt(), order[i]);
    }
}

void MainWindowTest::rowsAppearOldestFirstAfterATick() {
    QCOMPARE(Certificates()->model()->rowCount(), 0);
    WriteCertificate(Folder() / "web.crt", 3000);
    WriteFile(Folder() / "web.key", 1000);
    WriteFile(Folder() / "web.csr", 2000);
    m_dlg->OnTimer(CVarnokQuilletDlg::kRefreshTimerId);
    QVERIFY(m_dlg->RefreshInFlight());
    QVERIFY(WaitForRefreshToEnd(*m_dlg));

    QCOMPARE(Certificates()->model()->rowCount(), 3);
    QCOMPARE(Cell(Certificates(), 0, 0), QStringLiteral("web.key"));
    QCOMPARE(Cell(Certificates(), 1, 0), QStringLiteral("web.csr"));
    QCOMPARE(Cell(Certificates(), 2, 0), QStringLiteral("web.crt"));
    for (int row = 0; row < 2; ++row)
        for (int column = 1; column < 4; ++column)
            QVERIFY(Cell(Certificates(), row, column).isEmpty());
    ExpectStateMatchesRows();
    QCOMPARE(m_dlg->propertyLists()[0], (CertPropertyList{{u"File Type", u"Key File"}}));
    QCOMPARE(m_dlg->propertyLists()[1], (CertPropertyList{{u"File Type", u"CSR File"}}));
    // The certificate row shows what the decoder read.
    const CertPropertyList& certificate = m_dlg->propertyLists()[2];
    QCOMPARE(certificate, ReadCertificateProperties(Folder() / "web.crt"));
    for (const auto& [column, name] :
         {std::pair{1, u"Common Name"}, {2, u"Valid Date From"}, {3, u"Valid Date To"}}) {
        std::u16string expected;
        for (const auto& p : certificate)
            if (p.name == name)
                expected = p.value;
        QCOMPARE(Cell(Certificates(), 2, column), QString::fromStdU16String(expected));
    }

    // Another timer id does nothing.
    WriteFile(Folder() / "later.key", 4000);
    m_dlg->OnTimer(7);
    QVERIFY(!m_dlg->RefreshInFlight());
    QCOMPARE(Certificates()->model()->rowCount(), 3);
}

void MainWindowTest::clickShowsTheRowsFields() {
    WriteFile(Folder() / "a.key", 1000);
    WriteCertificate(Folder() / "a.crt", 2000);
    QVERIFY(RefreshAndWait(*m_dlg));

    ClickRow(1);
    const CertPropertyList& fields = m_dlg->propertyLists()[1];
    QCOMPARE(Information()->model()->rowCount(), static_cast<int>(fields.size()));
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
        QCOMPARE(Cell(Information(), i, 0), QString::fromStdU16String(fields[i].name));
        QCOMPARE(Cell(Information(), i, 1), QString::fromStdU16String(fields[i].value));
    }
    QCOMPARE(m_dlg->SelectedCertificateRow(), 1);

    ClickRow(0);
    QCOMPARE(Information()->model()->rowCount(), 1);
    QCOMPARE(Cell(Information(), 0, 0), QStringLiteral("File Type"));
    QCOMPARE(Cell(Information(), 0, 1), QStringLiteral("Key File"));

    // A click beside the rows changes nothing.
    QTableView* view = Certificates();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint(5, view->viewport()->height() - 3));
    QCOMPARE(Information()->model()->rowCount(), 1);
    m_dlg->OnClickCertificateList(-1);
    m_dlg->OnClickCertificateList(2);
    QCOMPARE(Cell(Information(), 0, 1), QStringLiteral("Key File"));
}

void MainWindowTest::rebuildClearsSelectionAndInformation() {
    WriteCertificate(Folder() / "a.crt", 1000);
    QVERIFY(RefreshAndWait(*m_dlg));
    ClickRow(0);
    QCOMPARE(m_dlg->SelectedCertificateRow(), 0);
    QVERIFY(Information()->model()->rowCount() > 0);

    WriteFile(Folder() / "b.key", 2000);
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(Certificates()->model()->rowCount(), 2);
    QCOMPARE(m_dlg->SelectedCertificateRow(), -1);
    QCOMPARE(Information()->model()->rowCount(), 0);
    ExpectStateMatchesRows();
}

void MainWindowTest::unchangedFolderKeepsSelectionAndInformation() {
    WriteCertificate(Folder() / "a.crt", 1000);
    QVERIFY(RefreshAndWait(*m_dlg));
    ClickRow(0);
    const int information = Information()->model()->rowCount();
    QVERIFY(information > 1);

    QSignalSpy resets(Certificates()->model(), &QAbstractItemModel::modelReset);
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(resets.size(), 0);
    QCOMPARE(m_dlg->SelectedCertificateRow(), 0);
    QCOMPARE(Information()->model()->rowCount(), information);

    // Rewriting a certificate without changing the list or its order is a change of the folder
    // all the same: the rows are rebuilt, and the row shows what the file holds now.
    WriteFileBytes(Folder() / "a.crt", "no longer a certificate");
    SetModifiedTime(Folder() / "a.crt", 1500);
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(resets.size(), 1);
    QCOMPARE(m_dlg->SelectedCertificateRow(), -1);
    QCOMPARE(Information()->model()->rowCount(), 0);
    QCOMPARE(m_dlg->propertyLists()[0],
             (CertPropertyList{{u"Error", u"Failed to create certificate context."}}));
    ExpectStateMatchesRows();
}

void MainWindowTest::resizeFollowsThePercentages() {
    const DialogUnits units = DialogUnitsOf(m_dlg->font());
    QCOMPARE(m_dlg->size(), units.ToPixels(320, 282));
    QCOMPARE(m_dlg->minimumSize(), m_dlg->size());

    std::map<int, QRect> before;
    for (const ResizeRule& rule : kMainWindowResizeRules)
        before[rule.id] = m_dlg->findChild<QWidget*>(ControlObjectName(rule.id))->geometry();
    QCOMPARE(before[IDC_CERTIFICATE_LIST], units.ToPixels(7, 39, 306, 76));
    QCOMPARE(before[IDC_INFORMATION_LIST], units.ToPixels(7, 135, 306, 113));

    // Enlarge by 100 dialog units in height and 60 in width.
    const int dx = units.ToPixelsX(60);
    const int dy = units.ToPixelsY(100);
    m_dlg->resize(m_dlg->width() + dx, m_dlg->height() + dy);
    QCOMPARE(m_dlg->size(), units.ToPixels(320, 282) + QSize(dx, dy));
    for (const ResizeRule& rule : kMainWindowResizeRules) {
        const QRect now = m_dlg->findChild<QWidget*>(ControlObjectName(rule.id))->geometry();
        const QRect& was = before[rule.id];
        QCOMPARE(now.x() - was.x(), dx * rule.moveX / 100);
        QCOMPARE(now.y() - was.y(), dy * rule.moveY / 100);
        QCOMPARE(now.width() - was.width(), dx * rule.growX / 100);
        QCOMPARE(now.height() - was.height(), dy * rule.growY / 100);
    }
    // The concrete reading of the table: the label and the Information list move down by half
    // the change, each list grows by half, NEW stays.
    const auto geometry = [&](int id) {
        return m_dlg->findChild<QWidget*>(ControlObjectName(id))->geometry();
    };
    QCOMPARE(geometry(IDC_INFORMATION_LABEL).y(), before[IDC_INFORMATION_LABEL].y() + dy / 2);
    QCOMPARE(geometry(IDC_INFORMATION_LIST).height(),
             before[IDC_INFORMATION_LIST].height() + dy / 2);
    QCOMPARE(geometry(IDC_CERTIFICATE_LIST).height(),
             before[IDC_CERTIFICATE_LIST].height() + dy / 2);
    QCOMPARE(geometry(IDC_NEW), before[IDC_NEW]);

    // Back to the first size: everything is where it started.
    m_dlg->resize(units.ToPixels(320, 282));
    for (const ResizeRule& rule : kMainWindowResizeRules)
        QCOMPARE(geometry(rule.id), before[rule.id]);
}

void MainWindowTest::enterDoesNothingAndEscapeCloses() {
    m_dlg->hide();
    bool stillOpenAfterEnter = false;
    QTimer::singleShot(0, m_dlg.get(), [&] {
        auto* button = m_dlg->findChild<QPushButton*>(ControlObjectName(IDC_DELETE));
        button->setFocus();
        QTest::keyClick(m_dlg.get(), Qt::Key_Return);
        QTest::keyClick(m_dlg.get(), Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(Certificates(), Qt::Key_Return);
        stillOpenAfterEnter =
            m_dlg->isVisible() && QApplication::activeModalWidget() == m_dlg.get();
        QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
    });
    QCOMPARE(m_dlg->exec(), int(QDialog::Rejected));
    QVERIFY(stillOpenAfterEnter);

    // The menu's Close ends the loop too.
    QTimer::singleShot(0, m_dlg.get(), [&] { m_dlg->OnSysCommand(CVarnokQuilletDlg::SC_CLOSE); });
    QCOMPARE(m_dlg->exec(), int(QDialog::Rejected));
}

void MainWindowTest::menuEndsWithTheAboutEntry() {
    std::unique_ptr<QMenu> menu(m_dlg->CreateSystemMenu());
    const QList<QAction*> actions = menu->actions();
    QVERIFY(actions.size() >= 2);
    QVERIFY(actions[actions.size() - 2]->isSeparator());
    QCOMPARE(actions.last()->text(), QString::fromUtf8("Quilletについて(&A)..."));

    QString title, version;
    bool okIsDefault = false;
    QTimer::singleShot(0, m_dlg.get(), [&] {
        auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        QVERIFY(about != nullptr);
        title = about->windowTitle();
        for (auto* label : about->findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("Quillet")))
                version = label->text();
        auto* ok = about->findChild<QPushButton*>(ControlObjectName(IDOK));
        okIsDefault = ok->isDefault();
        ok->click();
    });
    actions.last()->trigger();
    QCOMPARE(title, QString::fromUtf8("Quillet について"));
    QCOMPARE(version, QString::fromUtf8("Quillet、バージョン 1.0"));
    QVERIFY(okIsDefault);
    QVERIFY(m_dlg->isVisible());
}

void MainWindowTest::hostileFolderNeverBreaksTheState() {
    WriteFile(Folder() / "a.key", 1000);
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(Certificates()->model()->rowCount(), 1);

    // Entries that are not regular files, and a name that is not UTF-8.
    QCOMPARE(::mkfifo((Folder() / "x.crt").c_str(), 0600), 0);
    fs::create_directory(Folder() / "y.crt");
    fs::create_symlink(Folder() / "nowhere", Folder() / "dangling.crt");
    fs::create_symlink(Folder() / "loop.csr", Folder() / "loop.csr");
    WriteFile(Folder() / "caf\xE9.csr", 2000);
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(Certificates()->model()->rowCount(), 2);
    QCOMPARE(Cell(Certificates(), 1, 0), QString::fromUtf16(u"caf\uFFFD.csr"));
    QCOMPARE(m_dlg->filePaths()[1].filename().native(), std::string("caf\xE9.csr"));
    ExpectStateMatchesRows();

    // The folder swapped for a file: the tick is skipped and the rows stay.
    const fs::path folder = Folder();
    const fs::path aside = folder.native() + ".aside";
    fs::rename(folder, aside);
    WriteFileBytes(folder, "a file in the folder's place");
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(Certificates()->model()->rowCount(), 2);
    ExpectStateMatchesRows();

    // The folder back, with one file less: the next tick catches up.
    fs::remove(folder);
    fs::rename(aside, folder);
    fs::remove(folder / "a.key");
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(Certificates()->model()->rowCount(), 1);
    ExpectStateMatchesRows();

    // The folder gone altogether is created again.
    fs::remove_all(folder);
    QVERIFY(RefreshAndWait(*m_dlg));
    QVERIFY(fs::is_directory(folder));
    QCOMPARE(Certificates()->model()->rowCount(), 0);
    ExpectStateMatchesRows();
}

void MainWindowTest::hiddenCharactersAreShownAsEscapes() {
    // A right-to-left override and a zero-width space in the issuer's common name, a line feed in
    // its organization, and an override in the file name ("secret<RLO>yek.crt" would read as
    // "secrettrc.key").
    const std::string rlo = "\xE2\x80\xAE", zwsp = "\xE2\x80\x8B";
    const std::string commonName = "pay" + rlo + "lpt.exe" + zwsp + ".example";
    const std::string der =
        CertBuilder()
            .Subject({Attr("2.5.4.10", "Morvel\nBank"), Attr("2.5.4.3", commonName)})
            .San({SanEntry::Ip(std::string("\x0A\x00\x00\x01", 4))})
            .BuildDer();
    const fs::path file = Folder() / ("secret" + rlo + "yek.crt");
    WriteFileBytes(file, der);
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(Certificates()->model()->rowCount(), 1);
    QCOMPARE(Cell(Certificates(), 0, 0), QStringLiteral("secret<U+202E>yek.crt"));
    QCOMPARE(Cell(Certificates(), 0, 1), QStringLiteral("pay<U+202E>lpt.exe<U+200B>.example"));
    ExpectStateMatchesRows();

    // The per-row state keeps the exact values; the Information list shows them escaped.
    const CertPropertyList& fields = m_dlg->propertyLists()[0];
    const auto value = [&](std::u16string_view name) {
        for (const auto& p : fields)
            if (p.name == name)
                return p.value;
        return std::u16string();
    };
    QCOMPARE(value(u"Common Name"), u"pay\u202Elpt.exe\u200B.example");
    QCOMPARE(value(u"Organization Name"), u"Morvel\nBank");
    ClickRow(0);
    QStringList shown;
    for (int i = 0; i < Information()->model()->rowCount(); ++i)
        shown << Cell(Information(), i, 0) + QLatin1Char('=') + Cell(Information(), i, 1);
    QVERIFY2(shown.contains(QStringLiteral("Common Name=pay<U+202E>lpt.exe<U+200B>.example")),
             qPrintable(shown.join(QLatin1Char('|'))));
    QVERIFY2(shown.contains(QStringLiteral("Organization Name=Morvel<U+000A>Bank")),
             qPrintable(shown.join(QLatin1Char('|'))));

    // Generate Citation copies the exact value into the form, and names its invisible
    // characters under it.
    QString formCommonName;
    QString notice;
    QTimer::singleShot(0, m_dlg.get(), [&] {
        auto* form = qobject_cast<CCertGenForm*>(QApplication::activeModalWidget());
        QVERIFY(form != nullptr);
        auto* edit = form->findChild<QLineEdit*>(ControlObjectName(IDC_COMMON_NAME));
        formCommonName = edit->text();
        if (auto* label =
                form->findChild<QLabel*>(edit->objectName() + QStringLiteral("InvisibleNotice")))
            notice = label->isVisible() ? label->text() : QStringLiteral("(hidden)");
        form->reject();
    });
    m_dlg->findChild<QPushButton*>(ControlObjectName(IDC_GENERATE_CITATION))->click();
    QCOMPARE(formCommonName, QString::fromStdU16String(value(u"Common Name")));
    QCOMPARE(notice, QStringLiteral("This value holds invisible characters: <U+202E> <U+200B>"));
}

void MainWindowTest::folderOpenToOthersIsToldOnceAndStillListed() {
    FakeMessageBoxes boxes;
    WriteCertificate(Folder() / "web.crt", 1700000000);
    fs::permissions(Folder(), fs::perms(0777));
    QVERIFY(RefreshAndWait(*m_dlg));
    QTRY_COMPARE(boxes.calls.size(), 1);
    const QString folder = QString::fromStdU16String(PathToDisplayText(Folder()));
    QCOMPARE(
        boxes.calls[0].text,
        QStringLiteral("The folder %1 cannot be trusted with private keys: the folder %2 is "
                       "writable by other users. Make it private: chmod 700 %2.")
            .arg(folder, QString::fromStdU16String(PathToDisplayText(fs::canonical(Folder())))));
    QCOMPARE(boxes.calls[0].caption, QString());
    QCOMPARE(boxes.calls[0].type, MessageBoxType::kOk | MessageBoxType::kIconExclamation);
    // The folder is still listed, and the operator is not told again at every tick.
    QCOMPARE(Certificates()->model()->rowCount(), 1);
    WriteCertificate(Folder() / "mail.crt", 1700000100);
    QVERIFY(RefreshAndWait(*m_dlg));
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(Certificates()->model()->rowCount(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(boxes.calls.size(), 1);

    // Once mended, the folder is quiet; opened again, the operator is told again.
    fs::permissions(Folder(), fs::perms(0700));
    QVERIFY(RefreshAndWait(*m_dlg));
    QCoreApplication::processEvents();
    QCOMPARE(boxes.calls.size(), 1);
    fs::permissions(Folder(), fs::perms(0770));
    QVERIFY(RefreshAndWait(*m_dlg));
    QTRY_COMPARE(boxes.calls.size(), 2);
}

void MainWindowTest::defaultIgnorablesAreShownInBothLists() {
    // A soft hyphen in the file name ("web<SHY>.crt" looks like "web.crt"); Hangul fillers, a
    // zero-width space, a word joiner and a variation selector in the issuer's names.
    const std::string shy = "\xC2\xAD";
    const std::string commonName = "\xE1\x85\x9F"
                                   "web"
                                   "\xE3\x85\xA4"
                                   ".example"
                                   "\xE2\x80\x8B";
    const std::string organization = "Mor"
                                     "\xE2\x81\xA0"
                                     "vel"
                                     "\xEF\xB8\x8F";
    const std::string der =
        CertBuilder()
            .Subject({Attr("2.5.4.10", organization), Attr("2.5.4.3", commonName)})
            .San({SanEntry::Ip(std::string("\x0A\x00\x00\x01", 4))})
            .BuildDer();
    WriteFileBytes(Folder() / ("web" + shy + ".crt"), der);
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(Certificates()->model()->rowCount(), 1);
    QCOMPARE(Cell(Certificates(), 0, 0), QStringLiteral("web<U+00AD>.crt"));
    QCOMPARE(Cell(Certificates(), 0, 1), QStringLiteral("<U+115F>web<U+3164>.example<U+200B>"));
    ClickRow(0);
    QStringList shown;
    for (int i = 0; i < Information()->model()->rowCount(); ++i)
        shown << Cell(Information(), i, 0) + QLatin1Char('=') + Cell(Information(), i, 1);
    QVERIFY2(shown.contains(QStringLiteral("Common Name=<U+115F>web<U+3164>.example<U+200B>")),
             qPrintable(shown.join(QLatin1Char('|'))));
    QVERIFY2(shown.contains(QStringLiteral("Organization Name=Mor<U+2060>vel<U+FE0F>")),
             qPrintable(shown.join(QLatin1Char('|'))));
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

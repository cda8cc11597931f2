// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// What the main window's lists offer beyond their rows, on the real window with certificates
// made by OpenSSL in the test: expiry tints and tooltips by date, a clock that moves on, tooltips
// on cut cells, the stretching last columns, copying, the folder's tooltip and accessible names.
#include "app/varnok_quillet_dlg.h"
#include "catalogue/certificate_folder.h"
#include "main_window_fixture.h"
#include "platform/text_codec.h"
#include "res/dialog_templates.h"
#include "support/cert_builder.h"
#include "support/fake_clock.h"
#include "support/temp_folder.h"
#include "ui/certificate_list_model.h"
#include "ui/dialog_builder.h"
#include "ui/list_cell_delegate.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <chrono>
#include <memory>

namespace fs = std::filesystem;
using namespace std::chrono;

Q_DECLARE_METATYPE(ExpiryState)

namespace {

// The palettes the tints must read well on: the style's own light one and a dark one.
QPalette DarkPalette() {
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
    return dark;
}

bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

} // namespace

class ListAidsTest : public QObject, MainWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tintsReadWellOnLightAndDarkPalettes();
    void rowsAreTintedAndExplainedByDate_data();
    void rowsAreTintedAndExplainedByDate();
    void aTintChangesWhenTheClockPassesTheEnd();
    void cutCellsAloneShowTheirWholeText();
    void theLastColumnTakesTheWidth();
    void ctrlCAndCopyPutTheSelectedRowsOnTheClipboard();
    void theCertificatesLabelShowsTheFolder();
    void everyControlOfTheWindowHasAName();
    void tintsFollowThePaletteInUse();

private:
    // Writes a certificate (with an alternative name unless `san` is false) valid from `from` to
    // `to`, both counted from the test's fixed now.
    void WriteCertificate(const std::string& name, seconds from, seconds to, long long mtime,
                          bool san = true, const std::string& commonName = "web.example");
    void WriteTheFiveCertificates();
    QColor BackgroundOfRow(int row) const;
    QString ToolTipShownAt(QTableView* view, int row, int column);

    sys_seconds m_now;
    std::unique_ptr<FakeClock> m_clock;
};

void ListAidsTest::initTestCase() {
    qRegisterMetaType<ExpiryState>();
    // A fixed moment, to the second: every certificate's dates are counted from it.
    m_now = floor<seconds>(system_clock::now());
}

void ListAidsTest::init() {
    m_clock = std::make_unique<FakeClock>(m_now);
    QVERIFY(MakeDataFolder());
    QVERIFY(OpenWindow());
}

void ListAidsTest::cleanup() {
    QToolTip::hideText();
    CloseAndRemove();
    m_clock.reset();
}

void ListAidsTest::WriteCertificate(const std::string& name, seconds from, seconds to,
                                    long long mtime, bool san, const std::string& commonName) {
    CertBuilder builder;
    builder.Subject({Attr("2.5.4.3", commonName)})
        .NotBefore(CertTime::Utc((m_now + from).time_since_epoch().count()))
        .NotAfter(CertTime::Utc((m_now + to).time_since_epoch().count()));
    if (san)
        builder.San({SanEntry::Uri("urn:" + name), SanEntry::Ip(std::string("\x0A\0\0\x01", 4))});
    WriteFileBytes(Folder() / name, builder.BuildDer());
    SetModifiedTime(Folder() / name, mtime);
}

void ListAidsTest::WriteTheFiveCertificates() {
    WriteCertificate("expired.crt", -days{400}, -days{5}, 1000);
    WriteCertificate("future.crt", days{20}, days{400}, 2000);
    WriteCertificate("soon.crt", -days{300}, days{10} - hours{1}, 3000);
    WriteCertificate("valid.crt", -days{30}, days{400}, 4000);
    WriteCertificate("nosan.crt", -days{30}, -days{2}, 5000, false);
    WriteFileBytes(Folder() / "web.key", "-----BEGIN PRIVATE KEY-----\n");
    SetModifiedTime(Folder() / "web.key", 6000);
    QVERIFY(RefreshAndWait(*m_dlg));
    QCOMPARE(Certificates()->model()->rowCount(), 6);
}

QColor ListAidsTest::BackgroundOfRow(int row) const {
    QTableView* view = Certificates();
    // Beside the file name, inside the first cell.
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    const QImage image = view->viewport()->grab().toImage();
    return image.pixelColor(cell.right() - 3, cell.center().y());
}

QString ListAidsTest::ToolTipShownAt(QTableView* view, int row, int column) {
    const QRect rect = view->visualRect(view->model()->index(row, column));
    QHelpEvent event(QEvent::ToolTip, rect.center(), view->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(view->viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

void ListAidsTest::tintsReadWellOnLightAndDarkPalettes() {
    const QPalette light = QApplication::style()->standardPalette();
    for (const QPalette& palette : {light, DarkPalette()}) {
        const QColor base = palette.color(QPalette::Base);
        QVERIFY(!ExpiryTint(ExpiryState::Valid, palette).isValid());
        QList<QColor> tints;
        for (ExpiryState state :
             {ExpiryState::Expired, ExpiryState::ExpiringSoon, ExpiryState::NotYetValid}) {
            const QColor tint = ExpiryTint(state, palette);
            QVERIFY(tint.isValid());
            QVERIFY2(ContrastRatio(tint, palette.color(QPalette::Text)) >= 4.5,
                     qPrintable(tint.name()));
            // Plainly another colour than the list's own background and the other tints.
            QVERIFY2(ContrastRatio(tint, base) > 1.15 || std::abs(tint.hue() - base.hue()) > 0,
                     qPrintable(tint.name()));
            for (const QColor& other : tints) {
                const int distance = std::abs(tint.red() - other.red()) +
                                     std::abs(tint.green() - other.green()) +
                                     std::abs(tint.blue() - other.blue());
                QVERIFY2(distance > 60, qPrintable(tint.name() + " " + other.name()));
            }
            tints << tint;
        }
    }
}

void ListAidsTest::rowsAreTintedAndExplainedByDate_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("state"); // -1: none
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("expired") << "expired.crt" << int(ExpiryState::Expired) << "Expired 5 days ago";
    QTest::newRow("not yet valid") << "future.crt" << int(ExpiryState::NotYetValid) << "";
    QTest::newRow("expiring in 10 days")
        << "soon.crt" << int(ExpiryState::ExpiringSoon) << "Expires in 10 days";
    QTest::newRow("valid") << "valid.crt" << int(ExpiryState::Valid) << "Expires in 400 days";
    QTest::newRow("no alternative names, expired")
        << "nosan.crt" << int(ExpiryState::Expired) << "Expired 2 days ago";
    QTest::newRow("key") << "web.key" << -1 << "";
}

void ListAidsTest::rowsAreTintedAndExplainedByDate() {
    QFETCH(QString, name);
    QFETCH(int, state);
    QFETCH(QString, tooltip);
    WriteTheFiveCertificates();
    const int row = RowNamed(name.toStdString());
    QVERIFY(row >= 0);
    QAbstractItemModel* model = Certificates()->model();
    const QVariant shownState = model->index(row, 2).data(kExpiryStateRole);
    QCOMPARE(shownState.isValid() ? shownState.toInt() : -1, state);

    // The tint as drawn, against the palette the list has.
    const QColor expected = state < 0 || state == int(ExpiryState::Valid)
                                ? Certificates()->palette().color(QPalette::Base)
                                : ExpiryTint(ExpiryState(state), Certificates()->palette());
    QVERIFY2(Near(BackgroundOfRow(row), expected),
             qPrintable(BackgroundOfRow(row).name() + " != " + expected.name()));

    QString expectedTip = tooltip;
    if (name == "future.crt") {
        // The start date as the date columns write it, in local time.
        const QDateTime start =
            QDateTime::fromSecsSinceEpoch((m_now + days{20}).time_since_epoch().count());
        expectedTip = "Not yet valid: valid from " +
                      start.toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                          .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(expectedTip.mid(26), model->index(row, 2).data().toString());
    }
    // A certificate's tooltip goes on with its pairing ("web.key" holds no key) and ends with
    // its issuer: each of these is its own.
    if (name.endsWith(".crt"))
        expectedTip +=
            QStringLiteral("\nPrivate key: none in the folder\nIssued by: itself (self-signed)");
    for (int column = 0; column < 4; ++column)
        QCOMPARE(model->index(row, column).data(Qt::ToolTipRole).toString(), expectedTip);

    // The property list and the cells are what the decoder gives, also for the row without
    // alternative names, whose list ends in an Error entry and whose date cells stay empty.
    const fs::path path = m_dlg->filePaths()[static_cast<std::size_t>(row)];
    if (name.endsWith(".crt"))
        QCOMPARE(m_dlg->propertyLists()[static_cast<std::size_t>(row)],
                 ReadCertificateProperties(path));
    if (name == "nosan.crt") {
        QCOMPARE(m_dlg->propertyLists()[static_cast<std::size_t>(row)].back().name,
                 std::u16string(u"Error"));
        for (int column = 1; column < 4; ++column)
            QVERIFY(model->index(row, column).data().toString().isEmpty());
    }

    // The tooltip as shown over a cell whose text fits.
    if (!expectedTip.isEmpty()) {
        QCOMPARE(ToolTipShownAt(Certificates(), row, 0), expectedTip);
    } else {
        ToolTipShownAt(Certificates(), row, 0);
        QTRY_VERIFY(!QToolTip::isVisible());
    }
}

void ListAidsTest::aTintChangesWhenTheClockPassesTheEnd() {
    WriteCertificate("a.key.crt", -days{10}, days{32}, 1000);
    WriteCertificate("b.crt", -days{10}, days{300}, 2000);
    QVERIFY(RefreshAndWait(*m_dlg));
    QTableView* view = Certificates();
    ClickRow(view, 1);
    const int information = Information()->model()->rowCount();
    QVERIFY(information > 0);
    const QPalette palette = view->palette();
    QVERIFY(RefreshAndWait(*m_dlg));
    QVERIFY(Near(BackgroundOfRow(0), palette.color(QPalette::Base)));

    // The refresh's thread tells which rows changed tint; the window's thread only passes it on.
    QSignalSpy changes(view->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(view->model(), &QAbstractItemModel::modelReset);
    const auto tickAt = [&](system_clock::time_point now) {
        m_clock->now = now;
        changes.clear();
        return RefreshAndWait(*m_dlg);
    };
    // A day later nothing has changed state: a tick tells the view nothing.
    QVERIFY(tickAt(m_now + days{1}));
    QCOMPARE(changes.size(), 0);
    // Into the last 30 days, then past the last second: the row changes tint, and only it.
    for (const auto& [now, state] :
         {std::pair{m_now + days{2} + hours{1}, ExpiryState::ExpiringSoon},
          std::pair{m_now + days{32} + seconds{1}, ExpiryState::Expired}}) {
        QVERIFY(tickAt(now));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0][0].toModelIndex().row(), 0);
        QCOMPARE(changes[0][1].toModelIndex().row(), 0);
        QVERIFY(changes[0][2].value<QList<int>>().contains(kExpiryStateRole));
        QCOMPARE(view->model()->index(0, 0).data(kExpiryStateRole).toInt(), int(state));
        QTRY_VERIFY(Near(BackgroundOfRow(0), ExpiryTint(state, palette)));
    }
    QCOMPARE(view->model()->index(0, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Expired less than a day ago\nPrivate key: none in the folder\n"
                            "Issued by: itself (self-signed)"));
    // No rebuild was needed: the selection and the Information list are as they were.
    QCOMPARE(resets.size(), 0);
    QCOMPARE(m_dlg->SelectedCertificateRow(), 1);
    QCOMPARE(Information()->model()->rowCount(), information);
}

void ListAidsTest::cutCellsAloneShowTheirWholeText() {
    const std::string longCommonName = "server01.example.internal.morvel.example.com";
    WriteCertificate("s.crt", -days{1}, days{200}, 1000, true, longCommonName);
    const std::string longName = "a-file-name-much-longer-than-its-column-is-wide.key";
    WriteFileBytes(Folder() / longName, "key");
    SetModifiedTime(Folder() / longName, 2000);
    WriteFileBytes(Folder() / "b.key", "key");
    SetModifiedTime(Folder() / "b.key", 3000);
    QVERIFY(RefreshAndWait(*m_dlg));
    QTableView* view = Certificates();
    auto* delegate = qobject_cast<ListCellDelegate*>(view->itemDelegate());
    QVERIFY(delegate != nullptr);
    // The expiry line, the pairing line (the keys here are not keys at all), the issuer line.
    const QString expiry = QStringLiteral(
        "Expires in 200 days\nPrivate key: none in the folder\nIssued by: itself (self-signed)");

    struct Case {
        int row, column;
        QString tip;
    } cases[] = {
        {0, 0, expiry},                                                 // fits: the row's tip
        {0, 1, QString::fromStdString(longCommonName) + "\n" + expiry}, // cut
        {1, 0, QString::fromStdString(longName)},                       // cut, no period
        {1, 1, QString()},                                              // empty
        {2, 0, QString()},                                              // fits, no period
    };
    for (const Case& c : cases) {
        const QModelIndex index = view->model()->index(c.row, c.column);
        QCOMPARE(delegate->ToolTipText(index, view), c.tip);
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        const QString shown = ToolTipShownAt(view, c.row, c.column);
        QCOMPARE(shown, c.tip);
    }

    // The Information list too: the cut Common Name value, and a name that fits.
    ClickRow(view, 0);
    int commonName = -1;
    for (int row = 0; row < Information()->model()->rowCount(); ++row)
        if (Information()->model()->index(row, 0).data().toString() == "Common Name")
            commonName = row;
    QVERIFY(commonName >= 0);
    auto* infoDelegate = qobject_cast<ListCellDelegate*>(Information()->itemDelegate());
    QVERIFY(infoDelegate != nullptr);
    Information()->horizontalHeader()->resizeSection(1, 80);
    QCOMPARE(infoDelegate->ToolTipText(Information()->model()->index(commonName, 1), Information()),
             QString::fromStdString(longCommonName));
    QCOMPARE(infoDelegate->ToolTipText(Information()->model()->index(commonName, 0), Information()),
             QString());
}

void ListAidsTest::theLastColumnTakesTheWidth() {
    struct List {
        QTableView* view;
        QList<int> widths;
    } lists[] = {{Certificates(), {110, 110, 140, 140}}, {Information(), {120, 300}}};
    const auto sizes = [](QTableView* view) {
        QList<int> widths;
        for (int c = 0; c < view->horizontalHeader()->count(); ++c)
            widths << view->horizontalHeader()->sectionSize(c);
        return widths;
    };
    const auto lastEnd = [](QTableView* view) {
        QHeaderView* header = view->horizontalHeader();
        const int last = header->count() - 1;
        return header->sectionViewportPosition(last) + header->sectionSize(last);
    };
    // At the first size the widths are the set ones.
    for (const List& list : lists)
        QCOMPARE(sizes(list.view), list.widths);

    const QSize first = m_dlg->size();
    m_dlg->resize(first + QSize(500, 200));
    for (const List& list : lists) {
        QTRY_COMPARE(lastEnd(list.view), list.view->viewport()->width());
        QCOMPARE(sizes(list.view).mid(0, list.widths.size() - 1),
                 list.widths.mid(0, list.widths.size() - 1));
    }

    // A column the operator widens keeps its width; the last one gives way, down to its own.
    QHeaderView* header = Certificates()->horizontalHeader();
    header->resizeSection(0, 200);
    QCOMPARE(header->sectionSize(0), 200);
    QCOMPARE(lastEnd(Certificates()), Certificates()->viewport()->width());
    m_dlg->resize(first + QSize(300, 0));
    QTRY_COMPARE(lastEnd(Certificates()), Certificates()->viewport()->width());
    QCOMPARE(header->sectionSize(0), 200);
    m_dlg->resize(first);
    QTRY_COMPARE(header->sectionSize(3), 140);
    QCOMPARE(header->sectionSize(0), 200);
    QCOMPARE(sizes(Information()), lists[1].widths);
}

void ListAidsTest::ctrlCAndCopyPutTheSelectedRowsOnTheClipboard() {
    WriteCertificate("web.crt", -days{1}, days{200}, 1000);
    QVERIFY(RefreshAndWait(*m_dlg));
    ClickRow(Certificates(), 0);
    QAbstractItemModel* model = Information()->model();
    QVERIFY(model->rowCount() >= 4);
    const auto line = [&](int row) {
        return model->index(row, 0).data().toString() + "\t" +
               model->index(row, 1).data().toString() + "\n";
    };
    // Selected from the bottom up: copied in list order.
    QItemSelectionModel* selection = Information()->selectionModel();
    selection->select(model->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(model->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(model->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QString expected = line(0) + line(2) + line(3);
    QVERIFY(expected.startsWith("Signature Algorithm\tSHA256RSA\n"));

    QApplication::clipboard()->clear();
    m_dlg->activateWindow();
    Information()->setFocus();
    QTRY_VERIFY(Information()->hasFocus());
    QTest::keySequence(Information(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), expected);

    // The same from the right-click menu, opened on a selected row; the window's entries follow.
    QApplication::clipboard()->clear();
    const QPoint at = Information()->visualRect(model->index(2, 1)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                            Information()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(Information()->viewport(), &event);
    QMenu* menu = nullptr;
    QTRY_VERIFY((menu = m_dlg->findChild<QMenu*>(QStringLiteral("systemMenu"))) != nullptr &&
                menu->isVisible());
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(texts, (QStringList{"Copy", "-", "&Close", "-",
                                 QString::fromUtf8("Quilletについて(&A)...")}));
    menu->actions()[0]->trigger();
    QCOMPARE(QApplication::clipboard()->text(), expected);
    menu->close();
}

void ListAidsTest::theCertificatesLabelShowsTheFolder() {
    auto* label = m_dlg->findChild<QLabel*>(ControlObjectName(IDC_CERTIFICATES_LABEL));
    QCOMPARE(label->toolTip(), QString::fromStdString(Folder().native()));
    QCOMPARE(label->text(), QStringLiteral("Certificates"));
}

void ListAidsTest::everyControlOfTheWindowHasAName() {
    const struct {
        int id;
        const char* name;
    } expected[] = {
        {IDC_NEW, "NEW"},
        {IDC_HELP, "HELP"},
        {IDC_INFORMATION_LIST, "Information"},
        {IDC_CERTIFICATE_LIST, "Certificates"},
        {IDC_DELETE, "Delete"},
        {IDC_GENERATE_CITATION, "Generate Citation"},
        {IDC_SHOW_CERTIFICATE_FILE, "Show Certificate File"},
    };
    for (const auto& e : expected) {
        QWidget* widget = m_dlg->findChild<QWidget*>(ControlObjectName(e.id));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->text(QAccessible::Name), QString::fromLatin1(e.name));
    }
    QCOMPARE(m_dlg->findChild<QLabel*>(ControlObjectName(IDC_CERTIFICATES_LABEL))->buddy(),
             Certificates());
    QCOMPARE(m_dlg->findChild<QLabel*>(ControlObjectName(IDC_INFORMATION_LABEL))->buddy(),
             Information());
}

void ListAidsTest::tintsFollowThePaletteInUse() {
    // Drawn from the palette the list has when it paints: the style's light one, then a dark one.
    // With QUILLET_SHOTS naming a folder, the window is saved there in both, for a person to see.
    const QString shots = qEnvironmentVariable("QUILLET_SHOTS");
    WriteTheFiveCertificates();
    m_dlg->resize(m_dlg->size() + QSize(120, 0));
    const int valid = RowNamed("valid.crt");
    ClickRow(Certificates(), valid);
    for (const auto& [name, palette] :
         {std::pair{QStringLiteral("light"), QApplication::style()->standardPalette()},
          std::pair{QStringLiteral("dark"), DarkPalette()}}) {
        QApplication::setPalette(palette);
        QTRY_COMPARE(Certificates()->palette().color(QPalette::Base),
                     palette.color(QPalette::Base));
        for (const auto& [file, state] : {std::pair{"expired.crt", ExpiryState::Expired},
                                          std::pair{"future.crt", ExpiryState::NotYetValid},
                                          std::pair{"soon.crt", ExpiryState::ExpiringSoon},
                                          std::pair{"nosan.crt", ExpiryState::Expired}}) {
            const QColor drawn = BackgroundOfRow(RowNamed(file));
            QVERIFY2(Near(drawn, ExpiryTint(state, palette)), qPrintable(name + " " + file));
        }
        QVERIFY(Near(BackgroundOfRow(RowNamed("web.key")), palette.color(QPalette::Base)));
        if (!shots.isEmpty())
            QVERIFY(m_dlg->grab().save(shots + "/tinted-list-" + name + ".png"));
    }
    QApplication::setPalette(QApplication::style()->standardPalette());
}

QTEST_MAIN(ListAidsTest)
#include "list_aids_test.moc"

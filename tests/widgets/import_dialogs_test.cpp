// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The drop's question and refusals box as real widgets, offscreen.
#include "actions/import_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <vector>

Q_DECLARE_METATYPE(std::vector<ReplaceAnswer>)

namespace {

QList<ReplaceQuestionRow> ThreeRows() {
    return {{QStringLiteral("web.crt"), QStringLiteral("certificate"), QString()},
            {QStringLiteral("web.key"), QStringLiteral("private key"),
             QStringLiteral("web.crt stays in the folder: after replacing, it no longer belongs "
                            "with this key.")},
            {QStringLiteral("web.csr"), QStringLiteral("certificate request"), QString()}};
}

// Runs `act` on the dialog once its own loop runs, then waits for the loop to end.
void RunModal(QDialog& dialog, const std::function<void(QDialog&)>& act) {
    QTimer::singleShot(0, &dialog, [&] { act(dialog); });
    dialog.exec();
}

// Clicks a row's answer, which opens its choice, and picks the choice at `index` (0 Skip,
// 1 Replace, 2 Keep Both).
void ChooseInRow(QDialog& dialog, int row, int index) {
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("replaceTable"));
    const QRect cell = table->visualItemRect(table->item(row, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    auto* box = qobject_cast<QComboBox*>(table->indexWidget(table->model()->index(row, 2)));
    QVERIFY2(box, "a click on the answer opens its choice");
    box->setCurrentIndex(index);
}

QRect Room() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

class ImportDialogsTest : public QObject {
    Q_OBJECT

private slots:
    void answersEachOrAll_data();
    void answersEachOrAll();
    void namesEveryFileKindAndWarning();
    void rowsFoundInTheFolderNeedNoAnswer();
    void aLongQuestionFitsTheScreen();
    void refusalsScrollInsideTheScreen();
    void theRealServiceAsksThroughTheDialog();
};

void ImportDialogsTest::answersEachOrAll_data() {
    using A = ReplaceAnswer;
    QTest::addColumn<std::function<void(QDialog&)>>("act");
    QTest::addColumn<std::vector<ReplaceAnswer>>("expected");
    const auto click = [](const char* name) {
        return std::function<void(QDialog&)>([name](QDialog& d) {
            QTest::mouseClick(d.findChild<QPushButton*>(QString::fromUtf8(name)), Qt::LeftButton);
        });
    };
    const auto key = [](Qt::Key k) {
        return std::function<void(QDialog&)>([k](QDialog& d) { QTest::keyClick(&d, k); });
    };
    QTest::newRow("Replace All") << click("replaceAllButton")
                                 << std::vector<A>{A::Replace, A::Replace, A::Replace};
    QTest::newRow("Keep Both for All")
        << click("keepBothAllButton") << std::vector<A>{A::KeepBoth, A::KeepBoth, A::KeepBoth};
    QTest::newRow("Skip All") << click("skipAllButton")
                              << std::vector<A>{A::Skip, A::Skip, A::Skip};
    QTest::newRow("Enter is Skip All")
        << key(Qt::Key_Return) << std::vector<A>{A::Skip, A::Skip, A::Skip};
    QTest::newRow("Escape is Skip")
        << key(Qt::Key_Escape) << std::vector<A>{A::Skip, A::Skip, A::Skip};
    QTest::newRow("closed is Skip") << std::function<void(QDialog&)>([](QDialog& d) { d.close(); })
                                    << std::vector<A>{A::Skip, A::Skip, A::Skip};
    QTest::newRow("each its own") << std::function<void(QDialog&)>([](QDialog& d) {
        ChooseInRow(d, 0, 1);
        ChooseInRow(d, 2, 2);
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("useAnswersButton")),
                          Qt::LeftButton);
    }) << std::vector<A>{A::Replace, A::Skip, A::KeepBoth};
    // Choices made in the rows and then Escape: nothing is replaced.
    QTest::newRow("each, then Escape") << std::function<void(QDialog&)>([](QDialog& d) {
        ChooseInRow(d, 1, 1);
        QTest::keyClick(&d, Qt::Key_Escape);
    }) << std::vector<A>{A::Skip, A::Skip, A::Skip};
}

void ImportDialogsTest::answersEachOrAll() {
    QFETCH(std::function<void(QDialog&)>, act);
    QFETCH(std::vector<ReplaceAnswer>, expected);
    ReplaceQuestionDialog dialog(nullptr, ThreeRows());
    // Every row starts as Skip.
    const auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("replaceTable"));
    for (int row = 0; row < 3; ++row)
        QCOMPARE(table->item(row, 2)->text(), QStringLiteral("Skip"));
    RunModal(dialog, act);
    QCOMPARE(dialog.answers(), expected);
}

void ImportDialogsTest::namesEveryFileKindAndWarning() {
    ReplaceQuestionDialog dialog(nullptr, ThreeRows());
    const auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("replaceTable"));
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("web.key"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("private key"));
    QVERIFY(table->item(1, 3)->text().contains(QStringLiteral("no longer belongs")));
    QCOMPARE(table->item(0, 3)->text(), QString());
    QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("skipAllButton"))->isDefault());
    // The warning is said in words above the table as well.
    const auto* notes = dialog.findChild<QLabel*>(QStringLiteral("replaceWarnings"));
    QVERIFY(notes);
    QCOMPARE(notes->text(), ThreeRows()[1].warning);
}

// A row that the folder holds already says where, takes no answer, and stays Skip whatever
// the buttons say. The question is modal to its window alone and tells a screen reader what it
// asks.
void ImportDialogsTest::rowsFoundInTheFolderNeedNoAnswer() {
    QList<ReplaceQuestionRow> rows = ThreeRows();
    rows.push_back({QStringLiteral("copy.crt"), QStringLiteral("certificate"), QString(),
                    QStringLiteral("already in the folder as web.crt")});
    ReplaceQuestionDialog dialog(nullptr, rows);
    QCOMPARE(dialog.windowModality(), Qt::WindowModal);
    QCOMPARE(dialog.accessibleName(), QStringLiteral("Replace Files"));
    const QString heading = dialog.findChild<QLabel*>(QStringLiteral("replaceHeading"))->text();
    QVERIFY2(heading.startsWith(QStringLiteral("3 files of the drop")), qPrintable(heading));
    QVERIFY2(heading.contains(QStringLiteral("One more is in the folder with the same contents")),
             qPrintable(heading));
    QCOMPARE(dialog.accessibleDescription(), heading);
    const auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("replaceTable"));
    QCOMPARE(table->item(3, 2)->text(), QStringLiteral("None needed"));
    QVERIFY(!(table->item(3, 2)->flags() & Qt::ItemIsEditable));
    QCOMPARE(table->item(3, 3)->text(), QStringLiteral("already in the folder as web.crt"));
    RunModal(dialog, [](QDialog& d) {
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("replaceAllButton")),
                          Qt::LeftButton);
    });
    using A = ReplaceAnswer;
    QCOMPARE(dialog.answers(), (std::vector<A>{A::Replace, A::Replace, A::Replace, A::Skip}));
}

// A question about ten thousand files fits the screen; its table scrolls.
void ImportDialogsTest::aLongQuestionFitsTheScreen() {
    QList<ReplaceQuestionRow> rows;
    for (int i = 0; i < 10000; ++i)
        rows.push_back({QStringLiteral("cert-%1.crt").arg(i), QStringLiteral("certificate"), {}});
    ReplaceQuestionDialog dialog(nullptr, rows);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY2(Room().contains(dialog.frameGeometry()),
             qPrintable(QStringLiteral("%1x%2")
                            .arg(dialog.frameGeometry().width())
                            .arg(dialog.frameGeometry().height())));
    const auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("replaceTable"));
    QVERIFY(table->verticalScrollBar()->maximum() > 0);
    const auto* skip = dialog.findChild<QPushButton*>(QStringLiteral("skipAllButton"));
    QVERIFY(skip->isVisible());
    QVERIFY(Room().contains(QRect(skip->mapToGlobal(QPoint(0, 0)), skip->size())));
}

// 173 refusals: one box that fits the screen, its OK button on it, each line in a list that
// scrolls.
void ImportDialogsTest::refusalsScrollInsideTheScreen() {
    QStringList lines;
    for (int i = 0; i < 173; ++i)
        lines << QStringLiteral("/tmp/crl-%1.pem: holds a PEM block \"X509 CRL\", which is not a "
                                "certificate, private key or certificate request.")
                     .arg(i);
    RefusalsDialog dialog(nullptr, lines);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Import"));
    QVERIFY(Room().contains(dialog.frameGeometry()));
    const auto* list = dialog.findChild<QPlainTextEdit*>(QStringLiteral("refusalList"));
    QVERIFY(list);
    QVERIFY(list->isReadOnly());
    QCOMPARE(list->blockCount(), 173);
    QCOMPARE(list->document()->findBlockByNumber(5).text(), lines[5]);
    QVERIFY(list->verticalScrollBar()->maximum() > 0);
    const auto* ok = dialog.findChild<QPushButton*>();
    QVERIFY(ok->isVisible());
    QVERIFY(Room().contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
    QTest::mouseClick(const_cast<QPushButton*>(ok), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
}

// The real service shows the real dialog modally and returns its answers.
void ImportDialogsTest::theRealServiceAsksThroughTheDialog() {
    QtImportDialogService service;
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<ReplaceQuestionDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("keepBothAllButton")),
                          Qt::LeftButton);
    });
    QCOMPARE(service.AskReplace(nullptr, ThreeRows()),
             (std::vector<ReplaceAnswer>(3, ReplaceAnswer::KeepBoth)));
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<RefusalsDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->accept();
    });
    service.ShowRefusals(nullptr, {QStringLiteral("a: is empty.")});
}

QTEST_MAIN(ImportDialogsTest)
#include "import_dialogs_test.moc"

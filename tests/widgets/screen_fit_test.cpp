// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The main window on a 1280 x 900 screen (the offscreen platform with a screen of that size and
// window frames on), run once at scale factor 1, where the template's size fits and the layout is
// exactly the template's, and once at scale factor 2, where it does not and the window must fit
// the screen's free area. QUILLET_SCREEN_CASE names the run ("fits" or "small").
#include "app/varnok_quillet_dlg.h"
#include "main_window_fixture.h"
#include "res/dialog_templates.h"
#include "res/dialog_units.h"
#include "ui/dialog_builder.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <memory>

class ScreenFitTest : public QObject, MainWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void theWindowFitsTheScreen();
    void theControlsStayInsideAndApart();

private:
    QRect Geometry(int id) const {
        return m_dlg->findChild<QWidget*>(ControlObjectName(id))->geometry();
    }
    QSize TemplateSize() const { return DialogUnitsOf(m_dlg->font()).ToPixels(320, 282); }
};

void ScreenFitTest::init() {
    QVERIFY(MakeDataFolder());
    // Made, not shown yet: its size before showing is part of what is checked.
    m_dlg = std::make_unique<CVarnokQuilletDlg>();
    Timer()->stop();
}

void ScreenFitTest::cleanup() {
    CloseAndRemove();
}

void ScreenFitTest::theWindowFitsTheScreen() {
    const QByteArray screenCase = qgetenv("QUILLET_SCREEN_CASE");
    QScreen* screen = QGuiApplication::primaryScreen();
    QCOMPARE(screen->geometry().size() * screen->devicePixelRatio(), QSize(1280, 900));
    const QRect area = screen->availableGeometry();

    if (screenCase == "fits") {
        // The usual case: the template's size, as the minimum too, before and after showing.
        QVERIFY(TemplateSize().height() + 40 < area.height());
        QCOMPARE(m_dlg->size(), TemplateSize());
        QCOMPARE(m_dlg->minimumSize(), TemplateSize());
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        QCOMPARE(m_dlg->size(), TemplateSize());
        QCOMPARE(m_dlg->minimumSize(), TemplateSize());
    } else {
        QCOMPARE(screenCase, QByteArray("small"));
        // The template alone is taller than the screen at this scale.
        QVERIFY2(
            TemplateSize().height() > area.height(),
            qPrintable(QStringLiteral("%1 <= %2").arg(TemplateSize().height()).arg(area.height())));
        QVERIFY(m_dlg->minimumHeight() < area.height());
        QVERIFY(m_dlg->height() < area.height());
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
        // Frame and title bar included, the window lies on the screen's free area.
        const QRect frame = m_dlg->frameGeometry();
        QVERIFY(frame.height() > m_dlg->height());
        QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                      .arg(frame.x())
                                                      .arg(frame.y())
                                                      .arg(frame.width())
                                                      .arg(frame.height())));
        QVERIFY(m_dlg->minimumHeight() <= m_dlg->height());
        QVERIFY(m_dlg->minimumWidth() <= area.width());
        // The operator can still make it no smaller than that, and no larger than the screen.
        m_dlg->resize(1, 1);
        QCOMPARE(m_dlg->size(), m_dlg->minimumSize());
    }
}

void ScreenFitTest::theControlsStayInsideAndApart() {
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    const QRect client = m_dlg->rect();
    const int ids[] = {IDC_NEW,
                       IDC_HELP,
                       IDC_CERTIFICATES_LABEL,
                       IDC_CERTIFICATE_LIST,
                       IDC_INFORMATION_LABEL,
                       IDC_INFORMATION_LIST,
                       IDC_DELETE,
                       IDC_GENERATE_CITATION,
                       IDC_SHOW_CERTIFICATE_FILE};
    for (const int id : ids) {
        const QRect rect = Geometry(id);
        QVERIFY2(client.contains(rect), qPrintable(ControlObjectName(id)));
        QVERIFY(!rect.isEmpty());
        for (const int other : ids)
            if (other != id)
                QVERIFY2(!rect.intersects(Geometry(other)),
                         qPrintable(ControlObjectName(id) + " " + ControlObjectName(other)));
    }
    // The lists keep room for rows.
    QVERIFY(Geometry(IDC_CERTIFICATE_LIST).height() > 3 * m_dlg->fontMetrics().height());
    QVERIFY(Geometry(IDC_INFORMATION_LIST).height() > 3 * m_dlg->fontMetrics().height());
}

int main(int argc, char* argv[]) {
    // The screen is the platform's, so it is described before the application starts.
    QTemporaryDir configFolder;
    if (!configFolder.isValid())
        return 1;
    const QString config = configFolder.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(R"({"windowFrameMargins": true, "screens": [{"name": "small", "x": 0, "y": 0,
                      "width": 1280, "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96,
                      "dpr": 1}]})") < 0)
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toUtf8());
    QApplication application(argc, argv);
    ScreenFitTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "screen_fit_test.moc"

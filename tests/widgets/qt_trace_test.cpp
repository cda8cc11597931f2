// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// The Qt sink of the debug trace, switched on as the README says, written to from several
// threads at once as the refresh's reading threads write to it: every line arrives whole, once,
// and each thread's lines in its order.
#include "platform/qt_trace.h"
#include "platform/trace.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_linesMutex;
QStringList g_lines;

void CollectTrace(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg || context.category == nullptr ||
        QString::fromLatin1(context.category) != QStringLiteral("quillet.trace"))
        return;
    const std::lock_guard lock(g_linesMutex);
    g_lines << message;
}

} // namespace

class QtTraceTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void linesFromSeveralThreadsArriveWhole();
};

void QtTraceTest::cleanup() {
    SetTraceSink(nullptr);
    qInstallMessageHandler(nullptr);
    QLoggingCategory::setFilterRules(QString());
}

void QtTraceTest::linesFromSeveralThreadsArriveWhole() {
    QLoggingCategory::setFilterRules(QStringLiteral("quillet.trace.debug=true"));
    qInstallMessageHandler(CollectTrace);
    InstallQtTraceSink();
    QVERIFY(TraceEnabled());

    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                const std::u16string name = u"thread " + std::u16string(1, char16_t(u'A' + t));
                for (int i = 0; i < kLines; ++i) {
                    // One line in pieces, as the decoder writes an attribute.
                    Trace(name);
                    TraceAscii(": line " + std::to_string(i));
                    Trace(u" of many pieces\r\n");
                }
            });
        }
    }
    std::map<QString, int> next;
    const std::lock_guard lock(g_linesMutex);
    QCOMPARE(g_lines.size(), kThreads * kLines);
    for (const QString& line : g_lines) {
        const QStringList parts = line.split(QStringLiteral(": line "));
        QVERIFY2(parts.size() == 2 && parts[1].endsWith(QStringLiteral(" of many pieces")),
                 qPrintable(line));
        const QString thread = parts[0];
        QVERIFY2(thread.size() == 8 && thread.startsWith(QStringLiteral("thread ")),
                 qPrintable(line));
        QCOMPARE(parts[1].chopped(15).toInt(), next[thread]++);
    }
    QCOMPARE(static_cast<int>(next.size()), kThreads);
}

QTEST_GUILESS_MAIN(QtTraceTest)
#include "qt_trace_test.moc"

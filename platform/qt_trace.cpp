// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "platform/qt_trace.h"

#include "platform/qt_text.h"
#include "platform/trace.h"

Q_LOGGING_CATEGORY(lcQuilletTrace, "quillet.trace", QtWarningMsg)

namespace {

// The trace arrives in pieces; a log line is written at each line end. The refresh's threads
// trace at the same time as the window's, so each thread gathers its own line: the pieces of one
// line never mix with another thread's, and nothing is shared but the logging itself, which Qt
// makes safe from any thread.
class QtTraceSink final : public TraceSink {
public:
    void Write(std::u16string_view piece) override {
        thread_local QString pending;
        pending += ToQString(piece);
        qsizetype end;
        while ((end = pending.indexOf(QLatin1Char('\n'))) >= 0) {
            QString line = pending.left(end);
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            qCDebug(lcQuilletTrace).noquote() << line;
            pending.remove(0, end + 1);
        }
    }
};

} // namespace

void InstallQtTraceSink() {
    static QtTraceSink sink;
    SetTraceSink(lcQuilletTrace().isDebugEnabled() ? &sink : nullptr);
}

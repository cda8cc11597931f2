// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

// The probe every stall is measured with: a 2 ms timer on the calling thread's event loop that
// notes, at each of its runs, how long past its period the loop kept it waiting. The longest such
// gap is how long the loop was kept from running.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

class EventLoopProbe {
public:
    static constexpr int kPeriodMs = 2;

    // `eachRun` is called at every run of the probe with the time since the probe was made (ns)
    // and the gap that run waited beyond the period (ms); it may quit the loop.
    explicit EventLoopProbe(std::function<void(qint64 nowNs, double gapMs)> eachRun = {})
        : m_eachRun(std::move(eachRun)) {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kPeriodMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const double gapMs = static_cast<double>(now - m_lastNs) / 1e6 - kPeriodMs;
            m_lastNs = now;
            m_longestGapMs = std::max(m_longestGapMs, gapMs);
            if (m_eachRun)
                m_eachRun(now, gapMs);
        });
    }
    EventLoopProbe(const EventLoopProbe&) = delete;
    EventLoopProbe& operator=(const EventLoopProbe&) = delete;

    // Starts the timer; the first gap is counted from now.
    void Start() {
        m_lastNs = m_clock.nsecsElapsed();
        m_timer.start();
    }
    // Nanoseconds since the probe was made.
    qint64 ElapsedNs() const { return m_clock.nsecsElapsed(); }
    double LongestGapMs() const { return m_longestGapMs; }

private:
    std::function<void(qint64, double)> m_eachRun;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_lastNs = 0;
    double m_longestGapMs = 0;
};

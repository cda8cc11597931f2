// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "ui/fading_notice.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>

// Shows a plain-text label at full opacity, keeps it up for kShownMs, then animates its opacity
// effect from 1 to 0 over kFadeMs and hides it. A single-shot hold timer starts the fade, and the
// fade's finished signal hides the widget.
FadingNotice::FadingNotice(QWidget* parent)
    : QLabel(parent), m_opacity(new QGraphicsOpacityEffect(this)),
      m_fade(new QPropertyAnimation(m_opacity, "opacity", this)), m_hold(new QTimer(this)) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setGraphicsEffect(m_opacity);
    m_hold->setSingleShot(true);
    m_hold->setInterval(kShownMs);
    m_fade->setDuration(kFadeMs);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_hold, &QTimer::timeout, m_fade, [this] { m_fade->start(); });
    connect(m_fade, &QPropertyAnimation::finished, this, &QWidget::hide);
    hide();
}

void FadingNotice::Show(const QString& text) {
    // A fade still running is stopped and opacity restored; otherwise a new text shown mid-fade
    // would keep fading and disappear early.
    m_fade->stop();
    m_opacity->setOpacity(1.0);
    setText(text);
    setToolTip(text);
    show();
    raise();
    m_hold->start();
    // Screen readers hear it as well.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

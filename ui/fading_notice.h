// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// A one-line notice that says what just happened where the operator looks, then fades away: no
// box to click away.
#pragma once

#include <QLabel>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;

class FadingNotice final : public QLabel {
    Q_OBJECT
public:
    // Shown for kShownMs, then faded out over kFadeMs.
    static constexpr int kShownMs = 6000;
    static constexpr int kFadeMs = 1500;

    explicit FadingNotice(QWidget* parent);

    // Shows `text` (plain) at full strength, replacing any notice still shown.
    void Show(const QString& text);

private:
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade;
    QTimer* m_hold;
};

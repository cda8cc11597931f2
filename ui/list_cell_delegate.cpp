// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "ui/list_cell_delegate.h"

#include "ui/certificate_list_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPalette>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

#include <cmath>

namespace {

// Chooses row tints by contrast, using sRGB relative luminance and the ratio between two
// luminances. initStyleOption paints a cell's background with ExpiryTint when the model gives an
// expiry state in kExpiryStateRole. helpEvent gets its text from ToolTipText, which rebuilds the
// cell's style option from the view and asks IsTextCut whether the full text was cut. PlainToolTip
// makes tooltip text that Qt would take as rich text show literally.
double RelativeLuminance(const QColor& color) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

QColor Mix(const QColor& base, const QColor& hue, double share) {
    // Blends each channel linearly. With a white base, a red channel of 0xE0 (about 0.878) and a
    // share of 0.4, the result is 0.6 + 0.351 = 0.951.
    return QColor::fromRgbF(static_cast<float>(base.redF() * (1 - share) + hue.redF() * share),
                            static_cast<float>(base.greenF() * (1 - share) + hue.greenF() * share),
                            static_cast<float>(base.blueF() * (1 - share) + hue.blueF() * share));
}

constexpr double kMinimumContrast = 4.5;

// A tooltip is shown as rich text when it looks like markup; a certificate's texts never are.
QString PlainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    // The text is escaped and wrapped so it shows literally, with its spacing and line breaks
    // kept. For example, "a<b>" displays as typed rather than as bold markup.
    return QStringLiteral("<p style='white-space:pre'>") +
           text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
           QStringLiteral("</p>");
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // Black on white gives (1 + 0.05) / (0 + 0.05) = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ExpiryTint(ExpiryState state, const QPalette& palette) {
    QColor hue;
    switch (state) {
    case ExpiryState::Expired:
        hue = QColor(0xE0, 0x30, 0x30);
        break;
    case ExpiryState::ExpiringSoon:
        hue = QColor(0xF0, 0xA0, 0x00);
        break;
    case ExpiryState::NotYetValid:
        hue = QColor(0x30, 0x80, 0xE0);
        break;
    case ExpiryState::Valid:
        // A valid row gets an invalid colour, which initStyleOption takes to mean "no tint".
        return {};
    }
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    // As much of the hue as the text's contrast allows, from a clear tint down to a faint one.
    for (double share = 0.40; share > 0.09; share -= 0.05) {
        const QColor tint = Mix(base, hue, share);
        if (ContrastRatio(tint, text) >= kMinimumContrast)
            return tint;
    }
    // If no tried share reaches the ratio, the faintest tint is used anyway.
    return Mix(base, hue, 0.10);
}

void ListCellDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant state = index.data(kExpiryStateRole);
    // Rows without an expiry state, such as those of a model that does not supply the role, keep
    // their normal background.
    if (!state.isValid())
        return;
    const QColor tint = ExpiryTint(static_cast<ExpiryState>(state.toInt()), option->palette);
    if (tint.isValid())
        option->backgroundBrush = tint;
}

bool ListCellDelegate::IsTextCut(const QStyleOptionViewItem& option, const QWidget* widget) {
    if (option.text.isEmpty())
        return false;
    // A null widget falls back to the application's style.
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // As the style lays the text out: inside the text rectangle, less a margin on either side.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // The text counts as cut when its full width exceeds the text rectangle less a margin on each
    // side. Empty text never counts as cut.
    return option.fontMetrics.horizontalAdvance(option.text) > textRect.width() - 2 * margin;
}

QString ListCellDelegate::ToolTipText(const QModelIndex& index,
                                      const QAbstractItemView* view) const {
    if (!index.isValid())
        return {};
    // The option is built the way the view would build it, from the view's font, metrics, elide
    // mode and the cell's rectangle. initStyleOption then fills in the cell's text.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(index);
    option.font = view->font();
    option.fontMetrics = view->fontMetrics();
    option.textElideMode = view->textElideMode();
    option.features |= QStyleOptionViewItem::HasDisplay;
    initStyleOption(&option, index);
    const QString rowTip = index.data(Qt::ToolTipRole).toString();
    if (!IsTextCut(option, view))
        return rowTip;
    // A cell that fits shows only the row tooltip, which may be empty. A cut cell shows its full
    // text, followed on a new line by the row tooltip when there is one.
    return rowTip.isEmpty() ? option.text : option.text + QLatin1Char('\n') + rowTip;
}

bool ListCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = ToolTipText(index, view);
    // With no text, any tooltip showing is hidden and the event is treated as handled, so the base
    // class does not show one instead.
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // Passing the cell's rectangle makes the tooltip close once the mouse leaves that cell.
    QToolTip::showText(event->globalPos(), PlainToolTip(text), view->viewport(),
                       view->visualRect(index));
    return true;
}

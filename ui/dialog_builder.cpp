// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "ui/dialog_builder.h"

#include "res/app_icon.h"
#include "ui/accessible_names.h"
#include "ui/ip_address_edit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>

#include <limits>

// Turns a dialog template into child widgets of a QDialog, measuring every position and size in
// dialog units converted to pixels for the dialog's font. BuildDialogTemplate creates one widget
// per template control, chosen by its kind, and records each in the BuiltDialog map under the
// control's id. It chains focusable widgets in tab order as they appear in the template, and
// passes the finished map to NameControlsByLabels. ControlObjectName gives each widget a findable
// name: id 7 becomes "control7" and id -3 becomes "static3".
QString ControlObjectName(int id) {
    return id >= 0 ? QStringLiteral("control%1").arg(id) : QStringLiteral("static%1").arg(-id);
}

namespace {

// Sets the view up as a read-only report list. The user selects whole rows, there is no row
// header, and columns can be resized by the user. Tab leaves the view instead of moving from cell
// to cell.
QTableView* MakeReportList(QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setShowGrid(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTabKeyNavigation(false);
    view->setWordWrap(false);
    view->setCornerButtonEnabled(false);
    view->setTextElideMode(Qt::ElideRight);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of one text line plus 4 pixels, so a 16-pixel font gives 20-pixel
    // rows.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->horizontalHeader()->setStretchLastSection(false);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->setFocusPolicy(Qt::StrongFocus);
    return view;
}

} // namespace

BuiltDialog BuildDialogTemplate(QDialog* dialog, const DialogTemplate& dialogTemplate) {
    BuiltDialog built;
    // The units come from the dialog's own font and must be set before any conversion, because
    // both the dialog size and every control rectangle below go through them.
    built.units = DialogUnitsOf(dialog->font());
    dialog->setWindowTitle(QString::fromUtf8(dialogTemplate.title));
    dialog->resize(built.units.ToPixels(dialogTemplate.width, dialogTemplate.height));

    // Remembers the last widget that takes focus, so that each new focusable widget is chained
    // after it in template order.
    QWidget* previousFocusable = nullptr;
    for (const TemplateControl& control : dialogTemplate.controls) {
        const QString text = QString::fromUtf8(control.text);
        QWidget* widget = nullptr;
        switch (control.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton: {
            auto* button = new QPushButton(text, dialog);
            const bool isDefault = control.kind == ControlKind::DefaultPushButton;
            // Only the template's default button gets default and autoDefault. Ordinary buttons
            // are explicitly set false for both, so Enter does not go to whichever button last had
            // focus.
            button->setAutoDefault(isDefault);
            button->setDefault(isDefault);
            widget = button;
            break;
        }
        case ControlKind::Label:
        case ControlKind::HiddenLabel: {
            auto* label = new QLabel(dialog);
            // Plain text shows template strings literally, even when they contain characters Qt
            // could take as markup.
            label->setTextFormat(Qt::PlainText);
            label->setText(text);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            if (control.kind == ControlKind::HiddenLabel)
                label->hide();
            widget = label;
            break;
        }
        case ControlKind::Edit:
        case ControlKind::DigitsEdit: {
            auto* edit = new QLineEdit(dialog);
            // No length limit: lengths are checked when the form is confirmed.
            edit->setMaxLength(std::numeric_limits<int>::max());
            if (control.kind == ControlKind::DigitsEdit)
                edit->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(QStringLiteral("[0-9]*")), edit));
            widget = edit;
            break;
        }
        case ControlKind::DropDownList:
        case ControlKind::DisabledDropDownList: {
            auto* combo = new QComboBox(dialog);
            combo->setEditable(false);
            // A DisabledDropDownList is the same combo box, created disabled.
            combo->setEnabled(control.kind == ControlKind::DropDownList);
            widget = combo;
            break;
        }
        case ControlKind::IpAddress:
            widget = new IpAddressEdit(dialog);
            break;
        case ControlKind::HiddenProgressBar: {
            auto* bar = new QProgressBar(dialog);
            bar->setTextVisible(false);
            bar->setRange(0, 0x7FFF);
            bar->hide();
            widget = bar;
            break;
        }
        case ControlKind::ListView:
            widget = MakeReportList(dialog);
            break;
        case ControlKind::Icon: {
            auto* label = new QLabel(dialog);
            // The icon is always drawn at 32 by 32 pixels, whatever size the template gives it.
            label->setPixmap(QuilletIcon().pixmap(32, 32));
            widget = label;
            break;
        }
        }
        widget->setObjectName(ControlObjectName(control.id));
        // The id is stored both in the object name and as a property, so code holding only the
        // widget can read its template id back.
        widget->setProperty("controlId", control.id);
        QRect rect = built.units.ToPixels(control.x, control.y, control.width, control.height);
        if (control.kind == ControlKind::Icon)
            rect.setSize(QSize(32, 32));
        widget->setGeometry(rect);
        // Widgets whose focus policy is NoFocus, such as labels and progress bars by Qt's default,
        // are left out of the tab chain.
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousFocusable != nullptr)
                QWidget::setTabOrder(previousFocusable, widget);
            previousFocusable = widget;
        }
        // emplace keeps the first widget for an id, so with a duplicate id the later widget is
        // still created and placed but cannot be reached through the map.
        built.controls.emplace(control.id, widget);
    }
    // This runs last because it needs every control already present in the map.
    NameControlsByLabels(built, dialogTemplate);
    return built;
}

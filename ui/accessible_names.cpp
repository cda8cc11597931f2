// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "ui/accessible_names.h"

#include "ui/ip_address_edit.h"

#include <QLabel>

#include <limits>

namespace {

// Only these kinds can be named by a label above them; labels, buttons and any other kind are
// never chosen as a buddy.
bool IsInput(ControlKind kind) {
    switch (kind) {
    case ControlKind::Edit:
    case ControlKind::DigitsEdit:
    case ControlKind::DropDownList:
    case ControlKind::DisabledDropDownList:
    case ControlKind::IpAddress:
    case ControlKind::ListView:
        return true;
    default:
        return false;
    }
}

// The input right below `label`, or nullptr.
const TemplateControl* ControlBelow(const TemplateControl& label,
                                    const DialogTemplate& dialogTemplate) {
    // The first qualifying control starts the search; a later one replaces it only with a strictly
    // smaller gap, so of two equally close inputs the earlier in the template wins.
    const TemplateControl* nearest = nullptr;
    int nearestGap = std::numeric_limits<int>::max();
    for (const TemplateControl& control : dialogTemplate.controls) {
        // Vertical distance from the label's bottom to the control's top: a label at y 10 with
        // height 8 and a control at y 20 give 2; a negative gap means the control starts above the
        // label's bottom and is skipped.
        const int gap = control.y - (label.y + label.height);
        // Horizontal spans must share at least one unit; a control that only touches the label's
        // right edge does not overlap.
        const bool overlaps =
            control.x < label.x + label.width && label.x < control.x + control.width;
        if (IsInput(control.kind) && overlaps && gap >= 0 && gap < nearestGap) {
            nearest = &control;
            nearestGap = gap;
        }
    }
    return nearest;
}

} // namespace

void NameControlsByLabels(const BuiltDialog& built, const DialogTemplate& dialogTemplate) {
    static const QString kRequiredMark = QStringLiteral("(*)");
    for (const TemplateControl& labelControl : dialogTemplate.controls) {
        if (labelControl.kind != ControlKind::Label)
            continue;
        const TemplateControl* below = ControlBelow(labelControl, dialogTemplate);
        auto* label = built.Get<QLabel>(labelControl.id);
        QWidget* control = below != nullptr ? built.Get<QWidget>(below->id) : nullptr;
        // Skipped when no input lies below, or when the built dialog lacks either widget.
        if (label == nullptr || control == nullptr)
            continue;
        label->setBuddy(control);
        QString name = label->text();
        // Only a leading mark is removed, so "(*)Port" becomes "Port" while "Port (*)" keeps its
        // mark and gets no description.
        if (name.startsWith(kRequiredMark)) {
            name.remove(0, kRequiredMark.size());
            control->setAccessibleDescription(QStringLiteral("Required"));
        }
        // An address edit receives the name through its own method rather than as a plain
        // accessible name.
        if (auto* address = qobject_cast<IpAddressEdit*>(control))
            address->SetAccessibleAddressName(name);
        else
            control->setAccessibleName(name);
    }
}

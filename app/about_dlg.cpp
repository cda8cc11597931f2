// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "app/about_dlg.h"

#include "res/app_icon.h"
#include "ui/dialog_builder.h"

#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("aboutDialog"));
    setFont(MainDialogFont());
    const BuiltDialog built = BuildDialogTemplate(this, kAboutTemplate);
    // Freezes the size the template produced, so the box cannot be resized.
    setFixedSize(size());
    setWindowIcon(QuilletIcon());
    // If the template has no OK button, only the close box dismisses the dialog.
    if (auto* ok = built.Get<QPushButton>(IDOK)) {
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        ok->setFocus();
    }
}

CAboutDlg::~CAboutDlg() = default;

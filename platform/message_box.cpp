// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "platform/message_box.h"

#include "platform/service_hook.h"

#include <QCoreApplication>
#include <QMessageBox>

MessageBoxService& MessageBoxes() {
    // The real service is built on first use and is returned only when no test service is
    // installed.
    static QtMessageBoxService real;
    return ServiceHook<MessageBoxService>::Or(real);
}

void SetMessageBoxService(MessageBoxService* service) {
    ServiceHook<MessageBoxService>::Install(service);
}

int QtMessageBoxService::Show(QWidget* owner, const QString& text, const QString& caption,
                              unsigned type) {
    QMessageBox box(owner);
    // With plain text, file names holding "<" or "&" are shown literally and are never read as
    // markup.
    box.setTextFormat(Qt::PlainText);
    QString shown = text;
    // Line ends written as "\r\n" become single "\n" characters, so each break is one newline.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setText(shown);
    box.setWindowTitle(caption.isEmpty() ? QCoreApplication::applicationName() : caption);
    // The high nibble picks the icon and the low nibble the buttons: kOkCancel | kIconQuestion
    // (0x21) gives a question with OK and Cancel.
    switch (type & 0xF0) {
    case MessageBoxType::kIconError:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageBoxType::kIconQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case MessageBoxType::kIconExclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    // Any other low nibble, including values with no constant, gets the single OK button.
    if ((type & 0x0F) == MessageBoxType::kOkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    // Closing the box any other way than with OK counts as Cancel (or as OK for a box with
    // only OK, which offers no other answer).
    const int result = box.exec();
    if (result == QMessageBox::Ok)
        return kAnswerOk;
    return (type & 0x0F) == MessageBoxType::kOkCancel ? kAnswerCancel : kAnswerOk;
}

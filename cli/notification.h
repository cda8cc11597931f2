// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers
//
// One desktop notification through org.freedesktop.Notifications on the session bus, sent with
// sd-bus (no display needed).
#pragma once

#include <string>

struct DesktopNotification {
    std::string summary; // UTF-8
    std::string body;    // UTF-8; markup characters are escaped before sending
    bool critical = false;
};

// Sends `notification`; returns an empty text, or why it could not be sent.
std::string SendDesktopNotification(const DesktopNotification& notification);

// `text` with "&", "<" and ">" written as entities, for a body that may be read as markup.
std::string EscapeNotificationMarkup(const std::string& text);

// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Quillet developers

#include "cli/notification.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Owners of the sd-bus objects.
struct BusDeleter {
    // sd_bus_flush_close_unref sends what is still queued before it closes and drops the bus;
    // unique_ptr calls these only for a non-null pointer, so an object that was never made is not
    // released.
    void operator()(sd_bus* bus) const noexcept { sd_bus_flush_close_unref(bus); }
    void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
};

// sd-bus reports failure as a negated errno, so -code gives strerror the positive number: -ENOENT
// becomes the text of ENOENT.
std::string Failure(const char* what, int code) {
    return std::string(what) + " (" + std::strerror(-code) + ")";
}

} // namespace

// One pass, so the '&' of an entity written here is never escaped again: "a<b" becomes "a&lt;b".
// Every other byte, UTF-8 sequences included, is copied as it is.
std::string EscapeNotificationMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string SendDesktopNotification(const DesktopNotification& notification) {
    sd_bus* rawBus = nullptr;
    int result = sd_bus_open_user(&rawBus);
    // Taken over before the result is checked, so whatever sd_bus_open_user left in rawBus is
    // still released on the early return.
    const std::unique_ptr<sd_bus, BusDeleter> bus(rawBus);
    if (result < 0)
        return Failure("the session bus cannot be reached", result);

    sd_bus_message* rawCall = nullptr;
    result = sd_bus_message_new_method_call(bus.get(), &rawCall, "org.freedesktop.Notifications",
                                            "/org/freedesktop/Notifications",
                                            "org.freedesktop.Notifications", "Notify");
    const std::unique_ptr<sd_bus_message, BusDeleter> call(rawCall);
    if (result < 0)
        return Failure("the notification cannot be made", result);
    // Only the body is escaped; the summary goes out as it is.
    const std::string body = EscapeNotificationMarkup(notification.body);
    // In the urgency hint 1 is normal and 2 critical. In the appends below, replaces_id 0 asks for
    // a new notification, the empty "as" gives no actions, and the timeout -1 leaves the display
    // time to the server.
    const std::uint8_t urgency = notification.critical ? 2 : 1;
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    if ((result = sd_bus_message_append(call.get(), "susss", "Quillet", 0u, "dialog-warning",
                                        notification.summary.c_str(), body.c_str())) < 0 ||
        (result = sd_bus_message_append(call.get(), "as", 0)) < 0 ||
        (result = sd_bus_message_append(call.get(), "a{sv}", 2, "urgency", "y", urgency,
                                        "desktop-entry", "s", "quillet")) < 0 ||
        (result = sd_bus_message_append(call.get(), "i", -1)) < 0)
        return Failure("the notification cannot be made", result);

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* rawReply = nullptr;
    // The timeout is in microseconds: 25 × 1000 × 1000 gives the service 25 seconds to answer.
    result = sd_bus_call(bus.get(), call.get(), 25 * 1000 * 1000, &error, &rawReply);
    const std::unique_ptr<sd_bus_message, BusDeleter> reply(rawReply);
    if (result < 0) {
        std::string text = "no notification service answered";
        // The message can be null when the call failed without a D-Bus error; then only the plain
        // text is returned.
        if (error.message != nullptr)
            text += std::string(" (") + error.message + ")";
        sd_bus_error_free(&error);
        return text;
    }
    // The reply, which carries the notification's id, is not read; the empty text means the
    // notification was sent.
    sd_bus_error_free(&error);
    return {};
}

# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
"""A stand-in for the desktop's notification service on a private session bus.

Usage: notification_stub.py LOG
Owns org.freedesktop.Notifications, appends each Notify call to LOG as one JSON line (before it
answers, so a caller that got its answer finds its line there), prints "ready" once the name is
owned, and runs until it is killed.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


class Notifications(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = log
        self.count = 0

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i",
                         out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.count += 1
        record = {"app_name": str(app_name), "summary": str(summary), "body": str(body),
                  "urgency": int(hints.get("urgency", -1))}
        with open(self.log, "a", encoding="utf-8") as handle:
            handle.write(json.dumps(record) + "\n")
        return dbus.UInt32(self.count)

    @dbus.service.method("org.freedesktop.Notifications", out_signature="as")
    def GetCapabilities(self):
        return ["body"]


def main() -> None:
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.Notifications", bus, do_not_queue=True)
    service = Notifications(bus, sys.argv[1])
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, service


main()

#!/usr/bin/python3
"""A freedesktop notification service for tests, on the session bus given by
DBUS_SESSION_BUS_ADDRESS.

Run as: notification_service.py RECORD_FILE. Owns org.freedesktop.Notifications,
answers Notify with increasing ids and appends each call to RECORD_FILE as one
JSON line {"app", "summary", "body", "hints"}; writes "ready" to
RECORD_FILE.ready once the name is owned.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self._record = record
        self._next = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self._next += 1
        with open(self._record, "a", encoding="utf-8") as out:
            out.write(json.dumps({"app": str(app), "summary": str(summary), "body": str(body),
                                  "hints": {str(k): str(v) for k, v in hints.items()}}) + "\n")
        return self._next

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "sound"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("test", "vorel-tests", "1", "1.2")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    service = Notifications(bus, sys.argv[1])
    with open(sys.argv[1] + ".ready", "w", encoding="utf-8") as ready:
        ready.write("ready\n")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

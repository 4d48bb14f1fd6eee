#!/usr/bin/python3
"""Unlocks a gnome-keyring collection with its password, read from stdin.

The standard Unlock call needs a prompter (a display); the daemon's own
interface takes the password directly, through a plain-text session that must
live on the same bus connection as the call.
Usage: keyring_unlock.py COLLECTION_PATH < password
"""
import sys

import dbus

bus = dbus.SessionBus()
service = bus.get_object("org.freedesktop.secrets", "/org/freedesktop/secrets")
_, session = service.OpenSession("plain", dbus.String("", variant_level=1),
                                 dbus_interface="org.freedesktop.Secret.Service")
password = sys.stdin.buffer.read()
secret = dbus.Struct((session, dbus.ByteArray(b""), dbus.ByteArray(password), "text/plain"),
                     signature="oayays")
service.UnlockWithMasterPassword(dbus.ObjectPath(sys.argv[1]), secret,
                                 dbus_interface="org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface")

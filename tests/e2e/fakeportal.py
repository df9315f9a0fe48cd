#!/usr/bin/env python3
"""A desktop's global shortcuts portal for the tests, on the bus it is given.

Owns org.freedesktop.portal.Desktop and serves, at
/org/freedesktop/portal/desktop, org.freedesktop.portal.GlobalShortcuts
(version 1) with its Request and Session objects, and
org.freedesktop.host.portal.Registry. Every call is logged as one JSON line.
The test steers it through org.velmora.test.FakePortal at /org/velmora/test:
Activate(id) sends Activated and Deactivated to the session that has the
shortcut bound, Hold(id, ms) sends Activated and its repeats while the key is
held, as KDE does, Give(ids) binds more shortcuts and sends
ShortcutsChanged, CloseSession() closes every session, Taken() lists the ids
bound in open sessions (the keys taken from other applications).

Real portals bind in different ways, and FLAVOUR plays each:
  kde5 (the default): KDE Plasma 5.27. The shortcuts are bound from
    CreateSession's "shortcuts" option only; BindShortcuts binds nothing and
    answers at once with what CreateSession bound (empty when it was given
    none); ListShortcuts says what is bound.
  plasma64: Plasma 6.4.0. CreateSession binds nothing; BindShortcuts binds
    and answers without a "shortcuts" key.
  gnome: GNOME, later Plasma. CreateSession binds nothing; BindShortcuts
    answers with the list.

  fakeportal.py LOG READY [--flavour FLAVOUR] [--mode MODE] [--unbound IDS]
                [--nokey IDS]

MODE: ok (the default); no-shortcuts (the Desktop service without
GlobalShortcuts); refuse-session (CreateSession answers 2); cancel-bind
(BindShortcuts answers 1, as when the operator cancels the desktop's
dialog); bind-none (BindShortcuts succeeds and binds nothing). IDS:
comma-separated shortcut ids left out of the binding, or bound to no key.
READY is written once the name is owned.
"""
import argparse
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
REGISTRY = "org.freedesktop.host.portal.Registry"
PROPS = "org.freedesktop.DBus.Properties"
CONTROL = "org.velmora.test.FakePortal"


def plain(value):
    """dbus-python values as JSON values."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Boolean, bool)):
        return bool(value)
    if isinstance(value, (int, dbus.Byte, dbus.Int32, dbus.UInt32, dbus.Int64, dbus.UInt64)):
        return int(value)
    return str(value)


def sender_part(sender):
    return sender[1:].replace(".", "_")


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, code, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, portal, bus, path):
        super().__init__(bus, path)
        self.portal = portal
        self.path = path

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.portal.log({"call": "Session.Close", "session": self.path})
        self.portal.sessions.pop(self.path, None)
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, args):
        super().__init__(bus, PATH)
        self.bus = bus
        self.args = args
        self.sessions = {}  # path -> Session
        self.bound = {}  # session path -> {id: trigger}
        self.preferred = {}  # id -> preferred trigger
        self.asked = {}  # session path -> ids the session asked for
        self.logfile = open(args.log, "a", buffering=1)

    def log(self, entry):
        self.logfile.write(json.dumps(entry) + "\n")

    def answer(self, sender, options, code, results):
        """A Request for the call, its Response sent before the call's own
        reply, as a quick portal may."""
        token = str(options.get("handle_token", "t%d" % id(options)))
        path = "%s/request/%s/%s" % (PATH, sender_part(sender), token)
        request = Request(self.bus, path)
        request.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
        request.remove_from_connection()
        return dbus.ObjectPath(path)

    # Properties: the GlobalShortcuts version.
    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        self.log({"call": "Get", "interface": str(interface), "name": str(name)})
        if self.args.mode == "no-shortcuts" or interface != SHORTCUTS or name != "version":
            raise dbus.exceptions.DBusException(
                "No such interface or property", name="org.freedesktop.DBus.Error.InvalidArgs")
        return dbus.UInt32(1)

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if self.args.mode == "no-shortcuts" or interface != SHORTCUTS:
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary({"version": dbus.UInt32(1)}, signature="sv")

    @dbus.service.method(REGISTRY, in_signature="sa{sv}", out_signature="")
    def Register(self, app_id, options):
        self.log({"call": "Register", "app_id": str(app_id)})

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        if self.args.mode == "no-shortcuts":
            raise dbus.exceptions.DBusException("no such method", name="org.freedesktop.DBus.Error.UnknownMethod")
        self.log({"call": "CreateSession", "options": plain(options)})
        if self.args.mode == "refuse-session":
            return self.answer(sender, options, 2, {})
        token = str(options.get("session_handle_token", "s"))
        path = "%s/session/%s/%s" % (PATH, sender_part(sender), token)
        self.sessions[path] = Session(self, self.bus, path)
        self.bound[path] = {}
        if self.args.flavour == "kde5":
            self.bound[path] = self.bind(path, options.get("shortcuts", []))
        return self.answer(sender, options, 0, {"session_handle": dbus.String(path)})

    def bind(self, path, shortcuts):
        """What the desktop gives of the shortcuts a session asked for."""
        unbound = set(filter(None, self.args.unbound.split(",")))
        nokey = set(filter(None, self.args.nokey.split(",")))
        bound = {}
        for sid, props in shortcuts:
            self.preferred[str(sid)] = str(props.get("preferred_trigger", ""))
            self.asked.setdefault(path, set()).add(str(sid))
            if str(sid) in unbound or self.args.mode == "bind-none":
                continue
            bound[str(sid)] = "" if str(sid) in nokey else str(props.get("preferred_trigger", ""))
        return bound

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        self.log({"call": "BindShortcuts", "session": str(session), "shortcuts": plain(shortcuts),
                  "parent_window": str(parent_window), "options": plain(options)})
        if self.args.mode == "cancel-bind" or str(session) not in self.sessions:
            return self.answer(sender, options, 1, {})
        if self.args.flavour == "kde5":
            # KDE 5.27 binds nothing here: it answers with what the session
            # was given when it was made.
            return self.answer(sender, options, 0, {"shortcuts": self.listing(self.bound.get(str(session), {}))})
        self.bound[str(session)] = self.bind(str(session), shortcuts)
        if self.args.flavour == "plasma64":
            return self.answer(sender, options, 0, {})
        return self.answer(sender, options, 0, {"shortcuts": self.listing(self.bound[str(session)])})

    @dbus.service.method(SHORTCUTS, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def ListShortcuts(self, session, options, sender=None):
        self.log({"call": "ListShortcuts", "session": str(session)})
        if str(session) not in self.sessions:
            return self.answer(sender, options, 2, {})
        return self.answer(sender, options, 0, {"shortcuts": self.listing(self.bound.get(str(session), {}))})

    def listing(self, bound):
        return dbus.Array([dbus.Struct((sid, dbus.Dictionary(
            {"description": dbus.String(sid), "trigger_description": dbus.String(trigger)}, signature="sv")))
            for sid, trigger in bound.items()], signature="(sa{sv})")

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session, shortcuts):
        pass

    # The test's controls.
    def owners(self, shortcut_id):
        """The sessions that have the shortcut bound to a key."""
        return [path for path in self.sessions if self.bound.get(path, {}).get(str(shortcut_id))]

    def activate(self, shortcut_id):
        for path in self.owners(shortcut_id):
            stamp = dbus.UInt64(GLib.get_monotonic_time() // 1000)
            self.Activated(dbus.ObjectPath(path), shortcut_id, stamp, dbus.Dictionary({}, signature="sv"))
            self.Deactivated(dbus.ObjectPath(path), shortcut_id, stamp, dbus.Dictionary({}, signature="sv"))

    def hold(self, shortcut_id, ms):
        """A held key as KDE reports it: Activated at the press, again every
        40 ms after 660 ms, time stamp 0, and one Deactivated at the end."""
        owners = self.owners(shortcut_id)
        empty = dbus.Dictionary({}, signature="sv")
        times = [0] + list(range(660, int(ms), 40))
        for path in owners:
            self.Activated(dbus.ObjectPath(path), shortcut_id, dbus.UInt64(0), empty)

        def repeat(i=[1]):
            if i[0] < len(times):
                for path in owners:
                    if path in self.sessions:
                        self.Activated(dbus.ObjectPath(path), shortcut_id, dbus.UInt64(0), empty)
                i[0] += 1
                GLib.timeout_add(40, repeat)
            else:
                for path in owners:
                    if path in self.sessions:
                        self.Deactivated(dbus.ObjectPath(path), shortcut_id, dbus.UInt64(0), empty)
            return False
        GLib.timeout_add(660 if len(times) > 1 else int(ms), repeat)

    def give(self, ids):
        for path, bound in self.bound.items():
            if path not in self.sessions:
                continue
            for sid in filter(None, str(ids).split(",")):
                if sid in self.asked.get(path, ()):
                    bound[sid] = self.preferred[sid]
            self.ShortcutsChanged(dbus.ObjectPath(path), self.listing(bound))

    def taken(self):
        return sorted(sid for path in self.sessions for sid, trigger in self.bound.get(path, {}).items() if trigger)

    def close_session(self):
        for path, session in list(self.sessions.items()):
            session.Closed(dbus.Dictionary({}, signature="sv"))
            session.remove_from_connection()
        self.sessions.clear()


class Control(dbus.service.Object):
    """The test's controls at a path of their own."""

    def __init__(self, bus, portal):
        super().__init__(bus, "/org/velmora/test")
        self.portal = portal

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def Activate(self, shortcut_id):
        self.portal.activate(shortcut_id)

    @dbus.service.method(CONTROL, in_signature="su", out_signature="")
    def Hold(self, shortcut_id, ms):
        self.portal.hold(shortcut_id, ms)

    @dbus.service.method(CONTROL, in_signature="", out_signature="s")
    def Taken(self):
        return ",".join(self.portal.taken())

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def Give(self, ids):
        self.portal.give(ids)

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def CloseSession(self):
        self.portal.close_session()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("ready")
    parser.add_argument("--mode", default="ok",
                        choices=["ok", "no-shortcuts", "refuse-session", "cancel-bind", "bind-none"])
    parser.add_argument("--flavour", default="kde5", choices=["kde5", "plasma64", "gnome"])
    parser.add_argument("--unbound", default="")
    parser.add_argument("--nokey", default="")
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, args)
    Control(bus, portal)
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus, do_not_queue=True)
    with open(args.ready, "w") as f:
        f.write(bus.get_unique_name() + "\n")
    loop = GLib.MainLoop()
    try:
        loop.run()
    finally:
        del name
    return 0


if __name__ == "__main__":
    sys.exit(main())

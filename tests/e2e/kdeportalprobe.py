#!/usr/bin/env python3
"""Checks, on a real KDE Wayland session (tests/e2e/kdedesktop.sh), what the
desktop's global shortcuts portal does for a client such as vl2, and prints
what it saw: the paths and answers of its calls, the signals a key sends, and
which keys the focused window is still given.

  kdeportalprobe.py WLKEY KEYLOG

WLKEY presses keys through kwin; KEYLOG is the log of tests/e2e/keylog,
running and focused. Ends with code 1 and the reason on the first step that
does not go as expected.
"""
import subprocess
import sys
import time

import dbus
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DEST = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"

WLKEY, KEYLOG = sys.argv[1], sys.argv[2]
DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
portal = bus.get_object(DEST, PATH)
sender = bus.get_unique_name()[1:].replace(".", "_")
events = []  # (time, signal, session, id, timestamp, options)


def check(ok, what):
    print("  %s %s" % ("ok  " if ok else "FAIL", what))
    if not ok:
        sys.exit(1)


def plain(value):
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.ObjectPath, dbus.String)):
        return "%s(%s)" % ("o" if isinstance(value, dbus.ObjectPath) else "s", value)
    if isinstance(value, int):
        return int(value)
    return value


def on_signal(*args, member=None):
    events.append((time.monotonic(), str(member)) + tuple(args))


for name in ("Activated", "Deactivated", "ShortcutsChanged"):
    bus.add_signal_receiver(on_signal, signal_name=name, dbus_interface=SHORTCUTS, path=PATH,
                            member_keyword="member")


def pump(seconds, until=None):
    """Runs the main loop for up to SECONDS, or until UNTIL() is true."""
    ctx = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if until and until():
            return True
        ctx.iteration(False) or time.sleep(0.005)
    return bool(until and until())


def request(method, token, *args):
    """Calls METHOD, whose last argument is its options, and waits for the
    Response of its Request. Returns (code, results, seconds, handle)."""
    expected = "%s/request/%s/%s" % (PATH, sender, token)
    got = []
    match = bus.add_signal_receiver(lambda code, results: got.append((int(code), results)),
                                    signal_name="Response", dbus_interface=REQUEST, path=expected)
    start = time.monotonic()
    handle = portal.get_dbus_method(method, SHORTCUTS)(*args)
    pump(60, lambda: got)
    match.remove()
    check(bool(got), "%s answered (Request %s)" % (method, handle))
    check(str(handle) == expected, "%s's Request is at the path its handle_token gives" % method)
    return got[0][0], got[0][1], time.monotonic() - start, str(handle)


def shortcut(sid, key):
    return dbus.Struct((sid, dbus.Dictionary({"description": "probe " + sid, "preferred_trigger": key},
                                             signature="sv")), signature="sa{sv}")


def create(token, shortcuts):
    options = {"handle_token": token, "session_handle_token": "s" + token}
    if shortcuts is not None:
        options["shortcuts"] = dbus.Array(shortcuts, signature="(sa{sv})")
    code, results, secs, _ = request("CreateSession", token, dbus.Dictionary(options, signature="sv"))
    print("  CreateSession %s: code %d in %.3f s, results %s" % (token, code, secs, plain(results)))
    check(code == 0, "CreateSession succeeded")
    handle = results.get("session_handle")
    check(str(handle) == "%s/session/%s/s%s" % (PATH, sender, token),
          "the session is at the path its session_handle_token gives")
    return str(handle)


def listed(session, token):
    code, results, _, _ = request("ListShortcuts", token, dbus.ObjectPath(session),
                                  dbus.Dictionary({"handle_token": token}, signature="sv"))
    check(code == 0, "ListShortcuts succeeded")
    print("  ListShortcuts: %s" % plain(results))
    return {str(s[0]): str(s[1].get("trigger_description", "")) for s in results.get("shortcuts", [])}


def keys(*args):
    """Runs wlkey with ARGS, the signals taken in as they come."""
    proc = subprocess.Popen([WLKEY] + list(args))
    pump(60, lambda: proc.poll() is not None)
    check(proc.wait() == 0, "wlkey %s" % " ".join(args))


def deactivated(session, since, sid):
    return pump(5, lambda: [e for e in signals_for(session, since, sid) if e[1] == "Deactivated"])


def keylog_presses():
    with open(KEYLOG) as f:
        return [line.split()[1] for line in f if line.startswith("press ") and not line.rstrip().endswith(" repeat")]


def tap(key):
    """Taps KEY, then X as a marker, and returns the keys the focused window
    got up to the marker: once X is there, every key before it was handled."""
    before = len(keylog_presses())
    keys("tap", key, "x")
    pump(10, lambda: "x" in keylog_presses()[before:])
    new = keylog_presses()[before:]
    check("x" in new, "the focused window got the marker key")
    return new[:new.index("x")]


def signals_for(session, since, sid=None):
    return [e for e in events if e[0] >= since and str(e[2]) == session and (sid is None or str(e[3]) == sid)]


print("the portal:")
version = portal.Get(SHORTCUTS, "version", dbus_interface="org.freedesktop.DBus.Properties")
print("  GlobalShortcuts version %d" % version)
try:
    portal.Register("org.velmora.probe", dbus.Dictionary({}, signature="sv"),
                    dbus_interface="org.freedesktop.host.portal.Registry")
    print("  org.freedesktop.host.portal.Registry.Register: accepted")
except dbus.DBusException as e:
    print("  org.freedesktop.host.portal.Registry.Register: %s" % e.get_dbus_name())

print("a session with F1 alone, given at CreateSession:")
s1 = create("p1", [shortcut("f1", "F1")])
check(listed(s1, "l1").get("f1") == "F1", "F1 is bound")

print("BindShortcuts on that session with 2:")
code, results, secs, _ = request("BindShortcuts", "b1", dbus.ObjectPath(s1),
                                 dbus.Array([shortcut("two", "2")], signature="(sa{sv})"), "",
                                 dbus.Dictionary({"handle_token": "b1"}, signature="sv"))
print("  BindShortcuts: code %d in %.3f s, results %s" % (code, secs, plain(results)))
check(code == 0 and [str(x[0]) for x in results.get("shortcuts", [])] == ["f1"],
      "BindShortcuts binds nothing new and answers with what CreateSession bound")
print("  ListShortcuts after it holds: %s" % sorted(listed(s1, "l2")))

print("F1 tapped:")
mark = time.monotonic()
keys("tap", "F1")
deactivated(s1, mark, "f1")
got = signals_for(s1, mark)
for e in got:
    print("  %s%s" % (e[1], plain(list(e[2:]))))
check([e[1] for e in got] == ["Activated", "Deactivated"] and all(str(e[3]) == "f1" for e in got),
      "one Activated and one Deactivated of f1 on the session")

print("F1 held 2 s:")
mark = time.monotonic()
keys("hold", "F1", "2")
deactivated(s1, mark, "f1")
got = signals_for(s1, mark)
acts = [e[0] for e in got if e[1] == "Activated"]
if len(acts) > 2:
    print("  %d Activated: the first %.2f s after the press, the second %.2f s after it, then every %.3f s;"
          " %d Deactivated, %.2f s after the last Activated" % (
              len(acts), acts[0] - mark, acts[1] - acts[0], (acts[-1] - acts[1]) / (len(acts) - 2),
              len([e for e in got if e[1] == "Deactivated"]), got[-1][0] - acts[-1]))
check(len(acts) > 1 and got[-1][1] == "Deactivated", "Activated repeats while the key is held")

print("with F1 alone bound, 1 reaches the focused window:")
check(tap("1") == ["1"], "the focused window got 1")

print("a second session, at CreateSession, with the ten digits:")
s2 = create("p2", [shortcut("slot%d" % i, str(i % 10)) for i in range(1, 11)])
bound = listed(s2, "l3")
check(bound.get("slot1") == "1" and bound.get("slot10") == "0", "the digits are bound")
mark = time.monotonic()
check(tap("1") == [], "1 no longer reaches the focused window")
deactivated(s2, mark, "slot1")
check([e[1] for e in signals_for(s2, mark)] == ["Activated", "Deactivated"], "1 activates slot1 of the second session")

print("the second session closed:")
bus.get_object(DEST, s2).Close(dbus_interface=SESSION)
pump(0.2)
check(tap("1") == ["1"], "1 reaches the focused window again")
mark = time.monotonic()
keys("tap", "F1")
check(deactivated(s1, mark, "f1"), "F1 still activates the first session")

# kglobalaccel keeps a closed session's shortcuts, under the session's
# handle token, and gives their keys to no other: only a session of the
# same token gets them back.
print("the second session opened again under its token, and then under another:")
s2 = create("p2", [shortcut("slot%d" % i, str(i % 10)) for i in range(1, 11)])
mark = time.monotonic()
check(tap("1") == [] and deactivated(s2, mark, "slot1"), "the same token: 1 activates slot1 again")
bus.get_object(DEST, s2).Close(dbus_interface=SESSION)
pump(0.2)
s4 = create("p4", [shortcut("slot%d" % i, str(i % 10)) for i in range(1, 11)])
print("  ListShortcuts under the new token: %s" % listed(s4, "l5"))
mark = time.monotonic()
check(tap("1") == ["1"] and not deactivated(s4, mark, "slot1"),
      "another token: 1 stays the focused window's, though the portal says it is bound")
bus.get_object(DEST, s4).Close(dbus_interface=SESSION)

print("a session without the shortcuts option:")
s3 = create("p3", None)
print("  ListShortcuts holds: %s" % sorted(listed(s3, "l4")))
bus.get_object(DEST, s3).Close(dbus_interface=SESSION)
bus.get_object(DEST, s1).Close(dbus_interface=SESSION)
pump(0.2)
check(tap("F1") == ["F1"], "with every session closed, F1 reaches the focused window")

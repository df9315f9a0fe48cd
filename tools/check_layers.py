#!/usr/bin/env python3
"""Fails (exit 1) when a source file includes from a layer it may not use.

The layers, from the ground up (docs/architecture.md):
  common            list rows, list files, settings (standard C++ only)
  audio             the engine, usable by both programs
  player/controls   control models, the board, the doors between decks
  player/<deck>     velmora, music, fades, slots, programs, station, check,
                    remote, dialogs: the floor
                    and the layers below it, never another deck's folder
  player/app        MainForm: builds the decks and wires their doors
  player/view       the Qt views, above everything of the player
Qt is included only by the views (player/view, player/main.cpp, the
builder's window and the drive list of the browsing windows).

Usage: check_layers.py SOURCE_ROOT
"""
import os
import re
import sys

BELOW_DECKS = ("common/", "audio/", "player/controls/")
DECKS = ("velmora", "music", "fades", "slots", "programs", "station", "check", "remote", "dialogs")

# Folder of the including file -> include prefixes it may use.
RULES = {
    "common/": ("common/",),
    "audio/": ("common/", "audio/"),
    "browse/": ("browse/",),
    "player/controls/": ("common/", "audio/", "player/controls/"),
    "player/app/": BELOW_DECKS + tuple("player/%s/" % d for d in DECKS if d != "dialogs")
    + ("player/app/",),
    "player/view/": BELOW_DECKS + ("browse/", "player/"),
    "builder/": ("common/", "audio/", "browse/", "builder/"),
}
for deck in DECKS:
    RULES["player/%s/" % deck] = BELOW_DECKS + ("player/%s/" % deck,)

QT_ALLOWED = ("player/view/", "player/main.cpp", "builder/", "browse/")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def rules_for(rel):
    best = None
    for folder in RULES:
        if rel.startswith(folder) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    faults = []
    for top in ("common", "audio", "browse", "player", "builder"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith((".h", ".cpp", ".c")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                folder_rule = rules_for(rel)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        kind, target = m.groups()
                        if kind == "<":
                            if re.match(r"Q[A-Za-z]", target) and not rel.startswith(QT_ALLOWED):
                                faults.append("%s:%d: Qt outside the views: <%s>" % (rel, number, target))
                            continue
                        if folder_rule is None or rel == "player/main.cpp":
                            continue
                        if not target.startswith(RULES[folder_rule]):
                            faults.append("%s:%d: %s may not include \"%s\"" % (rel, number, folder_rule, target))
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print("%d include(s) across the layers; see docs/architecture.md" % len(faults), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Remakes the OSC seed corpus in fuzz/corpus/osc (committed; run by hand
only): one datagram per file, the player's messages as senders build them,
bundles, a button's press and release, and packets broken in the usual ways.
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "osc")


def pad(b):
    return b + b"\0" * (4 - len(b) % 4)


def message(address, *args):
    tags = ","
    data = b""
    for a in args:
        kind, value = a
        tags += kind
        if kind == "i":
            data += struct.pack(">i", value)
        elif kind == "f":
            data += struct.pack(">f", value)
        elif kind == "d":
            data += struct.pack(">d", value)
        elif kind == "h":
            data += struct.pack(">q", value)
        elif kind == "s":
            data += pad(value.encode())
        elif kind == "b":
            data += struct.pack(">i", len(value)) + value + b"\0" * (-len(value) % 4)
    return pad(address.encode()) + pad(tags.encode()) + data


def bundle(*elements, seconds=0, fraction=1):
    out = b"#bundle\0" + struct.pack(">II", seconds, fraction)
    for e in elements:
        out += struct.pack(">i", len(e)) + e
    return out


SEEDS = {
    "slot-1": message("/vl2/slot", ("i", 1)),
    "slot-10": message("/vl2/slot", ("i", 10)),
    "slot-out-of-range": message("/vl2/slot", ("i", 11)),
    "slot-float": message("/vl2/slot", ("f", 3.0)),
    "slot-string": message("/vl2/slot", ("s", "3")),
    "hotkeys-on": message("/vl2/hotkeys", ("i", 1)),
    "hotkeys-off": message("/vl2/hotkeys", ("i", 0)),
    "stopall": message("/vl2/stopall"),
    "velmora-play": message("/vl2/velmora/play"),
    "music-next-press": message("/vl2/music/next", ("f", 1.0)),
    "music-next-release": message("/vl2/music/next", ("f", 0.0)),
    "velmora-prev-double": message("/vl2/velmora/prev", ("d", 1.0)),
    "music-stop-int64": message("/vl2/music/stop", ("h", 1)),
    "unknown": message("/vl2/nothing", ("b", b"\x01\x02\x03")),
    "bundle": bundle(message("/vl2/slot", ("i", 2)), message("/vl2/stopall")),
    "bundle-nested-future": bundle(bundle(message("/vl2/music/play"), seconds=0xFFFFFFFF, fraction=0),
                                   message("/vl2/hotkeys", ("i", 1))),
    "cut": message("/vl2/slot", ("i", 1))[:-4],
    "no-tags": pad(b"/vl2/stopall"),
    "bundle-bad-size": bundle(message("/vl2/stopall"))[:-4],
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)

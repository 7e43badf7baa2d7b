#!/usr/bin/python3
"""Reads the player's accessibility tree as a screen reader sees it.

  atspi.py tree     every object: indentation, role, name
  atspi.py status   the status bar's text (the panel whose name holds "Vol")
"""
import sys

import pyatspi


def player():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name and app.name.lower() == "tunelark":
            return app
    return None


def walk(obj, depth, out):
    try:
        out.append((depth, obj.getRoleName(), obj.name or ""))
        for i in range(min(obj.childCount, 500)):
            walk(obj.getChildAtIndex(i), depth + 1, out)
    except Exception:  # an object that went away while we looked
        pass


def main():
    app = player()
    if app is None:
        print("no tunelark application on the accessibility bus", file=sys.stderr)
        return 1
    nodes = []
    walk(app, 0, nodes)
    if sys.argv[1:] == ["status"]:
        for _, role, name in nodes:
            if ("Vol" in name or "--:--" in name) and role in ("panel", "status bar", "filler", "label"):
                print(name)
                return 0
        return 1
    for depth, role, name in nodes:
        print("  " * depth + role + ": " + name)
    return 0


if __name__ == "__main__":
    sys.exit(main())

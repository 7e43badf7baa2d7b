#!/usr/bin/python3
"""Reads the player's accessibility tree as a screen reader sees it.

  atspi.py tree     every object: indentation, role, name
  atspi.py status   the status bar's text (the panel whose name holds "Vol")
  atspi.py keys     every menu item: name, a tab, the key bindings screen readers announce
  atspi.py details  windows, tables and the focused object: role, name, description (and a
                    table's column names), with "focused" before the focused object
"""
import sys

import pyatspi


def player():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name and app.name.lower() == "tunelark":
            return app
    return None


def key_binding(obj):
    try:
        return obj.queryAction().getKeyBinding(0)
    except Exception:  # no action interface
        return ""


def walk(obj, depth, out):
    try:
        out.append((depth, obj.getRoleName(), obj.name or "", obj))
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
    if sys.argv[1:] == ["keys"]:
        for _, role, name, obj in nodes:
            if role in ("menu item", "check menu item"):
                print(name + "\t" + key_binding(obj))
        return 0
    if sys.argv[1:] == ["details"]:
        for depth, role, name, obj in nodes:
            try:
                focused = obj.getState().contains(pyatspi.STATE_FOCUSED)
                description = obj.description or ""
            except Exception:  # an object that went away while we looked
                continue
            if depth != 1 and role != "table" and not focused:
                continue
            line = ("focused " if focused else "") + role + ": " + name + " | " + description
            if role == "table":
                try:
                    table = obj.queryTable()
                    columns = [table.getColumnDescription(i) or "" for i in range(table.nColumns)]
                    line += " | columns: " + ", ".join(columns)
                except Exception:  # no table interface
                    pass
            print(line)
        return 0
    if sys.argv[1:] == ["status"]:
        for _, role, name, _ in nodes:
            if ("Vol" in name or "--:--" in name) and role in ("panel", "status bar", "filler", "label"):
                print(name)
                return 0
        return 1
    for depth, role, name, _ in nodes:
        print("  " * depth + role + ": " + name)
    return 0


if __name__ == "__main__":
    sys.exit(main())

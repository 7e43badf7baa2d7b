#!/usr/bin/python3
"""Reads the player's accessibility tree as a screen reader sees it.

  atspi.py tree     every object: indentation, role, name
  atspi.py status   the status bar's text (the panel whose name holds "Vol")
  atspi.py keys     every menu item: name, a tab, the key bindings screen readers announce
  atspi.py details  windows, tables and the focused object: role, name, description (and a
                    table's column names), with "focused" before the focused object
  atspi.py focus    the object that has the keyboard focus: role, name
  atspi.py text NAME
                    the text held by the first text object named NAME
  atspi.py unnamed TITLE
                    "N controls" (those of the window TITLE that take the focus, on pages not
                    shown too), then one "role | description" line for each without a name
  atspi.py focus-events SECONDS
                    for SECONDS, every object of the player that takes the focus, as
                    "role: name" lines, the way a screen reader hears it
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


def focus_events(seconds):
    from gi.repository import GLib

    def on_focus(event):
        try:
            if not event.detail1:
                return
            app = event.source.getApplication()
            if app is None or (app.name or "").lower() != "tunelark":
                return
            print(event.source.getRoleName() + ": " + (event.source.name or ""), flush=True)
        except Exception:  # the object went away
            pass

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop() or False)
    print("listening", flush=True)
    pyatspi.Registry.start()
    return 0


def main():
    if sys.argv[1:2] == ["focus-events"]:
        return focus_events(float(sys.argv[2]))
    app = player()
    if app is None:
        print("no tunelark application on the accessibility bus", file=sys.stderr)
        return 1
    nodes = []
    walk(app, 0, nodes)
    if sys.argv[1:2] == ["unnamed"] and len(sys.argv) == 3:
        controls = ("push button", "toggle button", "check box", "radio button", "combo box", "text",
                    "password text", "spin button", "slider", "table", "tree table", "list", "page tab",
                    "page tab list", "date editor", "entry")
        found = False
        for depth, role, name, obj in nodes:
            if depth != 1 or name != sys.argv[2]:
                continue
            found = True
            inner = []
            walk(obj, 0, inner)
            checked, unnamed = 0, []
            for _, r, n, o in inner:
                try:
                    focusable = o.getState().contains(pyatspi.STATE_FOCUSABLE)
                    description = o.description or ""
                except Exception:  # gone meanwhile
                    continue
                if r in controls and focusable:
                    checked += 1
                    if not n.strip():
                        unnamed.append(r + " | " + description)
            print("%d controls" % checked)
            for line in unnamed:
                print(line)
        return 0 if found else 1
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
    if sys.argv[1:] == ["focus"]:
        for _, role, name, obj in nodes:
            if role in ("menu", "menu item"):
                continue  # items of closed combo boxes have no state set to ask for
            try:
                if obj.getState().contains(pyatspi.STATE_FOCUSED):
                    print(role + ": " + name)
                    return 0
            except Exception:  # gone meanwhile
                pass
        return 1
    if sys.argv[1:] == ["selection"]:
        # The focused text field: "role: name | text | selected text".
        for _, role, name, obj in nodes:
            if role in ("menu", "menu item"):
                continue
            try:
                if not obj.getState().contains(pyatspi.STATE_FOCUSED):
                    continue
                text = obj.queryText()
                selected = ""
                if text.getNSelections() > 0:
                    start, end = text.getSelection(0)
                    selected = text.getText(start, end)
                print(role + ": " + name + " | " + text.getText(0, text.characterCount) + " | " + selected)
                return 0
            except Exception:  # gone meanwhile, or no text interface
                pass
        return 1
    if sys.argv[1:2] == ["text"] and len(sys.argv) == 3:
        for _, role, name, obj in nodes:
            if name != sys.argv[2] or role not in ("text", "terminal", "paragraph"):
                continue
            try:
                text = obj.queryText()
                print(text.getText(0, text.characterCount))
                return 0
            except Exception:  # no text interface
                pass
        return 1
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

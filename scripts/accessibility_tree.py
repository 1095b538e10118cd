#!/usr/bin/python3
"""Prints what a screen reader finds in a running program's main window, over AT-SPI: one line
per accessible object, indented by depth, as role, "name", (description) and the labels it is
labelled by.

    accessibility_tree.py APP_NAME WINDOW_TITLE_PART [SECONDS]

Waits (up to SECONDS, default 30) until the application shows a frame whose title holds
WINDOW_TITLE_PART and whose status line has its text, then prints that frame's tree.
Exit status 1 when it never appears."""
import sys
import time

import pyatspi


def find_frame(app_name, title_part):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.name != app_name:
            continue
        for child in app:
            if child is not None and child.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW) and title_part in child.name:
                return child
    return None


def filled(frame):
    """True once the status line (a label described as the status) tells how the start-up
    ended: not while it still says it is connecting."""
    stack = [frame]
    while stack:
        node = stack.pop()
        if node.description.startswith("Состояние") and node.name.strip() and not node.name.startswith("Попытка"):
            return True
        stack.extend(c for c in node if c is not None)
    return False


def dump(node, depth=0):
    states = node.getState()
    if not states.contains(pyatspi.STATE_SHOWING) and depth > 0:
        return
    line = "  " * depth + node.getRoleName()
    if node.name:
        line += ' "%s"' % node.name
    if node.description:
        line += " (%s)" % node.description
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            labels = [relation.getTarget(i).name for i in range(relation.getNTargets())]
            line += " labelled by " + ", ".join('"%s"' % label for label in labels)
    if states.contains(pyatspi.STATE_FOCUSABLE):
        line += " [focusable]"
    print(line)
    if node.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE):
        table = node.queryTable()
        headers = [table.getColumnDescription(c) for c in range(table.nColumns)]
        print("  " * (depth + 1) + "column headers: " + " | ".join(headers))
        print("  " * (depth + 1) + "rows: %d" % table.nRows)
        return
    if node.getRole() == pyatspi.ROLE_COMBO_BOX:
        return   # its list is the items, not the window's structure
    for child in node:
        if child is not None:
            dump(child, depth + 1)


def main():
    app_name, title_part = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 30
    deadline = time.monotonic() + seconds
    frame = None
    while time.monotonic() < deadline:
        try:
            frame = find_frame(app_name, title_part)
            if frame is not None and filled(frame):
                break
        except Exception:   # the bus or the application is still starting
            frame = None
        time.sleep(0.5)
    if frame is None:
        print("no window of %s holding '%s' in its title appeared" % (app_name, title_part), file=sys.stderr)
        return 1
    dump(frame)
    return 0


if __name__ == "__main__":
    sys.exit(main())

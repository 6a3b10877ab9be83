#!/usr/bin/env python3
"""Walks the program's accessibility tree over AT-SPI (as Orca sees it) and counts, on the
screen shown, the elements a user can act on and those without a name.

Usage: atspi_walk.py APP_NAME_PART [--list]
"""
import sys

import pyatspi

INTERACTIVE = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT,
    pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_LINK,
    pyatspi.ROLE_SLIDER, pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_PAGE_TAB,
}


def walk(node, out, depth=0):
    if node is None or depth > 60:
        return
    try:
        states = node.getState()
        if not states.contains(pyatspi.STATE_SHOWING):
            return
        out.append(node)
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), out, depth + 1)
    except Exception:  # an element gone while walked
        return


def main():
    part = sys.argv[1].lower()
    listing = "--list" in sys.argv
    desktop = pyatspi.Registry.getDesktop(0)
    apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
    app = next((a for a in apps if a is not None and part in (a.name or "").lower()), None)
    if app is None:
        print("no application named like", part, [a.name for a in apps if a is not None])
        return 2
    nodes = []
    walk(app, nodes)
    # A disabled element (a combo box's read-only text) takes no input.
    interactive = [n for n in nodes if n.getRole() in INTERACTIVE
                   and n.getState().contains(pyatspi.STATE_ENABLED)]
    unnamed = [n for n in interactive if not (n.name or "").strip()]
    lists = [n for n in nodes if n.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX)]
    items = [n for n in interactive if n.getRole() == pyatspi.ROLE_LIST_ITEM]
    print(f"elements {len(nodes)} interactive {len(interactive)} unnamed {len(unnamed)} "
          f"lists {len(lists)} list-items {len(items)}")
    if listing:
        for n in interactive:
            print(f"  {n.getRoleName():14} {n.name!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
# Reads the application's accessibility tree over AT-SPI (what Orca reads) and
# acts on it, for the accessibility test. Prints JSON.
#   atspi.py tree APP                     every window of APP as a tree
#   atspi.py act APP ROLE NAME ACTION [N] does ACTION on the N-th (0) node with ROLE and NAME
#   atspi.py focus APP ROLE NAME [N]      gives that node the keyboard focus
import json
import sys

import pyatspi
from gi.repository import GLib

WANTED_STATES = {"focused", "focusable", "pressed", "checked", "showing", "editable", "modal"}


def application(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    raise SystemExit(json.dumps({"error": f"no application {name}"}))


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return None


def value_of(node):
    try:
        return node.queryValue().currentValue
    except NotImplementedError:
        return None


def actions_of(node):
    try:
        action = node.queryAction()
        return [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        return []


def describe(node):
    states = [pyatspi.stateToString(s) for s in node.getState().getStates()]
    entry = {
        "role": node.getRoleName(),
        "name": node.name,
        "description": node.description,
        "states": sorted(s for s in states if s in WANTED_STATES),
        "actions": actions_of(node),
        "children": [],
    }
    value = value_of(node)
    if value is not None:
        entry["value"] = value
    if entry["role"] in ("status bar", "entry", "paragraph", "static", "label"):
        entry["text"] = text_of(node)
    if entry["role"] == "status bar":
        entry["live"] = node.get_attributes().get("live")
    for child in node:
        if child is None:
            continue
        try:
            entry["children"].append(describe(child))
        except GLib.GError:
            # An object that went away while the tree was read (a view redrawn).
            continue
    return entry


def matches(app, role, name):
    found = []

    def visit(node):
        if node is None:
            return
        if node.getRoleName() == role and node.name == name:
            found.append(node)
        for child in node:
            visit(child)

    visit(app)
    return found


def main(argv):
    command, app = argv[1], application(argv[2])
    if command == "tree":
        print(json.dumps([describe(window) for window in app if window is not None]))
        return
    role, name = argv[3], argv[4]
    nodes = matches(app, role, name)
    index = int(argv[6 if command == "act" else 5]) if len(argv) > (6 if command == "act" else 5) else 0
    if index >= len(nodes):
        raise SystemExit(json.dumps({"error": f"no {role} named {name!r} (found {len(nodes)})"}))
    node = nodes[index]
    if command == "focus":
        print(json.dumps({"done": node.queryComponent().grabFocus()}))
    elif command == "act":
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if argv[5] not in names:
            raise SystemExit(json.dumps({"error": f"{role} {name!r} has no action {argv[5]} ({names})"}))
        print(json.dumps({"done": action.doAction(names.index(argv[5]))}))


if __name__ == "__main__":
    main(sys.argv)

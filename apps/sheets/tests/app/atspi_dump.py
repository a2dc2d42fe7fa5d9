#!/usr/bin/python3
"""Reads a program's accessibility tree over AT-SPI, as a screen reader does, and prints it as JSON;
or presses one of its nodes.

    atspi_dump.py --pid PID [--timeout SECONDS]
    atspi_dump.py --pid PID --press NAME [--role ROLE] [--action Press] [--listen SECONDS]
    atspi_dump.py --pid PID --about

The dump is the program's windows, each node an object with "name", "role" (AT-SPI's role name, e.g.
"page tab"), "description", "text" (the node's text, null without a text interface), "extents"
([x, y, width, height] on the screen, null without a component), "states" (e.g. "selected"),
"actions" (action names) and "children".

--press does the action named --action (Press by default; matched ignoring case) on the first node in
tree order whose name is NAME (and whose role is ROLE, when given), prints {"pressed": NAME} and exits.
With --listen, the program's children-changed events are collected from before the press until SECONDS
after it and printed too: {"pressed": NAME, "events": [{"type", "index", "source", "child"}]}, the
names of the node whose children changed and of the child. A signal that the reader's library cannot
read is not among them (the library says why on standard error).

--about prints the application object's {"name", "description"}.

The program must be on the accessibility bus of the session bus in DBUS_SESSION_BUS_ADDRESS (and
DISPLAY); it is waited for up to --timeout seconds. Each run starts with an empty cache, so run it again
to see what changed. Exit status: 0 done, 2 no such program on the bus, 3 no such node or action,
4 pyatspi is missing.
"""
import argparse
import json
import sys
import time

try:
    import pyatspi
except ImportError:
    print("atspi_dump: python3-pyatspi is not installed", file=sys.stderr)
    sys.exit(4)


def find_application(pid, timeout):
    end = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        if time.monotonic() >= end:
            return None
        time.sleep(0.2)


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def extents_of(node):
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        return None
    return [box.x, box.y, box.width, box.height]


def actions_of(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def states_of(node):
    return sorted(pyatspi.stateToString(s) for s in node.getState().getStates())


def dump(node):
    return {
        "name": node.name,
        "role": node.getRoleName(),
        "description": node.description,
        "text": text_of(node),
        "extents": extents_of(node),
        "states": states_of(node),
        "actions": actions_of(node),
        "children": [dump(node.getChildAtIndex(i)) for i in range(node.childCount)],
    }


def walk(node):
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i))


def press(app, name, role, action_name):
    for node in walk(app):
        if node.name != name or (role is not None and node.getRoleName() != role):
            continue
        try:
            action = node.queryAction()
        except NotImplementedError:
            continue
        for i in range(action.nActions):
            if action.getName(i).lower() == action_name.lower():
                action.doAction(i)
                return True
    return False


def listen_while(app, action, seconds):
    """Runs action() with a children-changed listener in place; the program's events until `seconds`
    after it."""
    events = []
    pid = app.get_process_id()

    def on_event(event):
        try:
            if event.source.get_process_id() != pid:
                return
            child = event.any_data
            events.append({
                "type": event.type,
                "index": event.detail1,
                "source": event.source.name,
                "child": child.name if child is not None else None,
            })
        except Exception:
            return

    from gi.repository import GLib
    pyatspi.Registry.registerEventListener(on_event, "object:children-changed")
    done = action()
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, "object:children-changed")
    return done, events


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--timeout", type=float, default=30.0)
    parser.add_argument("--press")
    parser.add_argument("--role")
    parser.add_argument("--action", default="Press")
    parser.add_argument("--listen", type=float)
    parser.add_argument("--about", action="store_true")
    args = parser.parse_args()

    app = find_application(args.pid, args.timeout)
    if app is None:
        print(f"atspi_dump: no program with process id {args.pid} on the accessibility bus", file=sys.stderr)
        return 2
    if args.about:
        json.dump({"name": app.name, "description": app.description}, sys.stdout, ensure_ascii=False)
        print()
        return 0
    if args.press is not None:
        do_press = lambda: press(app, args.press, args.role, args.action)
        if args.listen is None:
            pressed, events = do_press(), None
        else:
            pressed, events = listen_while(app, do_press, args.listen)
        if not pressed:
            print(f"atspi_dump: no node {args.press!r} with the action {args.action!r}", file=sys.stderr)
            return 3
        out = {"pressed": args.press}
        if events is not None:
            out["events"] = events
        json.dump(out, sys.stdout, ensure_ascii=False)
        print()
        return 0
    json.dump([dump(app.getChildAtIndex(i)) for i in range(app.childCount)], sys.stdout, ensure_ascii=False)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main())

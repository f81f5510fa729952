#!/usr/bin/python3
"""Reads the reading view of the running program through AT-SPI, as a screen
reader does.

    atspi_view.py PID TITLE TEXT CARET

The view is the text object named TITLE: its text must be TEXT (the line the
caret is on) and its caret at character CARET. Retries for up to 10 s (the
bridge answers asynchronously); exits 0 when it holds, 1 with the last
reason otherwise.
"""
import sys
import time

import pyatspi


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    raise LookupError("no accessible application with pid %d" % pid)


def walk(node, depth=0):
    yield node
    if depth > 12 or node.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE):
        return
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


def check(pid, title, text, caret):
    for node in walk(application(pid)):
        if node.name != title:
            continue
        try:
            shown = node.queryText()
        except NotImplementedError:
            continue
        got = shown.getText(0, -1)
        if got != text:
            raise AssertionError("the view reads %r, not %r" % (got, text))
        if shown.caretOffset != caret:
            raise AssertionError("the caret is at %d, not %d" % (shown.caretOffset, caret))
        return
    raise LookupError("no text object named %r" % title)


def main():
    pid, title, text, caret = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
    reason = None
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            check(pid, title, text, caret)
            print("atspi view: ok")
            return 0
        except Exception as error:  # not yet, or the bridge went away mid-walk
            reason = error
        time.sleep(0.3)
    print("atspi view: %s" % reason, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())

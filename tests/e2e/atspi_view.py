#!/usr/bin/python3
"""Reads the reading view of the running program through AT-SPI, as a screen
reader does.

    atspi_view.py PID TITLE TEXT CARET [LINE]
    atspi_view.py PID TITLE --message TEXT
    atspi_view.py PID TITLE --gone
    atspi_view.py PID TITLE --active

The view is the text object named TITLE: its text must be TEXT (the line the
caret is on) and its caret at character CARET; with LINE, the line it reads
must be that line of the file as people count (1 for the first), which the
view gives as its description. --message: the label beside the view's filter
field reads TEXT (the count of the lines a filter lists, or its note).
--gone: no text object named TITLE is left (the view has closed).
--active: the view is the active window (the keyboard's, as the desktop
gave it).

Retries for up to 10 s (the bridge answers asynchronously); exits 0 when it
holds, 1 with the last reason otherwise.
"""
import functools
import sys
import time

import pyatspi

from atspi_read import application, walk


def views(pid, title):
    """The view's text objects named TITLE, with their text interface."""
    for node in walk(application(pid)):
        if node.name != title:
            continue
        try:
            yield node, node.queryText()
        except NotImplementedError:
            continue


def the_view(pid, title):
    for node, shown in views(pid, title):
        return node, shown
    raise LookupError("no text object named %r" % title)


def check_line(pid, title, text, caret, line):
    node, shown = the_view(pid, title)
    got = shown.getText(0, -1)
    if got != text:
        raise AssertionError("the view reads %r, not %r" % (got, text))
    if shown.caretOffset != caret:
        raise AssertionError("the caret is at %d, not %d" % (shown.caretOffset, caret))
    if line is not None and node.description != str(line):
        raise AssertionError("the view reads line %r, not %d" % (node.description, line))


def check_message(pid, title, text):
    node, _ = the_view(pid, title)
    labels = [n.name for n in walk(node) if n.getRole() == pyatspi.ROLE_LABEL]
    if text not in labels:
        raise AssertionError("the view's labels read %r, not %r" % (labels, text))


def check_gone(pid, title):
    left = list(views(pid, title))
    if left:
        raise AssertionError("the view %r is still open" % title)


def check_active(pid, title):
    node, _ = the_view(pid, title)
    if not node.getState().contains(pyatspi.STATE_ACTIVE):
        raise AssertionError("the view %r is not the active window" % title)


def main():
    pid, title = int(sys.argv[1]), sys.argv[2]
    if sys.argv[3] == "--message":
        run = functools.partial(check_message, pid, title, sys.argv[4])
    elif sys.argv[3] == "--active":
        run = functools.partial(check_active, pid, title)
    elif sys.argv[3] == "--gone":
        run = functools.partial(check_gone, pid, title)
    else:
        line = int(sys.argv[5]) if len(sys.argv) > 5 else None
        run = functools.partial(check_line, pid, title, sys.argv[3], int(sys.argv[4]), line)
    reason = None
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            run()
            print("atspi view: ok")
            return 0
        except Exception as error:  # not yet, or the bridge went away mid-walk
            reason = error
        time.sleep(0.3)
    print("atspi view: %s" % reason, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())

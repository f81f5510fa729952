#!/usr/bin/python3
"""Reads and works the find box of the running program through AT-SPI, as a
screen reader user does.

    atspi_find.py PID box TEXT    the find box is open, its parts named as the
                                  box shows them, TEXT in its text field
    atspi_find.py PID cancel      presses 取消 through its action
    atspi_find.py PID dialog LABEL  a box or note of the program shows the
                                  label LABEL
    atspi_find.py PID gone        no box or note of the program is open
    atspi_find.py PID no-note     no note of the program is open

Each check retries for a few seconds (the bridge answers asynchronously) and
exits 0 when it holds, 1 with the last reason otherwise.
"""
import sys

import pyatspi

sys.dont_write_bytecode = True  # nothing is left in the source tree
from atspi_read import application, retried, walk  # noqa: E402


def find_box(app):
    for node in walk(app):
        if node.getRole() == pyatspi.ROLE_DIALOG:
            names = {(n.getRole(), n.name) for n in walk(node)}
            if (pyatspi.ROLE_PUSH_BUTTON, "查找下一个") in names:
                return node, names
    raise AssertionError("no find box among the program's windows")


def check_box(app, text):
    box, names = find_box(app)
    if box.name != "Reader":
        raise AssertionError("the box is captioned %r" % box.name)
    wanted = [
        (pyatspi.ROLE_LABEL, "查找内容"),
        (pyatspi.ROLE_CHECK_BOX, "区分大小写"),
        (pyatspi.ROLE_RADIO_BUTTON, "向上"),
        (pyatspi.ROLE_RADIO_BUTTON, "向下"),
        (pyatspi.ROLE_PUSH_BUTTON, "查找下一个"),
        (pyatspi.ROLE_PUSH_BUTTON, "取消"),
    ]
    missing = [name for role, name in wanted if (role, name) not in names]
    if missing:
        raise AssertionError("the box lacks %s; it has %s" % (missing, sorted(n for _, n in names)))
    for node in walk(box):
        if node.getRole() == pyatspi.ROLE_RADIO_BUTTON and node.name == "向下":
            if not node.getState().contains(pyatspi.STATE_CHECKED):
                raise AssertionError("向下 is not the direction chosen")
        if node.getRole() == pyatspi.ROLE_TEXT:
            field = node.queryText()
            got = field.getText(0, field.characterCount)
            if got != text:
                raise AssertionError("the text field holds %r, want %r" % (got, text))
            if node.name != "查找内容":
                raise AssertionError("the text field is named %r" % node.name)
            return
    raise AssertionError("no text field in the box")


def cancel(app):
    box, _ = find_box(app)
    for node in walk(box):
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == "取消":
            action = node.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            action.doAction(names.index("Press") if "Press" in names else 0)
            return
    raise AssertionError("no 取消 button")


def dialogs(app):
    """The program's boxes and notes (a note is an alert to the bridge)."""
    return [node for node in walk(app) if node.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT)]


def check_dialog(app, label):
    for box in dialogs(app):
        names = [n.name for n in walk(box) if n.getRole() == pyatspi.ROLE_LABEL]
        if label in names:
            return
    raise AssertionError("no box shows the label %r" % label)


def check_gone(app, roles=(pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT)):
    open_boxes = [box.name for box in dialogs(app)
                  if box.getRole() in roles and box.getState().contains(pyatspi.STATE_SHOWING)]
    if open_boxes:
        raise AssertionError("boxes still open: %s" % open_boxes)


def main():
    pid, what, args = int(sys.argv[1]), sys.argv[2], sys.argv[3:]

    def run():
        app = application(pid)
        if what == "box":
            check_box(app, args[0])
        elif what == "cancel":
            cancel(app)
        elif what == "dialog":
            check_dialog(app, args[0])
        elif what == "gone":
            check_gone(app)
        elif what == "no-note":
            check_gone(app, (pyatspi.ROLE_ALERT,))
        else:
            raise SystemExit("unknown check " + what)

    return retried(what, run)


if __name__ == "__main__":
    sys.exit(main())

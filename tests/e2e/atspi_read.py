#!/usr/bin/python3
"""Reads the running program through AT-SPI, as a screen reader does.

    atspi_read.py PID roles
    atspi_read.py PID selected ROW STATUS-TEXT
    atspi_read.py PID lines COUNT STATUS-TEXT
    atspi_read.py PID box TEXT

Each check retries for a few seconds (the bridge answers asynchronously) and
exits 0 when it holds, 1 with the last reason otherwise.
"""
import sys
import time

import pyatspi


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            return app
    raise LookupError("no accessible application with pid %d" % pid)


def walk(node, depth=0):
    yield node
    if depth > 12 or node.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE):
        return  # rows are read through the list's own interfaces
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


def find(app, role, name=None):
    for node in walk(app):
        if node.getRole() == role and (name is None or node.name == name):
            return node
    return None


def main_frame(app):
    frame = find(app, pyatspi.ROLE_FRAME, "Form1")
    if frame is None:
        roles = sorted({n.getRoleName() + ":" + n.name for n in walk(app)})
        raise AssertionError("no frame named Form1; the tree has %s" % roles)
    return frame


def status_text(frame):
    bar = find(frame, pyatspi.ROLE_STATUS_BAR)
    if bar is None:
        raise AssertionError("no status bar in the frame")
    return bar.name


def the_list(frame):
    found = find(frame, pyatspi.ROLE_LIST)
    if found is None:
        raise AssertionError("no list in the frame")
    return found


def selected_rows(lst):
    """The selected rows, as the Selection interface and the Table interface
    give them: (index, text) pairs."""
    rows = []
    try:
        table = lst.queryTable()
        for row in table.getSelectedRows():
            cell = table.getAccessibleAt(row, 0)
            rows.append((row, cell.name if cell is not None else None))
    except NotImplementedError:
        pass
    via_selection = []
    try:
        selection = lst.querySelection()
        for i in range(selection.nSelectedChildren):
            child = selection.getSelectedChild(i)
            via_selection.append((child.getIndexInParent(), child.name))
    except NotImplementedError:
        pass
    return rows, via_selection


def check(pid, what, args):
    app = application(pid)
    frame = main_frame(app)
    if what == "roles":
        lst = the_list(frame)
        status_text(frame)
        buttons = sorted(b.name for b in walk(frame) if b.getRole() == pyatspi.ROLE_PUSH_BUTTON)
        if buttons != sorted(["读取文件", "下一个", "上一个"]):
            raise AssertionError("buttons %s" % buttons)
        if lst.childCount != 131:
            raise AssertionError("the list has %d rows" % lst.childCount)
        return
    if what == "selected":
        row, want_status = int(args[0]), args[1]
        lst = the_list(frame)
        via_table, via_selection = selected_rows(lst)
        expected_name = lst.getChildAtIndex(row).name
        if via_table != [(row, expected_name)]:
            raise AssertionError("table interface gives %s, want row %d" % (via_table, row))
        if via_selection and via_selection != [(row, expected_name)]:
            raise AssertionError("selection interface gives %s" % via_selection)
        if not lst.getChildAtIndex(row).getState().contains(pyatspi.STATE_SELECTED):
            raise AssertionError("row %d is not in the selected state" % row)
        got = status_text(frame)
        if got != want_status:
            raise AssertionError("status %r, want %r" % (got, want_status))
        return
    if what == "lines":
        count, want_status = int(args[0]), args[1]
        lst = the_list(frame)
        if lst.childCount != count:
            raise AssertionError("the list has %d rows, want %d" % (lst.childCount, count))
        got = status_text(frame)
        if got != want_status:
            raise AssertionError("status %r, want %r" % (got, want_status))
        return
    if what == "box":
        text = args[0]
        for node in walk(app):
            if node.getRole() == pyatspi.ROLE_LABEL and node.name == text:
                break
        else:
            raise AssertionError("no label %r in the program's windows" % text)
        lst = the_list(frame)
        if lst.childCount != 131:
            raise AssertionError("under the box the list has %d rows, want 131" % lst.childCount)
        return
    raise SystemExit("unknown check " + what)


def main():
    pid, what, args = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    reason = None
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            check(pid, what, args)
            print("atspi %s: ok" % what)
            return 0
        except (AssertionError, LookupError, RuntimeError) as error:
            reason = error
        except Exception as error:  # the bridge went away mid-walk: retry
            reason = error
        time.sleep(0.3)
    print("atspi %s: %s" % (what, reason), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())

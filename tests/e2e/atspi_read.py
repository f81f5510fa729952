#!/usr/bin/python3
"""Reads the running program through AT-SPI, as a screen reader does.

    atspi_read.py PID roles
    atspi_read.py PID selected ROW STATUS-TEXT
    atspi_read.py PID lines COUNT STATUS-TEXT
    atspi_read.py PID box TEXT
    atspi_read.py PID buttons NAME...
    atspi_read.py PID where NAME
    atspi_read.py PID next ROW STATUS-TEXT

"where" prints the screen point "X Y" of the centre of the main window's
button NAME, as the bus places it. "next" clicks there on the button Next
(下一个) and listens as a screen reader does: the row ROW must be announced
as selected, and the status bar's new text STATUS-TEXT announced once.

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


def retried(what, run):
    """Runs `run` until it raises nothing, for up to 10 s (the bridge answers
    asynchronously); the exit status: 0 when it held, 1 with the last reason
    otherwise."""
    reason = None
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            run()
            print("atspi %s: ok" % what)
            return 0
        except Exception as error:  # not yet, or the bridge went away mid-walk
            reason = error
        time.sleep(0.3)
    print("atspi %s: %s" % (what, reason), file=sys.stderr)
    return 1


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
    if what == "row":
        row, want_name = int(args[0]), args[1]
        got = the_list(frame).getChildAtIndex(row).name
        if got != want_name:
            raise AssertionError("row %d reads %r, want %r" % (row, got, want_name))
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
    if what == "buttons":
        names = {b.name for b in walk(app) if b.getRole() == pyatspi.ROLE_PUSH_BUTTON}
        missing = [name for name in args if name not in names]
        if missing:
            raise AssertionError("no buttons %s among %s" % (missing, sorted(names)))
        return
    raise SystemExit("unknown check " + what)


def centre(frame, name):
    """The screen point of the centre of the push button `name`."""
    button = find(frame, pyatspi.ROLE_PUSH_BUTTON, name)
    if button is None:
        raise AssertionError("no button %r in the frame" % name)
    box = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if box.width <= 0 or box.height <= 0:
        raise AssertionError("the button %r has no extent: %s" % (name, box))
    return box.x + box.width // 2, box.y + box.height // 2


def announcements(frame, button, row_text, status):
    """Clicks the push button `button` of `frame`, then collects the bridge's
    events until both announcements came, for at most ten seconds."""
    import subprocess
    from gi.repository import GLib

    seen = {"selected": 0, "status": 0}

    def on_event(event):
        try:
            role, name = event.source.getRoleName(), event.source.name
        except Exception:  # the object went away meanwhile
            return
        if event.type == "object:state-changed:selected" and event.detail1 == 1:
            if role == "list item" and name == row_text:
                seen["selected"] += 1
        if event.type == "object:property-change:accessible-name" and role == "status bar":
            if name == status:
                seen["status"] += 1
        if seen["selected"] >= 1 and seen["status"] >= 1 and not stopping:
            # Both came: listen a little longer for a repeated announcement.
            stopping.append(GLib.timeout_add(1000, stop))

    kinds = ["object:state-changed:selected", "object:property-change:accessible-name"]
    for kind in kinds:
        pyatspi.Registry.registerEventListener(on_event, kind)

    stopping = []

    def click():
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"],
                       check=False, timeout=10)
        return False

    def stop():
        pyatspi.Registry.stop()
        return False

    # The registry tells the program of a new listener (a signal) before it
    # answers the registration, but the program may still have the signal
    # queued when the click reaches it, and then it drops the events nobody
    # listened for yet. A call to the program answered after the
    # registrations is answered after those signals were handled: the bus
    # keeps the order of what it passes on to one connection, and the
    # program handles its messages in order. Reading the button's place is
    # such a call.
    x, y = centre(frame, button)
    GLib.idle_add(click)
    GLib.timeout_add(10000, stop)
    pyatspi.Registry.start()
    for kind in kinds:
        pyatspi.Registry.deregisterEventListener(on_event, kind)
    return seen


def main():
    if sys.argv[2] == "where":
        pid, name = int(sys.argv[1]), sys.argv[3]
        reason = None
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                x, y = centre(main_frame(application(pid)), name)
                print("%d %d" % (x, y))
                return 0
            except Exception as error:  # not yet on the bus, or went away mid-walk: retry
                reason = error
            time.sleep(0.3)
        print("atspi where: %s" % reason, file=sys.stderr)
        return 1
    if sys.argv[2] == "next":
        pid, (row, status) = int(sys.argv[1]), sys.argv[3:5]
        frame = main_frame(application(pid))
        row_text = the_list(frame).getChildAtIndex(int(row)).name
        seen = announcements(frame, "下一个", row_text, status)
        if seen["selected"] < 1 or seen["status"] != 1:
            print("atspi next: announced %s (want the row selected and the status once)" % seen,
                  file=sys.stderr)
            return 1
        print("atspi next: ok")
        return 0
    pid, what, args = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    return retried(what, lambda: check(pid, what, args))


if __name__ == "__main__":
    sys.exit(main())

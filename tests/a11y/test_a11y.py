#!/usr/bin/python3
"""What a screen reader reads of the window, through the desktop's accessibility bus (AT-SPI).

Starts the window against the simulated module (argument: the a11y_window program), waits for the
module's versions, and walks the accessible tree of the main window, of the question before a run,
of the window during the run and of the final message. Update! and the question's Yes are pressed
through their accessible actions, as a screen reader's user would, and Exit ends the program.

Run it under a private session bus and X server: xvfb-run -a dbus-run-session -- test_a11y.py PROGRAM
"""

import re
import subprocess
import sys
import tempfile
import time

import pyatspi

TARGETS = ["controller", "DSP", "XMOS", "PWMDAC controller", "PWMDAC DSP"]
STATE_WORDS = ["current", "outdated", "unknown", "update not finished"]
# The roles of controls, which a screen reader names; containers (panels, fillers, scroll bars,
# popup menus) are judged by what they hold.
CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_LABEL,
    pyatspi.ROLE_PROGRESS_BAR,
    pyatspi.ROLE_TEXT,
    pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_CHECK_MENU_ITEM,
    pyatspi.ROLE_DIALOG,
    pyatspi.ROLE_ALERT,
    pyatspi.ROLE_IMAGE,
    pyatspi.ROLE_FRAME,
}
TIMEOUT_S = 90

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, flush=True)
    return condition


def wait_for(what, probe, timeout=TIMEOUT_S, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            found = probe()
        except Exception:  # an object that went away while it was read
            found = None
        if found:
            return found
        time.sleep(step)
    raise AssertionError("timed out waiting for " + what)


class Node:
    """One accessible object as read at one moment: each property is asked once."""

    def __init__(self, acc):
        self.acc = acc
        self.role = acc.getRole()
        self.role_name = acc.getRoleName()
        self.name = acc.name or ""
        self.description = acc.description or ""
        self.states = acc.getState()
        self.labelled_by = []
        self.label_for = []
        for rel in acc.getRelationSet():
            targets = [rel.getTarget(i) for i in range(rel.getNTargets())]
            if rel.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                self.labelled_by += targets
            elif rel.getRelationType() == pyatspi.RELATION_LABEL_FOR:
                self.label_for += targets

    def has(self, state):
        return self.states.contains(state)

    def showing(self):
        return self.has(pyatspi.STATE_SHOWING)

    def __str__(self):
        labels = [t.name for t in self.labelled_by]
        return f"[{self.role_name}] {self.name!r} desc={self.description!r} labelled-by={labels}"


def walk(acc):
    yield acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def fresh(acc):
    """What the object says now: the library's cache does not follow changes unless its events run."""
    acc.clear_cache()
    return acc


def snapshot(root, title):
    """Reads the tree under root once and prints its controls."""
    nodes = [Node(acc) for acc in walk(fresh(root))]
    print(f"--- {title}", flush=True)
    for node in nodes:
        if node.role in CONTROL_ROLES:
            print("  " + str(node), flush=True)
    return nodes


def has(acc, state):
    return fresh(acc).getState().contains(state)


def showing(acc):
    return has(acc, pyatspi.STATE_SHOWING)


def press(acc):
    action = acc.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    for wanted in ("press", "click", "toggle"):
        if wanted in names:
            return action.doAction(names.index(wanted))
    raise AssertionError(f"{acc.name!r} has no press action: {names}")


def find(nodes, role, name=None):
    for node in nodes:
        if node.role == role and (name is None or node.name == name):
            return node
    return None


def check_every_control(nodes, where):
    """Every control has a role and a name of its own, not its group box's caption."""
    groups = {n.name for n in nodes if n.role == pyatspi.ROLE_PANEL and n.name}
    for node in nodes:
        check(node.role not in (pyatspi.ROLE_INVALID, pyatspi.ROLE_UNKNOWN) and node.role_name,
              f"{where}: a control without a role: {node.name!r}")
        if node.role not in CONTROL_ROLES:
            continue
        # Hidden boxes and bars are read out as soon as they show: they are named all the time.
        if node.showing() or node.role in (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_PROGRESS_BAR):
            check(node.name.strip(), f"{where}: {node} has no name")
        check(node.name not in groups, f"{where}: {node} is named after its group box")


def check_main_window(nodes, where):
    check_every_control(nodes, where)

    # The bars, by what they show.
    bars = [n for n in nodes if n.role == pyatspi.ROLE_PROGRESS_BAR]
    check(len(bars) == 3, f"{where}: {len(bars)} bars, not 3")
    for bar in ("Reading the module", "Update progress"):
        check(find(nodes, pyatspi.ROLE_PROGRESS_BAR, bar), f"{where}: no bar named {bar!r}")

    # Each install box names its target, shown or hidden; its caption is its description.
    boxes = [n for n in nodes if n.role == pyatspi.ROLE_CHECK_BOX]
    check(sorted(b.name for b in boxes) == sorted(f"Install {t} firmware" for t in TARGETS),
          f"{where}: install boxes named {[b.name for b in boxes]}")
    for box in boxes:
        if box.showing():
            check(box.description, f"{where}: {box} has no description")

    # A value is read with its caption, and in the module's table with its state; the caption is
    # its label, and it is the caption's.
    values = 0
    for node in nodes:
        captions = [t for t in node.labelled_by if t.getRole() == pyatspi.ROLE_LABEL]
        if node.role != pyatspi.ROLE_LABEL or not captions:
            continue
        values += 1
        caption = captions[0].name
        check(node.name.startswith(caption.rstrip(":") + ": ") and len(node.name) > len(caption) + 1,
              f"{where}: {node} is not named by its caption and value")
        # Its name may change meanwhile (the status line): what the caption labels is a value of it.
        check([t.name.startswith(caption.rstrip(":") + ": ") for t in Node(captions[0]).label_for] == [True],
              f"{where}: caption {caption!r} is not the label of {node.name!r}")
    # The status line, the origin, and the bundle and five targets of both tables.
    check(values == 14, f"{where}: {values} values are related to a caption, not 14")
    states = "|".join(map(re.escape, STATE_WORDS))
    version = r"([A-Z?]\d{3}\.\d\d\.\d{3}\S*|Not found)"
    module_versions = [n.name for n in nodes if n.role == pyatspi.ROLE_LABEL and re.fullmatch(
        rf"(Updatebundle version|Controller|DSP|XMOS|PWMDAC ctrl|PWMDAC dsp): {version}, ({states})", n.name)]
    check(len(module_versions) == 6, f"{where}: module versions with their state: {module_versions}")

    # The log: a read-only text that takes the focus, named Log, labelled by its caption.
    log = find(nodes, pyatspi.ROLE_TEXT, "Log")
    if check(log is not None, f"{where}: no text named Log"):
        check(log.has(pyatspi.STATE_FOCUSABLE), f"{where}: the log cannot take the focus")
        check(not log.has(pyatspi.STATE_EDITABLE), f"{where}: the log is editable")
        check(log.description, f"{where}: the log has no description")
        check([t.name for t in log.labelled_by if t.getRole() == pyatspi.ROLE_LABEL] == ["Log:"],
              f"{where}: the log is not labelled by its caption")

    # The window's buttons say what they do.
    for node in nodes:
        if node.role == pyatspi.ROLE_PUSH_BUTTON:
            check(node.description, f"{where}: {node} has no description")


def dialogs(app):
    shown = []
    for i in range(fresh(app).childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT) \
                and showing(window):
            shown.append(window)
    return shown


def check_dialog(nodes, where, buttons):
    check_every_control(nodes, where)
    check(nodes[0].name.strip(), f"{where}: the dialog has no name")
    shown = sorted(n.name for n in nodes if n.role == pyatspi.ROLE_PUSH_BUTTON and n.showing())
    check(shown == sorted(buttons), f"{where}: buttons {shown}, not {buttons}")


def main():
    program = sys.argv[1]
    # The window's output goes to a file, which no amount of it can fill up as a pipe would.
    log = tempfile.TemporaryFile(mode="w+")
    child = subprocess.Popen([program], stdout=log, stderr=subprocess.STDOUT, text=True)
    try:
        run(child)
    except Exception as error:  # reported with the program's output below
        failures.append(f"{type(error).__name__}: {error}")
        print("FAIL: " + failures[-1], flush=True)
    finally:
        if child.poll() is None:
            child.terminate()
        try:
            child.wait(timeout=30)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
        log.seek(0)
        output = log.read()
        log.close()
    if child.returncode != 0:
        failures.append(f"the window ended with status {child.returncode}")
    if failures:
        print("--- the window's output\n" + (output or ""), flush=True)
        print(f"{len(failures)} failure(s)", flush=True)
        return 1
    print("all controls named", flush=True)
    return 0


def run(child):
    desktop = pyatspi.Registry.getDesktop(0)

    def our_app():
        for i in range(fresh(desktop).childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == child.pid:
                return app
        return None

    app = wait_for("the window on the accessibility bus", our_app)
    # Every property is asked anew: the library's cache follows the window only through events,
    # which nothing here receives.
    app.set_cache_mask(pyatspi.cache.NONE)
    frame = wait_for("the main window", lambda: [w for w in walk(app) if w.getRole() == pyatspi.ROLE_FRAME][0])
    controls = [acc for acc in walk(frame)]
    update = [a for a in controls if a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Update!"][0]
    bars = [a for a in controls if a.getRole() == pyatspi.ROLE_PROGRESS_BAR]
    reading = [b for b in bars if fresh(b).name == "Reading the module"]
    check(reading, "no bar named 'Reading the module'")
    # The versions are read and shown.
    wait_for("Update! enabled", lambda: has(update, pyatspi.STATE_ENABLED) and not showing(reading[0]))
    check_main_window(snapshot(frame, "main window"), "main window")
    run_bar = [b for b in bars if fresh(b).name == "Update progress"][0]

    press(update)
    question = wait_for("the question before the run", lambda: (dialogs(app) or [None])[0])
    nodes = snapshot(question, "question")
    check_dialog(nodes, "question", ["Yes", "No", "Cancel"])
    press(find(nodes, pyatspi.ROLE_PUSH_BUTTON, "Yes").acc)
    wait_for("the question to close", lambda: not dialogs(app))

    # The row's bar stands on the row of the target it programs, named by it.
    target_bar = "({}) programming progress".format("|".join(
        re.escape(t[0].upper() + t[1:]) for t in TARGETS))
    wait_for("a target's programming bar", lambda: [
        b for b in bars if showing(b) and re.fullmatch(target_bar, b.name)] or dialogs(app))
    check(not dialogs(app), "the run ended before a target's bar showed")
    check(showing(run_bar) and re.match(r"Step \d+ of \d+: ", run_bar.description),
          f"during the run: {Node(run_bar)} does not describe the step")
    check(not showing(update), "during the run: Update! shows beside the run's bar")
    started = time.monotonic()
    check_main_window(snapshot(frame, "during the run"), "during the run")
    print(f"(read in {time.monotonic() - started:.1f} s)", flush=True)

    final = wait_for("the final message", lambda: (dialogs(app) or [None])[0])
    nodes = snapshot(final, "final message")
    check_dialog(nodes, "final message", ["Ok"])
    check(nodes[0].name == "Update succeeded", f"final message: named {nodes[0].name!r}")
    icon = find(nodes, pyatspi.ROLE_IMAGE)
    check(icon is not None and icon.showing() and icon.name == "Succeeded",
          f"final message: its icon is not named: {icon}")
    press(find(nodes, pyatspi.ROLE_PUSH_BUTTON, "Ok").acc)
    wait_for("the final message to close", lambda: not dialogs(app))

    press([a for a in controls if a.getRole() == pyatspi.ROLE_MENU_ITEM and a.name == "Exit"][0])
    child.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())

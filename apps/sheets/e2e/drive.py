#!/usr/bin/python3
"""Drives the real `sheets` window as a person would, for scripts/e2e.

The X server, the session bus and the accessibility bus are started by scripts/e2e; this driver starts
the program in them (temporary HOME and XDG folders), types with xdotool, copies and pastes through the
X clipboard with xclip, clicks, reads what the window shows, takes screenshots into the results folder,
closes the window and starts it again on the saved workbook.

Every wait is for something the driver can see, with a bound; nothing waits a fixed time for the
program. A cell's value is read the way another program reads it: the cell is copied with Control+C and
the clipboard's text is read with xclip. Where the accessibility tree is published, cell values, the
name box and the active cell are also read over AT-SPI and the clicks take their positions from the
tree's bounds (see atspi.py); without it, the positions come from the grid's default layout.

    drive.py --program build/test/apps/sheets/sheets --display :5 --results build/e2e --home /tmp/x
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import threading
import time

import atspi

# The grid at the default layout and scale 1: the first cell's top-left corner, column and row size.
GRID_LEFT, GRID_TOP, COLUMN_WIDTH, ROW_HEIGHT = 56, 112, 108, 26


class Failure(Exception):
    pass


def wait_until(done, limit, every=0.1):
    """Polls `done` until it returns something true or `limit` seconds have passed."""
    end = time.monotonic() + limit
    while True:
        value = done()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(every)


def column_name(col):
    name = ""
    col += 1
    while col:
        col, rest = divmod(col - 1, 26)
        name = chr(ord("A") + rest) + name
    return name


def cell_name(col, row):
    return f"{column_name(col)}{row + 1}"


def parse_cell_name(name):
    col = 0
    at = 0
    while at < len(name) and name[at].isalpha():
        col = col * 26 + ord(name[at].upper()) - ord("A") + 1
        at += 1
    return col - 1, int(name[at:]) - 1


class Session:
    """The program in the X server and buses that scripts/e2e started, with a private home."""

    def __init__(self, args):
        self.program = os.path.abspath(args.program)
        self.display = args.display
        self.results = args.results
        self.home = args.home
        self.write_workbook = os.path.abspath(args.write_workbook)
        self.log = open(os.path.join(self.results, "driver.log"), "a", buffering=1)
        self.process = None
        self.window = None
        self.starts = 0
        self.shots = []
        self.checks = []
        self.tree = None
        for folder in ("data", "config", "state", "runtime"):
            os.makedirs(os.path.join(self.home, folder), mode=0o700, exist_ok=True)
        self.env = {
            "PATH": "/usr/bin:/bin",
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_STATE_HOME": os.path.join(self.home, "state"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
            "QT_QPA_PLATFORM": "xcb",
            # The toolkit publishes its accessibility tree whether or not a screen reader asked for it.
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "TZ": "UTC",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    # --- the log and the checks -------------------------------------------------------------------

    def note(self, text):
        self.log.write(f"{time.strftime('%H:%M:%S')} {text}\n")
        print(text, flush=True)

    def check(self, what, actual, expected):
        ok = actual == expected
        self.checks.append({"what": what, "ok": ok, "actual": actual, "expected": expected})
        self.note(f"{'ok  ' if ok else 'FAIL'} {what}: {actual!r}" + ("" if ok else f" (expected {expected!r})"))
        if not ok:
            self.screenshot("failure")
            raise Failure(f"{what}: got {actual!r}, expected {expected!r}")

    # --- tools --------------------------------------------------------------------------------------

    def run(self, argv, input_text=None, limit=30):
        # Bytes, not text mode: text mode would turn the clipboard's CR LF line ends into LF.
        result = subprocess.run(argv, input=None if input_text is None else input_text.encode(), capture_output=True,
                                timeout=limit, env={"PATH": "/usr/bin:/bin", "DISPLAY": self.display, "HOME": self.home})
        return result.stdout.decode("utf-8", errors="replace")

    def xdotool(self, *args):
        return self.run(["/usr/bin/xdotool", *args])

    def keys(self, *names):
        """Presses keys (xdotool names: Return, Tab, Down, ctrl+c) in the program's window."""
        self.xdotool("windowfocus", "--sync", self.window)
        for name in names:
            self.xdotool("key", "--clearmodifiers", name)

    def type(self, text):
        self.xdotool("windowfocus", "--sync", self.window)
        if text.isascii():
            self.xdotool("type", "--delay", "20", text)
            return
        # xdotool types a letter missing from the keyboard map by mapping it to a spare key first; the
        # program must see the new map before the key, so such letters go one at a time.
        for letter in text:
            if letter.isascii():
                self.xdotool("type", letter)
            else:
                self.xdotool("key", "--delay", "100", f"U{ord(letter):04X}")

    def click(self, x, y, count=1):
        self.xdotool("mousemove", "--window", self.window, str(x), str(y))
        self.xdotool("click", "--repeat", str(count), "1")

    def clipboard(self):
        return self.run(["/usr/bin/xclip", "-o", "-selection", "clipboard"])

    def put_on_clipboard(self, text):
        # xclip stays behind to serve the text until another program takes the clipboard; its output
        # goes nowhere so that this call does not wait for it.
        subprocess.run(["/usr/bin/xclip", "-i", "-selection", "clipboard"], input=text.encode(), timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env={"PATH": "/usr/bin:/bin", "DISPLAY": self.display})
        if not wait_until(lambda: self.clipboard() == text, 30):
            raise Failure("xclip did not take the clipboard")

    def screenshot(self, name):
        path = os.path.join(self.results, f"{len(self.shots) + 1:02d}-{name}.png")
        self.run(["/usr/bin/import", "-window", "root", path], limit=60)
        self.shots.append(os.path.basename(path))
        self.note(f"screenshot {path}")
        return path

    # --- the program --------------------------------------------------------------------------------

    def store(self):
        return os.path.join(self.home, "data", "kesp", "sheets")

    def start(self):
        self.starts += 1
        out = open(os.path.join(self.results, f"sheets-{self.starts}.log"), "w")
        self.process = subprocess.Popen([self.program], env=self.env, stdout=out, stderr=subprocess.STDOUT,
                                        cwd=self.home)
        pid = str(self.process.pid)

        def found():
            if self.process.poll() is not None:
                raise Failure(f"the program ended with status {self.process.returncode} before showing a window")
            ids = self.xdotool("search", "--onlyvisible", "--pid", pid).split()
            return ids[0] if len(ids) == 1 else None

        self.window = wait_until(found, 60)
        if not self.window:
            raise Failure("no window of the program appeared")
        self.tree = atspi.Tree(self.process.pid, self.note)
        self.note(f"started {self.program} (pid {pid}), window {self.window}")

    def close(self):
        """SIGTERM, as the desktop closes a window: the program saves and ends with status 0."""
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not close within 60 s")
        self.check("exit status after SIGTERM", status, 0)
        self.process = None
        self.window = None

    def stop(self):
        """Ends a program left running by a failure: SIGTERM, then SIGKILL."""
        if self.process is None or self.process.poll() is not None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    # --- what a person does in the grid --------------------------------------------------------------

    def go_to(self, name):
        """Control+G selects the name box's text; typing a cell or range and Return goes there."""
        self.keys("Escape", "ctrl+g", "ctrl+a")
        self.type(name)
        self.keys("Return")

    def copied(self, name):
        """The text another program reads after the cell or range is copied with Control+C."""
        marker = f"e2e-marker-{time.monotonic_ns()}"
        self.put_on_clipboard(marker)
        self.go_to(name)
        self.keys("ctrl+c")
        return self.clipboard_change(marker)

    def clipboard_change(self, marker, limit=15):
        """The clipboard's text once it is no longer `marker` ("" is a text too); None after `limit` s."""
        changed = wait_until(lambda: (lambda text: (text,) if text != marker else None)(self.clipboard()), limit)
        return changed[0] if changed else None

    def read(self, name):
        """A cell's shown value, read through the clipboard; "" for an empty cell."""
        text = self.copied(name)
        if text is None:
            raise Failure(f"copying {name} put nothing on the clipboard")
        return text.rstrip("\r\n")

    def wait_for_cell(self, name, value, limit=30):
        """Waits until the cell shows `value` in the accessibility tree; without a tree, until copying
        the cell reads it."""
        if self.tree and self.tree.available():
            if not wait_until(lambda: self.tree.cell_value(name) == value, limit, every=0.2):
                raise Failure(f"{name} never showed {value!r} (AT-SPI: {self.tree.cell_value(name)!r})")
            return
        if not wait_until(lambda: self.read(name) == value, limit):
            raise Failure(f"{name} never showed {value!r}")

    def cell_centre(self, name):
        """Where a person clicks a cell: the centre of its bounds in the accessibility tree, or of its
        place at the default layout when no tree is published (the grid scrolled to the top left)."""
        bounds = self.tree.cell_bounds(name) if self.tree else None
        if bounds:
            x, y, width, height = bounds
            return x + width // 2, y + height // 2, "accessibility tree"
        col, row = parse_cell_name(name)
        return GRID_LEFT + col * COLUMN_WIDTH + COLUMN_WIDTH // 2, GRID_TOP + row * ROW_HEIGHT + ROW_HEIGHT // 2, \
            "default layout"


# --- scenarios ---------------------------------------------------------------------------------------

def scenario_typing(s):
    """Values, a formula and a non-ASCII letter committed with Return, a row with Tab, arrows."""
    # Keys typed before the workbook has opened are lost; the first sequence goes to its cells through
    # the name box, so it is typed again until the program shows it.
    def typed():
        s.go_to("A1")
        s.type("42")
        s.keys("Return")
        s.type("=A1*2")
        s.keys("Return")
        s.keys("Return")
        return s.read("A2") == "84"

    if not wait_until(typed, 120, every=1):
        raise Failure("the typed cells never showed; A2 holds " + repr(s.read("A2")))
    s.check("A1 typed", s.read("A1"), "42")
    s.check("A2 =A1*2", s.read("A2"), "84")
    # A letter missing from the keyboard map is typed by remapping a spare key; on a loaded machine the
    # program may see the key before the new map and lose the letter, so the cell is typed again (at most
    # three times, each try logged).
    for attempt in range(3):
        s.go_to("A3")
        s.type("\u00e9t\u00e9")
        s.keys("Return")
        if s.read("A3") == "\u00e9t\u00e9":
            break
        s.note(f"A3 typed again (try {attempt + 2})")
    s.check("A3 non-ASCII", s.read("A3"), "\u00e9t\u00e9")

    # Tab moves right, Return then moves down from the last cell.
    s.go_to("C1")
    for text, key in (("north", "Tab"), ("=LEN(C1)", "Tab"), ("=D1+A2", "Return")):
        s.type(text)
        s.keys(key)
    s.type("below")
    s.keys("Return")
    s.check("C1 then Tab", s.read("C1"), "north")
    s.check("D1 =LEN(C1)", s.read("D1"), "5")
    s.check("E1 =D1+A2", s.read("E1"), "89")
    s.check("E2 after Return", s.read("E2"), "below")

    # Arrows from A1: down twice, right once is B3.
    s.go_to("A1")
    s.keys("Down", "Down", "Right")
    s.type("arrowed")
    s.keys("Return")
    s.check("B3 reached with arrows", s.read("B3"), "arrowed")

    # An edited formula input updates its dependants.
    s.go_to("A1")
    s.type("50")
    s.keys("Return")
    s.check("A2 after A1 changed", s.read("A2"), "100")
    s.check("E1 after A1 changed", s.read("E1"), "105")
    s.screenshot("typed")


def scenario_clipboard(s):
    """A range copied out as tab-separated lines; another program's text pasted in."""
    text = s.copied("A1:B3")
    s.check("A1:B3 copied", (text or "").replace("\r\n", "\n").rstrip("\n").split("\n"),
            ["50\t", "100\t", "\u00e9t\u00e9\tarrowed"])
    # Shift+arrows select the range a person would drag over.
    marker = "before-shift-copy"
    s.put_on_clipboard(marker)
    s.go_to("C1")
    s.keys("shift+Right", "shift+Right", "ctrl+c")
    copied = s.clipboard_change(marker) or ""
    s.check("C1:E1 selected with Shift+Right", copied.replace("\r\n", "\n").rstrip("\n"), "north\t5\t105")

    s.put_on_clipboard("7\t8\r\n=G5+H5\tpasted\r\n")
    s.go_to("G5")
    s.keys("ctrl+v")
    # The program reads the clipboard after the key: the reads below put texts of their own there, so
    # they wait until the paste has landed.
    s.wait_for_cell("G6", "15")
    s.check("G6 pasted formula =G5+H5", s.read("G6"), "15")
    s.check("G5 pasted", s.read("G5"), "7")
    s.check("H5 pasted", s.read("H5"), "8")
    s.check("H6 pasted", s.read("H6"), "pasted")

    # A cell copied inside the program and pasted shifts its references.
    s.go_to("E1")
    s.keys("ctrl+c")
    s.go_to("E4")
    s.keys("ctrl+v")
    s.wait_for_cell("E4", "0")
    s.check("E4 pasted copy of =D1+A2 reads =D4+A5", s.read("E4"), "0")
    s.screenshot("clipboard")


def scenario_clicks(s):
    """Clicking cells: a click selects, typing replaces, a double click edits in place."""
    x, y, source = s.cell_centre("C8")
    s.note(f"C8 at ({x}, {y}) from the {source}")
    s.keys("Escape")
    s.click(x, y)
    s.type("clicked")
    s.keys("Return")
    if s.tree and s.tree.available():
        s.check("active cell after Return (AT-SPI)",
                wait_until(lambda: (lambda v: v if v == "C9" else None)(s.tree.active_cell()), 10), "C9")
    s.check("C8 typed after a click", s.read("C8"), "clicked")

    x, y, _ = s.cell_centre("C8")
    s.click(x, y, count=2)
    s.keys("End")
    s.type(" twice")
    s.keys("Return")
    s.check("C8 edited after a double click", s.read("C8"), "clicked twice")

    x, y, _ = s.cell_centre("B10")
    s.click(x, y)
    s.type("=A2/4")
    s.keys("Tab")
    s.check("B10 =A2/4 after a click", s.read("B10"), "25")
    s.screenshot("clicked")


def scenario_accessibility(s):
    """The name box, the active cell and cell values as a screen reader reads them."""
    if not s.tree or not s.tree.available():
        s.note("skip accessibility: the window publishes no accessibility tree")
        return False
    s.go_to("E1")
    s.check("name box after going to E1 (AT-SPI)",
            wait_until(lambda: (lambda v: v if v == "E1" else None)(s.tree.name_box()), 10), "E1")
    s.check("active cell (AT-SPI)", s.tree.active_cell(), "E1")
    s.check("E1 value (AT-SPI)", s.tree.cell_value("E1"), "105")
    s.check("A3 value (AT-SPI)", s.tree.cell_value("A3"), "\u00e9t\u00e9")
    return True


def scenario_restart(s, expected):
    """Closing saves the workbook; started again, the window shows the same cells."""
    s.close()
    left = sorted(os.listdir(s.store()))
    # No temporary file is left; the lock file stays, empty, and is only ever locked, never read.
    s.check("files left in the store after closing", left, ["workbook.crdt", "workbook.lock"])
    s.start()
    shown = wait_until(lambda: (lambda v: v if v == expected["A2"] else None)(s.read("A2")), 60, every=1)
    s.check("A2 after the restart", shown, expected["A2"])
    for name, value in expected.items():
        s.check(f"{name} after the restart", s.read(name), value)
    s.screenshot("restarted")


class MainThreadWatch:
    """The longest stretch in which the program's main (UI) thread ran without a pause, measured from
    outside: its CPU time in /proc, read every 10 ms. A stretch lasts while the thread used at least
    four fifths of the time since the last reading; the result is rounded to the kernel's 10 ms ticks."""

    def __init__(self, pid):
        self.path = f"/proc/{pid}/task/{pid}/stat"
        self.tick = os.sysconf("SC_CLK_TCK")
        self.longest = 0.0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _cpu(self):
        with open(self.path) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / self.tick

    def _run(self):
        try:
            last_cpu, last_time = self._cpu(), time.monotonic()
            start = None
            while not self.stop.wait(0.01):
                cpu, now = self._cpu(), time.monotonic()
                busy = cpu - last_cpu >= 0.8 * (now - last_time) and cpu > last_cpu
                if busy and start is None:
                    start = last_cpu
                if not busy and start is not None:
                    self.longest = max(self.longest, last_cpu - start)
                    start = None
                last_cpu, last_time = cpu, now
        except OSError:  # the program ended
            pass

    def finish(self):
        self.stop.set()
        self.thread.join(timeout=5)
        return self.longest


def expected_data_rows(cells):
    """The shown values of the written workbook's first sheet, row by row (see write_workbook.cpp)."""
    rows = []
    for row in range((cells + 9) // 10):
        values = []
        for col in range(10):
            if row * 10 + col >= cells:
                values.append("")
            elif col < 9:
                values.append(str(10 * row + col))
            else:
                values.append(str(20 * row + 1))  # =A{n}+B{n}: 10 r + 10 r + 1
        rows.append("\t".join(values))
    return rows


def scenario_large_opening(s, cells):
    """A saved workbook of `cells` cells opens while keys are typed from the moment the window maps: the
    typed cells go into a sheet of their own after the saved sheets, which stays shown, and every saved
    cell, sheet and the file itself are kept."""
    s.close()
    size = s.run([s.write_workbook, os.path.join(s.store(), "workbook.crdt"), str(cells)], limit=300).strip()
    s.note(f"saved workbook of {cells} cells written: {size} bytes")
    s.start()
    watch = MainThreadWatch(s.process.pid)
    appeared = time.monotonic()
    s.type("early one")
    s.keys("Return")
    s.type("early two")
    s.keys("Return")
    if not wait_until(lambda: s.tree.tab_bounds("Data"), 600, every=0.2):
        raise Failure("the saved workbook's sheets never appeared")
    opened = time.monotonic() - appeared
    s.check("early A1 on the sheet still shown", s.read("A1"), "early one")
    s.check("early A2", s.read("A2"), "early two")
    stall = watch.finish()
    s.note(f"opened {opened:.1f} s after the window appeared; longest UI-thread stretch {stall * 1000:.0f} ms")
    s.screenshot("opened-while-typing")
    for name in ("Data", "Notes", "Sheet1"):
        s.check(f"tab {name}", s.tree.tab_bounds(name) is not None, True)

    x, y, width, height = s.tree.tab_bounds("Data")
    s.click(x + width // 2, y + height // 2)
    last_row = (cells + 9) // 10
    copied = s.copied(f"A1:J{last_row}") or ""
    rows = copied.replace("\r\n", "\n").rstrip("\n").split("\n")
    expected = expected_data_rows(cells)
    s.check("saved rows shown", len(rows), len(expected))
    s.check("saved values shown", sum(1 for a, b in zip(rows, expected) if a != b), 0)
    s.screenshot("saved-data")

    # Closing saves over the file, with nothing moved aside; the next start shows the same workbook.
    s.close()
    s.check("files left in the store", sorted(os.listdir(s.store())), ["workbook.crdt", "workbook.lock"])
    s.start()
    if not wait_until(lambda: s.tree.tab_bounds("Sheet1"), 600, every=0.5):
        raise Failure("the early sheet is missing after the restart")
    x, y, width, height = s.tree.tab_bounds("Sheet1")
    s.click(x + width // 2, y + height // 2)
    s.wait_for_cell("A2", "early two", 60)
    s.check("early A1 after the restart", s.read("A1"), "early one")
    x, y, width, height = s.tree.tab_bounds("Notes")
    s.click(x + width // 2, y + height // 2)
    s.wait_for_cell("A1", "kept", 60)


def scenario_row_insert(s, cells):
    """A row inserted near the top of the large saved sheet through the palette: the rows below move
    down with their formulas, and a cell typed right after lands at the new row."""
    x, y, width, height = s.tree.tab_bounds("Data")
    s.click(x + width // 2, y + height // 2)
    expected = expected_data_rows(cells)
    s.go_to("A2")
    watch = MainThreadWatch(s.process.pid)
    s.keys("ctrl+k")
    s.type("Insert row above")
    s.keys("Return")
    s.go_to("B2")
    s.type("typed")
    s.keys("Return")
    rows = (s.copied("A1:J4") or "").replace("\r\n", "\n").rstrip("\n").split("\n")
    stall = watch.finish()
    s.check("rows after the insert", rows, [expected[0], "\t".join(["", "typed"] + [""] * 8), expected[1], expected[2]])
    last_row = (cells + 9) // 10
    s.check("last row moved down", s.read(f"J{last_row + 1}"), expected[-1].split("\t")[-1])
    s.note(f"longest UI-thread stretch around the insert {stall * 1000:.0f} ms")
    s.screenshot("row-inserted")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--display", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--write-workbook", required=True)
    parser.add_argument("--large-cells", type=int, default=500_000)
    args = parser.parse_args()
    os.makedirs(args.results, exist_ok=True)

    s = Session(args)
    scenarios = []
    failed = None
    try:
        s.start()
        for name, run in (("typing", scenario_typing), ("clipboard", scenario_clipboard),
                          ("clicks", scenario_clicks)):
            s.note(f"--- {name}")
            run(s)
            scenarios.append(name)
        s.note("--- accessibility")
        if scenario_accessibility(s):
            scenarios.append("accessibility")
        s.note("--- restart")
        scenario_restart(s, {"A1": "50", "A2": "100", "A3": "\u00e9t\u00e9", "B3": "arrowed", "D1": "5",
                             "E1": "105", "G6": "15", "H6": "pasted", "C8": "clicked twice", "B10": "25"})
        scenarios.append("restart")
        s.note("--- large opening")
        scenario_large_opening(s, args.large_cells)
        scenarios.append("large opening")
        s.note("--- large row insert")
        scenario_row_insert(s, args.large_cells)
        scenarios.append("large row insert")
        s.close()
    except (Failure, subprocess.TimeoutExpired) as error:
        failed = str(error)
        s.note(f"FAILED: {failed}")
    finally:
        s.stop()
        passed = sum(1 for c in s.checks if c["ok"])
        with open(os.path.join(args.results, "summary.json"), "w") as out:
            json.dump({"scenarios": scenarios, "checks": s.checks, "screenshots": s.shots, "failure": failed},
                      out, indent=1, ensure_ascii=False)
        print(f"e2e: {passed} passed, {len(s.checks) - passed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

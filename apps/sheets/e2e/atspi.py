"""Reads the program's window as a screen reader does: over the AT-SPI accessibility bus.

The window's tree holds the toolbar (with the "Name box"), the sheet tabs and the grid, whose value is
"Active cell C9" and whose rows hold cells named by their A1 names ("C8"), each with its shown value
(followed by " (input: =A1*2)" when the input differs) and its bounds in the window.

Every call is bounded; a tree that is not published (no bridge, no bus) reads as unavailable and the
driver falls back to what it can see otherwise.
"""

import re
import time

try:
    import pyatspi
except ImportError:  # the package python3-pyatspi is missing
    pyatspi = None


def _text_of(node):
    """The node's value: its text when it has one, else the value interface's text."""
    try:
        text = node.queryText()
        return text.getText(0, -1)
    except Exception:
        pass
    try:
        value = node.queryValue()
        text = getattr(value, "text", None)
        if text:
            return text
        return str(value.currentValue)
    except Exception:
        return None


class Tree:
    def __init__(self, pid, note):
        self.pid = pid
        self.note = note
        self._app = None
        self._checked = False

    def _application(self, limit=20):
        if self._app is not None or pyatspi is None:
            return self._app
        end = time.monotonic() + limit
        while time.monotonic() < end:
            try:
                desktop = pyatspi.Registry.getDesktop(0)
                for app in desktop:
                    if app is not None and app.get_process_id() == self.pid:
                        self._app = app
                        return app
            except Exception as error:  # the registry is still starting
                last = error
            time.sleep(0.5)
        return None

    def available(self):
        if not self._checked:
            self._checked = True
            app = self._application()
            grid = self._find(lambda n: self._role(n) in ("table", "tree table") and self._has_cells(n)) if app else None
            self.note("accessibility tree: " + ("published" if grid else "not published"))
            self._grid_seen = grid is not None
        return self._grid_seen

    @staticmethod
    def _role(node):
        try:
            return node.getRoleName()
        except Exception:
            return ""

    @staticmethod
    def _name(node):
        try:
            return node.name or ""
        except Exception:
            return ""

    def _has_cells(self, node):
        return self._find(lambda n: re.fullmatch(r"[A-Z]{1,3}[0-9]+", self._name(n)) is not None, node) is not None

    def _find(self, match, root=None, limit=20000):
        """The first node, depth first, that `match` accepts."""
        root = root if root is not None else self._application()
        if root is None:
            return None
        stack = [root]
        seen = 0
        while stack and seen < limit:
            node = stack.pop()
            seen += 1
            try:
                if match(node):
                    return node
                stack.extend(reversed([node.getChildAtIndex(i) for i in range(node.childCount)]))
            except Exception:
                continue
        return None

    def _cell(self, name):
        return self._find(lambda n: self._name(n) == name and self._role(n) in ("table cell", "cell"))

    def cell_value(self, name):
        """The cell's shown value, without the input that follows it."""
        node = self._cell(name)
        if node is None:
            return None
        value = _text_of(node) or ""
        return re.sub(r" \(input: .*\)$", "", value, flags=re.S)

    @staticmethod
    def _bounds(node):
        """(x, y, width, height) of a node in window coordinates; None without it."""
        if node is None:
            return None
        try:
            extents = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            return extents.x, extents.y, extents.width, extents.height
        except Exception:
            return None

    def cell_bounds(self, name):
        """(x, y, width, height) of the cell in window coordinates."""
        return self._bounds(self._cell(name)) if self.available() else None

    def tab_bounds(self, name):
        """(x, y, width, height) of the sheet tab named `name`, in window coordinates; None without it."""
        if not self.available():
            return None
        return self._bounds(self._find(lambda n: self._name(n) == name and self._role(n) == "page tab"))

    def name_box(self):
        node = self._find(lambda n: self._name(n) == "Name box")
        return _text_of(node) if node is not None else None

    def active_cell(self):
        grid = self._find(lambda n: self._role(n) in ("table", "tree table") and self._has_cells(n))
        value = _text_of(grid) if grid is not None else None
        match = re.fullmatch(r"Active cell ([A-Z]+[0-9]+)", value or "")
        return match.group(1) if match else None

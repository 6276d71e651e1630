"""The benchmark's eyes and hands on an X display: finding a program's window, reading pixels
of the framebuffer, clicking with XTest. Uses python3-xlib and numpy."""

import struct
import time
import zlib

import numpy
from Xlib import X, display
from Xlib.ext import xtest


class Screen:
    def __init__(self, name):
        self.display = display.Display(name)
        self.root = self.display.screen().root
        self.pid_atom = self.display.intern_atom("_NET_WM_PID")

    def pixels(self, x, y, w, h):
        """RGB array (h, w, 3) of what the framebuffer shows there now."""
        image = self.root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
        data = numpy.frombuffer(image.data, dtype=numpy.uint8).reshape(h, w, 4)
        return data[:, :, 2::-1]  # BGRX -> RGB

    def click(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        self.display.sync()
        xtest.fake_input(self.display, X.ButtonPress, 1)
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()

    def move_pointer(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        self.display.sync()

    def window_of(self, pid):
        """(x, y, w, h) on screen of the largest viewable top-level window the process owns,
        or None. The window manager's frame holds the client, so the tree is walked."""
        best = None
        for window in self._tree(self.root):
            try:
                prop = window.get_full_property(self.pid_atom, X.AnyPropertyType)
                if not prop or prop.value[0] != pid:
                    continue
                if window.get_attributes().map_state != X.IsViewable:
                    continue
                geometry = window.get_geometry()
                origin = window.translate_coords(self.root, 0, 0)
                rect = (-origin.x, -origin.y, geometry.width, geometry.height)
            except Exception:  # the window went while we looked: not ours to wait for
                continue
            if rect[2] > 50 and rect[3] > 50 and (not best or rect[2] * rect[3] > best[2] * best[3]):
                best = rect
        return best

    def _tree(self, window, depth=0):
        try:
            children = window.query_tree().children
        except Exception:
            return
        for child in children:
            yield child
            if depth < 2:
                yield from self._tree(child, depth + 1)

    def save_png(self, path, x, y, w, h):
        rgb = numpy.ascontiguousarray(self.pixels(x, y, w, h))
        raw = b"".join(b"\0" + rgb[row].tobytes() for row in range(h))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw, 3)) + chunk(b"IEND", b""))


def near(rgb, colour, tolerance=40):
    """True where a pixel is within tolerance of colour on every channel."""
    return numpy.all(numpy.abs(rgb.astype(int) - numpy.array(colour)) <= tolerance, axis=-1)


def wait_for(predicate, timeout, interval=0.002):
    """Polls until predicate() is truthy; returns (value, monotonic time it was seen) or
    (None, None) on timeout."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        now = time.monotonic()
        if value:
            return value, now
        if now > end:
            return None, None
        time.sleep(interval)

#!/usr/bin/python3
"""The real program read and pressed over the AT-SPI bus, as a screen reader does.

Usage: test_atspi.py PROGRAM DEMO_SERVER   (the demo media in ZERUD_MEDIA_DIR)

Run inside a D-Bus session of its own (dbus-run-session, as CMake declares the test) on a
display (DISPLAY from scripts/test.sh). It starts the accessibility bus, a demo channel server
of its own on free ports and the program, then presses each channel button by its accessible
action: the server must get the channel's request, the button must read as the one checked,
and the picture must come.
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

import pyatspi
from Xlib import X, display

PROGRAM = DEMO_SERVER = MEDIA = None
WAIT = 60

# Caption → stream name, as the channel table gives them.
CHANNELS = {
    "ZED FILM TV": "VEZI",
    "RA ZURUDORA WEBTV": "RA ZURUDORA WEBTV",
    "VARUDIVIRODAD": "VARUDIVIRODAD",
    "DUZIDAZOD WEBTV": "DUZIDAZOD WEBTV",
    "DERORURO": "DERORUROTV",
    "ZED MUSICA ITALIANA": "VARUDIVIRODAD MUSICA ITALIANA",
    "ZIZUVA DUVODE WEB TV": "ZIZUVADUVODEWEBTV",
    "ZED VIDEO": "VARUDIVIRODAD VIDEO",
}


def wait_until(condition, timeout=WAIT, step=0.2):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def read_words(path):
    try:
        with open(path, encoding="utf-8") as file:
            return file.read().split()
    except FileNotFoundError:
        return []


def descendants(accessible):
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find_application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        application = desktop.getChildAtIndex(i)
        if application is not None and (application.name or "").lower() == name:
            return application
    return None


def extents(accessible):
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def coloured_share(x, y, width, height):
    """The share of pixels in the rectangle that are neither black nor grey: a picture."""
    screen = display.Display()
    root = screen.screen().root
    image = root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    coloured = 0
    total = 0
    for at in range(0, len(data) - 3, 4 * 7):  # every 7th pixel is plenty
        b, g, r = data[at], data[at + 1], data[at + 2]
        total += 1
        if max(r, g, b) - min(r, g, b) > 40:
            coloured += 1
    screen.close()
    return coloured / max(total, 1)


class PressedOverAtSpi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.started = []
        cls.started.append(subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        ports_file = os.path.join(cls.work.name, "ports")
        cls.server_log = os.path.join(cls.work.name, "requests.log")
        cls.started.append(subprocess.Popen(
            [sys.executable, DEMO_SERVER, "--media", MEDIA, "--stream-port", "0",
             "--web-port", "0", "--ports-file", ports_file, "--log", cls.server_log],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        ports = wait_until(lambda: read_words(ports_file))
        assert ports, "the demo server did not start"
        stream_port, web_port = ports
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   LC_ALL="C.UTF-8", LANGUAGE="")
        cls.program = subprocess.Popen(
            [PROGRAM, "--stream-host", "127.0.0.1:" + stream_port,
             "--web-host", "127.0.0.1:" + web_port],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.started.append(cls.program)
        cls.application = wait_until(lambda: find_application("zerud"))
        assert cls.application, "the program never showed on the accessibility bus"

    @classmethod
    def tearDownClass(cls):
        for process in reversed(cls.started):
            process.terminate()
        for process in reversed(cls.started):
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
        cls.work.cleanup()

    def requests(self):
        with open(self.server_log, encoding="utf-8", errors="replace") as log:
            return log.read()

    def channel_buttons(self):
        found = {}
        for accessible in descendants(self.application):
            if accessible.name in CHANNELS and accessible.getRoleName() == "push button":
                found[accessible.name] = accessible
        return found

    def test_each_channel_starts_by_its_accessible_action_and_shows(self):
        buttons = wait_until(lambda: len(self.channel_buttons()) == len(CHANNELS)
                             and self.channel_buttons())
        self.assertEqual(sorted(buttons), sorted(CHANNELS))
        area = self.video_area(buttons)
        self.assertLess(coloured_share(*area), 0.05, "a picture before any channel was pressed")
        for caption, stream in CHANNELS.items():
            with self.subTest(channel=caption):
                button = buttons[caption]
                action = button.queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
                self.assertEqual(names[0], "Press", names)
                self.assertNotIn("Toggle", names)
                path = "/" + urllib.parse.quote(stream)
                asked = self.requests().count(path + " ")
                self.assertTrue(action.doAction(0))
                self.assertTrue(wait_until(lambda: self.requests().count(path + " ") > asked),
                                "no request for " + path + ":\n" + self.requests()[-2000:])
                checked = wait_until(lambda: [name for name, b in buttons.items()
                                              if b.getState().contains(pyatspi.STATE_CHECKED)]
                                     == [caption])
                self.assertTrue(checked, "the channel in play does not read as checked")
                self.assertTrue(wait_until(lambda: coloured_share(*area) > 0.3),
                                "no picture in %s: %.2f coloured" % (area, coloured_share(*area)))

    def video_area(self, buttons):
        # The live player fills the space between the channel buttons and its own bar.
        top = max(y + h for x, y, w, h in map(extents, buttons.values()))
        status = [a for a in descendants(self.application)
                  if a.getRoleName() == "label" and a.name == "Status"]
        bar_top = min(y for x, y, w, h in map(extents, status) if y > top)  # the film's is hidden
        left, _, width, _ = extents(self.application.getChildAtIndex(0))
        area = (left + 20, top + 20, width - 40, bar_top - top - 40)
        self.assertGreater(area[3], 100, area)
        return area


if __name__ == "__main__":
    PROGRAM, DEMO_SERVER = sys.argv[1:3]
    MEDIA = os.environ["ZERUD_MEDIA_DIR"]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)

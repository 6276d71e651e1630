#!/usr/bin/python3
"""The real program read and pressed over the AT-SPI bus, as a screen reader does.

Usage: test_atspi.py PROGRAM DEMO_SERVER   (the demo media in ZERUD_MEDIA_DIR)

Run inside a D-Bus session of its own (dbus-run-session, as CMake declares the test) on a
display (DISPLAY from scripts/test.sh). It starts the accessibility bus, a demo channel server
of its own on free ports and the program, then presses each channel button by its accessible
action: the server must get the channel's request, the button must read as the one checked,
and the picture must come. It works the live player's bar by the actions of its controls and
listens for what a screen reader announces: the status bar's name changes, on a channel change
and, against a stream host that refuses, on a failure.
"""

import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

import pyatspi
from gi.repository import GLib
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


def pump_events():
    """Delivers the AT-SPI events that arrived; they come through GLib's main context."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_until(condition, timeout=WAIT, step=0.2):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        pump_events()
        value = condition()
        if value:
            return value
        time.sleep(step)
    pump_events()
    return condition()


def closed_port():
    """A port on 127.0.0.1 nobody listens on: connections to it are refused."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Announcements:
    """What a screen reader hears from status bars: each change of a status bar's name, and
    any text change of one, to tell which of the two events the program raises."""

    def __init__(self):
        self.names = []  # (process id, new name)
        self.text_changes = 0
        pyatspi.Registry.registerEventListener(
            self.heard, "object:property-change:accessible-name", "object:text-changed")

    def heard(self, event):
        try:
            if event.source.getRoleName() != "status bar":
                return
        except Exception:  # the source went while the event travelled
            return
        if event.type.startswith("object:text-changed"):
            self.text_changes += 1
        else:
            # Qt's bridge sends the object, not its new name, with the event: the name is read
            # from it, and may already be a later one when two announcements come close.
            self.names.append((event.source.get_process_id(), event.source.name))

    def of(self, program, start=0):
        return [name for pid, name in self.names[start:] if pid == program.pid]


# What the program keeps goes to a throwaway config folder, never the user's.
CONFIG_HOME = tempfile.TemporaryDirectory(prefix="zerud-config-")


def start_program(stream_host, web_host):
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
               LC_ALL="C.UTF-8", LANGUAGE="", XDG_CONFIG_HOME=CONFIG_HOME.name)
    # What the program writes joins the suite's output, which the test command prints when the
    # suite fails: a crash or a sanitizer's report is then in the log of the run.
    program = subprocess.Popen(
        [PROGRAM, "--stream-host", stream_host, "--web-host", web_host],
        env=env, stdout=subprocess.DEVNULL)
    application = wait_until(lambda: find_application("zerud", program.pid))
    return program, application


def stop_processes(processes):
    for process in reversed(processes):
        process.terminate()
    for process in reversed(processes):
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def live_bar(application):
    """The live player's controls by role and name; the film player's bar is out of view."""
    found = {}
    for accessible in descendants(application):
        role = accessible.getRoleName()
        if role in ("push button", "slider", "status bar") and showing(accessible):
            found.setdefault((role, accessible.name), accessible)
    return found


def live_status(application):
    return [a for (role, _), a in live_bar(application).items() if role == "status bar"]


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


def find_application(name, pid=None):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        application = desktop.getChildAtIndex(i)
        if application is not None and (application.name or "").lower() == name and (
                pid is None or application.get_process_id() == pid):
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
        cls.announcements = Announcements()
        cls.program, cls.application = start_program("127.0.0.1:" + stream_port,
                                                     "127.0.0.1:" + web_port)
        cls.started.append(cls.program)
        assert cls.application, "the program never showed on the accessibility bus"

    @classmethod
    def tearDownClass(cls):
        stop_processes(cls.started)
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

    def press_channel(self, application, caption):
        button = wait_until(lambda: [a for a in descendants(application)
                                     if a.name == caption and a.getRoleName() == "push button"])
        self.assertTrue(button, "no button " + caption)
        self.assertTrue(button[0].queryAction().doAction(0))

    def test_status_announces_a_channel_change_once_per_change(self):
        start = len(self.announcements.names)
        self.press_channel(self.application, "ZED VIDEO")
        settled = wait_until(lambda: [n for n in self.announcements.of(self.program, start)
                                      if "Opening" not in n and "Buffering" not in n])
        time.sleep(2)  # for any late or repeated announcement
        heard = self.announcements.of(self.program, start)
        self.assertTrue(settled, "no announcement of the channel in play: %s" % heard)
        self.assertEqual(settled[0], "ZED VIDEO: Playing", heard)
        self.assertTrue(all(name.startswith("ZED VIDEO: ") for name in heard), heard)
        # Opening, perhaps one buffering line, playing: never a line per percent or tick.
        self.assertLessEqual(len(heard), 3, heard)
        self.assertEqual(self.announcements.text_changes, 0)
        status = live_status(self.application)
        self.assertEqual([s.name for s in status], [heard[-1]])
        text = status[0].queryText()
        self.assertEqual(text.getText(0, -1), heard[-1])

    def test_player_bar_works_by_its_actions(self):
        self.press_channel(self.application, "ZED FILM TV")
        controls = lambda: live_bar(self.application)
        self.assertTrue(wait_until(lambda: ("push button", "Pause") in controls()), controls())
        self.assertTrue(wait_until(lambda: any(s.name == "ZED FILM TV: Playing"
                                               for s in live_status(self.application))))
        # Pressed, what the button reads afterwards, and what the status line then says.
        steps = [("Pause", "Play", "ZED FILM TV: Paused"),
                 ("Play", "Pause", "ZED FILM TV: Playing"),
                 ("Mute", "Unmute", None),
                 ("Unmute", "Mute", None),
                 ("Full screen", "Leave full screen", None),
                 ("Leave full screen", "Full screen", None),
                 ("Stop", "Play", "ZED FILM TV: Stopped")]
        for pressed, reads, says in steps:
            with self.subTest(pressed=pressed):
                button = controls().get(("push button", pressed))
                self.assertIsNotNone(button, sorted(controls()))
                action = button.queryAction()
                # Tab reaches the bar's buttons: the focus may be put on them too.
                self.assertEqual([action.getName(i) for i in range(action.nActions)],
                                 ["Press", "SetFocus"])
                self.assertTrue(action.doAction(0))
                self.assertTrue(wait_until(lambda: ("push button", reads) in controls()),
                                sorted(controls()))
                if says:
                    self.assertTrue(wait_until(lambda: [s.name for s in
                                                        live_status(self.application)]
                                               == [says]),
                                    [s.name for s in live_status(self.application)])
        volume = controls()[("slider", "Volume")]
        before = volume.queryValue().currentValue
        action = volume.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        self.assertEqual(names, ["Increase", "Decrease"])
        action.doAction(0)
        self.assertTrue(wait_until(lambda: volume.queryValue().currentValue == before + 5))
        self.assertEqual(volume.description, "%d %%" % (before + 5))
        volume.queryValue().currentValue = 20
        self.assertTrue(wait_until(lambda: volume.description == "20 %"), volume.description)

    def test_failure_is_announced(self):
        # A program of its own whose stream host refuses every connection.
        refused = "127.0.0.1:%d" % closed_port()
        program, application = start_program(refused, refused)
        try:
            self.assertTrue(application, "the second program never showed on the bus")
            start = len(self.announcements.names)
            self.press_channel(application, "ZED VIDEO")
            failure = wait_until(lambda: [n for n in self.announcements.of(program, start)
                                          if "Cannot connect" in n or "Reconnecting" in n])
            heard = self.announcements.of(program, start)
            self.assertTrue(failure, heard)
            self.assertTrue(all(name.startswith("ZED VIDEO: ") for name in heard), heard)
            self.assertLessEqual(len(heard), 3, heard)
        finally:
            stop_processes([program])

    def test_tab_walks_the_window_and_out_of_the_page(self):
        """Tab and Shift+Tab typed on the window (XTEST keys), the focus read over the bus as a
        screen reader hears it: the live page's controls in order, the banner page and out of
        it, round to the start again."""
        tabs = wait_until(lambda: [a for a in descendants(self.application)
                                   if a.name == "ZERUD" and a.getRoleName() == "page tab"])
        self.assertTrue(tabs)
        tabs[0].queryAction().doAction(0)
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid),
                                  "--name", "ZERUD"], capture_output=True, text=True).stdout
        self.assertTrue(windows.split(), "no window of the program")
        subprocess.run(["xdotool", "windowfocus", "--sync", windows.split()[0]], check=True)
        same = {"Pause": "Play", "Unmute": "Mute", "Leave full screen": "Full screen"}
        focused = []

        def heard(event):
            if event.detail1 != 1:
                return
            role, name = event.source.getRoleName(), event.source.name
            if role in ("page tab", "page tab list"):
                focused.append("tabs")
            elif role in ("push button", "slider"):
                focused.append(same.get(name, name))
            else:
                focused.append("page")

        pyatspi.Registry.registerEventListener(heard, "object:state-changed:focused")
        try:
            # The channel in play has a window to go back within by now: its bar shows the
            # position within it, a stop like the rest.
            def window_shown():
                return any(a.name == "Position" and a.getRoleName() == "slider"
                           and a.getState().contains(pyatspi.STATE_SHOWING)
                           for a in descendants(self.application))

            if not wait_until(window_shown, 2):
                self.channel_buttons()["ZED VIDEO"].queryAction().doAction(0)
            self.assertTrue(wait_until(window_shown, 20))
            live = ["ZED FILM TV", "RA ZURUDORA WEBTV", "VARUDIVIRODAD", "DUZIDAZOD WEBTV",
                    "DERORURO", "ZED MUSICA ITALIANA", "ZIZUVA DUVODE WEB TV", "ZED VIDEO",
                    "TUTTO SCHERMO", "Position", "Play", "Stop", "Mute", "Volume", "Full screen",
                    "page", "tabs", "ZED FILM TV"]
            for key, expected in (("Tab", live), ("shift+Tab", live[::-1])):
                with self.subTest(key=key):
                    first = self.channel_buttons()["ZED FILM TV"]
                    first.queryComponent().grabFocus()
                    # The window starts with the focus there: then no focus event comes.
                    self.assertTrue(wait_until(
                        lambda: focused[-1:] == ["ZED FILM TV"]
                        or (not focused and first.getState().contains(pyatspi.STATE_FOCUSED)), 5))
                    stops = ["ZED FILM TV"]
                    for _ in range(40):
                        subprocess.run(["xdotool", "key", key], check=True)
                        wait_until(lambda: False, 0.4)  # a page passes the focus on later
                        if focused and focused[-1] != stops[-1]:
                            stops.append(focused[-1])
                        if len(stops) > 1 and stops[-1] == "ZED FILM TV":
                            break
                    self.assertEqual(stops, expected)
        finally:
            pyatspi.Registry.deregisterEventListener(heard, "object:state-changed:focused")

    def test_window_controls_press_by_their_actions(self):
        def pressable(name, role="push button"):
            found = wait_until(lambda: [a for a in descendants(self.application)
                                        if a.name == name and a.getRoleName() == role
                                        and showing(a)])
            self.assertTrue(found, "no %s %r in view" % (role, name))
            action = found[0].queryAction()
            self.assertEqual(action.getName(0), "Press")
            return found[0], action

        # The live player's full screen, and out of it by the player's own button.
        _, action = pressable("TUTTO SCHERMO")
        self.assertTrue(action.doAction(0))
        _, leave = pressable("Leave full screen")
        self.assertTrue(leave.doAction(0))
        pressable("Full screen")
        # The film page: its tab, then its list.
        # The page in view is told by its controls in view.
        _, action = pressable("FILM", "page tab")
        self.assertTrue(action.doAction(0))
        asked = self.requests().count("/vedoTUTTIFQORTV.asp")
        _, action = pressable("LISTA FILM")
        self.assertTrue(action.doAction(0))
        self.assertTrue(wait_until(lambda: self.requests().count("/vedoTUTTIFQORTV.asp") > asked),
                        self.requests()[-2000:])
        _, action = pressable("ZERUD", "page tab")
        self.assertTrue(action.doAction(0))
        pressable("ZED VIDEO")

    def test_film_list_reads_over_at_spi(self):
        # A screen reader finds the films by name in the list's document, and can put the
        # focus on one through its accessible action (the web engine offers no other).
        def pressable(name, role):
            found = wait_until(lambda: [a for a in descendants(self.application)
                                        if a.name == name and a.getRoleName() == role
                                        and showing(a)])
            self.assertTrue(found, "no %s %r in view" % (role, name))
            return found[0]

        pressable("FILM", "page tab").queryAction().doAction(0)
        self.addCleanup(lambda: pressable("ZERUD", "page tab").queryAction().doAction(0))
        pressable("LISTA FILM", "push button").queryAction().doAction(0)

        def film_links():
            return [a for a in descendants(self.application)
                    if a.getRoleName() == "link" and a.name]
        links = wait_until(film_links)
        self.assertTrue(links, "the film list shows no links over AT-SPI")
        names = [link.name for link in links]
        self.assertIn("Aurora", names)
        holder = links[0]
        while holder is not None and holder.getRoleName() != "document web":
            holder = holder.parent
        self.assertIsNotNone(holder, "the links are in no web document")
        aurora = links[names.index("Aurora")]
        action = aurora.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
        self.assertIn("SetFocus", actions)
        self.assertTrue(action.doAction(actions.index("SetFocus")))
        self.assertTrue(wait_until(lambda: aurora.getState().contains(pyatspi.STATE_FOCUSED), 10),
                        "the link did not take the focus")

    def video_area(self, buttons):
        # The live player fills the space between the channel buttons and its own bar.
        top = max(y + h for x, y, w, h in map(extents, buttons.values()))
        status = [a for a in descendants(self.application) if a.getRoleName() == "status bar"]
        bar_top = min(y for x, y, w, h in map(extents, status) if y > top)  # the film's is hidden
        left, _, width, _ = extents(self.application.getChildAtIndex(0))
        area = (left + 20, top + 20, width - 40, bar_top - top - 40)
        self.assertGreater(area[3], 100, area)
        return area


if __name__ == "__main__":
    PROGRAM, DEMO_SERVER = sys.argv[1:3]
    MEDIA = os.environ["ZERUD_MEDIA_DIR"]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)

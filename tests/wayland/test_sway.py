#!/usr/bin/python3
"""The real program on a native Wayland compositor: a headless sway, screenshots by grim.

Usage: test_sway.py PROGRAM DEMO_SERVER   (the demo media in ZERUD_MEDIA_DIR)

Run inside a D-Bus session of its own (dbus-run-session, as CMake declares the test). It starts
sway without any output device or input device (the headless backend, software rendering), the
accessibility bus, a demo channel server on free ports and the program with Qt's Wayland
platform. A channel is started by its button's accessible action; full screen is entered and
left by the player bar's button and by the F key (typed by wtype through the compositor), ten
times in a row (twice more at an output scale of 1.5), and each time the picture must be on
screen. Then the window is closed as a
user closes it and the time the program takes to end is reported.

Every case is skipped when sway cannot start here (no sway installed, no usable seat).
"""

import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import pyatspi

# The AT-SPI helpers of the accessibility suite: wait while delivering the bus's events, walk
# an application's tree, find the program by its process.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "accessibility"))
from test_atspi import descendants, find_application, read_words, showing, wait_until  # noqa: E402

PROGRAM = DEMO_SERVER = MEDIA = None
SCREEN = (1280, 720)
CHANNEL = "ZED VIDEO"
# sway refuses to run as root: as root, the compositor runs as this unprivileged user.
COMPOSITOR_USER = os.environ.get("ZERUD_VIEWER_USER", "zerud")
SWAY_CONFIG = """\
output * resolution {width}x{height} scale {scale}
default_border none
default_floating_border none
focus_follows_mouse no
"""


def window_extents(accessible):
    box = accessible.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    return box.x, box.y, box.width, box.height


class Compositor:
    """A headless sway on a socket of its own; None from start() when it cannot run here."""

    def __init__(self, work, scale=1):
        self.work = work
        self.runtime = tempfile.mkdtemp(prefix="sway-runtime.", dir=work)
        self.user = None
        if os.getuid() == 0:
            try:
                self.user = pwd.getpwnam(COMPOSITOR_USER)
            except KeyError:
                self.user = None
        if self.user:
            os.chown(self.runtime, self.user.pw_uid, self.user.pw_gid)
        os.chmod(self.runtime, 0o700)
        self.config = os.path.join(self.runtime, "config")
        with open(self.config, "w", encoding="utf-8") as file:
            file.write(SWAY_CONFIG.format(width=SCREEN[0], height=SCREEN[1], scale=scale))
        self.log = os.path.join(work, "sway.log")
        self.process = self.keyboard = None

    def start(self):
        if not shutil.which("sway") or (os.getuid() == 0 and not self.user):
            return None
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WLR_BACKENDS="headless",
                   WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman", HOME=self.runtime)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK"):
            env.pop(name, None)
        command = ["sway", "--config", self.config]
        if self.user:
            command = ["runuser", "-u", self.user.pw_name, "--"] + command
        with open(self.log, "w", encoding="utf-8") as log:
            self.process = subprocess.Popen(command, env=env, stdout=log, stderr=log)
        socket = wait_until(lambda: self.process.poll() is None and self.find("wayland-"), 15)
        ipc = wait_until(lambda: self.process.poll() is None and self.find("sway-ipc."), 15)
        if not socket or not ipc:
            self.stop()
            return None
        self.socket, self.ipc = socket, ipc
        return self

    def find(self, prefix):
        for name in os.listdir(self.runtime):
            if name.startswith(prefix) and not name.endswith(".lock"):
                return os.path.join(self.runtime, name)
        return None

    def client_environment(self):
        """What a client of this compositor needs: the socket's full path is enough."""
        env = dict(os.environ, WAYLAND_DISPLAY=self.socket, SWAYSOCK=self.ipc)
        env.pop("DISPLAY", None)
        return env

    def screenshot(self):
        """The whole output as (width, height, RGB bytes), by grim."""
        shot = subprocess.run(["grim", "-t", "ppm", "-"], env=self.client_environment(),
                              capture_output=True, timeout=20, check=True).stdout
        # Binary PPM: "P6\n<width> <height>\n<max>\n" and the pixels.
        fields = shot.split(maxsplit=4)
        width, height = int(fields[1]), int(fields[2])
        return width, height, fields[4]

    def swaymsg(self, *command):
        return subprocess.run(["swaymsg", *command], env=self.client_environment(),
                              capture_output=True, text=True, timeout=20)

    def has_full_screen(self, pid):
        """Whether a window of process pid is in full screen on the output."""
        tree = json.loads(self.swaymsg("-t", "get_tree").stdout or "{}")
        nodes = [tree]
        while nodes:
            node = nodes.pop()
            if node.get("pid") == pid and node.get("fullscreen_mode") and node.get("visible"):
                return True
            nodes += node.get("nodes", []) + node.get("floating_nodes", [])
        return False

    def type_keys(self, *arguments):
        # The seat has no keyboard until wtype makes one: a first one kept for the whole run
        # lets the clients bind theirs in time for the keys typed later.
        if not self.keyboard:
            self.keyboard = subprocess.Popen(["wtype", "-s", "3600000"],
                                             env=self.client_environment())
            time.sleep(1)
        subprocess.run(["wtype", *arguments], env=self.client_environment(), timeout=20,
                       check=True, capture_output=True)

    def stop(self):
        if self.keyboard:
            self.keyboard.kill()
            self.keyboard.wait()
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def picture_share(shot, area):
    """The share of sampled pixels in area (x, y, width, height) that are neither black nor
    grey nor white: the demo channels' pictures are coloured all over."""
    width, height, pixels = shot
    x0, y0, w, h = area
    lit = total = 0
    for y in range(max(y0, 0), min(y0 + h, height), 9):
        row = y * width * 3
        for x in range(max(x0, 0), min(x0 + w, width), 9):
            at = row + x * 3
            total += 1
            r, g, b = pixels[at], pixels[at + 1], pixels[at + 2]
            lit += max(r, g, b) - min(r, g, b) > 40
    return lit / max(total, 1)


SHARED = {}  # the accessibility bus and the demo server, for every compositor in turn


def setUpModule():
    SHARED["work"] = work = tempfile.mkdtemp(prefix="zerud-sway.")
    os.chmod(work, 0o711)  # the compositor's user reaches its runtime directory in it
    SHARED["started"] = started = [subprocess.Popen(
        ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    ports_file = os.path.join(work, "ports")
    started.append(subprocess.Popen(
        [sys.executable, DEMO_SERVER, "--media", MEDIA, "--stream-port", "0", "--web-port", "0",
         "--ports-file", ports_file, "--log", os.path.join(work, "requests.log")],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    ports = wait_until(lambda: read_words(ports_file))
    assert ports, "the demo server did not start"
    SHARED["hosts"] = ["127.0.0.1:" + port for port in ports]


def tearDownModule():
    for process in reversed(SHARED["started"]):
        process.terminate()
    for process in reversed(SHARED["started"]):
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
    shutil.rmtree(SHARED["work"], ignore_errors=True)


class OnSway(unittest.TestCase):
    scale = 1
    rounds = 10

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(dir=SHARED["work"])
        os.chmod(cls.work, 0o711)
        cls.hosts = SHARED["hosts"]
        cls.compositor = Compositor(cls.work, cls.scale).start()
        if not cls.compositor:
            raise unittest.SkipTest("sway cannot start here")

    @classmethod
    def tearDownClass(cls):
        cls.compositor.stop()

    def start_program(self):
        # What the program keeps goes to a throwaway config folder, never the user's.
        env = dict(self.compositor.client_environment(), QT_QPA_PLATFORM="wayland",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LC_ALL="C.UTF-8", LANGUAGE="",
                   XDG_CONFIG_HOME=os.path.join(self.work, "config"))
        self.program_log = os.path.join(self.work, "program.log")
        with open(self.program_log, "w", encoding="utf-8") as log:
            program = subprocess.Popen(
                [PROGRAM, "--stream-host", self.hosts[0], "--web-host", self.hosts[1]],
                env=env, stdout=log, stderr=log)
        self.addCleanup(self.end_program, program)
        application = wait_until(lambda: find_application("zerud", program.pid))
        if not application:
            with open(self.program_log, encoding="utf-8", errors="replace") as log:
                self.fail("the program never showed on the accessibility bus (exit code %s):\n%s"
                          % (program.poll(), log.read()[-3000:]))
        return program, application

    def end_program(self, program):
        """Ends a program the case left running; when it did not end cleanly, what it wrote
        (a sanitizer's report among it) goes to the suite's output, for the log of a run
        nobody can log into."""
        running = program.poll() is None
        if running:
            program.kill()
            program.wait()
        if running or program.returncode != 0:
            with open(self.program_log, encoding="utf-8", errors="replace") as log:
                lines = log.readlines()
            print("== the program %s; the last of what it wrote:\n%s" % (
                "was still running" if running else "ended with %d" % program.returncode,
                "".join(lines[-80:])), file=sys.stderr)

    def control(self, application, role, name):
        found = wait_until(lambda: [a for a in descendants(application)
                                    if a.getRoleName() == role and a.name == name
                                    and showing(a)])
        self.assertTrue(found, "no %s %r showing" % (role, name))
        return found[0]

    def press(self, application, name):
        self.assertTrue(self.control(application, "push button", name).queryAction().doAction(0))

    def video_area(self, application):
        """The live player's picture in output pixels: under the channel buttons, above the
        bar. The window fills the output (no border), so window and output coordinates meet."""
        buttons = [a for a in descendants(application)
                   if a.getRoleName() == "push button" and a.name == CHANNEL]
        top = max(y + h for x, y, w, h in map(window_extents, buttons))
        status = [a for a in descendants(application)
                  if a.getRoleName() == "status bar" and showing(a)]
        bar_top = min(y for x, y, w, h in map(window_extents, status) if y > top)
        width = SCREEN[0] / self.scale
        area = (20, top + 20, width - 40, bar_top - top - 40)
        return tuple(int(v * self.scale) for v in area)

    def picture_shows(self, area, timeout=20):
        shows = wait_until(lambda: picture_share(self.compositor.screenshot(), area) > 0.3,
                           timeout, step=0.3)
        return shows, picture_share(self.compositor.screenshot(), area)

    def full_screen(self, application, program, on, by_key):
        if by_key:
            self.compositor.type_keys("f")
        else:
            self.press(application, "Full screen" if on else "Leave full screen")
        ok = wait_until(lambda: self.compositor.has_full_screen(program.pid) == on, 10)
        self.assertTrue(ok,
                        "the compositor shows no full-screen window" if on
                        else "the compositor still shows a full-screen window")

    def bar_is_up(self, application):
        return any(a.getRoleName() == "status bar" and showing(a)
                   for a in descendants(application))

    def edges_share(self):
        """How much of the screen's left and right edges (mid-height) is picture."""
        shot = self.compositor.screenshot()
        width, height = SCREEN
        edges = [(0, height // 4, 9, height // 2), (width - 9, height // 4, 9, height // 2)]
        return min(picture_share(shot, edge) for edge in edges)

    def fills_under_the_bar(self, application):
        """In full screen the picture reaches the screen's edges while the bar shows: the bar
        lies over it. None when the bar went to rest before that could be seen."""
        filled = wait_until(lambda: self.edges_share() > 0.5, 1.0, step=0.1)
        if not self.bar_is_up(application):
            return None
        return bool(filled)

    def test_picture_stays_through_full_screen_and_the_program_ends_at_once(self):
        program, application = self.start_program()
        self.press(application, CHANNEL)
        area = self.video_area(application)
        whole = (0, 0, SCREEN[0], SCREEN[1])
        shows, share = self.picture_shows(area)
        self.assertTrue(shows, "no picture in the window before full screen: %.2f" % share)
        black = []
        framed = []  # full-screen states whose picture stopped short of the edges under the bar
        seen_under_bar = 0
        for round_ in range(self.rounds):
            by_key = round_ % 2 == 1
            for on, where in ((True, whole), (False, area)):
                self.full_screen(application, program, on, by_key)
                if on:
                    filled = self.fills_under_the_bar(application)
                    seen_under_bar += filled is not None
                    if filled is False:
                        framed.append("round %d: edges %.2f picture" % (round_ + 1,
                                                                        self.edges_share()))
                shows, share = self.picture_shows(where)
                state = "round %d, %s by %s: %.2f coloured" % (
                    round_ + 1, "full screen" if on else "window", "F" if by_key else "button",
                    share)
                print(state, file=sys.stderr)
                if not shows:
                    black.append(state)
        print("black states: %d of %d" % (len(black), 2 * self.rounds), file=sys.stderr)
        self.assertEqual(black, [])
        print("full screen with the bar up: %d seen, %d framed" % (seen_under_bar, len(framed)),
              file=sys.stderr)
        self.assertEqual(framed, [])
        self.assertGreater(seen_under_bar, 0, "the bar was never seen up in full screen")
        # Once black, a picture never came back, even for the channel pressed again.
        self.press(application, CHANNEL)
        shows, share = self.picture_shows(area)
        self.assertTrue(shows, "no picture after pressing the channel again: %.2f" % share)
        self.assert_ends_when_closed(program)

    def assert_ends_when_closed(self, program):
        began = time.monotonic()
        self.compositor.swaymsg("[pid=%d]" % program.pid, "kill")
        try:
            code = program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end within 30 s of its window being closed")
        took = time.monotonic() - began
        print("the program ended %.2f s after its window was closed" % took, file=sys.stderr)
        self.assertEqual(code, 0)
        # Not a speed requirement: only a program that hangs on its way out fails here.
        self.assertLess(took, 5, "the program hung on its way out")


class OnSwayAtScaleOneAndAHalf(OnSway):
    """A fractional output scale: the program draws at twice the size and sway scales down."""
    scale = 1.5
    rounds = 2


if __name__ == "__main__":
    PROGRAM, DEMO_SERVER = sys.argv[1:3]
    MEDIA = os.environ["ZERUD_MEDIA_DIR"]
    result = unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # Every case skipped: ctest reports the test as skipped, not passed.
    sys.exit(77 if result.testsRun <= len(result.skipped) else 0)

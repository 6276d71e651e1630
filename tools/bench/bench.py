#!/usr/bin/python3
"""Measures the viewer against mpv on the same live channels, as a user sees them: real X
clicks on the viewer's buttons (XTest), mpv switched through its JSON IPC, the new picture
found in the X framebuffer. Rounds are interleaved (each round runs every player once, in a
rotating order), so a figure is also given as the per-round ratio to mpv, which holds up on a
machine loaded by other work. mpv's window gets the size of the viewer's picture once a
viewer round has measured it, so that both draw as many pixels: the cost of a frame in
software GL grows with them. Each player gets a PulseAudio server of its own with a null sink
whose monitor is recorded: every channel has its own tone, so the new channel's first sound
after a click and any gap in it are heard (--sound none: no sound server at all). Every set
of channels (--channels) is measured in a run of its own, with the key-frame floor the server
reports: the time after the click when the key frame the player joined at was fully sent.
Run through scripts/bench.sh, which prepares everything.
"""

import argparse
import contextlib
import io
import json
import os
import random
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
from urllib.parse import quote

import listen
import xscreen

HERE = os.path.dirname(os.path.abspath(__file__))
BANNER = (0xE0, 0x00, 0xE0)
# The viewer's first four channel buttons: centre in the window (from the window
# definition's fixed geometry under the tab bar), the stream they name, its colour and tone
# (as make_channels.sh makes them).
BENCH_CHANNELS = CHANNELS = [
    ((70, 45), "VEZI", (0xD0, 0x20, 0x20), 375),
    ((202, 45), "RA ZURUDORA WEBTV", (0x20, 0xC0, 0x20), 625),
    ((490, 45), "VARUDIVIRODAD", (0x20, 0x40, 0xE0), 875),
    ((339, 45), "DUZIDAZOD WEBTV", (0xE0, 0xD0, 0x20), 1125),
]
# The demo server's first four channels as tools/make_demo_media.sh makes them: a picture of
# one colour (a caption over it) and a tone.
DEMO_CHANNELS = [
    ((70, 45), "VEZI", (0x1D, 0x35, 0x57), 330),
    ((202, 45), "RA ZURUDORA WEBTV", (0x6A, 0x04, 0x0F), 392),
    ((490, 45), "VARUDIVIRODAD", (0x2D, 0x6A, 0x4F), 440),
    ((339, 45), "DUZIDAZOD WEBTV", (0x5A, 0x18, 0x9A), 494),
]
TONES = [c[3] for c in CHANNELS]
# demo: the demo server's channels; slow: the same from a server that answers each channel
# 0.8 s after its request.
CHANNEL_SETS = ("broadcast", "synthetic", "demo", "slow")
DEMO_SETS = {"demo": 0, "slow": 800}  # the set and the server's first-byte delay, ms
SWITCH_TIMEOUT = 8.0


# ------------------------------------------------------------------ processes and /proc

def process_tree(pid):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                parents.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(parents.get(p, []))
    return tree


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


def pss_mb(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def anonymous_mb(pids):
    """Anonymous memory (heap, mmapped blocks, stacks): unlike PSS it does not move with
    the other processes on the machine that map the same libraries."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Anonymous:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def threads_of(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                total += next(int(l.split()[1]) for l in f if l.startswith("Threads:"))
        except (OSError, StopIteration):
            pass
    return total


def fds_of(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def tcp_connections_to(pid, port):
    """Established TCP connections of the process to the given local server port."""
    inodes = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    except OSError:
        return 0
    count = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    parts = line.split()
                    remote_port = int(parts[2].rsplit(":", 1)[1], 16)
                    if parts[3] == "01" and remote_port == port and parts[9] in inodes:
                        count += 1
        except OSError:
            pass
    return count


def free_display():
    n = 90
    while os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
        n += 1
    return f":{n}"


def stop_process(proc, grace=5.0):
    if proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


# ------------------------------------------------------------------ the test bed

class Bed:
    """Xvfb, a window manager and the live server, for the whole run."""

    def __init__(self, args, work, media):
        self.args, self.work = args, work
        self.procs = []
        self.display = free_display()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.start([ "Xvfb", self.display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                    "-br"])
        self.xvfb = self.procs[-1]
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{self.display[1:]}"):
                break
            time.sleep(0.1)
        time.sleep(0.3)
        self.screen = xscreen.Screen(self.display)
        self.start(["openbox", "--sm-disable"])
        ports_file = os.path.join(work, "ports")
        self.server_log = os.path.join(work, "server.log")
        command = [sys.executable, os.path.join(HERE, "server.py"), "--media", media,
                   "--log", self.server_log, "--ports-file", ports_file,
                   "--stream-port", str(args.stream_port), "--web-port", str(args.web_port),
                   "--first-byte-ms", str(DEMO_SETS.get(args.channel_set, 0))]
        self.start(command)
        for _ in range(200):
            if os.path.exists(ports_file):
                break
            time.sleep(0.05)
        with open(ports_file) as f:
            self.stream_port, self.web_port = map(int, f.read().split())
        self.log_offset = 0
        self.recordings = 0
        self.picture_size = None  # the viewer's, once a viewer round has found it
        time.sleep(1.0)  # the window manager settles

    def start(self, command, name=None, **kw):
        name = name or os.path.basename(command[0])
        out = open(os.path.join(self.work, name + ".out"), "ab")
        proc = subprocess.Popen(command, env=kw.pop("env", self.env), stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True, **kw)
        self.procs.append(proc)
        return proc

    def close(self):
        for proc in reversed(self.procs):
            stop_process(proc)

    def stream_url(self, channel):
        return f"http://127.0.0.1:{self.stream_port}/{quote(CHANNELS[channel][1])}"

    def control(self, path):
        url = f"http://127.0.0.1:{self.stream_port}{path}"
        with urllib.request.urlopen(url, timeout=5) as reply:
            return reply.read().decode()

    def set_latency(self, ms):
        self.control(f"/__latency/{ms}")

    def live_connections(self):
        return json.loads(self.control("/__stats"))["live_connections"]

    def request_after(self, t, channel, timeout=2.0, what=""):
        """Monotonic time the server saw the first request for channel after t (with what
        " key frame sent": wrote the last packet of its first key frame for it)."""
        path = "/" + CHANNELS[channel][1] + what
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with open(self.server_log) as f:
                for line in f:
                    stamp, port, rest = line.rstrip("\n").split(" ", 2)
                    if float(stamp) >= t and int(port) == self.stream_port and rest == path:
                        return float(stamp)
            time.sleep(0.02)
        return None


# ------------------------------------------------------------------ players

class Player:
    """One launch of a player: its window, its video on screen, switching."""

    measures_playing = True

    def __init__(self, bed):
        self.bed, self.screen = bed, bed.screen
        self.sound = None  # its own sound server, when the run listens
        self.proc = None
        self.window = None
        self.video = None  # (x, y, w, h) of the picture on screen

    def pids(self, with_x=False):
        tree = process_tree(self.proc.pid) if self.proc and self.proc.poll() is None else []
        return tree + ([self.bed.xvfb.pid] if with_x else [])

    def wait_window(self, timeout=30):
        window, t = xscreen.wait_for(lambda: self.screen.window_of(self.proc.pid), timeout, 0.005)
        self.window = window
        return t

    def colour_at_probe(self, channel, point):
        rgb = self.screen.pixels(point[0], point[1], 2, 2)
        return bool(xscreen.near(rgb, CHANNELS[channel][2]).all())

    def probe_point(self):
        if self.video:
            x, y, w, h = self.video
            return int(x + 0.25 * w), int(y + 0.47 * h)  # below a demo channel's caption
        x, y, w, h = self.window
        return int(x + 0.25 * w), int(y + 0.45 * h)

    def wait_picture(self, channel, timeout=SWITCH_TIMEOUT):
        point = self.probe_point()
        _, t = xscreen.wait_for(lambda: self.colour_at_probe(channel, point), timeout)
        return t

    def locate_video(self, channel):
        """Finds the picture on screen from its coloured left half: its left edge and height
        (the right half has colour bars of its own, so the width follows from 16:9)."""
        x, y, w, h = self.window
        x0, y0 = max(x, 0), max(y, 0)
        w, h = min(w, 1920 - x0), min(h, 1080 - y0)
        mask = xscreen.near(self.screen.pixels(x0, y0, w, h), CHANNELS[channel][2])
        rows, cols = mask.any(axis=1).nonzero()[0], mask.any(axis=0).nonzero()[0]
        if len(rows) == 0:
            return False
        height = rows[-1] - rows[0] + 1
        self.video = (x0 + cols[0], y0 + rows[0], round(height * 16 / 9), height)
        return True

    def frame_number(self):
        x, y, w, h = self.video
        scale = w / 1280
        row_y = int(y + 624 * scale)
        x0, x1 = int(x + 64 * scale), int(x + (40 + 9 * 56 + 24) * scale)
        row = self.screen.pixels(x0, row_y, x1 - x0 + 1, 1)[0]
        number = 0
        for bit in range(10):
            px = int(x + (40 + bit * 56 + 24) * scale) - x0
            if row[px].astype(int).sum() > 3 * 160:
                number |= 1 << bit
        return number

    def frames_per_second(self, seconds):
        changes, last = 0, self.frame_number()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            number = self.frame_number()
            if number != last:
                changes, last = changes + 1, number
            time.sleep(0.001)
        return changes / seconds

    def cpu_percent(self, seconds):
        hz = os.sysconf("SC_CLK_TCK")
        player_before = cpu_ticks(self.pids())
        x_before = cpu_ticks([self.bed.xvfb.pid])
        time.sleep(seconds)
        player = (cpu_ticks(self.pids()) - player_before) / hz / seconds * 100
        x = (cpu_ticks([self.bed.xvfb.pid]) - x_before) / hz / seconds * 100
        return player, x

    def listen(self):
        """Starts the player's own sound server, before the player starts."""
        if self.bed.args.sound == "pulse":
            self.sound = listen.SoundServer(self.bed.work, self.name,
                                            self.bed.args.recorder_latency or None)
            self.sound.start()

    def sound_env(self):
        return self.sound.env() if self.sound else {"PULSE_SERVER": "unix:/nonexistent"}

    def stop(self):
        if self.proc:
            stop_process(self.proc)
        if self.sound:
            self.bed.recordings += 1
            self.sound.save(os.path.join(self.bed.work, f"heard-{self.bed.recordings:02d}-"
                                                        f"{listen.safe_name(self.name)}.wav"))
            self.sound.stop()
            self.sound = None


class Viewer(Player):
    name = "zerud"

    def __init__(self, bed, executable, log_path, name="zerud", extra_env=None):
        super().__init__(bed)
        self.executable, self.log_path, self.name = executable, log_path, name
        self.extra_env = extra_env or {}

    def launch(self):
        env = dict(self.bed.env,
                   ZERUD_STREAM_HOST=f"127.0.0.1:{self.bed.stream_port}",
                   ZERUD_WEB_HOST=f"127.0.0.1:{self.bed.web_port}",
                   ZERUD_LOG=self.log_path,
                   QTWEBENGINE_DISABLE_SANDBOX="1", **self.sound_env(), **self.extra_env)
        t0 = time.monotonic()
        self.proc = self.bed.start([self.executable], env=env)
        return t0

    def startup(self, t0):
        """Launch -> window mapped, painted, banner painted."""
        mapped = self.wait_window()
        if mapped is None:
            raise RuntimeError("the viewer's window never appeared")

        # The window manager may still move or maximize the window after it first maps it:
        # where its first button is, is read again while waiting for it to be painted.
        # Walking the window tree takes milliseconds: it is done every 50 ms only.
        looked = [time.monotonic()]

        def painted():
            if time.monotonic() - looked[0] > 0.05:
                self.window = self.screen.window_of(self.proc.pid) or self.window
                looked[0] = time.monotonic()
            x, y = self.window[:2]
            button = (x + CHANNELS[0][0][0], y + CHANNELS[0][0][1])
            return self.screen.pixels(button[0], button[1], 1, 1).astype(int).sum() > 3 * 60

        _, t_painted = xscreen.wait_for(painted, 30)
        x, y, w, h = self.window
        banner = (x + w // 2, y + h - 30)
        _, t_banner = xscreen.wait_for(
            lambda: xscreen.near(self.screen.pixels(*banner, 1, 1), BANNER).all(), 30, 0.005)
        result = {"window mapped": mapped - t0}
        if t_painted:
            result["window painted"] = t_painted - t0
        if t_banner:
            result["banner"] = t_banner - t0
        return result

    def switch(self, channel):
        x, y = self.window[:2]
        cx, cy = CHANNELS[channel][0]
        self.screen.move_pointer(x + cx, y + cy)
        time.sleep(0.05)
        t = time.monotonic()
        self.screen.click(x + cx, y + cy)
        return t


class Mpv(Player):
    def __init__(self, bed, name, extra):
        super().__init__(bed)
        self.name, self.extra = name, extra
        self.socket_path = os.path.join(bed.work, f"{name}.sock")
        self.ipc = None

    def launch(self):
        self.screen.move_pointer(1919, 1079)  # no on-screen controller over the picture
        if os.path.exists(self.socket_path):
            os.unlink(self.socket_path)
        # Placed at the corner so that the whole picture is on the 1920x1080 screen.
        size = "{}x{}".format(*self.bed.picture_size) if self.bed.picture_size else ""
        ao = "--ao=pulse" if self.sound else "--ao=null"
        command = ["mpv", "--no-config", ao, "--idle=yes", "--osc=no",
                   f"--geometry={size}+0+0",
                   f"--input-ipc-server={self.socket_path}", *self.extra,
                   self.bed.stream_url(0)]
        t0 = time.monotonic()
        self.proc = self.bed.start(command, name=self.name,
                                   env=dict(self.bed.env, **self.sound_env()))
        return t0

    def startup(self, t0):
        mapped = self.wait_window()
        if mapped is None:
            raise RuntimeError("mpv's window never appeared")
        t_picture = self.wait_picture(0)
        result = {"window mapped": mapped - t0}
        if t_picture:
            result["window painted"] = t_picture - t0
        return result

    def connect(self):
        for _ in range(100):
            try:
                self.ipc = socket.socket(socket.AF_UNIX)
                self.ipc.connect(self.socket_path)
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("no IPC socket from mpv")

    def switch(self, channel):
        if not self.ipc:
            self.connect()
        message = json.dumps({"command": ["loadfile", self.bed.stream_url(channel)]}) + "\n"
        t = time.monotonic()
        self.ipc.sendall(message.encode())
        return t

    def stop(self):
        if self.ipc:
            self.ipc.close()
            self.ipc = None
        super().stop()


# ------------------------------------------------------------------ the viewer's own log

def viewer_steps(log_path, t_click_wall):
    """Times after the click (seconds) of the player's steps in its debug log, if it wrote
    one: the player's load call, request sent, probing done, first frame decoded, first
    frame drawn. The log is stamped with the wall clock in milliseconds, one step per line,
    when the player read the line from the engine: a few milliseconds after it was written."""
    marks = {"load": "load tag=", "open": "ffmpeg: Opening ",
             "probed": "avformat_find_stream_info() finished",
             "first frame": "vo/libmpv: reconfig to ",
             "drawn": "libmpv_render: Video display: "}
    # The viewer's engine has two cores that take turns; each line names its core
    # ("[engine/core]"). The core letting go of the old channel draws and sets up its output
    # too, so the picture's steps count only from the core that loaded.
    own_core_only = {"first frame", "drawn"}
    found, loading_core = {}, None
    try:
        with open(log_path, errors="replace") as f:
            for line in f:
                stamp, _, text = line.partition(" ")
                if not stamp.isdigit() or int(stamp) / 1000 < t_click_wall:
                    continue
                core, _, text = text.partition(" ")
                for name, mark in marks.items():
                    if name in found or mark not in text:
                        continue
                    if name in own_core_only and core != loading_core:
                        continue
                    found[name] = int(stamp) / 1000 - t_click_wall
                    if name == "load":
                        loading_core = core
    except OSError:
        pass
    return found


# ------------------------------------------------------------------ a round

def one_switch(bed, player, channel, steps_log=None, old=None, listen_seconds=0.0):
    """A switch to channel, from channel old. Listening, it waits listen_seconds after the
    new picture and reports what the sink heard: the first sound of the new channel, the
    last of the old one, gaps in the new one's sound."""
    wall_offset = time.time() - time.monotonic()
    t = player.switch(channel)
    t_seen = player.wait_picture(channel)
    record = {"switch": None if t_seen is None else t_seen - t}
    t_request = bed.request_after(t, channel, timeout=0.5 if t_seen else 0.1)
    if t_request:
        record["request"] = t_request - t
        t_key = bed.request_after(t_request, channel, timeout=1.0, what=" key frame sent")
        if t_key:
            record["key frame"] = t_key - t
    if steps_log:
        record.update(viewer_steps(steps_log, t + wall_offset))
    if player.sound and listen_seconds > 0:
        time.sleep(listen_seconds + 0.3)
        heard = listen.after_switch(player.sound, TONES, t, old, channel, listen_seconds)
        record.update(heard)
        record["click"] = t
        if heard.get("first sound") is not None and record["switch"] is not None:
            record["sound after picture"] = heard["first sound"] - record["switch"]
    return record


def settle():
    time.sleep(0.6 + random.random() * 0.4)


def run_round(bed, player, args, results):
    row = results.setdefault(player.name, [])
    figures = {"switch": [], "switch 50 ms": [], "steps": []}
    player.listen()
    t0 = player.launch()
    try:
        figures.update(player.startup(t0))
        if isinstance(player, Viewer):
            time.sleep(1.0)
            figures["pss idle"] = pss_mb(player.pids())
            figures["anonymous idle"] = anonymous_mb(player.pids())
            player.switch(0)
            if player.wait_picture(0, 15) is None:
                raise RuntimeError("the first channel never showed")
        time.sleep(0.5)  # the first picture may still be drawn in parts
        if not player.locate_video(0):
            raise RuntimeError("no picture found")
        if player.name == "zerud":
            bed.picture_size = player.video[2:]
        settle()
        channel = 0
        log = getattr(player, "log_path", None)
        for latency, key in ((0, "switch"), (50, "switch 50 ms")):
            bed.set_latency(latency)
            for _ in range(args.switches):
                old, channel = channel, (channel + 1) % len(CHANNELS)
                record = one_switch(bed, player, channel, log, old, args.listen)
                figures[key].append(record["switch"])
                record["latency"] = latency
                figures["steps"].append(record)
                for name in SWITCH_FIGURES:
                    if record.get(name) is not None:
                        figures.setdefault(f"{name} {latency}", []).append(record[name])
                settle()
        bed.set_latency(0)
        if player.measures_playing:
            time.sleep(1.0)
            figures["frames/s"] = player.frames_per_second(args.fps_seconds)
            figures["cpu"], figures["cpu x"] = player.cpu_percent(args.cpu_seconds)
            figures["cpu total"] = figures["cpu"] + figures["cpu x"]
            figures["pss playing"] = pss_mb(player.pids())
            figures["anonymous playing"] = anonymous_mb(player.pids())
    except RuntimeError as error:
        figures["error"] = str(error)
        print(f"  {player.name}: {error}", file=sys.stderr)
    finally:
        bed.set_latency(0)
        player.stop()
    row.append(figures)
    return figures


# What each switch reports besides the switch itself, kept per latency ("first sound 0").
SWITCH_FIGURES = ("key frame", "first sound", "sound after picture", "gaps", "gap seconds",
                  "old sound until", "silence")


# The viewer gives the memory its players freed back to the system once they have not
# changed state for 5 s; what it holds then is what it keeps.
AT_REST_SECONDS = 6.5


def soak(bed, viewer, count, args):
    """Many switches in one launch: does anything grow? PSS is also taken at rest: after the
    first picture, after the first 50 switches (both cores have played by then) and after
    the last switch."""
    t0 = viewer.launch()
    samples, at_rest = [], {}

    def rest(label):
        time.sleep(AT_REST_SECONDS)
        at_rest[label] = {"pss": pss_mb(viewer.pids()), "pss_main": pss_mb([viewer.proc.pid])}

    try:
        viewer.startup(t0)
        viewer.switch(0)
        viewer.wait_picture(0, 15)
        viewer.locate_video(0)
        rest("the first picture")
        for n in range(1, count + 1):
            channel = n % len(CHANNELS)
            record = one_switch(bed, viewer, channel)
            sample = {"n": n, "switch": record["switch"]}
            if n % 10 == 0 or n == 1:
                time.sleep(0.3)
                pids = viewer.pids()
                sample.update(pss=pss_mb(pids), threads=threads_of(pids), fds=fds_of(viewer.proc.pid),
                              pss_main=pss_mb([viewer.proc.pid]),
                              connections=tcp_connections_to(viewer.proc.pid, bed.stream_port),
                              server_connections=bed.live_connections())
            samples.append(sample)
            if "pss" in sample:
                print(f"soak {sample}", file=sys.stderr)
            if n == 50 and count > 50:
                rest("switch 50")
            time.sleep(0.3 + random.random() * 0.2)
        rest(f"switch {count}")
        print(f"soak pss at rest {at_rest}", file=sys.stderr)
    finally:
        viewer.stop()
    return samples, at_rest


# ------------------------------------------------------------------ report

def fmt(values, unit="s", digits=3):
    values = [v for v in values if v is not None]
    if not values:
        return "—"
    if unit == "s":
        return f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}–{max(values):.{digits}f})"
    return f"{statistics.median(values):.0f} ({min(values):.0f}–{max(values):.0f})"


def per_round(results, player, key):
    """One value per round: the round's median for lists, the figure itself otherwise."""
    out = []
    for figures in results.get(player, []):
        value = figures.get(key)
        if isinstance(value, list):
            value = [v for v in value if v is not None]
            value = statistics.median(value) if value else None
        out.append(value)
    return out


def flatten(results, player, key):
    out = []
    for figures in results.get(player, []):
        value = figures.get(key)
        out.extend(value if isinstance(value, list) else [value])
    return [v for v in out if v is not None]


def ratios(results, key, reference):
    mine, theirs = per_round(results, "zerud", key), per_round(results, reference, key)
    return [a / b for a, b in zip(mine, theirs) if a is not None and b]


def mpv_outputs(work, names):
    """The video output each kind of mpv drew through, from what it printed ("VO: [sdl] ...")."""
    outputs = {}
    for name in names:
        try:
            with open(os.path.join(work, name + ".out"), errors="replace") as f:
                chosen = {line.split("]")[0].split("[")[-1] for line in f if "VO: [" in line}
        except OSError:
            continue
        if chosen:
            outputs[name] = "/".join(sorted(chosen))
    return outputs


def report(results, soaks, args):
    players = [p for p in ("zerud", "zerud-before", "mpv", "mpv-gl", "mpv-lowlat") if p in results]
    references = [r for r in ("mpv", "mpv-gl", "mpv-lowlat") if r in results]
    players += [p for p in results if p not in players]
    metrics = [("switch", "s"), ("switch 50 ms", "s"), ("key frame 0", "s"),
               ("key frame 50", "s"), ("first sound 0", "s"), ("first sound 50", "s"),
               ("sound after picture 0", "s"), ("sound after picture 50", "s"),
               ("old sound until 0", "s"), ("silence 0", "s"), ("gaps 0", "n"),
               ("gap seconds 0", "s"),
               ("window mapped", "s"),
               ("window painted", "s"), ("banner", "s"), ("frames/s", "n"), ("cpu", "n"),
               ("cpu x", "n"), ("cpu total", "n"), ("pss idle", "n"), ("pss playing", "n"),
               ("anonymous idle", "n"), ("anonymous playing", "n")]
    print(f"\n## Benchmark, {args.channel_set} channels: {len(results.get('zerud', []))} "
          f"rounds, {args.switches} switches per round and latency; median (min–max); "
          f"ratio = per-round median ratio zerud / mpv (min–max); sound: {args.sound}\n")
    print("load average (1, 5, 15 min) at start / end: "
          + " / ".join(" ".join(load) for load in args.load) + f", {os.cpu_count()} CPUs\n")
    if args.picture_size:
        print("mpv's window had the viewer's picture size, {}x{}, from the first viewer round "
              "on.\n".format(*args.picture_size))
    for name, output in args.mpv_outputs.items():
        print(f"{name} drew through its video output {output}.")
    if args.mpv_outputs:
        print()
    reference_label = {"mpv": "ratio to mpv", "mpv-gl": "ratio to mpv OpenGL",
                       "mpv-lowlat": "ratio to mpv low-latency"}
    header = "| " + " | ".join(["figure", *players, *(reference_label[r] for r in references)]) + " |"
    print(header)
    print("|" + "---|" * (header.count("|") - 1))
    for key, unit in metrics:
        cells = [fmt(flatten(results, p, key), unit) for p in players]
        if all(c == "—" for c in cells):
            continue
        ratio_cells = []
        for ref in references:
            r = ratios(results, key, ref)
            ratio_cells.append(f"{statistics.median(r):.2f}× ({min(r):.2f}–{max(r):.2f})"
                               if r else "—")
        label = {"cpu": "CPU % player tree", "cpu x": "CPU % X server",
                 "cpu total": "CPU % tree + X", "pss idle": "PSS idle MB",
                 "pss playing": "PSS playing MB", "anonymous idle": "anonymous memory idle MB",
                 "anonymous playing": "anonymous memory playing MB",
                 "window mapped": "start → window mapped",
                 "key frame 0": "click → key frame sent (the floor)",
                 "key frame 50": "same, 50 ms", "first sound 0": "click → new channel heard",
                 "first sound 50": "same, 50 ms",
                 "sound after picture 0": "new channel heard − its picture",
                 "sound after picture 50": "same, 50 ms",
                 "old sound until 0": "old channel last heard after click",
                 "silence 0": "old channel's last sound → new one's first (samples)",
                 "gaps 0": "gaps in the first 10 s (count per switch)",
                 "gap seconds 0": "their length per switch",
                 "window painted": "start → window painted (mpv: first picture)",
                 "banner": "start → banner"}.get(key, key)
        print("| " + " | ".join([label, *cells, *ratio_cells]) + " |")
    print("\n| player: click (mpv: IPC write) → request at server | median (min–max) |\n|---|---|")
    for player in players:
        requests = [s["request"] for f in results[player] for s in f.get("steps", [])
                    if s.get("request") is not None and not s.get("latency")]
        if requests:
            print(f"| {player} | "
                  f"{statistics.median(requests):.3f} ({min(requests):.3f}–{max(requests):.3f}) |")
    viewers = [p for p in players if p.startswith("zerud")]
    steps = {v: [s for figures in results[v] for s in figures.get("steps", [])
                 if not s.get("latency")] for v in viewers}
    if any(steps.values()):
        print("\n### Where a viewer switch goes (median (min–max) seconds after the click, n)\n")
        print("| step | " + " | ".join(viewers) + " |")
        print("|---|" + "---|" * len(viewers))
        labels = {"load": "player asks the engine (log)",
                  "open": "engine opens the address (log)", "request": "request at server",
                  "probed": "probing done (log)",
                  "first frame": "first frame decoded, video output set up (log)",
                  "key frame": "key frame fully sent (server)",
                  "drawn": "first frame drawn (log)", "switch": "new picture on screen",
                  "first sound": "new channel heard (sink)"}
        for key, label in labels.items():
            columns = [[s[key] for s in steps[v] if s.get(key) is not None] for v in viewers]
            if any(columns):
                cells = [f"{fmt(values)}, {len(values)}" if values else "—" for values in columns]
                print(f"| {label} | " + " | ".join(cells) + " |")
        if not any("load" in s for v in viewers for s in steps[v]):
            print("\n(the viewer wrote no debug log: server request time and screen only)")
    for name, (soak_samples, soak_at_rest) in soaks.items():
        if soak_samples:
            first = [s["switch"] for s in soak_samples[:50] if s["switch"] is not None]
            last = [s["switch"] for s in soak_samples[-50:] if s["switch"] is not None]
            marked = [s for s in soak_samples if "pss" in s]
            failed = sum(1 for s in soak_samples if s["switch"] is None)
            print(f"\n### {name}: {len(soak_samples)} switches in one run "
                  f"({failed} never showed)\n")
            print("| | first 50 | last 50 |")
            print("|---|---|---|")
            print(f"| switch median (min–max) | {fmt(first)} | {fmt(last)} |")
            early = next((s for s in marked if s["n"] >= 50), marked[0])
            labels = {"pss": "PSS MB, whole tree", "pss_main": "PSS MB, viewer process",
                      "threads": "threads", "fds": "fds", "connections": "connections",
                      "server_connections": "server_connections"}
            for key, label in labels.items():
                if key in early:
                    print(f"| {label} (at switch {early['n']} / {marked[-1]['n']}) | "
                          f"{early[key]:.0f} | {marked[-1][key]:.0f} |")
            if soak_at_rest:
                print(f"\n| at rest, {AT_REST_SECONDS:g} s after | PSS MB, whole tree | "
                      "PSS MB, viewer process |")
                print("|---|---|---|")
                for label, figures in soak_at_rest.items():
                    print(f"| {label} | {figures['pss']:.0f} | {figures['pss_main']:.0f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--viewer", required=True, help="the viewer's executable")
    parser.add_argument("--viewer-before", help="another build of the viewer, measured as "
                        "zerud-before in the same rounds: before and after a change")
    parser.add_argument("--media", required=True, help="channels made by make_channels.sh")
    parser.add_argument("--channels", default=",".join(CHANNEL_SETS),
                        help="the sets of channels measured, one run each: broadcast (made "
                        "like a real channel's: large key frames, 2.5 Mbit/s), synthetic "
                        "(every frame as large as a key frame), demo (the demo server's "
                        "channels), slow (those from a server whose every channel starts "
                        "0.8 s after its request)")
    parser.add_argument("--demo-media", default=os.environ.get(
                        "ZERUD_MEDIA_DIR", os.path.expanduser("~/.cache/zerud/demo-media")),
                        help="the demo server's media (tools/make_demo_media.sh)")
    parser.add_argument("--sound", choices=("pulse", "none"), default="pulse",
                        help="pulse: a PulseAudio server with a null sink per player, its "
                        "monitor heard; none: no sound server at all (mpv's audio output null)")
    parser.add_argument("--recorder-latency", type=int, default=5, metavar="MS",
                        help="the latency parec asks of the sink's monitor; 0: parec's own "
                        "buffering, which leaves the sink as without a recorder (times after "
                        "the click then good to about 0.3 s; the silence row exact)")
    parser.add_argument("--listen", type=float, default=10.0,
                        help="seconds listened to after each switch for gaps in the new "
                        "channel's sound (with --sound pulse)")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--switches", type=int, default=2, help="per round, each latency")
    parser.add_argument("--soak", type=int, default=100, help="switches in one run; 0: none")
    parser.add_argument("--soak-players",
                        help="the viewers soaked, one after another (names as in --players); "
                        "by default zerud, when --players names it")
    parser.add_argument("--fps-seconds", type=float, default=3)
    parser.add_argument("--cpu-seconds", type=float, default=4)
    parser.add_argument("--players", default="zerud,mpv,mpv-gl,mpv-lowlat",
                        help="mpv picks its SDL output where the only OpenGL is software "
                        "(as under Xvfb); mpv-gl is mpv made to draw through OpenGL, as the "
                        "viewer does; mpv+OPTION=VALUE+... is mpv with options of its own, "
                        "zerud+VARIABLE=VALUE+... the viewer with its environment set so")
    parser.add_argument("--stream-port", type=int, default=0)
    parser.add_argument("--web-port", type=int, default=0)
    parser.add_argument("--out", help="directory for raw results and logs")
    args = parser.parse_args()

    top = args.out or tempfile.mkdtemp(prefix="zerud-bench-")
    reports = []
    for channel_set in args.channels.split(","):
        if channel_set not in CHANNEL_SETS:
            parser.error(f"no channel set {channel_set}")
        args.channel_set = channel_set
        work = os.path.join(top, channel_set)
        os.makedirs(work, exist_ok=True)
        use_channels(channel_set)
        media = args.demo_media if channel_set in DEMO_SETS else os.path.join(args.media,
                                                                              channel_set)
        reports.append(run_set(args, work, media))
    for report_text in reports:
        print(report_text)
    print(f"\nraw results and logs: {top}")


def use_channels(channel_set):
    """Which channels' colours and tones the run looks and listens for."""
    global CHANNELS, TONES
    CHANNELS = DEMO_CHANNELS if channel_set in DEMO_SETS else BENCH_CHANNELS
    TONES = [c[3] for c in CHANNELS]


def run_set(args, work, media):
    """Every round of every player on one set of channels; returns the report."""
    bed = Bed(args, work, media)
    viewer_log = os.path.join(work, "viewer.log")
    makers = {
        "zerud": lambda: Viewer(bed, args.viewer, viewer_log),
        "mpv": lambda: Mpv(bed, "mpv", []),
        "mpv-gl": lambda: Mpv(bed, "mpv-gl", ["--vo=gpu", "--gpu-sw"]),
        "mpv-lowlat": lambda: Mpv(bed, "mpv-lowlat", ["--profile=low-latency"]),
    }
    names = args.players.split(",")
    if args.viewer_before:
        makers["zerud-before"] = lambda: Viewer(bed, args.viewer_before,
                                                os.path.join(work, "viewer-before.log"),
                                                name="zerud-before")
        names.append("zerud-before")
    if args.soak_players is None:
        soaked = ["zerud"] if "zerud" in names else []
    else:
        soaked = args.soak_players.split(",")
    for name in dict.fromkeys(names + soaked):
        # "mpv+OPTION=VALUE+...": mpv with options of one's own, for trying option sets.
        if name.startswith("mpv+"):
            extra = ["--" + o for o in name.split("+")[1:]]
            makers[name] = lambda name=name, extra=extra: Mpv(bed, name, extra)
        # "zerud+VARIABLE=VALUE+...": the viewer with variables of its environment set, for
        # trying settings such as the allocator's.
        if name.startswith("zerud+"):
            extra_env = dict(e.split("=", 1) for e in name.split("+")[1:])
            extra_env = {k: v.replace("~", ",") for k, v in extra_env.items()}
            log = os.path.join(work, f"viewer-{len(makers)}.log")
            makers[name] = lambda name=name, extra_env=extra_env, log=log: Viewer(
                bed, args.viewer, log, name=name, extra_env=extra_env)
    results, soaks = {}, {}
    args.load = []
    try:
        with open("/proc/loadavg") as f:
            args.load.append(f.read().split()[:3])
            print(f"load average at start: {args.load[-1]}", file=sys.stderr)
        for n in range(args.rounds):
            order = names[n % len(names):] + names[:n % len(names)]
            for name in order:
                player = makers[name]()
                if name.startswith("mpv") and name not in ("mpv", "mpv-gl"):
                    player.measures_playing = False
                if args.channel_set in DEMO_SETS:  # no frame counter in the picture
                    player.measures_playing = False
                figures = run_round(bed, player, args, results)
                print(f"round {n + 1} {name}: switch {figures.get('switch')} "
                      f"50ms {figures.get('switch 50 ms')} key {figures.get('key frame 0')} "
                      f"sound {figures.get('first sound 0')} gaps {figures.get('gaps 0')} "
                      f"fps {figures.get('frames/s')} cpu {figures.get('cpu total')}",
                      file=sys.stderr)
        for name in soaked if args.soak else []:
            soaks[name] = soak(bed, makers[name](), args.soak, args)
        with open("/proc/loadavg") as f:
            args.load.append(f.read().split()[:3])
            print(f"load average at end: {args.load[-1]}", file=sys.stderr)
    finally:
        args.picture_size = bed.picture_size
        bed.close()
        args.mpv_outputs = mpv_outputs(work, names)
        with open(os.path.join(work, "results.json"), "w") as f:
            json.dump({"rounds": results, "soaks": soaks}, f, indent=1)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        report(results, soaks, args)
    return out.getvalue()


if __name__ == "__main__":
    main()

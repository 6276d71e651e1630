#!/usr/bin/python3
"""Soak of the real viewer: many channel switches, many film plays, then a long play, against
the demo server on free ports under Xvfb. Prints the viewer's descriptors, threads, TCP
connections, RSS and PSS at the start, after each phase and at intervals of the long play, so
that anything that grows with use shows. Run through scripts/soak.sh, which prepares
everything; not part of the tests.

Channels are switched with real X clicks on the viewer's buttons. Films are chosen by the film
list page itself: the soak serves the viewer's web host, and its list page sends the page to
one film link after another by script, as a page may; the viewer hands each to its film player
and keeps the list in view. Every switch and film is counted as played when its request
reaches the demo server (a film may make more than one: byte ranges).
"""

import argparse
import html
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import quote, unquote

from Xlib import X, XK
from Xlib.ext import xtest

import bench
import xscreen

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
FILM_PREFIX = "/DERORUROTVONDEMAND/"
FILM_LIST_PATH = "/vedoTUTTIFQORTV.asp"
# The film tab's "LISTA FILM" button, in window coordinates: under the tab bar as the channel
# buttons of the first tab are (see bench.CHANNELS), at its place in the window definition.
FILM_LIST_BUTTON = (196, 47)
REQUEST_TIMEOUT = 8.0


# ------------------------------------------------------------------ the viewer's web host

def film_list_page(films, stream_host, count, interval_ms):
    """A list page whose script goes to the next film link every interval, count times."""
    links = [f"http://{stream_host}{FILM_PREFIX}vedo.asp?N={quote(name, safe='')}"
             for name in films]
    script = (f"const links = {json.dumps(links)}; let n = 0;"
              f"const timer = setInterval(() => {{"
              f"  if (n >= {count}) {{ clearInterval(timer); return; }}"
              f"  location.href = links[n % links.length]; n += 1;"
              f"  document.getElementById('played').textContent = n;"
              f"}}, {interval_ms});")
    return ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Film</title></head><body>"
            "<h1>Film on demand</h1><p>Films chosen: <span id='played'>0</span></p>"
            + "".join(f"<p><a href='{html.escape(link)}'>{html.escape(name)}</a></p>"
                      for name, link in zip(films, links))
            + f"<script>{script}</script></body></html>")


class WebHost:
    """Serves the banner (any path) and the scripted film list; counts the list's loads."""

    def __init__(self, films, stream_host, count, interval_ms):
        self.list_loads = 0
        host = self
        page = film_list_page(films, stream_host, count, interval_ms).encode()
        banner = b"<!DOCTYPE html><html><body style='background:#e000e0'>ZED</body></html>"

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                is_list = self.path.split("?")[0].lower() == FILM_LIST_PATH.lower()
                if is_list:
                    host.list_loads += 1
                body = page if is_list else banner
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-cache")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


# ------------------------------------------------------------------ the demo server's log

class ServerLog:
    """Requests the demo server logged, read as they come: '<time> <role>:<port> "<line>" <status>'."""

    def __init__(self, path):
        self.path, self.offset = path, 0

    def new_paths(self):
        paths = []
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                f.seek(self.offset)
                for line in f:
                    if not line.endswith("\n"):
                        break
                    self.offset += len(line.encode("utf-8"))
                    parts = line.split('"')
                    if len(parts) >= 2 and " " in parts[1]:
                        paths.append(unquote(parts[1].split(" ")[1].split("?")[0]))
        except OSError:
            pass
        return paths

    def wait_for(self, wanted, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if any(wanted(p) for p in self.new_paths()):
                return True
            time.sleep(0.02)
        return False


# ------------------------------------------------------------------ figures

def tcp_connections(pids):
    """Established TCP connections held by the processes."""
    inodes = set()
    for pid in pids:
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                try:
                    target = os.readlink(f"/proc/{pid}/fd/{fd}")
                except OSError:
                    continue
                if target.startswith("socket:["):
                    inodes.add(target[8:-1])
        except OSError:
            pass
    count = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                count += sum(1 for line in f
                             if line.split()[3] == "01" and line.split()[9] in inodes)
        except OSError:
            pass
    return count


def rss_mb(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                total += next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
        except (OSError, StopIteration):
            pass
    return total / 1024


def figures(pid):
    tree = bench.process_tree(pid)
    return {"fds": bench.fds_of(pid), "threads": bench.threads_of([pid]),
            "tcp": tcp_connections(tree), "rss": rss_mb([pid]), "pss": bench.pss_mb([pid]),
            "processes": len(tree), "threads all": bench.threads_of(tree),
            "pss all": bench.pss_mb(tree)}


def show(label, pid, extra=""):
    f = figures(pid)
    print(f"{label:<28} fds {f['fds']:>4}  threads {f['threads']:>3}  tcp {f['tcp']:>2}  "
          f"RSS {f['rss']:7.1f} MB  PSS {f['pss']:7.1f} MB  | with its {f['processes'] - 1} "
          f"helpers: threads {f['threads all']:>3}  PSS {f['pss all']:7.1f} MB{extra}",
          flush=True)
    return f


# ------------------------------------------------------------------ the run

class Soak:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.procs = []
        self.display = bench.free_display()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.start(["Xvfb", self.display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"])
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{self.display[1:]}"):
                break
            time.sleep(0.1)
        time.sleep(0.3)
        self.screen = xscreen.Screen(self.display)
        self.start(["openbox", "--sm-disable"])
        self.start_demo_server()
        with open(os.path.join(args.media, "manifest.json"), encoding="utf-8") as f:
            films = [entry["name"] for entry in json.load(f)["films"]]
        self.web = WebHost(films, f"127.0.0.1:{self.stream_port}", args.films,
                           int(args.film_interval * 1000))
        self.viewer = None

    def start(self, command, env=None):
        out = open(os.path.join(self.work, os.path.basename(command[0]) + ".out"), "ab")
        proc = subprocess.Popen(command, env=env or self.env, stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(proc)
        return proc

    def start_demo_server(self):
        ports_file = os.path.join(self.work, "ports")
        log = os.path.join(self.work, "demo-server.log")
        self.start([sys.executable, os.path.join(ROOT, "tools", "demo_server.py"),
                    "--media", self.args.media, "--log", log, "--stream-port", "0",
                    "--web-port", "0", "--ports-file", ports_file])
        for _ in range(200):
            if os.path.exists(ports_file) and os.path.getsize(ports_file):
                break
            time.sleep(0.05)
        with open(ports_file) as f:
            self.stream_port = int(f.read().split()[0])
        self.log = ServerLog(log)

    def close(self):
        for proc in reversed(self.procs):
            bench.stop_process(proc)
        self.web.close()

    def launch_viewer(self):
        # Run as the benchmark runs it: as root the web engine needs its sandbox off.
        env = dict(self.env, ZERUD_STREAM_HOST=f"127.0.0.1:{self.stream_port}",
                   ZERUD_WEB_HOST=f"127.0.0.1:{self.web.port}",
                   QTWEBENGINE_DISABLE_SANDBOX="1")
        if self.args.shift_window:
            env["ZERUD_TIME_SHIFT"] = self.args.shift_window
        self.viewer = self.start([self.args.viewer], env=env)
        # The window manager may still place and size the window once it shows: wait until
        # it stays put, and the banner and players have had their moment to start.
        previous, steady_since, end = None, time.monotonic(), time.monotonic() + 60
        while time.monotonic() < end:
            self.window = self.screen.window_of(self.viewer.pid)
            if self.window != previous:
                previous, steady_since = self.window, time.monotonic()
            elif self.window and time.monotonic() - steady_since > 3:
                break
            self.alive()
            time.sleep(0.1)
        if not self.window:
            raise RuntimeError("the viewer's window never appeared")
        print(f"viewer window at {self.window}", file=sys.stderr)

    def click(self, point):
        x, y = self.window[:2]
        self.screen.click(x + point[0], y + point[1])

    def key(self, *names):
        codes = [self.screen.display.keysym_to_keycode(XK.string_to_keysym(n)) for n in names]
        for code in codes:
            xtest.fake_input(self.screen.display, X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(self.screen.display, X.KeyRelease, code)
        self.screen.display.sync()

    def alive(self):
        if self.viewer.poll() is not None:
            raise RuntimeError(f"the viewer exited ({self.viewer.returncode})")

    def switch_channels(self, count):
        missed = 0
        for n in range(count):
            point, name = bench.CHANNELS[(n + 1) % len(bench.CHANNELS)][:2]
            self.log.new_paths()
            self.click(point)
            if not self.log.wait_for(lambda path: path == "/" + name, REQUEST_TIMEOUT):
                missed += 1
                self.alive()
            time.sleep(0.2)
        return missed

    def open_film_list(self):
        """The film tab (Ctrl+Tab from a channel button), then its "LISTA FILM" button."""
        self.key("Control_L", "Tab")
        time.sleep(1)
        before = self.web.list_loads
        self.click(FILM_LIST_BUTTON)
        _, seen = xscreen.wait_for(lambda: self.web.list_loads > before, 20, 0.1)
        if not seen:
            raise RuntimeError("the film list never loaded")

    def play_films(self, count):
        """Film requests the server saw while the list's script chose count films."""
        self.log.new_paths()
        self.open_film_list()
        requests, end = 0, time.monotonic() + count * self.args.film_interval + 5
        while time.monotonic() < end:
            requests += sum(1 for p in self.log.new_paths() if p.startswith(FILM_PREFIX))
            self.alive()
            time.sleep(0.5)
        return requests

    def quit(self):
        """Ctrl+Q, as a user quits; the exit status says whether the viewer closed cleanly."""
        self.key("Control_L", "q")
        try:
            return self.viewer.wait(30)
        except subprocess.TimeoutExpired:
            self.viewer.kill()
            return "none: killed after 30 s"

    def time_shift(self, minutes, sample_minutes, pid):
        """Space pauses the live channel for minutes, Space resumes it behind live for as long:
        once the window is full, memory stays where it is."""
        self.log.new_paths()
        for phase, label in (("pause", "paused"), ("resume", "behind live")):
            self.key("space")
            t0 = time.monotonic()
            end = t0 + minutes * 60
            while time.monotonic() < end:
                time.sleep(min(sample_minutes * 60, max(0, end - time.monotonic())))
                self.alive()
                show(f"{label} {(time.monotonic() - t0) / 60:4.1f} min", pid)
        asked = len(self.log.new_paths())
        self.key("End")
        time.sleep(2)
        show("back to live (End)", pid, f"  [{asked} requests to the server since the pause]")

    def back_to_channels(self):
        self.key("Control_L", "Tab")
        time.sleep(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--viewer", required=True, help="the viewer's executable")
    parser.add_argument("--media", required=True, help="the demo media (make_demo_media.sh)")
    parser.add_argument("--switches", type=int, default=1000)
    parser.add_argument("--films", type=int, default=300)
    parser.add_argument("--film-interval", type=float, default=2.0, help="seconds per film")
    parser.add_argument("--play-minutes", type=float, default=15)
    parser.add_argument("--sample-minutes", type=float, default=1,
                        help="interval of the figures during the long play")
    parser.add_argument("--shift-minutes", type=float, default=10,
                        help="the live channel paused this long, then played behind live as "
                             "long (0: no such phase)")
    parser.add_argument("--shift-window", default="",
                        help="the viewer's time-shift window (ZERUD_TIME_SHIFT: minutes[:MiB]), "
                             "smaller than the phase so that it fills")
    parser.add_argument("--out", help="directory for the logs")
    args = parser.parse_args()

    work = args.out or tempfile.mkdtemp(prefix="zerud-soak-")
    os.makedirs(work, exist_ok=True)
    soak = Soak(args, work)
    try:
        soak.launch_viewer()
        pid = soak.viewer.pid
        with open("/proc/loadavg") as f:
            print(f"load average at start: {' '.join(f.read().split()[:3])}")
        show("start (banner, no play)", pid)

        t = time.monotonic()
        missed = soak.switch_channels(args.switches)
        time.sleep(2)
        show(f"after {args.switches} switches", pid,
             f"  [{args.switches - missed} reached the server, {time.monotonic() - t:.0f} s]")

        t = time.monotonic()
        requests = soak.play_films(args.films)
        time.sleep(2)
        show(f"after {args.films} films", pid,
             f"  [{requests} film requests at the server, {time.monotonic() - t:.0f} s]")

        soak.back_to_channels()
        if soak.switch_channels(1):
            raise RuntimeError("back on the channels tab, the channel clicked was never asked for")
        t0 = time.monotonic()
        end = t0 + args.play_minutes * 60
        while time.monotonic() < end:
            time.sleep(min(args.sample_minutes * 60, max(0, end - time.monotonic())))
            soak.alive()
            show(f"playing {(time.monotonic() - t0) / 60:4.1f} min", pid)
        if args.shift_minutes > 0:
            soak.time_shift(args.shift_minutes, args.sample_minutes, pid)
        print(f"viewer's exit status after Ctrl+Q: {soak.quit()}")
        with open("/proc/loadavg") as f:
            print(f"load average at end: {' '.join(f.read().split()[:3])}")
    finally:
        soak.close()
        print(f"logs: {work}")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Tests of the demo channel server (tools/demo_server.py) and its media
(tools/make_demo_media.sh), against a real server process on 127.0.0.1.

Media come from $ZERUD_MEDIA_DIR, else from the directory given with
--default-media-dir; they are generated there first if missing.
"""

import csv
import http.client
import io
import json
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from html.parser import HTMLParser
from urllib.parse import quote, unquote

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
SERVER = os.path.join(TOOLS, "demo_server.py")
MAKE_MEDIA = os.path.join(TOOLS, "make_demo_media.sh")
MARKER = "DERORUROTVONDEMAND"

# The names the viewer asks for: they must be served exactly so.
STREAM_NAMES = ["VEZI", "RA ZURUDORA WEBTV", "VARUDIVIRODAD", "DUZIDAZOD WEBTV", "DERORUROTV",
                "VARUDIVIRODAD MUSICA ITALIANA", "ZIZUVADUVODEWEBTV", "VARUDIVIRODAD VIDEO"]
# Films whose names exercise spaces, non-ASCII letters and "&" in the links.
REQUIRED_FILMS = ["Aurora", "La Grande Onda", "Città Notturna", "Sale & Pepe"]

WAIT = 20.0  # generous limit for things that should happen at once
DEFAULT_MEDIA_DIR = os.path.join(tempfile.gettempdir(), "zerud-demo-media")
MEDIA_DIR = None
MANIFEST = None


def setUpModule():
    global MEDIA_DIR, MANIFEST
    MEDIA_DIR = os.environ.get("ZERUD_MEDIA_DIR") or DEFAULT_MEDIA_DIR
    subprocess.run(["bash", MAKE_MEDIA, MEDIA_DIR], check=True)
    with open(os.path.join(MEDIA_DIR, "manifest.json"), encoding="utf-8") as f:
        MANIFEST = json.load(f)


def wait_until(condition, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def film_file(name):
    entry = next(e for e in MANIFEST["films"] if e["name"] == name)
    return os.path.join(MEDIA_DIR, entry["file"])


def child_pids(pid):
    children = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                children.append(int(entry))
    return children


class ServerProcess:
    # Port 0 lets the server pick free ports, which it reports in the ports file.
    def __init__(self, media_dir=None, stream_port=0, web_port=0):
        self.stream_port = self.web_port = None
        self.log_path = self._temp_file(".log")
        self.ports_path = self._temp_file(".ports")
        os.unlink(self.ports_path)
        self.stderr = open(self._temp_file(".err"), "w+", encoding="utf-8")
        self.proc = subprocess.Popen(
            [sys.executable, SERVER, "--media", media_dir or MEDIA_DIR,
             "--stream-port", str(stream_port), "--web-port", str(web_port),
             "--log", self.log_path, "--ports-file", self.ports_path],
            stderr=self.stderr)

    @staticmethod
    def _temp_file(suffix):
        with tempfile.NamedTemporaryFile(prefix="zerud-demo-", suffix=suffix, delete=False) as f:
            return f.name

    def error_output(self):
        self.stderr.seek(0)
        return self.stderr.read()

    def wait_ready(self):
        if not wait_until(lambda: "demo server ready" in self.log() or self.proc.poll() is not None):
            raise AssertionError("demo server did not start")
        if self.proc.poll() is not None:
            raise AssertionError(f"demo server exited: {self.error_output()}")
        with open(self.ports_path, encoding="ascii") as f:
            self.stream_port, self.web_port = (int(p) for p in f.read().split())
        return self

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(WAIT)
        self.stderr.close()
        for path in (self.log_path, self.stderr.name, self.ports_path):
            if os.path.exists(path):
                os.unlink(path)

    def request(self, port, method, path, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT)
        conn.request(method, path, headers=headers or {})
        response = conn.getresponse()
        body = response.read()
        conn.close()
        return response, body


class SharedServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = ServerProcess().wait_ready()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def stream(self, method, path, headers=None):
        return self.server.request(self.server.stream_port, method, path, headers)

    def web(self, method, path, headers=None):
        return self.server.request(self.server.web_port, method, path, headers)

    def open_live(self, name):
        conn = http.client.HTTPConnection("127.0.0.1", self.server.stream_port, timeout=WAIT)
        conn.request("GET", "/" + quote(name))
        return conn, conn.getresponse()


def ts_packets(data):
    return [data[i:i + 188] for i in range(0, len(data) - 187, 188)]


def pid_of(packet):
    return ((packet[1] & 0x1F) << 8) | packet[2]


def random_access(packet):
    has_adaptation = packet[3] & 0x20
    return bool(has_adaptation and packet[4] > 0 and packet[5] & 0x40)


def psi_section(packet):
    payload = packet[4:] if not packet[3] & 0x20 else packet[5 + packet[4]:]
    return payload[1 + payload[0]:]  # skip the pointer field


def video_pid(packets):
    """The H.264 stream's PID, read from the PAT and the PMT."""
    pat = psi_section(next(p for p in packets if pid_of(p) == 0))
    pmt_pid = ((pat[10] & 0x1F) << 8) | pat[11]
    pmt = psi_section(next(p for p in packets if pid_of(p) == pmt_pid))
    section_end = 3 + (((pmt[1] & 0x0F) << 8) | pmt[2]) - 4
    at = 12 + (((pmt[10] & 0x0F) << 8) | pmt[11])
    while at < section_end:
        stream_type, pid = pmt[at], ((pmt[at + 1] & 0x1F) << 8) | pmt[at + 2]
        if stream_type == 0x1B:
            return pid
        at += 5 + (((pmt[at + 3] & 0x0F) << 8) | pmt[at + 4])
    raise AssertionError("no H.264 stream in the PMT")


class LiveStreamTest(SharedServerTest):
    def test_stream_named_with_spaces_starts_at_a_key_frame_and_keeps_coming(self):
        conn, response = self.open_live("RA ZURUDORA WEBTV")
        self.assertEqual(response.status, 200)
        self.assertEqual(response.getheader("Content-Type"), "video/mp2t")
        self.assertIsNone(response.getheader("Content-Length"))
        start = response.read(188 * 200)
        packets = ts_packets(start)
        self.assertTrue(all(p[0] == 0x47 for p in packets), "MPEG-TS sync bytes")
        video = video_pid(packets)
        first_frame = next(n for n, p in enumerate(packets) if pid_of(p) == video and p[1] & 0x40)
        self.assertLess([pid_of(p) for p in packets].index(0), first_frame, "PAT before any frame")
        self.assertTrue(random_access(packets[first_frame]), "first frame is a key frame")
        # Past the initial burst the stream goes on in real time.
        more = response.read(188 * 1000)
        self.assertEqual(len(more), 188 * 1000)
        conn.close()

    def test_every_channel_is_served_by_its_exact_name(self):
        for name in STREAM_NAMES:
            with self.subTest(name=name):
                response, body = self.stream("HEAD", "/" + quote(name))
                self.assertEqual(response.status, 200)
                self.assertEqual(response.getheader("Content-Type"), "video/mp2t")
                self.assertEqual(body, b"")

    def test_unknown_paths_are_not_found(self):
        for path in ["/NOPE", "/vezi", "/VEZI%20", "/RA+ZURUDORA+WEBTV", "/", "/%FF%FE",
                     f"/{MARKER}/Nessun%20Film", f"/{MARKER}/aurora", f"/{MARKER}/"]:
            with self.subTest(path=path):
                response, _ = self.stream("GET", path)
                self.assertEqual(response.status, 404)

    def test_timestamps_keep_growing_past_the_loop_point(self):
        clip = os.path.join(MEDIA_DIR, MANIFEST["channels"][0]["file"])
        loop = float(subprocess.check_output(
            ["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", clip]))
        conn, response = self.open_live(MANIFEST["channels"][0]["name"])
        captured = io.BytesIO()
        deadline = time.monotonic() + loop + 3
        while time.monotonic() < deadline:
            captured.write(response.read1(65536))
        conn.close()
        packets, warnings = self.probe_packets(captured.getvalue())
        broken = [line for line in warnings.splitlines() if "Continuity check failed" in line]
        self.assertEqual(broken, [], "continuity counters carry on across the loop")
        for stream in ("0", "1"):
            times = [float(dts) for index, dts in packets if index == stream]
            with self.subTest(stream=stream):
                self.assertGreater(times[-1] - times[0], loop + 1, "capture spans the loop point")
                steps = [b - a for a, b in zip(times, times[1:])]
                self.assertGreater(min(steps), 0, "decode times strictly increase")
                self.assertLess(max(steps), 0.2, "no jump at the loop point")

    @staticmethod
    def probe_packets(data):
        """(stream index, decode time) of every packet, and the demuxer's complaints."""
        with tempfile.NamedTemporaryFile(suffix=".ts") as f:
            f.write(data)
            f.flush()
            probe = subprocess.run(
                ["ffprobe", "-v", "debug", "-show_entries", "packet=stream_index,dts_time",
                 "-of", "csv=p=0", f.name], capture_output=True, text=True, check=True)
        rows = csv.reader(probe.stdout.splitlines())
        return [tuple(r[:2]) for r in rows if len(r) >= 2 and r[1] != "N/A"], probe.stderr

    def test_clients_hanging_up_leave_the_server_serving(self):
        for _ in range(10):
            s = socket.create_connection(("127.0.0.1", self.server.stream_port), timeout=WAIT)
            s.sendall(b"GET /VEZI HTTP/1.1\r\nHost: x\r\n\r\n")
            s.recv(1000)
            # Reset instead of an orderly close: the next write fails hard.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.close()
        conn, response = self.open_live("VEZI")
        self.assertEqual(len(response.read(188 * 100)), 188 * 100)
        conn.close()
        self.assertIsNone(self.server.proc.poll())


class FilmTest(SharedServerTest):
    NAME = "Città Notturna"

    def film_path(self):
        return f"/{MARKER}/{quote(self.NAME)}"

    def test_byte_ranges(self):
        with open(film_file(self.NAME), "rb") as f:
            data = f.read()
        size = len(data)
        # Range header -> status, expected body slice (None: no body check)
        cases = [
            (None, 200, slice(0, size)),
            ("bytes=0-99", 206, slice(0, 100)),
            ("bytes=1000-", 206, slice(1000, size)),
            ("bytes=-500", 206, slice(size - 500, size)),
            (f"bytes={size - 10}-{size + 1000}", 206, slice(size - 10, size)),
            (f"bytes=-{size + 5}", 206, slice(0, size)),
            (f"bytes={size - 1}-{size - 1}", 206, slice(size - 1, size)),
            (f"bytes={size}-", 416, None),
            (f"bytes={size + 100}-{size + 200}", 416, None),
            ("bytes=-0", 416, None),
            ("bytes=500-100", 200, slice(0, size)),  # malformed: whole file
            ("items=0-10", 200, slice(0, size)),
        ]
        for header, status, part in cases:
            with self.subTest(range=header):
                headers = {"Range": header} if header else {}
                response, body = self.stream("GET", self.film_path(), headers)
                self.assertEqual(response.status, status)
                if status == 416:
                    self.assertEqual(response.getheader("Content-Range"), f"bytes */{size}")
                    continue
                self.assertEqual(body, data[part])
                self.assertEqual(int(response.getheader("Content-Length")), len(body))
                self.assertEqual(response.getheader("Accept-Ranges"), "bytes")
                if status == 206:
                    start, stop = part.indices(size)[:2]
                    self.assertEqual(response.getheader("Content-Range"),
                                     f"bytes {start}-{stop - 1}/{size}")

    def test_head_announces_the_film_without_a_body(self):
        response, body = self.stream("HEAD", self.film_path())
        self.assertEqual(response.status, 200)
        self.assertEqual(int(response.getheader("Content-Length")),
                         os.path.getsize(film_file(self.NAME)))
        self.assertEqual(body, b"")

    def test_every_required_film_name_is_served(self):
        names = [e["name"] for e in MANIFEST["films"]]
        for name in REQUIRED_FILMS:
            with self.subTest(name=name):
                self.assertIn(name, names)
                response, _ = self.stream("HEAD", f"/{MARKER}/{quote(name, safe='')}")
                self.assertEqual(response.status, 200)

    def test_paths_never_reach_the_file_system(self):
        for path in [f"/{MARKER}/../manifest.json", f"/{MARKER}/%2E%2E%2Fmanifest.json",
                     f"/{MARKER}/film1.mp4", f"/{MARKER}/..%2F..%2F..%2Fetc%2Fpasswd",
                     f"/{MARKER}/%2Fetc%2Fpasswd", "/../../../../etc/passwd", "/manifest.json",
                     "/live1.ts"]:
            with self.subTest(path=path):
                response, body = self.stream("GET", path)
                self.assertEqual(response.status, 404)
                self.assertNotIn(b"root:", body)


class LinkCollector(HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = {}
        self.iframes = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "a" and "id" in attrs:
            self.links[attrs["id"]] = attrs
        elif tag == "iframe":
            self.iframes.append(attrs.get("src"))


def collect_links(page):
    collector = LinkCollector()
    collector.feed(page.decode("utf-8"))
    return collector


def film_name_in(href):
    match = re.fullmatch(r"http://([^/]+)/" + MARKER + r"/[^?]*\?N=([^&#]*)", href)
    return (match.group(1), unquote(match.group(2), errors="strict")) if match else (None, None)


class WebPageTest(SharedServerTest):
    def test_film_list_links_name_every_film(self):
        response, page = self.web("GET", "/vedoTUTTIFQORTV.asp")
        self.assertEqual(response.status, 200)
        found = collect_links(page)
        host = f"127.0.0.1:{self.server.web_port}"
        films = [e["name"] for e in MANIFEST["films"]]
        listed = [film_name_in(found.links[f"film{i + 1}"]["href"]) for i in range(len(films))]
        self.assertEqual(listed, [(host, name) for name in films])
        blank = found.links["blankfilm"]
        self.assertEqual(blank.get("target"), "_blank")
        self.assertIn(film_name_in(blank["href"]), [(host, name) for name in films])
        self.assertEqual(found.iframes, ["/vedoFRAME.asp"])

        _, frame = self.web("GET", "/vedoFRAME.asp")
        framed = collect_links(frame).links["framefilm"]
        self.assertIn(film_name_in(framed["href"]), [(host, name) for name in films])

    def test_links_follow_the_host_the_browser_used(self):
        for host, expected in [("zerud.test:4321", "zerud.test:4321"),
                               ("[::1]:8712", "[::1]:8712"),
                               ('evil"><script>', f"127.0.0.1:{self.server.web_port}")]:
            with self.subTest(host=host):
                _, page = self.web("GET", "/vedoTUTTIFQORTV.asp", {"Host": host})
                self.assertNotIn(b"<script", page)
                href = collect_links(page).links["film1"]["href"]
                self.assertEqual(film_name_in(href)[0], expected)

    def test_pages(self):
        cases = [("/PUBBLICITABANNER.asp", 200), ("/vedoTUTTIFQORTV.asp", 200),
                 ("/vedoFRAME.asp", 200), (f"/{MARKER}/vedo.asp?N=Aurora", 200),
                 (f"/x/{MARKER}/y", 200), ("/nope.asp", 404), ("/", 404),
                 ("/../tools/demo_server.py", 404)]
        for path, status in cases:
            for method in ("GET", "HEAD"):
                with self.subTest(path=path, method=method):
                    response, body = self.web(method, path)
                    self.assertEqual(response.status, status)
                    self.assertTrue(response.getheader("Content-Type").startswith("text/html"))
                    if method == "HEAD":
                        self.assertEqual(body, b"")
                    else:
                        self.assertEqual(len(body), int(response.getheader("Content-Length")))

    def test_banner_is_self_contained(self):
        _, page = self.web("GET", "/PUBBLICITABANNER.asp")
        for outside in (b"src=", b"url(", b"@import", b"<link", b"<script"):
            self.assertNotIn(outside, page)

    def test_every_request_is_logged_with_port_and_status(self):
        self.web("GET", f"/{MARKER}/vedo.asp?N=Sale%20%26%20Pepe")
        self.stream("HEAD", "/NOPE")
        expected = [f'web:{self.server.web_port} "GET /{MARKER}/vedo.asp?N=Sale%20%26%20Pepe HTTP/1.1" 200',
                    f'stream:{self.server.stream_port} "HEAD /NOPE HTTP/1.1" 404']
        for line in expected:
            with self.subTest(line=line):
                self.assertTrue(wait_until(lambda: line in self.server.log()), self.server.log())


class LifecycleTest(unittest.TestCase):
    def test_signals_stop_the_server_cleanly(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                server = ServerProcess().wait_ready()
                try:
                    conn = http.client.HTTPConnection("127.0.0.1", server.stream_port, timeout=WAIT)
                    conn.request("GET", "/VEZI")
                    response = conn.getresponse()
                    response.read(188)
                    children = child_pids(server.proc.pid)
                    server.proc.send_signal(sig)
                    self.assertEqual(server.proc.wait(WAIT), 0)
                    self.assertTrue(wait_until(lambda: not any(
                        os.path.exists(f"/proc/{pid}") for pid in children)))
                    self.assertIn("demo server stopped", server.log())
                    conn.close()
                finally:
                    server.stop()

    def test_startup_errors_exit_with_a_message(self):
        with socket.socket() as busy:
            busy.bind(("127.0.0.1", 0))
            busy.listen()
            cases = [("missing media", {"media_dir": "/nonexistent/zerud-media"}),
                     ("port in use", {"stream_port": busy.getsockname()[1]})]
            for label, options in cases:
                with self.subTest(case=label):
                    server = ServerProcess(**options)
                    try:
                        self.assertNotEqual(server.proc.wait(WAIT), 0)
                        self.assertIn("demo_server:", server.error_output())
                    finally:
                        server.stop()


class MediaTest(unittest.TestCase):
    def probe(self, path):
        out = subprocess.check_output(
            ["ffprobe", "-v", "error", "-show_entries",
             "format=format_name:stream=codec_name,width,height,pix_fmt", "-of", "json", path])
        return json.loads(out)

    def test_clips_and_films_have_the_formats_players_expect(self):
        kinds = [(MANIFEST["channels"], "mpegts", 1280), (MANIFEST["films"], "mp4", 640)]
        for entries, container, width in kinds:
            for entry in entries:
                with self.subTest(name=entry["name"]):
                    info = self.probe(os.path.join(MEDIA_DIR, entry["file"]))
                    self.assertIn(container, info["format"]["format_name"])
                    codecs = sorted(s["codec_name"] for s in info["streams"])
                    self.assertEqual(codecs, ["aac", "h264"])
                    video = next(s for s in info["streams"] if s["codec_name"] == "h264")
                    self.assertEqual((video["width"], video["pix_fmt"]), (width, "yuv420p"))
        self.assertEqual(sorted(e["name"] for e in MANIFEST["channels"]), sorted(STREAM_NAMES))

    def test_films_start_with_their_index(self):
        # A player can then start and seek over HTTP without fetching the end first.
        for entry in MANIFEST["films"]:
            with self.subTest(name=entry["name"]):
                self.assertLess(top_level_boxes(os.path.join(MEDIA_DIR, entry["file"])).index("moov"),
                                top_level_boxes(os.path.join(MEDIA_DIR, entry["file"])).index("mdat"))

    def test_second_run_reuses_the_media(self):
        files = sorted(os.listdir(MEDIA_DIR))
        stamps = {f: os.stat(os.path.join(MEDIA_DIR, f)).st_mtime_ns for f in files}
        subprocess.run(["bash", MAKE_MEDIA, MEDIA_DIR], check=True, capture_output=True)
        self.assertEqual({f: os.stat(os.path.join(MEDIA_DIR, f)).st_mtime_ns for f in files}, stamps)

    def test_interrupted_run_leaves_no_half_file_or_encoder(self):
        with tempfile.TemporaryDirectory() as target:
            run = subprocess.Popen(["bash", MAKE_MEDIA, target], stderr=subprocess.DEVNULL)
            self.assertTrue(wait_until(lambda: any(f.endswith(".part") for f in os.listdir(target))))
            run.send_signal(signal.SIGTERM)
            self.assertNotEqual(run.wait(WAIT), 0)
            self.assertEqual([f for f in os.listdir(target) if f.endswith(".part")], [])
            self.assertFalse(os.path.exists(os.path.join(target, "manifest.json")))
            self.assertTrue(wait_until(lambda: not processes_mentioning(target)))


def top_level_boxes(path):
    boxes = []
    with open(path, "rb") as f:
        while header := f.read(8):
            size, kind = struct.unpack(">I4s", header)
            if size == 1:
                size = struct.unpack(">Q", f.read(8))[0] - 8
            boxes.append(kind.decode("latin-1"))
            f.seek(size - 8, os.SEEK_CUR)
    return boxes


def processes_mentioning(text):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    if text.encode() in f.read():
                        found.append(int(entry))
            except OSError:
                pass
    return found


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--default-media-dir":
        DEFAULT_MEDIA_DIR = sys.argv[2]
        del sys.argv[1:3]
    unittest.main(verbosity=2)

#!/usr/bin/python3
"""Demo channel server for ZERUD, for trying the viewer and for its tests.

One process, two ports:
  stream port  /<stream name>                   endless real-time MPEG-TS of a channel
               /DERORUROTVONDEMAND/<film name>  a film (MP4) with byte-range support
  web port     /PUBBLICITABANNER.asp            the banner page
               /vedoTUTTIFQORTV.asp             the film list page (+ /vedoFRAME.asp)

The media come from tools/make_demo_media.sh; its manifest.json is the only
place that maps public names onto files, so no request path ever reaches the
file system. Every request is logged as one line:
  <time> <stream|web>:<port> "<request line>" <status>
to stderr and, with --log, to a file flushed after every line.
"""

import argparse
import html
import json
import os
import re
import signal
import sys
import threading
import time
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import quote, unquote

FILM_MARKER = "DERORUROTVONDEMAND"
FILM_PREFIX = "/" + FILM_MARKER + "/"
CHUNK_SIZE = 64 * 1024


class MediaError(Exception):
    pass


class Media:
    """The channel and film names the server knows, and their files."""

    def __init__(self, directory, channels, films):
        self.directory = directory
        self.channels = channels  # name -> LiveClip
        self.films = films  # [(name, path)], in list order

    @classmethod
    def load(cls, directory):
        manifest = os.path.join(directory, "manifest.json")
        try:
            with open(manifest, encoding="utf-8") as f:
                data = json.load(f)
            channels = {e["name"]: LiveClip(cls._file(directory, e)) for e in data["channels"]}
            films = [(e["name"], cls._file(directory, e)) for e in data["films"]]
        except (OSError, ValueError, KeyError, TypeError) as e:
            raise MediaError(f"no usable media in {directory} ({e}); "
                             f"make them with tools/make_demo_media.sh {directory}") from e
        return cls(directory, channels, films)

    @staticmethod
    def _file(directory, entry):
        # The manifest is ours, but a bare file name keeps it from pointing elsewhere.
        name = os.path.basename(entry["file"])
        path = os.path.join(directory, name)
        if not os.path.isfile(path):
            raise MediaError(f"{path} is missing")
        return path

    def film_path(self, name):
        return next((path for film, path in self.films if film == name), None)


class RequestLog:
    def __init__(self, path):
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8") if path else None

    def write(self, line):
        with self._lock:
            for out in (sys.stderr, self._file):
                if out is not None:
                    out.write(line + "\n")
                    out.flush()

    def request(self, role, port, request_line, status):
        stamp = time.strftime("%Y-%m-%dT%H:%M:%S")
        self.write(f'{stamp} {role}:{port} "{request_line}" {status}')


TS_PACKET = 188
TS_SYNC = 0x47
TICKS_PER_SECOND = 90000
TIMESTAMP_WRAP = 1 << 33
# Sent at once to a new client, so its player starts without waiting for the
# pacing to deliver enough to probe and fill its buffer.
INITIAL_BURST_SECONDS = 1.0


class TsPacketInfo:
    """Where one MPEG-TS packet carries the fields a loop has to move on."""

    __slots__ = ("pid", "cc", "has_payload", "pcr_at", "pts_at", "dts_at", "pcr", "pts", "dts")

    def __init__(self, packet):
        self.pid = ((packet[1] & 0x1F) << 8) | packet[2]
        self.cc = packet[3] & 0x0F
        control = (packet[3] >> 4) & 3
        self.has_payload = bool(control & 1)
        self.pcr_at = self.pts_at = self.dts_at = None
        self.pcr = self.pts = self.dts = None
        payload = 4
        if control & 2:
            payload = 5 + packet[4]
            if packet[4] >= 7 and packet[5] & 0x10:
                self.pcr_at, self.pcr = 6, read_pcr(packet, 6)
        if packet[1] & 0x40 and self.has_payload:
            self._find_pes_timestamps(packet, payload)

    def _find_pes_timestamps(self, packet, start):
        header = packet[start:start + 19]
        if len(header) < 14 or header[:3] != b"\x00\x00\x01":
            return
        flags = header[7] >> 6
        if flags & 2:
            self.pts_at, self.pts = start + 9, read_timestamp(packet, start + 9)
        if flags == 3 and len(header) >= 19:
            self.dts_at, self.dts = start + 14, read_timestamp(packet, start + 14)


def read_timestamp(packet, at):
    b = packet[at:at + 5]
    return (((b[0] >> 1) & 7) << 30) | (b[1] << 22) | ((b[2] >> 1) << 15) | (b[3] << 7) | (b[4] >> 1)


def write_timestamp(packet, at, ticks):
    ticks %= TIMESTAMP_WRAP
    packet[at] = (packet[at] & 0xF0) | ((ticks >> 29) & 0x0E) | 1
    packet[at + 1] = (ticks >> 22) & 0xFF
    packet[at + 2] = ((ticks >> 14) & 0xFE) | 1
    packet[at + 3] = (ticks >> 7) & 0xFF
    packet[at + 4] = ((ticks << 1) & 0xFE) | 1


def read_pcr(packet, at):
    b = packet[at:at + 6]
    return (b[0] << 25) | (b[1] << 17) | (b[2] << 9) | (b[3] << 1) | (b[4] >> 7)


def write_pcr(packet, at, ticks):
    ticks %= TIMESTAMP_WRAP
    packet[at] = (ticks >> 25) & 0xFF
    packet[at + 1] = (ticks >> 17) & 0xFF
    packet[at + 2] = (ticks >> 9) & 0xFF
    packet[at + 3] = (ticks >> 1) & 0xFF
    packet[at + 4] = (packet[at + 4] & 0x7F) | ((ticks & 1) << 7)


class LiveClip:
    """A short MPEG-TS clip played as an endless live channel.

    Each loop moves every PCR, PTS and DTS on by the clip's length and carries
    the continuity counters on, so a player sees one unbroken stream. The clip
    starts with a key frame, so a new client starts with one too.
    """

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        self.packets = [data[i:i + TS_PACKET] for i in range(0, len(data) - TS_PACKET + 1, TS_PACKET)
                        if data[i] == TS_SYNC]
        if not self.packets:
            raise MediaError(f"{path} holds no MPEG-TS packets")
        self.info = [TsPacketInfo(p) for p in self.packets]
        self.loop_ticks = self._loop_ticks()
        self.loop_seconds = self.loop_ticks / TICKS_PER_SECOND
        self.cc_step = self._continuity_steps()
        self.groups = self._pcr_groups()

    def _loop_ticks(self):
        by_pid = {}
        for i in self.info:
            if i.pts is not None:
                by_pid.setdefault(i.pid, []).append(i.dts if i.dts is not None else i.pts)
        if not by_pid:
            raise MediaError("clip without timestamps")
        # The end is taken from the stream carrying the PCR, the video, with
        # one frame per PES: an audio PES bundles a varying number of frames.
        pcr_pid = next((i.pid for i in self.info if i.pcr is not None), None)
        timing = by_pid.get(pcr_pid) or max(by_pid.values(), key=len)
        frame = timing[-1] - timing[-2] if len(timing) > 1 else 0
        return max(timing) + frame - min(min(s) for s in by_pid.values())

    def _continuity_steps(self):
        first, last = {}, {}
        for i in self.info:
            if i.has_payload:
                first.setdefault(i.pid, i.cc)
                last[i.pid] = i.cc
        return {pid: (last[pid] + 1 - first[pid]) % 16 for pid in first}

    def _pcr_groups(self):
        """[(seconds into the clip, first packet, end packet)]: each PCR opens a group,
        sent when its time has come, the way a real-time multiplexer would send it."""
        starts = [n for n, i in enumerate(self.info) if i.pcr is not None] or [0]
        first_pcr = self.info[starts[0]].pcr or 0
        times = [((self.info[n].pcr or first_pcr) - first_pcr) / TICKS_PER_SECOND for n in starts]
        starts[0] = 0  # the tables ahead of the first PCR go with it
        return list(zip(times, starts, starts[1:] + [len(self.packets)]))

    def loop_bytes(self, loop, first, end):
        if loop == 0:
            return b"".join(self.packets[first:end])
        return b"".join(self._moved(n, loop) for n in range(first, end))

    def _moved(self, n, loop):
        packet, info = bytearray(self.packets[n]), self.info[n]
        packet[3] = (packet[3] & 0xF0) | ((info.cc + loop * self.cc_step.get(info.pid, 0)) & 0x0F)
        shift = loop * self.loop_ticks
        if info.pcr_at is not None:
            write_pcr(packet, info.pcr_at, info.pcr + shift)
        if info.pts_at is not None:
            write_timestamp(packet, info.pts_at, info.pts + shift)
        if info.dts_at is not None:
            write_timestamp(packet, info.dts_at, info.dts + shift)
        return packet

    def play(self, write, stopping):
        """Writes the clip over and over in real time until stopping is set or write fails."""
        origin = time.monotonic() - INITIAL_BURST_SECONDS
        loop = 0
        while True:
            for at, first, end in self.groups:
                delay = origin + loop * self.loop_seconds + at - time.monotonic()
                if stopping.wait(max(0.0, delay)):
                    return
                write(self.loop_bytes(loop, first, end))
            loop += 1


class ByteRange:
    """Parses a Range header against a file size: whole file, a slice, or unsatisfiable."""

    PATTERN = re.compile(r"bytes=(\d*)-(\d*)")

    def __init__(self, header, size):
        self.size = size
        self.satisfiable = True
        self.partial = False
        self.start, self.end = 0, size - 1
        match = self.PATTERN.fullmatch((header or "").replace(" ", ""))
        # Multiple ranges and malformed ones are answered with the whole file,
        # which a client must accept.
        if match and any(match.groups()):
            self._select(*match.groups())

    def _select(self, first, last):
        if not first:  # a suffix: the last N bytes
            count = int(last)
            start = self.size - min(count, self.size) if count else self.size
            end = self.size - 1
        elif last and int(last) < int(first):
            return  # malformed
        else:
            start = int(first)
            end = min(int(last), self.size - 1) if last else self.size - 1
        if start >= self.size:
            self.satisfiable = False
            return
        self.partial = True
        self.start, self.end = start, end

    @property
    def length(self):
        return self.end - self.start + 1


class DemoHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ZerudDemo/1.0"
    # Idle keep-alive connections are dropped after this many seconds.
    timeout = 30

    def do_GET(self):
        self._dispatch(head_only=False)

    def do_HEAD(self):
        self._dispatch(head_only=True)

    def _dispatch(self, head_only):
        path = self.path.split("?", 1)[0].split("#", 1)[0]
        try:
            decoded = unquote(path, encoding="utf-8", errors="strict")
        except UnicodeDecodeError:
            self.send_page(HTTPStatus.NOT_FOUND, not_found_page(), head_only)
            return
        self.route(decoded, head_only)

    def route(self, path, head_only):
        raise NotImplementedError

    # Quiet default log: one line per request is written by log_request.
    def log_message(self, format, *args):
        pass

    def log_request(self, code="-", size="-"):
        status = code.value if isinstance(code, HTTPStatus) else code
        self.server.request_log.request(self.server.role, self.server.server_port,
                                        self.requestline, status)

    def send_page(self, status, page, head_only, extra_headers=()):
        body = page.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-cache")
        for name, value in extra_headers:
            self.send_header(name, value)
        self.end_headers()
        if not head_only:
            self.wfile.write(body)


class StreamHandler(DemoHandler):
    def route(self, path, head_only):
        media = self.server.media
        if path.startswith(FILM_PREFIX):
            film = media.film_path(path[len(FILM_PREFIX):])
            if film:
                self.send_film(film, head_only)
                return
        elif path[1:] in media.channels:
            self.send_live(media.channels[path[1:]], head_only)
            return
        self.send_page(HTTPStatus.NOT_FOUND, not_found_page(), head_only)

    def send_live(self, clip, head_only):
        self.close_connection = True
        self.send_response(HTTPStatus.OK)
        self.send_header("Content-Type", "video/mp2t")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()
        if head_only:
            return
        # A paused player may stop reading for long: no write timeout.
        self.connection.settimeout(None)
        try:
            clip.play(self.wfile.write, self.server.stopping)
        except OSError:
            pass  # the client went away

    def send_film(self, film, head_only):
        size = os.path.getsize(film)
        wanted = ByteRange(self.headers.get("Range"), size)
        if not wanted.satisfiable:
            self.send_page(HTTPStatus.REQUESTED_RANGE_NOT_SATISFIABLE, error_page("range"),
                           head_only, [("Content-Range", f"bytes */{size}")])
            return
        self.send_response(HTTPStatus.PARTIAL_CONTENT if wanted.partial else HTTPStatus.OK)
        self.send_header("Content-Type", "video/mp4")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(wanted.length))
        if wanted.partial:
            self.send_header("Content-Range", f"bytes {wanted.start}-{wanted.end}/{size}")
        self.end_headers()
        if not head_only and wanted.length > 0:
            with open(film, "rb") as f:
                self.connection.sendfile(f, offset=wanted.start, count=wanted.length)


class WebHandler(DemoHandler):
    def route(self, path, head_only):
        if FILM_MARKER.lower() in unquote(self.path).lower():
            self.send_page(HTTPStatus.OK, film_in_viewer_page(), head_only)
            return
        pages = {
            "/pubblicitabanner.asp": banner_page,
            "/vedotuttifqortv.asp": lambda: film_list_page(self.server.media.films, self.link_host()),
            "/vedoframe.asp": lambda: frame_page(self.server.media.films, self.link_host()),
        }
        page = pages.get(path.lower())
        if page:
            self.send_page(HTTPStatus.OK, page(), head_only)
        else:
            self.send_page(HTTPStatus.NOT_FOUND, not_found_page(), head_only)

    HOST_PATTERN = re.compile(r"([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(:\d{1,5})?")

    def link_host(self):
        """The host the browser used, so the links work on any address and port."""
        host = (self.headers.get("Host") or "").strip()
        if self.HOST_PATTERN.fullmatch(host):
            return host
        address, port = self.server.server_address[:2]
        return f"{address}:{port}"


# ---------------------------------------------------------------- pages

def film_link(films, index, host, link_id, target=None):
    name = films[index % len(films)][0]
    href = f"http://{host}{FILM_PREFIX}vedo.asp?N={quote(name, safe='')}"
    target_attr = f' target="{target}"' if target else ""
    return (f'<a id="{link_id}" href="{html.escape(href)}"{target_attr}>'
            f"{html.escape(name)}</a>")


def document(title, style, body):
    return ("<!DOCTYPE html>\n<html lang=\"it\"><head><meta charset=\"utf-8\">"
            f"<title>{html.escape(title)}</title><style>{style}</style></head>"
            f"<body>{body}</body></html>\n")


PLAIN_STYLE = ("body{font-family:'DejaVu Sans',Verdana,sans-serif;margin:16px 24px;"
               "color:#1b1b1b;background:#f7f5f0;line-height:1.5}"
               "h1{font-size:22px;margin:0 0 8px}h2{font-size:16px;margin:18px 0 6px}"
               "a{color:#0b4f9c}li{margin:4px 0}"
               "iframe{width:420px;height:64px;border:1px solid #bbb;background:#fff}")

# The index in the film list of the film behind the frame link and the link
# opening a new window: both differ from the plain first film on purpose.
FRAME_FILM = 2
BLANK_FILM = 3


def film_list_page(films, host):
    items = "".join(f"<li>{film_link(films, i, host, f'film{i + 1}')}</li>"
                    for i in range(len(films)))
    body = (f"<h1>Film on demand</h1><p>Scegli un film: parte nel lettore.</p><ul>{items}</ul>"
            "<h2>Consigliato</h2>"
            '<iframe id="filmframe" src="/vedoFRAME.asp" title="Consigliato"></iframe>'
            "<h2>In una nuova finestra</h2>"
            f"<p>{film_link(films, BLANK_FILM, host, 'blankfilm', target='_blank')}</p>"
            '<p><a id="banner" href="/PUBBLICITABANNER.asp">Pubblicit&agrave;</a></p>')
    return document("Film on demand", PLAIN_STYLE, body)


def frame_page(films, host):
    body = f"<p>Da non perdere: {film_link(films, FRAME_FILM, host, 'framefilm')}</p>"
    return document("Consigliato", PLAIN_STYLE + "body{margin:8px 12px}", body)


def film_in_viewer_page():
    return document("Film", PLAIN_STYLE, "<p>Il film parte nel lettore di ZERUD.</p>")


def not_found_page():
    return document("Non trovato", PLAIN_STYLE, "<h1>404</h1><p>Pagina non trovata.</p>")


def error_page(reason):
    return document("Errore", PLAIN_STYLE, f"<p>{html.escape(reason)}</p>")


BANNER_STYLE = """
html,body{margin:0;height:100%;overflow:hidden}
body{font-family:'DejaVu Sans',Verdana,sans-serif;color:#fff;
  background:linear-gradient(100deg,#0b132b 0%,#1c2541 38%,#3a506b 70%,#c0392b 100%)}
.strip{display:flex;align-items:center;gap:18px;height:100%;padding:0 22px;box-sizing:border-box}
.logo{flex:none;width:78px;height:78px;max-height:80vh;max-width:80vh;border-radius:50%;
  background:#f4d35e;color:#0b132b;display:flex;align-items:center;justify-content:center;
  font-weight:bold;font-size:26px;letter-spacing:1px;box-shadow:0 0 0 4px rgba(255,255,255,.25)}
.text{flex:1;min-width:0}
.slogan{font-size:26px;font-weight:bold;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;
  text-shadow:0 2px 4px rgba(0,0,0,.4)}
.sub{font-size:14px;opacity:.85;margin-top:4px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.badge{flex:none;background:#e63946;border-radius:6px;padding:8px 14px;font-weight:bold;
  font-size:15px;letter-spacing:1px;border:2px solid rgba(255,255,255,.7)}
.badge::before{content:"\\25CF  ";color:#fff}
"""


def banner_page():
    body = ('<div class="strip"><div class="logo">ZED</div><div class="text">'
            '<div class="slogan">Otto canali, un solo schermo</div>'
            '<div class="sub">Film, musica italiana e web TV &mdash; gratis, giorno e notte</div>'
            '</div><div class="badge">IN DIRETTA</div></div>')
    return document("ZED", BANNER_STYLE, body)


# ---------------------------------------------------------------- server

class DemoHTTPServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, role, media, request_log, stopping):
        self.role = role
        self.media = media
        self.request_log = request_log
        self.stopping = stopping
        super().__init__(address, handler)

    def handle_error(self, request, client_address):
        # A client hanging up mid-answer is routine, not worth a traceback.
        if isinstance(sys.exc_info()[1], OSError):
            return
        super().handle_error(request, client_address)


def parse_args(argv):
    parser = argparse.ArgumentParser(description="ZERUD demo channel server")
    parser.add_argument("--media", required=True, help="directory made by make_demo_media.sh")
    parser.add_argument("--host", default="127.0.0.1", help="bind address")
    parser.add_argument("--stream-port", type=int, default=8711, help="0 picks a free port")
    parser.add_argument("--web-port", type=int, default=8712, help="0 picks a free port")
    parser.add_argument("--ports-file",
                        help="once listening, write the stream and web ports to this file, "
                             "as one line \"STREAM_PORT WEB_PORT\"")
    parser.add_argument("--log", help="also append the request log to this file")
    return parser.parse_args(argv)


class StopRequested:
    def __init__(self):
        self.signal = None
        for sig in (signal.SIGTERM, signal.SIGINT):
            signal.signal(sig, self._note)

    def _note(self, signum, _frame):
        self.signal = signum

    def wait(self):
        while self.signal is None:
            time.sleep(0.2)
        return signal.Signals(self.signal).name


def write_ports_file(path, ports):
    # Renamed into place, so whoever waits for the file never reads half a line.
    partial = f"{path}.part"
    with open(partial, "w", encoding="ascii") as f:
        f.write(" ".join(str(port) for port in ports) + "\n")
    os.replace(partial, path)


def serve(args):
    media = Media.load(args.media)
    request_log = RequestLog(args.log)
    stopping = threading.Event()
    stop = StopRequested()
    servers = [DemoHTTPServer((args.host, port), handler, role, media, request_log, stopping)
               for role, port, handler in (("stream", args.stream_port, StreamHandler),
                                           ("web", args.web_port, WebHandler))]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    if args.ports_file:
        write_ports_file(args.ports_file, [s.server_address[1] for s in servers])
    stream, web = (f"{s.server_address[0]}:{s.server_address[1]}" for s in servers)
    request_log.write(f"demo server ready: stream {stream} web {web} media {media.directory}")
    reason = stop.wait()
    for server in servers:
        server.shutdown()
        server.server_close()
    stopping.set()
    request_log.write(f"demo server stopped ({reason})")


def main(argv=None):
    args = parse_args(argv)
    try:
        serve(args)
    except MediaError as e:
        print(f"demo_server: {e}", file=sys.stderr)
        return 2
    except OSError as e:
        print(f"demo_server: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

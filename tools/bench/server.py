#!/usr/bin/python3
"""Live channel server for the benchmark: one process, two ports on 127.0.0.1.

stream port  /<stream name>   an endless live channel. A new client joins at the latest key
                              frame of the channel's live clock and is then sent in real
                              time, packet group by packet group as their clock comes, the
                              way a live multiplexer sends: no initial burst.
             /__latency/<ms>  adds that much delay before every later answer (0 removes it)
             /__stats         JSON: live connections open now, requests so far
             (with --first-byte-ms, every channel's answer comes that much later: a server
             slow to start its streams)
web port     any path         a banner page of one flat colour (see BANNER_COLOUR)

Every request is written to --log as "<CLOCK_MONOTONIC seconds> <port> <path>", so the
benchmark can put the server's side of a switch on the same clock as its own; once the last
packet of the key frame a client joined at is written to it, "<seconds> <port> <path> key
frame sent" follows: the earliest a player could have its first picture (the key-frame floor).
"""

import argparse
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from demo_server import LiveClip, TS_PACKET  # noqa: E402  (the clip looping is shared)

BANNER_COLOUR = "#e000e0"

# The viewer's channel buttons name these streams; the benchmark's four colours take turns.
STREAM_NAMES = [
    "VEZI", "RA ZURUDORA WEBTV", "VARUDIVIRODAD", "DUZIDAZOD WEBTV", "DERORUROTV",
    "VARUDIVIRODAD MUSICA ITALIANA", "ZIZUVADUVODEWEBTV", "VARUDIVIRODAD VIDEO",
]
COLOURS = ["red", "green", "blue", "yellow"]


class Channel:
    """A looping clip with a live clock, joined at a key frame."""

    def __init__(self, path, epoch):
        self.clip = LiveClip(path)
        self.epoch = epoch
        self.tables = [n for n, i in enumerate(self.clip.info) if i.pid in (0, self._pmt_pid())][:2]
        self.video = next(i.pid for i in self.clip.info if i.pcr is not None)
        self.joins = self._key_frame_packets()

    def _pmt_pid(self):
        pat = self.clip.packets[next(n for n, i in enumerate(self.clip.info) if i.pid == 0)]
        return ((pat[15] & 0x1F) << 8) | pat[16]

    def _key_frame_packets(self):
        """[(seconds into the clip, packet index)] of packets opening a key frame: their
        adaptation field carries the random access indicator."""
        starts = []
        group_time = 0.0
        times = {first: at for at, first, _ in self.clip.groups}
        for n, (packet, info) in enumerate(zip(self.clip.packets, self.clip.info)):
            group_time = times.get(n, group_time)
            key = packet[3] & 0x20 and packet[4] > 0 and packet[5] & 0x40 and packet[1] & 0x40
            if key and info.pid == self.video:
                starts.append((group_time, n))
        if not starts:
            raise SystemExit("the clip has no key frames marked for random access")
        return starts

    def _end_of_frame(self, first):
        """The packet after the last one of the video frame that starts at packet first."""
        info = self.clip.info
        for n in range(first + 1, len(info)):
            if info[n].pid == self.video and self.clip.packets[n][1] & 0x40:
                return n
        return len(info)

    def play(self, write, stopping, key_frame_sent=lambda: None):
        live = (time.monotonic() - self.epoch) % self.clip.loop_seconds
        at, first = max((j for j in self.joins if j[0] <= live), default=self.joins[0])
        key_frame_end = self._end_of_frame(first)
        clip = self.clip
        write(b"".join(clip.packets[n] for n in self.tables))
        origin = time.monotonic() - at
        loop = 0
        while True:
            for group_at, start, end in clip.groups:
                if loop == 0 and end <= first:
                    continue
                delay = origin + loop * clip.loop_seconds + group_at - time.monotonic()
                if stopping.wait(max(0.0, delay)):
                    return
                write(clip.loop_bytes(loop, max(start, first) if loop == 0 else start, end))
                if loop == 0 and start < key_frame_end <= end:
                    key_frame_sent()
            loop += 1


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        server = self.server
        path = unquote(self.path.split("?", 1)[0])
        server.note(path)
        if path.startswith("/__latency/"):
            server.shared["latency"] = int(path.rsplit("/", 1)[1]) / 1000.0
            return self.send_text(200, "ok")
        if path == "/__stats":
            return self.send_text(200, json.dumps(server.shared["stats"]))
        time.sleep(server.shared["latency"] + (server.role == "stream") * server.first_byte)
        if server.role == "web":
            return self.send_text(200, banner_page(), "text/html")
        channel = server.channels.get(path[1:])
        if channel is None:
            return self.send_text(404, "no such channel")
        self.send_live(channel)

    def send_text(self, status, text, kind="text/plain"):
        body = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        self.wfile.write(body)

    def send_live(self, channel):
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "video/mp2t")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()
        self.connection.settimeout(None)
        stats = self.server.shared["stats"]
        with self.server.lock:
            stats["live_connections"] += 1
        try:
            path = unquote(self.path.split("?", 1)[0])
            channel.play(self.wfile.write, self.server.stopping,
                         lambda: self.server.note(path + " key frame sent"))
        except OSError:
            pass
        finally:
            with self.server.lock:
                stats["live_connections"] -= 1


def banner_page():
    return (f"<!doctype html><html><body style='margin:0;background:{BANNER_COLOUR}'>"
            "<div style='height:100vh'></div></body></html>")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, role, channels, shared, log, stopping, lock):
        super().__init__(("127.0.0.1", port), Handler)
        self.role, self.channels, self.shared = role, channels, shared
        self.log, self.stopping, self.lock = log, stopping, lock
        self.first_byte = 0.0

    def note(self, path):
        with self.lock:
            if not path.endswith(" key frame sent"):
                self.shared["stats"]["requests"] += 1
            self.log.write(f"{time.monotonic():.6f} {self.server_port} {path}\n")
            self.log.flush()


def bench_channels(media, epoch):
    clips = {c: Channel(os.path.join(media, c + ".ts"), epoch) for c in COLOURS}
    return {name: clips[COLOURS[n % len(COLOURS)]] for n, name in enumerate(STREAM_NAMES)}


def demo_channels(media, epoch):
    """The demo server's own channels, where media holds them (tools/make_demo_media.sh):
    its manifest names each channel's clip."""
    try:
        with open(os.path.join(media, "manifest.json"), encoding="utf-8") as f:
            entries = json.load(f)["channels"]
    except OSError:
        return None
    return {e["name"]: Channel(os.path.join(media, os.path.basename(e["file"])), epoch)
            for e in entries}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--media", required=True)
    parser.add_argument("--stream-port", type=int, default=0)
    parser.add_argument("--web-port", type=int, default=0)
    parser.add_argument("--log", required=True)
    parser.add_argument("--ports-file", help="written with 'STREAM WEB' once listening")
    parser.add_argument("--first-byte-ms", type=int, default=0,
                        help="every channel's answer this much after its request")
    args = parser.parse_args()
    epoch = time.monotonic()
    channels = demo_channels(args.media, epoch) or bench_channels(args.media, epoch)
    shared = {"latency": 0.0, "stats": {"live_connections": 0, "requests": 0}}
    stopping, lock = threading.Event(), threading.Lock()
    log = open(args.log, "a", encoding="utf-8")
    servers = [Server(args.stream_port, "stream", channels, shared, log, stopping, lock),
               Server(args.web_port, "web", channels, shared, log, stopping, lock)]
    for s in servers:
        s.first_byte = args.first_byte_ms / 1000.0
        threading.Thread(target=s.serve_forever, daemon=True).start()
    ports = f"{servers[0].server_port} {servers[1].server_port}\n"
    if args.ports_file:
        with open(args.ports_file + ".part", "w") as f:
            f.write(ports)
        os.rename(args.ports_file + ".part", args.ports_file)
    sys.stdout.write(ports)
    sys.stdout.flush()
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    finally:
        stopping.set()


if __name__ == "__main__":
    assert TS_PACKET == 188
    main()

"""The benchmark's ears: a PulseAudio server of its own with a null sink for one player, the
sink's monitor recorded with parec, and what was heard told apart by tone (every bench
channel carries its own). Samples are put on the monotonic clock as they arrive from parec,
which records with a latency of a few milliseconds by default. Such a recorder keeps the
sink at that latency whatever the player does; a sink left without any stream for a moment
otherwise settles on its longest latency (2 s for a null sink) and plays the next stream
only after it. With latency_ms=None parec keeps its own buffering, as a person recording
would: the sink then behaves as without a recorder, the arrival of parec's long chunks
places samples only to about 0.3 s, and the silence between two channels, counted in
samples, is the figure to read."""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import numpy

RATE = 48000
WINDOW = 960  # 20 ms: enough to tell tones 250 Hz apart
STEP = 480  # one verdict every 10 ms
SILENCE = 10 ** (-60 / 20)  # RMS below -60 dBFS is silence
GAP = 0.05  # a stretch without the channel's tone this long is a gap


def safe_name(name):
    return "".join(c if c.isalnum() or c in "-_." else "_" for c in name)[:60]


class SoundServer:
    """A PulseAudio daemon with one null sink, for one player; its monitor is recorded from
    start() to stop(). env() is what the player needs to reach it."""

    def __init__(self, work, name, latency_ms=5):
        self.latency_ms = latency_ms
        # A socket's path has room for about 100 characters: the server's files go to /tmp.
        self.dir = tempfile.mkdtemp(prefix="zerud-bench-pulse-")
        self.socket = os.path.join(self.dir, "native")
        self.log = open(os.path.join(work, f"pulse-{safe_name(name)}.out"), "ab")
        self.daemon = self.recorder = self.reader = None
        self.chunks = []  # (monotonic time the chunk's last sample arrived, bytes)
        self.lock = threading.Lock()

    def env(self):
        return {"PULSE_SERVER": f"unix:{self.socket}", "PULSE_RUNTIME_PATH": self.dir,
                "XDG_RUNTIME_DIR": self.dir}

    def start(self):
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir,
                   PULSE_RUNTIME_PATH=self.dir)
        env.pop("DISPLAY", None)
        self.daemon = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
             "--disallow-exit", "--log-target=stderr",
             f"--load=module-null-sink sink_name=bench rate={RATE} channels=2",
             f"--load=module-native-protocol-unix socket={self.socket} auth-anonymous=1"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        for _ in range(100):
            if os.path.exists(self.socket):
                break
            time.sleep(0.05)
        else:
            self.stop()
            raise RuntimeError("the sound server did not start")
        self.recorder = subprocess.Popen(
            ["parec", "--device=bench.monitor", "--format=s16le", f"--rate={RATE}",
             "--channels=2", "--raw",
             *([f"--latency-msec={self.latency_ms}"] if self.latency_ms else [])],
            env=dict(env, PULSE_SERVER=f"unix:{self.socket}"), stdout=subprocess.PIPE,
            stderr=self.log, start_new_session=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        out = self.recorder.stdout
        while True:
            data = out.read1(4096) if hasattr(out, "read1") else out.read(4096)
            if not data:
                return
            now = time.monotonic()
            with self.lock:
                self.chunks.append((now, data))

    def save(self, path):
        """The recording as a WAV file, with the monotonic time of its first sample in
        path + ".t0", for a look afterwards."""
        import wave
        with self.lock:
            data = b"".join(c for _, c in self.chunks)
        t0, _ = self.recording()
        with wave.open(path, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(data[:len(data) // 4 * 4])
        with open(path + ".t0", "w") as f:
            f.write(f"{t0}\n")

    def stop(self):
        for proc in (self.recorder, self.daemon):
            if proc and proc.poll() is None:
                os.killpg(proc.pid, signal.SIGTERM)
                try:
                    proc.wait(3)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def recording(self):
        """(t0, mono samples as floats): sample n was heard at t0 + n / RATE."""
        with self.lock:
            chunks = list(self.chunks)
        if not chunks:
            return None, numpy.zeros(0)
        data = b"".join(c for _, c in chunks)
        data = data[:len(data) // 4 * 4]
        frames = numpy.frombuffer(data, dtype="<i2").reshape(-1, 2).astype(float) / 32768
        # The earliest start any chunk's arrival allows: parec never hands a sample over
        # before it was played.
        total, starts = 0, []
        for arrived, chunk in chunks:
            total += len(chunk) // 4
            starts.append(arrived - total / RATE)
        return min(starts), frames.mean(axis=1)


def verdicts(t0, samples, tones, t_from, t_to):
    """[(time, what)] every 10 ms from t_from to t_to: what is "silence", the index of the
    tone heard, or "other" (several tones at once, a click, noise)."""
    out = []
    if t0 is None:
        return out
    first = max(0, int((t_from - t0) * RATE))
    last = min(len(samples) - WINDOW, int((t_to - t0) * RATE))
    n = numpy.arange(WINDOW)
    probes = [numpy.exp(-2j * numpy.pi * f * n / RATE) for f in tones]
    shape = numpy.hanning(WINDOW)
    for start in range(first, last + 1, STEP):
        window = samples[start:start + WINDOW]
        rms = float(numpy.sqrt(numpy.mean(window ** 2)))
        at = t0 + (start + WINDOW / 2) / RATE
        if rms < SILENCE:
            out.append((at, "silence"))
            continue
        shaped = window * shape
        power = float(numpy.sum(shaped ** 2)) * WINDOW
        levels = [abs(numpy.dot(shaped, p)) ** 2 * 2 for p in probes]
        best = int(numpy.argmax(levels))
        out.append((at, best if levels[best] > 0.6 * power else "other"))
    return out


def runs(heard):
    """[(from, to, what)]: the verdicts as stretches of one kind, for reading."""
    out = []
    for t, what in heard:
        if out and out[-1][2] == what:
            out[-1][1] = t
        else:
            out.append([t, t, what])
    return [tuple(r) for r in out]


def after_switch(server, tones, t_click, old, new, listen=10.0):
    """What a switch from channel old to new sounded like: seconds from the click to the new
    channel's first sound (three verdicts of its tone in a row), the last sound of the old
    one after the click, and within `listen` seconds after the first sound, the silent or
    foreign stretches of 50 ms or more (gaps, underruns) and their total."""
    t0, samples = server.recording()
    heard = verdicts(t0, samples, tones, t_click - 0.5, t_click + 3.0 + listen)
    first = None
    for i in range(len(heard) - 2):
        if all(heard[j][1] == new for j in range(i, i + 3)):
            first = heard[i][0] - STEP / 2 / RATE
            break
    record = {"first sound": None if first is None else first - t_click}
    old_heard = [t for t, what in heard if what == old and t >= t_click]
    if old_heard:
        record["old sound until"] = old_heard[-1] - t_click
    # Counted in samples, from the old channel's last sound before the new one's first: exact
    # however the recording's chunks placed them on the clock.
    old_before = [t for t, what in heard if what == old and (first is None or t < first)]
    if first is not None and old_before:
        record["silence"] = first - old_before[-1] - STEP / 2 / RATE
    if first is not None:
        end = first + listen
        gaps, run = [], 0
        for t, what in heard:
            if t < first or t > end:
                continue
            if what == new:
                if run:
                    gaps.append(run * STEP / RATE)
                run = 0
            else:
                run += 1
        if run and heard and heard[-1][0] >= end - 0.05:
            gaps.append(run * STEP / RATE)
        # The clip's loop seam (where the audio encoder's priming meets the loop's end)
        # sounds as 20-40 ms of something else every 12.8 s: no gap.
        gaps = [g for g in gaps if g >= GAP]
        record["gaps"] = len(gaps)
        record["gap seconds"] = sum(gaps)
        record["listened"] = min(end, heard[-1][0]) - first if heard else 0
    return record

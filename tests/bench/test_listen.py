#!/usr/bin/python3
"""The benchmark's ears (tools/bench/listen.py) against recordings made here, whose tones,
silences and their times are known: what it reports of a switch must be what was played."""

import os
import sys
import threading
import unittest

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tools", "bench"))
import listen  # noqa: E402

RATE = listen.RATE
TONES = [330, 392, 440]  # three demo channels' tones: 62 Hz and 48 Hz apart
LEVEL = 0.125  # the demo channels' sine: -18 dBFS


def tone(frequency, seconds, start=0.0):
    n = numpy.arange(int(round(seconds * RATE)))
    return LEVEL * numpy.sin(2 * numpy.pi * frequency * (n / RATE + start))


def silence(seconds):
    return numpy.zeros(int(round(seconds * RATE)))


class Recorded:
    """Stands in for SoundServer: what parec handed over, in chunks (5 ms unless told), each
    arriving `late` seconds after its last sample was played, the first sample played at t0."""

    def __init__(self, mono, t0=1000.0, late=0.003, chunk=240):
        self.lock = threading.Lock()
        self.chunks = []
        frames = (numpy.clip(mono, -1, 1) * 32767).astype("<i2")
        stereo = numpy.repeat(frames, 2)
        for first in range(0, len(frames), chunk):
            part = stereo[2 * first:2 * (first + chunk)]
            played_until = t0 + (first + len(part) // 2) / RATE
            self.chunks.append((played_until + late, part.tobytes()))

    recording = listen.SoundServer.recording


class TestListener(unittest.TestCase):
    # A sample is placed when parec handed it over: late by parec's own latency at most.
    def test_recording_is_placed_by_its_arrival(self):
        # (late, chunk in frames): parec asked for 5 ms, and parec's own 2 s fragments
        for late, chunk in ((0.0, 240), (0.003, 240), (0.02, 240), (0.005, 2 * RATE)):
            with self.subTest(late=late, chunk=chunk):
                recorded = Recorded(tone(330, 5.0), t0=50.0, late=late, chunk=chunk)
                t0, samples = recorded.recording()
                self.assertAlmostEqual(t0, 50.0 + late, delta=0.001)
                self.assertEqual(len(samples), 5 * RATE)

    def test_verdicts_tell_tones_silence_and_mixtures_apart(self):
        cases = [("silence", silence(0.2), "silence"),
                 ("a tone under -60 dBFS", tone(330, 0.2) * 0.004, "silence"),
                 ("330 Hz", tone(330, 0.2), 0), ("392 Hz", tone(392, 0.2), 1),
                 ("440 Hz", tone(440, 0.2), 2),
                 ("two tones at once", tone(330, 0.2) + tone(440, 0.2), "other"),
                 ("noise", numpy.random.default_rng(1).normal(0, 0.1, RATE // 5), "other")]
        for name, mono, expected in cases:
            with self.subTest(name):
                heard = listen.verdicts(0.0, mono, TONES, 0.0, 0.2)
                self.assertTrue(heard)
                self.assertEqual({what for _, what in heard}, {expected})

    def test_a_switch_is_heard_as_played(self):
        # (name, old sound after the click, silence, new sound's own gap (at, length), how late
        # parec's chunks came and their length in frames)
        cases = [("no gap", 0.0, 0.0, None, 0.003, 240),
                 ("mpv's 50 ms", 0.0, 0.05, None, 0.003, 240),
                 ("a picture's delay", 0.0, 0.25, None, 0.003, 240),
                 ("two seconds", 0.0, 1.9, None, 0.003, 240),
                 ("old channel heard on", 0.3, 0.2, None, 0.003, 240),
                 ("an underrun after the start", 0.0, 0.1, (1.0, 0.3), 0.003, 240),
                 ("two seconds in parec's own 2 s chunks, late", 0.0, 1.9, None, 0.3, 2 * RATE)]
        for name, old_on, quiet, underrun, late, chunk in cases:
            with self.subTest(name):
                before = 2.0
                new = tone(392, 4.0)
                if underrun:
                    at, length = underrun
                    new[int(at * RATE):int((at + length) * RATE)] = 0
                mono = numpy.concatenate([tone(330, before + old_on), silence(quiet), new])
                server = Recorded(mono, t0=100.0, late=late, chunk=chunk)
                click = 100.0 + before
                record = listen.after_switch(server, TONES, click, 0, 1, listen=3.0)
                self.assertAlmostEqual(record["silence"], quiet, delta=0.015)
                if late > 0.01:
                    continue  # times after the click are as good as the chunks' arrival
                self.assertAlmostEqual(record["first sound"], old_on + quiet, delta=0.015)
                if old_on:
                    self.assertAlmostEqual(record["old sound until"], old_on, delta=0.02)
                else:
                    self.assertLess(record.get("old sound until", 0), 0.02)
                self.assertEqual(record["gaps"], 1 if underrun else 0)
                if underrun:
                    self.assertAlmostEqual(record["gap seconds"], underrun[1], delta=0.03)

if __name__ == "__main__":
    unittest.main()

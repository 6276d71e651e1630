#!/usr/bin/python3
"""The installed program's command line, run as a user runs it.

Usage: test_commandline.py PROGRAM DEFAULT_STREAM_HOST DEFAULT_WEB_HOST

Help, version and refused hosts must answer without a display. The cases that open the window
need DISPLAY (scripts/test.sh provides one): they check that the hosts given on the command line
or in the environment are the ones the program asks, and that Ctrl+Q ends it.
"""

import http.server
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = DEFAULT_STREAM = DEFAULT_WEB = None
WAIT = 90
HOST_VARIABLES = ("ZERUD_STREAM_HOST", "ZERUD_WEB_HOST", "ZERUD_LOG")
LOCALE_VARIABLES = ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")


# What the program keeps goes to a throwaway config folder unless a case gives its own.
CONFIG_HOME = tempfile.TemporaryDirectory(prefix="zerud-config-")


def environment(without_display=False, **variables):
    env = {k: v for k, v in os.environ.items() if k not in HOST_VARIABLES}
    env.update(LC_ALL="C.UTF-8", LANGUAGE="")  # English messages unless a case asks otherwise
    env["XDG_CONFIG_HOME"] = CONFIG_HOME.name
    if without_display:
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
    env.update(variables)
    return env


def run(*arguments, **variables):
    return subprocess.run([PROGRAM, *arguments], capture_output=True, text=True, timeout=WAIT,
                          env=environment(without_display=True, **variables))


class AnswersWithoutAWindow(unittest.TestCase):
    def test_version(self):
        for option in ("--version", "-v"):
            with self.subTest(option=option):
                done = run(option)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (0, "ZERUD 1.4\n", ""))

    def test_help_documents_every_option_its_variable_and_default(self):
        done = run("--help")
        self.assertEqual(done.returncode, 0, done.stderr)
        for text in ("--help", "--version", "--stream-host", "--web-host", "--log",
                     "ZERUD_STREAM_HOST", "ZERUD_WEB_HOST", "ZERUD_LOG",
                     DEFAULT_STREAM, DEFAULT_WEB):
            with self.subTest(text=text):
                self.assertIn(text, " ".join(done.stdout.split()))

    def test_help_lists_every_player_key(self):
        done = run("--help")
        for text in ("Space plays or pauses", "F enters or leaves full screen",
                     "Escape leaves it", "M mutes", "Up and Down (or 0 and 9)",
                     "Left and Right go 5 s back and on (30 s with Shift)",
                     "End goes back to live", "Page Down and Page Up", "1 to 8",
                     "Backspace goes back", "--last-channel"):
            with self.subTest(text=text):
                self.assertIn(text, " ".join(done.stdout.split()))

    def test_a_bad_host_is_refused_with_its_source(self):
        cases = [
            ("scheme", ["--stream-host", "http://h"], {}, "--stream-host"),
            ("path", ["--web-host", "h/x"], {}, "--web-host"),
            ("space", ["--stream-host", "a b"], {}, "--stream-host"),
            ("line feed", ["--web-host", "h\nX: y"], {}, "--web-host"),
            ("carriage return", ["--web-host", "h\r"], {}, "--web-host"),
            ("empty", ["--stream-host", ""], {}, "--stream-host"),
            ("bad port", ["--web-host", "h:99999"], {}, "--web-host"),
            ("no value", ["--stream-host"], {}, "--stream-host"),
            ("stream variable", [], {"ZERUD_STREAM_HOST": "http://h/"}, "ZERUD_STREAM_HOST"),
            ("web variable", [], {"ZERUD_WEB_HOST": "h:port"}, "ZERUD_WEB_HOST"),
            # The option wins over a good variable and is still judged.
            ("option over variable", ["--web-host", "h h"], {"ZERUD_WEB_HOST": "good"},
             "--web-host"),
        ]
        for label, arguments, variables, source in cases:
            with self.subTest(case=label):
                done = run(*arguments, **variables)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertIn(source, done.stderr)

    def test_messages_follow_the_locale(self):
        # The system's locale picks the language; English is the source and the fallback.
        cases = [("it_IT.UTF-8", "Mostra questo aiuto", "non è un host"),
                 ("it_CH.UTF-8", "Mostra questo aiuto", "non è un host"),
                 ("en_GB.UTF-8", "Shows this help", "is not a host"),
                 ("de_DE.UTF-8", "Shows this help", "is not a host"),
                 ("C.UTF-8", "Shows this help", "is not a host")]
        for lang, help_text, refusal in cases:
            with self.subTest(lang=lang):
                plain = {name: "" for name in LOCALE_VARIABLES}
                plain["LANG"] = lang
                self.assertIn(help_text, run("--help", **plain).stdout)
                self.assertIn(refusal, run("--web-host", "a b", **plain).stderr)
                self.assertEqual(run("--version", **plain).stdout, "ZERUD 1.4\n")

    def test_a_good_option_overrules_a_bad_variable(self):
        done = run("--web-host", "good.example", "--version", ZERUD_WEB_HOST="bad host")
        self.assertEqual(done.returncode, 0, done.stderr)


class PageServer:
    """Answers every GET with a small page and remembers the paths asked for."""

    def __init__(self):
        paths = self.paths = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                paths.append(self.path)
                body = b"<html><body>banner</body></html>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.host = f"127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def asked_for_banner(self):
        return "/PUBBLICITABANNER.asp" in self.paths

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def wait_until(condition, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return False


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs DISPLAY: run through scripts/test.sh")
class RunsTheWindow(unittest.TestCase):
    def start(self, *arguments, **variables):
        # The program's messages go to a file: a pipe nobody reads would stall it once full.
        errors = tempfile.TemporaryFile(mode="w+", encoding="utf-8", errors="replace")
        program = subprocess.Popen([PROGRAM, *arguments], env=environment(**variables),
                                   stdout=subprocess.DEVNULL, stderr=errors)
        program.errors = errors
        self.addCleanup(self.stop, program)
        return program

    @staticmethod
    def messages(program):
        program.errors.seek(0)
        return program.errors.read()

    @staticmethod
    def stop(program):
        if program.poll() is None:
            program.terminate()
            try:
                program.wait(WAIT)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        program.errors.close()

    def servers(self, count):
        made = [PageServer() for _ in range(count)]
        for server in made:
            self.addCleanup(server.close)
        return made

    def test_the_web_host_comes_from_option_then_variable(self):
        # The banner is the first page the window loads, from the web host in force.
        for label in ("option", "variable", "option over variable"):
            with self.subTest(case=label):
                chosen, other = self.servers(2)
                if label == "option":
                    program = self.start("--web-host", chosen.host)
                elif label == "variable":
                    program = self.start(ZERUD_WEB_HOST=chosen.host)
                else:
                    program = self.start("--web-host", chosen.host, ZERUD_WEB_HOST=other.host)
                self.assertTrue(wait_until(lambda: chosen.asked_for_banner()
                                           or program.poll() is not None),
                                "the banner was never asked for")
                self.assertIsNone(program.poll(), self.messages(program))
                self.assertEqual(other.paths, [])
                self.stop(program)

    def test_an_unknown_option_is_refused(self):
        program = self.start("--no-such-option")
        self.assertEqual(program.wait(WAIT), 2)
        self.assertIn("no-such-option", self.messages(program))

    @unittest.skipUnless(shutil.which("xdotool"), "needs xdotool")
    def test_ctrl_q_ends_the_program(self):
        (pages,) = self.servers(1)
        program = self.start("--web-host", pages.host)
        self.assertTrue(wait_until(pages.asked_for_banner), "the window never loaded its banner")
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                str(program.pid)], capture_output=True, text=True, timeout=WAIT)
        window = found.stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=WAIT)
        subprocess.run(["xdotool", "key", "ctrl+q"], check=True, timeout=WAIT)
        self.assertEqual(program.wait(WAIT), 0, self.messages(program))


    def window_of(self, program):
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                str(program.pid)], capture_output=True, text=True, timeout=WAIT)
        window = found.stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=WAIT)
        return window

    def keys(self, *keys):
        for key in keys:
            subprocess.run(["xdotool", "key", key], check=True, timeout=WAIT)
            time.sleep(0.3)

    @unittest.skipUnless(shutil.which("xdotool"), "needs xdotool")
    def test_choices_are_kept_across_two_starts(self):
        config = tempfile.TemporaryDirectory(prefix="zerud-config-")
        self.addCleanup(config.cleanup)
        settings = os.path.join(config.name, "zerud", "zerud.conf")
        channel = "/DUZIDAZOD%20WEBTV"

        (first,) = self.servers(1)
        program = self.start("--web-host", first.host, "--stream-host", first.host,
                             XDG_CONFIG_HOME=config.name)
        self.assertTrue(wait_until(first.asked_for_banner), "the window never loaded its banner")
        self.window_of(program)
        self.assertNotIn(channel, first.paths)  # the live player starts idle
        self.keys("3", "Up", "ctrl+q")
        self.assertEqual(program.wait(WAIT), 0, self.messages(program))
        self.assertIn(channel, first.paths)
        with open(settings, encoding="utf-8") as kept:
            text = kept.read()
        self.assertIn("volume=55", text)
        self.assertIn("channel=BTMOONLIGHT", text)

        (second,) = self.servers(1)
        program = self.start("--web-host", second.host, "--stream-host", second.host,
                             "--last-channel", XDG_CONFIG_HOME=config.name)
        self.assertTrue(wait_until(lambda: channel in second.paths),
                        "the last channel was not played at start: %r" % second.paths)
        self.window_of(program)
        self.keys("ctrl+q")
        self.assertEqual(program.wait(WAIT), 0, self.messages(program))
        with open(settings, encoding="utf-8") as kept:
            self.assertIn("volume=55", kept.read())
        self.assertNotIn("settings file", self.messages(program))

    @unittest.skipUnless(shutil.which("xdotool"), "needs xdotool")
    def test_a_damaged_settings_file_gives_one_warning(self):
        config = tempfile.TemporaryDirectory(prefix="zerud-config-")
        self.addCleanup(config.cleanup)
        os.makedirs(os.path.join(config.name, "zerud"))
        settings = os.path.join(config.name, "zerud", "zerud.conf")
        damaged = b"\x00\xff[WM]\nvolume=\x01\x02\n" * 20
        with open(settings, "wb") as file:
            file.write(damaged)
        (pages,) = self.servers(1)
        program = self.start("--web-host", pages.host, XDG_CONFIG_HOME=config.name)
        self.assertTrue(wait_until(pages.asked_for_banner), "the window never loaded its banner")
        self.window_of(program)
        self.keys("ctrl+q")
        self.assertEqual(program.wait(WAIT), 0, self.messages(program))
        warnings = [line for line in self.messages(program).splitlines()
                    if "settings file" in line]
        self.assertEqual(len(warnings), 1, self.messages(program))
        self.assertIn(settings, warnings[0])
        # Never written back as it was: what is there now is what this run kept.
        with open(settings, "rb") as file:
            now = file.read()
        for garbage in (b"\x00", b"\x01", b"\xff"):
            self.assertNotIn(garbage, now)

    @staticmethod
    def descendants(pid):
        found, todo = [], [pid]
        while todo:
            parent = todo.pop()
            for task in os.listdir("/proc/%d/task" % parent) if os.path.isdir(
                    "/proc/%d/task" % parent) else []:
                try:
                    with open("/proc/%d/task/%s/children" % (parent, task)) as children:
                        kids = [int(k) for k in children.read().split()]
                except OSError:
                    kids = []
                found += kids
                todo += kids
        return found

    @unittest.skipUnless(shutil.which("xdotool") and os.environ.get("ZERUD_DEMO_LOG"),
                         "needs xdotool and the demo server: run through scripts/test.sh")
    def test_ends_at_once_and_quietly(self):
        # A channel playing, the window closed (Ctrl+Q) or Ctrl-C given: the choices are saved,
        # the program and its helpers end, and the terminal shows none of the engines' lines.
        noise = re.compile(r"qt\.webengine|Init Parameters|:ERROR:|pw\.conf|Sandboxing|"
                           r"command_buffer")
        hosts = ("--stream-host", os.environ["ZERUD_STREAM_HOST"],
                 "--web-host", os.environ["ZERUD_WEB_HOST"])
        for how in ("close", "ctrl-c", "close with a log"):
            with self.subTest(how=how):
                config = tempfile.TemporaryDirectory(prefix="zerud-config-")
                self.addCleanup(config.cleanup)
                os.makedirs(os.path.join(config.name, "zerud"))
                settings = os.path.join(config.name, "zerud", "zerud.conf")
                with open(settings, "w", encoding="utf-8") as file:
                    file.write("[live]\nchannel=ZED\n" if "log" not in how else "\x00")
                log = os.path.join(config.name, "zerud.log")
                arguments = hosts + ("--last-channel",) + (("--log", log) if "log" in how
                                                            else ())
                with open(os.environ["ZERUD_DEMO_LOG"], "rb") as demo:
                    demo.seek(0, os.SEEK_END)
                    program = self.start(*arguments, XDG_CONFIG_HOME=config.name)
                    if "log" not in how:
                        self.assertTrue(wait_until(lambda: b"GET /VARUDIVIRODAD " in demo.read()),
                                        "the last channel never played")
                window = self.window_of(program)
                time.sleep(2)
                helpers = self.descendants(program.pid)
                self.assertTrue(helpers, "the web engine has no helper processes")
                started = time.monotonic()
                if how == "ctrl-c":
                    program.send_signal(signal.SIGINT)
                else:
                    subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=WAIT)
                    subprocess.run(["xdotool", "key", "ctrl+q"], check=True, timeout=WAIT)
                self.assertEqual(program.wait(WAIT), 0, self.messages(program))
                print("\n%s: ended %.2f s after" % (how, time.monotonic() - started),
                      file=sys.stderr)
                self.assertTrue(wait_until(lambda: not any(
                    os.path.exists("/proc/%d" % pid) for pid in helpers), 10),
                    "helpers left running")
                messages = self.messages(program)
                self.assertFalse([line for line in messages.splitlines() if noise.search(line)],
                                 messages)
                if "log" in how:
                    # The engines' lines went to the log; the program's own warning did not.
                    self.assertIn("zerud: the settings file", messages)
                    with open(log, encoding="utf-8", errors="replace") as file:
                        self.assertRegex(file.read(), r"qt\.webengine|Init Parameters")
                else:
                    with open(settings, encoding="utf-8") as file:
                        self.assertIn("channel=ZED", file.read())

if __name__ == "__main__":
    PROGRAM, DEFAULT_STREAM, DEFAULT_WEB = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)

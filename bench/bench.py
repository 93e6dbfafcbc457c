#!/usr/bin/python3
"""Benchmark of the program against a bare GTK + WebKitGTK program on a virtual display.

Started by bench/run.sh; needs the program ($SELVARO_EXE, built for the stand-in
service on http://127.0.0.1:47815). Reuses the end-to-end harness
(tests/e2e/harness.py) for the desktop: Xvfb, openbox, a private session bus
with the notification recorder and the tray host stand-in; the service is
bench/bench_service.py, the stand-in whose main page also reports what
bench/page_state.js sees. Every time below is CLOCK_MONOTONIC (Python's
time.monotonic(), the stand-in's report stamps, and bench/xwatch.c's stamps
share it).

1. Start-up: the program, bench/bare.c and, where it is installed, Chromium's
   app mode (a fresh profile), interleaved and alternating which goes first.
   Launch (just before the process is spawned) to the stand-in receiving the
   page's DOMContentLoaded report for "/", and to the page painted: the first
   frame with the page's content, the colour of its side bar at one point of
   the window, read by xwatch every millisecond. The longest pause of the
   event loop from the window mapped until a second after the page painted:
   xwatch sends the window _NET_WM_PING every few milliseconds, and the reply
   comes from the toolkit's event loop, so its delay is the loop's pause.
   Every run has fresh, empty HOME and XDG directories (cold WebKit caches for
   both); one unmeasured run of each first warms the system's file cache.
2. Memory: PSS and SwapPss summed over the process and all its descendants
   (/proc/<pid>/smaps_rollup), in the same runs: a few seconds after the
   page's first script ran, before any text field had the focus, and a few
   seconds after a click into the question box and typing into it at once
   (the longest pause of the event loop meanwhile); USS (private pages)
   beside it, which other programs sharing the libraries at the time do not
   change. Which spelling dictionaries the UI process had read by each moment,
   from its open files.
3. Wake-ups: the program hidden in the tray (closed through the window
   manager); context switches of each of its own threads over an idle window
   that begins once its rest in the tray has settled. The bare program,
   minimised, is counted the same way for reference.
4. Quick window: a key press sent through XTEST (Ctrl+Shift+Q) to the quick
   window's MapNotify, or to _NET_ACTIVE_WINDOW naming it, as xwatch sees them.
5. Second start: a second copy while the first is hidden in the tray: until
   the second process ends, and until the first copy's main window is mapped.
6. Typing into the quick window from the press on: Ctrl+Shift+Q, then 36 keys
   25 ms apart from the moment of the press, then Return; the stand-in's
   report of the question sent gives the keys lost. A new window and an
   existing one (behind another window); the new window's page reports when
   its question box took the focus.
7. Memory of the resident program: tree PSS with the main window alone, with
   both windows open, and after a while hidden in the tray; the bare program
   with one window, two, and minimised.
8. Soak: the main window hidden and shown, the quick window opened (its page
   loaded) and closed, many times over; growth of RSS and PSS of the program
   and of the engine's processes, open descriptors and processes; the bare
   program does the same on signals (bench/bare.c).
9. Hangul typing: as 6, on a second desktop of the same kind with ibus and
   its Hangul engine (2-set layout, starting in Hangul mode) giving every
   process its GTK module: 2-set keys of a few words, and the question sent
   compared with the text the engine makes of them typed slowly; a try
   counts the characters missing and the characters beyond them.
10. Files dropped on the page: a file of 1 MiB and one of 100 MiB dragged from
   another program (tests/e2e/drag_source.py, moved through XTEST) onto a
   drop zone of a stand-in page: the button let go to the stand-in receiving
   the page's report of its drop event; the page checks each file's bytes.
11. Hidden and shown again, the runs of 1 continued: the conversation scrolled
   by the wheel, the window hidden (closed to the tray; the bare program on a
   signal; Chromium minimised), tree PSS after 30 s; one more run of each stays
   hidden longer (2 min, then --long-hidden-seconds). Then the window asked back
   (Ctrl+Shift+A; the signal; the window manager's activation) with a key
   typed right after: to its first frame with the page's content, to the key
   reaching the page, the longest pause of the event loop meanwhile, and what
   the page kept: its question box's text, its scroll position, the connection
   it holds, no reload.
"""

import argparse
import ctypes
import fcntl
import hashlib
import os
import re
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
from pathlib import Path
from typing import NamedTuple

BENCH_DIR = Path(__file__).resolve().parent
REPO_ROOT = BENCH_DIR.parent
sys.path.insert(0, str(REPO_ROOT / "tests" / "e2e"))
import harness  # noqa: E402

MAIN_TITLE = "AI Selvaro"
QUICK_TITLE = "빠른 질문 — AI Selvaro"
BARE_TITLE = "Selvaro bench: bare WebKitGTK"
QUICK_CHORD = "Control_L+Shift_L+q"
MAIN_CHORD = "Control_L+Shift_L+a"
BARE_QUICK_TITLE = BARE_TITLE + " quick"
TYPED_TEXT = "laws0amendment1rule2of3the4assembly5"  # 36 keys
# The same through the input method: 2-set keys of "한국어 문장을 입력합니다" with digits between the words
# (xwatch types letters and digits); the last digit ends the syllable being composed before Return.
# "answk" also has the engine move a final consonant on to the next syllable (묹 + ㅏ: 문자).
HANGUL_KEYS = "gksrnrdj1answkddmf2dlqfurgkqslek3"  # 33 keys
HANGUL_TEXT = "한국어1문장을2입력합니다3"  # what the engine makes of them, typed slowly into the question box
TYPING_INTERVAL_MS = 25
WEB_PROCESS_COMM = "WebKitWebProces"  # comm is cut to 15 characters

MEMORY_DELAY = 3.0       # after the page's first script ran
SETTLE = 2.0             # after the page loaded, before the first close
# From the window going away to the wake-up count: past the program's rest in the tray (5 s after the
# hide) and its look at the footprint the rest settled to (10 s after that), so the count is of the
# program at rest and not of its giving memory back.
WAKEUPS_AFTER_HIDE = 20.0
BETWEEN_RUNS = 1.0
SOAK_SETTLE = 0.02       # after the window manager moved the focus, before the next key in a soak
SOAK_SETTLE_SECONDS = 10.0  # before a soak's footprint: the engine gives memory back over a few seconds
EVENT_TIMEOUT = 10.0
BUILD_TIMEOUT = 180.0
PROC_POLL = 0.005
REPORT_POLL = 0.025
# The quick page's first script after the press, before keys were held and the web process was shared.
FOCUSED_BEFORE = 0.886


def log(message):
    print(f"bench: {message}", file=sys.stderr, flush=True)


# A network namespace of our own -------------------------------------------------

CLONE_NEWNET = 0x40000000
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
IFREQ = "16sH22x"  # struct ifreq: the name, then the flags in the 24-byte union


def enter_private_network():
    """Moves this process and everything it starts into a network namespace with
    only loopback, so the stand-in's fixed port cannot collide with another run
    on the machine (an end-to-end test, a demo). False when not permitted."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        return False
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        flags = struct.unpack(IFREQ, fcntl.ioctl(probe, SIOCGIFFLAGS, struct.pack(IFREQ, b"lo", 0)))[1]
        fcntl.ioctl(probe, SIOCSIFFLAGS, struct.pack(IFREQ, b"lo", flags | IFF_UP))
    return True


# The service --------------------------------------------------------------------------

def start_service(session):
    """bench/bench_service.py, the stand-in with what the benchmark needs of its main page, on the
    stand-in's port (free in our own network namespace)."""
    ready = session.work_dir / "service.ready"
    port = urllib.parse.urlsplit(harness.service_origin()).port
    child, _ = launch(session, "service", [harness.PYTHON, BENCH_DIR / "bench_service.py", "--port", port,
                                           "--ready-file", ready], session.base_env(), session.work_dir)
    harness.wait_for(lambda: ready.exists() or child.exit_status() is not None, harness.DEFAULT_TIMEOUT,
                     "the benchmark's service to be ready")
    if not ready.exists():
        raise RuntimeError(f"the benchmark's service did not start:\n{child.stderr()[-3000:]}")
    session.service_url = f"http://127.0.0.1:{port}"


# Helpers built from bench/*.c ------------------------------------------------------

def build_helpers(directory):
    directory.mkdir(parents=True, exist_ok=True)
    webkit_flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"],
                                  capture_output=True, text=True, check=True, timeout=BUILD_TIMEOUT).stdout.split()
    helpers = {"bare": ["bare.c", *webkit_flags], "xwatch": ["xwatch.c", "-lX11", "-lXtst"]}
    for name, (source, *flags) in helpers.items():
        result = subprocess.run(["cc", "-O2", "-Wall", "-o", directory / name, BENCH_DIR / source, *flags],
                                capture_output=True, text=True, timeout=BUILD_TIMEOUT)
        if result.returncode != 0:
            raise RuntimeError(f"building {source} failed:\n{result.stderr}")
    return directory / "bare", directory / "xwatch"


# Processes -------------------------------------------------------------------------

def fresh_dirs(parent, name):
    """A run directory with empty HOME and XDG directories, and the environment naming them."""
    run_dir = Path(tempfile.mkdtemp(prefix=f"{name}-", dir=parent))
    env = {}
    for variable, directory in (("HOME", "home"), ("XDG_RUNTIME_DIR", "runtime"), ("XDG_CONFIG_HOME", "config"),
                                ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache")):
        (run_dir / directory).mkdir(mode=0o700)
        env[variable] = run_dir / directory
    return run_dir, env


def launch(session, name, argv, env, work_dir):
    """Starts a process the session stops if we fail; returns it and the time just before the spawn."""
    started = time.monotonic()
    child = harness.Child(name, argv, env, work_dir)
    session.children.append(child)
    return child, started


def stop(session, child):
    """Ends the process and everything it started (its process group) and waits for them."""
    child.stop()
    session.children.remove(child)


def check_running(child):
    status = child.exit_status()
    if status is not None:
        raise harness.ProgramExited(f"{child.name} ended with status {status}; stderr:\n{child.stderr()[-3000:]}")


def stat_fields(pid):
    """(comm, ppid) from /proc/<pid>/stat; None when the process is gone."""
    try:
        text = Path(f"/proc/{pid}/stat").read_text(errors="replace")
    except OSError:
        return None
    comm = text[text.index("(") + 1:text.rindex(")")]
    return comm, int(text[text.rindex(")") + 2:].split()[1])


def process_tree(root):
    """The process and all its descendants, found through the parent ids in /proc/*/stat."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit() and (fields := stat_fields(int(entry))):
            children.setdefault(fields[1], []).append(int(entry))
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def direct_children(pid):
    """Children of every thread of the process (/proc/<pid>/task/*/children)."""
    found = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for task in tasks:
        try:
            found += [int(c) for c in Path(f"/proc/{pid}/task/{task}/children").read_text().split()]
        except OSError:
            pass
    return found


def smaps_rollup(pid):
    """The fields of /proc/<pid>/smaps_rollup in KiB ("Rss", "Pss", "SwapPss", ...); None when it is gone."""
    try:
        text = Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return None
    return {name: int(value) for name, value in re.findall(r"^(\w+):\s+(\d+) kB", text, re.M)}


class TreeMemory(NamedTuple):
    """Memory of a process and all its descendants, in KiB. PSS splits shared pages among every process
    mapping them, so other programs using the same libraries at the time lower it; USS (private pages)
    does not. SwapPss is the PSS of what was swapped out, apart from PSS."""
    pss: int
    swap_pss: int
    uss: int
    processes: int
    by_name: dict   # {"(own process)" or the process's name: (PSS, USS)}


def tree_memory(pid):
    by_name, swap_pss, tree = {}, 0, process_tree(pid)
    for member in tree:
        fields, names = smaps_rollup(member), stat_fields(member)
        if fields is None or names is None:
            continue
        name = "(own process)" if member == pid else names[0]
        pss, uss = by_name.get(name, (0, 0))
        by_name[name] = (pss + fields["Pss"], uss + fields["Private_Clean"] + fields["Private_Dirty"])
        swap_pss += fields.get("SwapPss", 0)
    return TreeMemory(sum(pss for pss, _ in by_name.values()), swap_pss, sum(uss for _, uss in by_name.values()),
                      len(tree), by_name)


def thread_switches(pid):
    """{tid: (name, voluntary, nonvoluntary)} of every thread of the process."""
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            status = Path(f"/proc/{pid}/task/{tid}/status").read_text(errors="replace")
        except OSError:
            continue
        name = re.search(r"^Name:\s*(.*)$", status, re.M).group(1)
        voluntary = int(re.search(r"^voluntary_ctxt_switches:\s*(\d+)", status, re.M).group(1))
        nonvoluntary = int(re.search(r"^nonvoluntary_ctxt_switches:\s*(\d+)", status, re.M).group(1))
        threads[int(tid)] = (name, voluntary, nonvoluntary)
    return threads


# X events ------------------------------------------------------------------------------

class Event(NamedTuple):
    t: float
    kind: str       # ready, map, map-late, unmap, destroy, active
    window: int
    name: str


class Watcher:
    """bench/xwatch.c's event log, read as it grows; the stamps are xwatch's own."""

    def __init__(self, session, exe):
        self.exe = exe
        self.env = session.base_env()
        self.child, _ = launch(session, "xwatch", [exe, "watch"], self.env, session.work_dir)
        self.events = []
        self._log = open(self.child.stdout_path, "rb")
        self._partial = b""
        self.wait(lambda e: e.kind == "ready", 0, "xwatch to start")

    def close(self):
        self._log.close()

    def _read(self):
        data = self._partial + self._log.read()
        *lines, self._partial = data.split(b"\n")
        for line in lines:
            t, kind, *rest = line.decode(errors="replace").split(" ", 3)
            window = int(rest[0], 16) if rest else 0
            self.events.append(Event(float(t), kind, window, rest[1] if len(rest) > 1 else ""))

    def mark(self):
        """Where the next wait starts looking: events from now on."""
        self._read()
        return len(self.events)

    def find(self, predicate, since):
        """The first event from `since` on that the predicate takes, else None; does not wait."""
        self._read()
        return next((event for event in self.events[since:] if predicate(event)), None)

    def wait(self, predicate, since, what, timeout=EVENT_TIMEOUT, check=None):
        deadline = time.monotonic() + timeout
        while True:
            if event := self.find(predicate, since):
                return event
            check_running(self.child)
            if check:
                check()
            if time.monotonic() >= deadline:
                raise harness.WaitTimeout(f"timed out after {timeout:.0f} s waiting for {what}")
            time.sleep(0.002)

    def wait_mapped(self, since, what, window=None, name=None, **kwargs):
        return self.wait(lambda e: e.kind in ("map", "map-late") and (window is None or e.window == window)
                         and (name is None or e.name == name), since, what, **kwargs)

    def wait_active(self, since, window, what, **kwargs):
        return self.wait(lambda e: e.kind == "active" and e.window == window, since, what, **kwargs)

    def press(self, chord):
        """Sends the key chord; returns the time just before its last key was pressed."""
        return self._send(["key", chord])

    def type_after(self, chord, text, interval_ms):
        """Sends the chord, then types the text from that moment on; returns the chord's time."""
        return self._send(["type", chord, text, str(interval_ms)])

    def _send(self, arguments):
        result = subprocess.run([self.exe, *arguments], env=self.env, capture_output=True, text=True,
                                timeout=harness.HELPER_TIMEOUT)
        if result.returncode != 0:
            raise RuntimeError(f"xwatch {' '.join(arguments)} failed: {result.stderr.strip()}")
        return float(result.stdout)


class Driver:
    """bench/xwatch.c serve: keys and close requests without a process per action."""

    def __init__(self, session, exe):
        self.process = subprocess.Popen([exe, "serve"], env=session.base_env(), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        self._partial = b""

    def stop(self):
        self.process.kill()
        self.process.wait(timeout=harness.HELPER_TIMEOUT)

    def _ask(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()
        deadline = time.monotonic() + harness.HELPER_TIMEOUT
        while b"\n" not in self._partial:
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stdout], [], [], max(remaining, 0))
            chunk = os.read(self.process.stdout.fileno(), 4096) if ready else b""
            if not chunk:
                raise RuntimeError(f"xwatch serve did not answer {line!r}")
            self._partial += chunk
        answer, self._partial = self._partial.split(b"\n", 1)
        if answer.strip() == b"error":
            raise RuntimeError(f"xwatch serve could not do {line!r}")
        return float(answer)

    def key(self, chord):
        return self._ask(f"key {chord}")

    def type_after(self, chord, text, interval_ms):
        """As Watcher.type_after, without a process for it."""
        return self._ask(f"type {chord} {text} {interval_ms}")

    def close(self, window):
        return self._ask(f"close {window:#x}")


# Measurements ---------------------------------------------------------------------------

class Results:
    """Named series of numbers and the failures met, in the order they came."""

    def __init__(self):
        self.series = {}
        self.failures = []
        self.wakeups = {}  # "program" (hidden in the tray), "bare" (minimised): Wakeups
        self.soaks = {}  # "program.hide_show", "bare.quick", ...: Soak

    def add(self, name, value):
        self.series.setdefault(name, []).append(value)

    def get(self, name):
        return self.series.get(name, [])

    def median(self, name):
        values = self.get(name)
        return statistics.median(values) if values else None

    def ratio(self, measure, kind="program"):
        """Median of the program (or another contender) over median of the bare program."""
        return ratio_of(self.median(f"{kind}.{measure}"), self.median(f"bare.{measure}"))


def page_report(session, path):
    return next((r for r in session.service_reports()
                 if r.get("event") == "DOMContentLoaded" and r.get("path") == path), None)


# The start-up runs, each continued: typing, hidden, shown again ---------------------------

# The main page's side bar, below its list: its colour there is the first frame with the page's content.
PAGE_POINT, PAGE_COLOUR = (140, 500), "1e3a5f"
# The main page's question box (its middle: this far in from the left, and up from the window's bottom),
# and a point over its conversation, which the wheel scrolls.
QUESTION_BOX_X, QUESTION_BOX_ABOVE_BOTTOM = 400, 52
CONVERSATION_POINT, WHEEL_STEPS = (700, 300), 5
LANDING_KEY = "k"            # typed right after the window is asked back
PING_INTERVAL_MS = 5
LOADING_TAIL = 1.0           # after the page painted, still start-up for the event loop
INPUT_TAIL = 0.5             # after the last key or the first frame, still typing or showing
KEY_LANDING_TIMEOUT = 3.0    # a key typed after the show that has not reached the page by then was lost
PINGS_FLOWING = 0.3          # pings before the window is asked back
SCROLL_SETTLE = 1.0
HIDDEN_MARKS = (30.0, 120.0)  # tree PSS hidden this long, and at --long-hidden-seconds in the long run
DICTIONARY_FILE = re.compile(r"/(hunspell|myspell)/|\.(aff|dic)$")
DICTIONARY_POLL = 0.02


class Contender(NamedTuple):
    """One of the programs run side by side, and how each does what the program does on its shortcuts."""
    kind: str        # "program", "bare", "chromium"
    argv: object     # run directory -> argv
    owns: object     # (session, child, map event) -> whether it is the contender's main window
    hide: object     # (session, watcher, child, window), returns once the window is hidden
    show: object     # (session, driver, child, window) -> when it was asked; LANDING_KEY typed right after


def contenders(session, program, bare, chromium):
    url = session.service_url + "/"

    def named(title):
        return lambda session, child, event: event.name == title

    def wait_unmapped(watcher, since, child, window):
        watcher.wait(lambda e: e.kind == "unmap" and e.window == window, since, "the window to be hidden",
                     check=lambda: check_running(child))

    def close_to_tray(session, watcher, child, window):
        since = watcher.mark()
        session.x.close(window)
        wait_unmapped(watcher, since, child, window)

    def shortcut(session, driver, child, window):
        return driver.type_after(MAIN_CHORD, LANDING_KEY, 0)

    def signal_toggle(session, watcher, child, window):
        since = watcher.mark()
        os.kill(child.pid, signal.SIGUSR1)
        wait_unmapped(watcher, since, child, window)

    def signal_show(session, driver, child, window):
        asked = time.monotonic()
        os.kill(child.pid, signal.SIGUSR1)
        driver.key(LANDING_KEY)
        return asked

    def minimise(session, watcher, child, window):
        session.minimize(window)

    def activate(session, driver, child, window):
        asked = time.monotonic()
        session.x.activate(window)
        driver.key(LANDING_KEY)
        return asked

    found = [Contender("program", lambda run_dir: [program], named(MAIN_TITLE), close_to_tray, shortcut),
             Contender("bare", lambda run_dir: [bare, BARE_TITLE, url], named(BARE_TITLE), signal_toggle,
                       signal_show)]
    if chromium:
        # A fresh profile in the run's directory; the window is known by its process, as its title comes late.
        found.append(Contender(
            "chromium", lambda run_dir: [chromium, f"--app={url}", f"--user-data-dir={run_dir / 'profile'}",
                                         "--no-first-run", "--no-default-browser-check", "--password-store=basic",
                                         "--window-size=1280,800"],
            lambda session, child, event: session.x.pid(event.window) == child.pid, minimise, activate))
    return found


class DictionaryWatch:
    """Spelling dictionary files the process has open, seen in /proc/<pid>/fd by a thread. An engine reads
    a dictionary whole when it loads it (the Korean one, 11 MB of affixes, for a good part of a second),
    so its loads show; that it was let go again does not."""

    def __init__(self, pid, started):
        self.pid, self.started = pid, started
        self._lock = threading.Lock()
        self._reads = {}  # file name -> [[first seen, last seen], ...], seconds from the start
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._poll, daemon=True)
        self._thread.start()

    def stop(self):
        self._stopping.set()
        self._thread.join()

    def _poll(self):
        while not self._stopping.wait(DICTIONARY_POLL):
            seen = time.monotonic() - self.started
            try:
                descriptors = os.listdir(f"/proc/{self.pid}/fd")
            except OSError:
                return
            for descriptor in descriptors:
                try:
                    target = os.readlink(f"/proc/{self.pid}/fd/{descriptor}")
                except OSError:
                    continue
                if DICTIONARY_FILE.search(target):
                    with self._lock:
                        spans = self._reads.setdefault(os.path.basename(target), [])
                        if spans and seen - spans[-1][1] <= 3 * DICTIONARY_POLL:
                            spans[-1][1] = seen
                        else:
                            spans.append([seen, seen])

    def read_by(self, moment):
        """The files seen open before the moment (a time.monotonic())."""
        with self._lock:
            return sorted(name for name, spans in self._reads.items() if spans[0][0] <= moment - self.started)

    def reads(self):
        """"ko.aff 0.61-1.29 s, ..." (from the start)."""
        with self._lock:
            return ", ".join(f"{name} " + " and ".join(f"{first:.2f}-{last:.2f} s" for first, last in spans)
                             for name, spans in sorted(self._reads.items())) or "none seen"


class Pings(NamedTuple):
    sent: dict      # number -> when sent
    replied: dict   # number -> when the reply came
    ended: float    # when the pings stopped

    def longest_pause(self, start, end):
        """The longest delay of a reply to a ping sent between start and end (one never answered counts
        until the pings stopped): the longest pause of the window's event loop then."""
        delays = [self.replied.get(number, self.ended) - sent for number, sent in self.sent.items()
                  if start <= sent <= end]
        return max(delays) if delays else None


class Pinger:
    """bench/xwatch.c ping on one window, from now until stop()."""

    def __init__(self, session, xwatch, window, name):
        self.session = session
        self.child, _ = launch(session, name, [xwatch, "ping", f"{window:#x}", str(PING_INTERVAL_MS)],
                               session.base_env(), session.work_dir)

    def stop(self):
        ended = time.monotonic()
        stop(self.session, self.child)
        sent, replied = {}, {}
        for line in self.child.stdout().splitlines():
            fields = line.split()
            if len(fields) == 3:  # the last line may be cut short by the end
                (sent if fields[1] == "ping" else replied)[fields[2]] = float(fields[0])
        return Pings(sent, replied, ended)


class FrameWatch:
    """bench/xwatch.c frame on one window: the first frame with the page's content, from now on."""

    def __init__(self, session, xwatch, window, name):
        self.session = session
        x, y = PAGE_POINT
        self.child, _ = launch(session, name, [xwatch, "frame", f"{window:#x}", str(x), str(y), PAGE_COLOUR],
                               session.base_env(), session.work_dir)

    def wait(self, what, timeout=harness.STARTUP_TIMEOUT):
        """(when the frame was there, whether it was there at the first look)."""
        try:
            self.child.wait_exit(timeout)
            t, reads = self.child.stdout().split()
            return float(t), reads == "1"
        except (harness.WaitTimeout, ValueError) as error:
            raise harness.WaitTimeout(f"no frame with the page's content for {what}") from error
        finally:
            stop(self.session, self.child)


def ask_page_state(session, check):
    """The main page's state, as it reports it when asked over the connection it holds."""
    asked = time.monotonic()
    urllib.request.urlopen(urllib.request.Request(session.service_url + "/__bench/ask-state", data=b"",
                                                  method="POST"), timeout=harness.HELPER_TIMEOUT).close()
    return wait_report(session, lambda r: r.get("event") == "state" and r["received"] >= asked,
                       "the page to report its state", check)


def take_memory(results, name, pid, dictionaries):
    """Tree PSS and SwapPss into the results, and which dictionary files had been read by then."""
    memory = tree_memory(pid)
    results.add(f"{name}.pss", memory.pss)
    results.add(f"{name}.swap_pss", memory.swap_pss)
    results.add(f"{name}.dictionaries", ", ".join(dictionaries.read_by(time.monotonic())) or "none")
    return memory


def stop_helpers(session, *helpers):
    """Stops the xwatch helpers given that are still running (None: not started)."""
    for helper in helpers:
        if helper and helper.child in session.children:
            stop(session, helper.child)


def sleep_until(moment):
    time.sleep(max(moment - time.monotonic(), 0))


def start_run(session, watcher, driver, xwatch, contender, parent, results, hidden_marks=(HIDDEN_MARKS[0],)):
    """One start of one contender, measured all along, and stopped after: start-up, memory, the question
    box focused and typed into, the window hidden (memory at each of the hidden marks), then shown again.
    results None: only until its page's first script ran and its window was mapped."""
    kind = contender.kind
    run_dir, dirs = fresh_dirs(parent, kind)
    session.clear_service_reports()
    since = watcher.mark()
    child, started = launch(session, kind, contender.argv(run_dir), session.program_env(**dirs), run_dir)
    check = lambda: check_running(child)  # noqa: E731
    dictionaries = DictionaryWatch(child.pid, started)
    owned = {}

    def main_window(event):
        if event.kind not in ("map", "map-late"):
            return False
        if event.window not in owned:
            owned[event.window] = contender.owns(session, child, event)
        return owned[event.window]

    pinger = frame = mapped = None
    try:
        web_process_at = report = None
        next_report_poll = started
        deadline = started + harness.STARTUP_TIMEOUT
        while report is None:
            check()
            now = time.monotonic()
            if now >= deadline:
                raise harness.WaitTimeout(f"{kind}: no DOMContentLoaded report for / within "
                                          f"{harness.STARTUP_TIMEOUT:.0f} s")
            if web_process_at is None and any((stat_fields(c) or ("",))[0] == WEB_PROCESS_COMM
                                               for c in direct_children(child.pid)):
                web_process_at = now
            if mapped is None and (mapped := watcher.find(main_window, since)) and results is not None:
                frame = FrameWatch(session, xwatch, mapped.window, f"{kind}-frame")
                pinger = Pinger(session, xwatch, mapped.window, f"{kind}-ping")
            if now >= next_report_poll:
                report = page_report(session, "/")
                next_report_poll = now + REPORT_POLL
            time.sleep(PROC_POLL)
        mapped = mapped or watcher.wait(main_window, since, f"{kind}'s window to be mapped", check=check)
        if results is None:
            return
        if frame is None:  # mapped only after the page's first script
            frame = FrameWatch(session, xwatch, mapped.window, f"{kind}-frame")
            pinger = Pinger(session, xwatch, mapped.window, f"{kind}-ping")
        window = mapped.window
        painted, at_first_look = frame.wait(f"{kind}'s start-up")
        results.add(f"{kind}.first_script", report["received"] - started)
        results.add(f"{kind}.painted", painted - started)
        results.add(f"{kind}.painted_at_first_look", at_first_look)
        results.add(f"{kind}.mapped", mapped.t - started)
        # The page's time origin, from the report's performance.now(); late by the report's own trip.
        results.add(f"{kind}.time_origin", report["received"] - report["t"] / 1000 - started)
        if web_process_at is not None:
            results.add(f"{kind}.web_process", web_process_at - started)

        # Shown, before any text field had the focus.
        sleep_until(max(report["received"] + MEMORY_DELAY, painted + LOADING_TAIL))
        check()
        memory = take_memory(results, f"{kind}.before_focus", child.pid, dictionaries)
        results.add(f"{kind}.uss_tree", memory.uss)
        results.add(f"{kind}.pss_own", memory.by_name.get("(own process)", (0, 0))[0])
        results.add(f"{kind}.uss_own", memory.by_name.get("(own process)", (0, 0))[1])
        results.add(f"{kind}.processes", memory.processes)
        for name, (pss, _) in memory.by_name.items():
            results.add(f"{kind}.pss_by_name.{name}", pss)

        # A click into the question box, and typing at once.
        height = session.x.info(window)["height"]
        clicked = time.monotonic()
        session.x.run("xdotool", "mousemove", "--window", str(window), str(QUESTION_BOX_X),
                      str(height - QUESTION_BOX_ABOVE_BOTTOM), "click", "1")
        wait_report(session, lambda r: r.get("event") == "focus" and r.get("id") == "question"
                    and r["received"] >= clicked, "the question box to take the focus", check)
        # The first letter as a chord of one key, the others after it.
        driver.type_after(TYPED_TEXT[0], TYPED_TEXT[1:], TYPING_INTERVAL_MS)
        typed = time.monotonic()
        try:
            wait_report(session, lambda r: r.get("event") == "input" and r.get("length") == len(TYPED_TEXT),
                        "every key typed to reach the question box", check)
        except harness.WaitTimeout as error:
            results.failures.append(f"{kind}: {error}")
        sleep_until(typed + MEMORY_DELAY)
        check()
        shown = take_memory(results, f"{kind}.after_typing", child.pid, dictionaries).pss

        session.x.run("xdotool", "mousemove", "--window", str(window), *map(str, CONVERSATION_POINT),
                      "click", "--repeat", str(WHEEL_STEPS), "5")
        time.sleep(SCROLL_SETTLE)
        before = ask_page_state(session, check)
        pings = pinger.stop()
        results.add(f"{kind}.pause_loading", pings.longest_pause(mapped.t, painted + LOADING_TAIL))
        results.add(f"{kind}.pause_typing", pings.longest_pause(clicked, typed + INPUT_TAIL))

        contender.hide(session, watcher, child, window)
        hidden = time.monotonic()
        for mark in hidden_marks:
            log(f"{kind}: hidden, until {mark:.0f} s")
            sleep_until(hidden + mark)
            check()
            hidden_pss = take_memory(results, f"{kind}.hidden_{mark:.0f}", child.pid, dictionaries).pss
            results.add(f"{kind}.hidden_{mark:.0f}.of_shown", hidden_pss / shown)
        shown_again(session, watcher, driver, xwatch, contender, child, window, before,
                    f"{kind}.shown_after_{hidden_marks[-1]:.0f}", results)
        results.add(f"{kind}.dictionary_reads", dictionaries.reads())
    finally:
        dictionaries.stop()
        stop_helpers(session, pinger, frame)
        stop(session, child)
        shutil.rmtree(run_dir, ignore_errors=True)


def shown_again(session, watcher, driver, xwatch, contender, child, window, before, name, results):
    """The hidden window asked back and a key typed at once: its first frame, the key landing in the page,
    the longest pause of the event loop meanwhile, and what the page kept of its state."""
    check = lambda: check_running(child)  # noqa: E731
    pinger, frame = Pinger(session, xwatch, window, f"{contender.kind}-ping-shown"), None
    try:
        time.sleep(PINGS_FLOWING)
        frame = FrameWatch(session, xwatch, window, f"{contender.kind}-frame-shown")
        asked = contender.show(session, driver, child, window)
        shown, _ = frame.wait(f"{contender.kind} shown again", timeout=EVENT_TIMEOUT)
        try:
            landed = wait_report(session, lambda r: r.get("event") == "input" and r["received"] >= asked,
                                 "the key typed after the show to reach the page", check,
                                 timeout=KEY_LANDING_TIMEOUT)["received"]
        except harness.WaitTimeout:
            landed = None
        settled = max(shown, landed or shown) + INPUT_TAIL
        sleep_until(settled)
    finally:
        stop_helpers(session, frame)
        pings = pinger.stop()
    results.add(f"{name}.first_frame", shown - asked)
    if landed is None:
        results.add(f"{name}.keys_lost", 1)
    else:
        results.add(f"{name}.first_key", landed - asked)
    results.add(f"{name}.pause", pings.longest_pause(asked, settled))
    after = ask_page_state(session, check)
    results.add(f"{name}.kept_text", after["value"] == before["value"] + (LANDING_KEY if landed else ""))
    results.add(f"{name}.kept_scroll", after["scroll"] == before["scroll"] and before["scroll"] > 0)
    results.add(f"{name}.kept_connection", after["connection"] == before["connection"] and after["open"])
    results.add(f"{name}.not_reloaded", after["timeOrigin"] == before["timeOrigin"])


def measure_starts(session, watcher, driver, xwatch, side_by_side, runs, long_hidden_seconds, results):
    parent = session.work_dir / "runs"
    parent.mkdir()
    log("start-up: one unmeasured run of each to warm the file cache")
    for contender in side_by_side:
        start_run(session, watcher, driver, xwatch, contender, parent, None)
    for index in range(runs):
        order = side_by_side if index % 2 == 0 else side_by_side[::-1]
        for contender in order:
            start_run(session, watcher, driver, xwatch, contender, parent, results)
            time.sleep(BETWEEN_RUNS / 2)
        latest = ", ".join(f"{c.kind} {results.get(f'{c.kind}.first_script')[-1] * 1000:.0f} ms" for c in order)
        log(f"start-up and memory: run {index + 1} of {runs}: {latest}")
    if long_hidden_seconds:
        marks = tuple(mark for mark in HIDDEN_MARKS if mark < long_hidden_seconds) + (long_hidden_seconds,)
        for contender in side_by_side:
            log(f"long run: {contender.kind}, hidden for {long_hidden_seconds:.0f} s")
            start_run(session, watcher, driver, xwatch, contender, parent, results, marks)


def start_resident_program(session, program):
    """The program for the wake-up, second-start and quick-window measurements:
    its page loaded, its tray item registered, and its main window hidden by a close."""
    run_dir, dirs = fresh_dirs(session.work_dir, "resident")
    env = session.program_env(**dirs)
    session.clear_service_reports()
    child, _ = launch(session, "resident", [program], env, run_dir)
    session.program = child
    window = session.wait_main_window()
    session.wait_page_loaded("/")
    session.wait_tray_item()
    time.sleep(SETTLE)
    hide(session, window)
    return child, window, env, time.monotonic()


def hide(session, window):
    session.x.close(window)
    session.wait_hidden(window)


class Wakeups(NamedTuple):
    """Context switches over the count, per thread name: {name: (threads, voluntary, nonvoluntary)}."""
    own: dict
    children: dict      # the engine's processes, "process: thread"
    threads_ended: int  # threads of the process itself that ended during the count

    def own_total(self):
        return sum(v + n for _, v, n in self.own.values())


def count_wakeups(pid, seconds, check):
    """Context switches of every thread of the process and of its descendants over `seconds`."""
    tree_before = {member: thread_switches(member) for member in process_tree(pid)}
    time.sleep(seconds)
    check()
    own, children, ended = {}, {}, 0
    for member, before in tree_before.items():
        try:
            after = thread_switches(member)
        except OSError:
            continue
        for tid, (name, voluntary, nonvoluntary) in after.items():
            _, voluntary_before, nonvoluntary_before = before.get(tid, (name, 0, 0))
            if member == pid:
                table, key = own, f"{name} (main thread)" if tid == pid else name
            else:
                table, key = children, f"{(stat_fields(member) or ('?',))[0]}: {name}"
            threads, v, n = table.get(key, (0, 0, 0))
            table[key] = (threads + 1, v + voluntary - voluntary_before, n + nonvoluntary - nonvoluntary_before)
        if member == pid:
            ended = len(set(before) - set(after))
    return Wakeups(own, children, ended)


def measure_wakeups(session, program_child, hidden, idle_seconds, results):
    sleep_until(hidden + WAKEUPS_AFTER_HIDE)
    log(f"wake-ups: counting for {idle_seconds:.0f} s with the program's main window hidden in the tray")
    results.wakeups["program"] = count_wakeups(program_child.pid, idle_seconds, session.check_program_running)


def measure_bare_wakeups(session, watcher, bare, idle_seconds, results):
    """The engine's own floor: the bare program with its window minimised (it has no tray to hide in)."""
    run_dir, dirs = fresh_dirs(session.work_dir, "bare-idle")
    session.clear_service_reports()
    since = watcher.mark()
    child, _ = launch(session, "bare-idle", [bare, BARE_TITLE, session.service_url + "/"],
                      session.program_env(**dirs), run_dir)
    try:
        window = watcher.wait_mapped(since, "the bare program's window to be mapped", name=BARE_TITLE,
                                     timeout=harness.STARTUP_TIMEOUT, check=lambda: check_running(child)).window
        harness.wait_for(lambda: page_report(session, "/"), harness.STARTUP_TIMEOUT,
                         "the bare program's page to load", check=lambda: check_running(child))
        time.sleep(SETTLE)
        session.minimize(window)
        time.sleep(WAKEUPS_AFTER_HIDE)
        log(f"wake-ups: counting for {idle_seconds:.0f} s with the bare program minimised")
        results.wakeups["bare"] = count_wakeups(child.pid, idle_seconds, lambda: check_running(child))
    finally:
        stop(session, child)
        shutil.rmtree(run_dir, ignore_errors=True)


def measure_second_starts(session, watcher, program, env, window, runs, results):
    for index in range(runs):
        since = watcher.mark()
        second, started = launch(session, f"second-{index}", [program], env, session.work_dir)
        pidfd = os.pidfd_open(second.pid)
        try:
            ended, _, _ = select.select([pidfd], [], [], harness.DEFAULT_TIMEOUT)
            ended_at = time.monotonic()
        finally:
            os.close(pidfd)
        if not ended:
            stop(session, second)
            raise harness.WaitTimeout(f"the second copy did not end within {harness.DEFAULT_TIMEOUT:.0f} s")
        status = second.exit_status()
        stop(session, second)
        mapped = watcher.wait_mapped(since, "the main window to be mapped again", window=window,
                                     check=session.check_program_running)
        active = watcher.wait_active(since, window, "the main window to be active", check=session.check_program_running)
        results.add("second.run", ended_at - started)
        results.add("second.status", status)
        results.add("second.mapped", mapped.t - started)
        results.add("second.active", active.t - started)
        hide(session, window)
        time.sleep(BETWEEN_RUNS)


def measure_quick_window(session, watcher, runs, results):
    other = session.start_other_client()
    for index in range(runs):
        # A new quick window: the first in the process, then after the last one was closed.
        session.clear_service_reports()
        since = watcher.mark()
        pressed = watcher.press(QUICK_CHORD)
        created = watcher.wait_mapped(since, "the quick window to be mapped", name=QUICK_TITLE,
                                      check=session.check_program_running)
        quick = created.window
        results.add("quick.new_first" if index == 0 else "quick.new_again", created.t - pressed)
        report = session.wait_page_loaded("/quick")
        results.add("quick.new_page", report["received"] - pressed)
        time.sleep(BETWEEN_RUNS / 2)

        # Minimised: back when mapped, and active.
        session.minimize(quick)
        time.sleep(BETWEEN_RUNS / 2)
        since = watcher.mark()
        pressed = watcher.press(QUICK_CHORD)
        mapped = watcher.wait_mapped(since, "the minimised quick window to be mapped", window=quick,
                                     check=session.check_program_running)
        active = watcher.wait_active(since, quick, "the quick window to be active", check=session.check_program_running)
        results.add("quick.minimised_mapped", mapped.t - pressed)
        results.add("quick.minimised_active", active.t - pressed)

        # Still mapped, but another window took the focus: back when active.
        since = watcher.mark()
        session.x.activate(other)
        watcher.wait_active(since, other, "the other window to be active")
        time.sleep(BETWEEN_RUNS / 2)
        since = watcher.mark()
        pressed = watcher.press(QUICK_CHORD)
        active = watcher.wait_active(since, quick, "the quick window to be active again",
                                     check=session.check_program_running)
        results.add("quick.behind_active", active.t - pressed)

        since = watcher.mark()
        session.x.close(quick)
        watcher.wait(lambda e: e.kind == "destroy" and e.window == quick, since, "the quick window to be destroyed")
        time.sleep(BETWEEN_RUNS / 2)
        log(f"quick window: run {index + 1} of {runs}")


def wait_report(session, predicate, what, check, timeout=EVENT_TIMEOUT):
    return harness.wait_for(lambda: next((r for r in session.service_reports() if predicate(r)), None), timeout,
                            what, check=check)


def keys_lost(typed, received):
    """How many of the typed keys are missing from what arrived, in order (longest common subsequence)."""
    previous = [0] * (len(received) + 1)
    for key in typed:
        current = [0]
        for index, got in enumerate(received):
            current.append(previous[index] + 1 if key == got else max(previous[index + 1], current[-1]))
        previous = current
    return len(typed) - previous[-1]


def chars_differing(expected, received):
    """Characters of the expected text missing from what arrived, plus characters that arrived beyond
    them (both by the longest common subsequence): a syllable composed wrong counts on both sides."""
    return keys_lost(expected, received) + keys_lost(received, expected)


class Typing(NamedTuple):
    """Keys typed from the press, the question they should give, and how a try's question is counted
    against it; its series are "<name>.new_lost", "<name>.existing_lost", "<name>.<kind>_sent" (the
    questions sent) and "<name>.new_focused"."""
    name: str
    keys: str
    expected: str
    count: object   # (expected, sent) -> the try's figure
    counted: str    # what the figure is
    unit: str
    whole: str      # the tries whose figure is 0


LATIN = Typing("typing", TYPED_TEXT, TYPED_TEXT, keys_lost, "keys lost", "keys",
               "tries with every key in the question box, in order")
HANGUL = Typing("hangul", HANGUL_KEYS, HANGUL_TEXT, chars_differing, "characters differing", "chars",
                "tries with exactly the expected text sent")


def send_question(session, watcher):
    """Return sends the question; the stand-in's report of it tells what reached the question box
    ("" when not even Return reached the page)."""
    watcher.press("Return")
    try:
        sent = wait_report(session, lambda r: r.get("event") == "submit" and r.get("page") == "/quick",
                           "the quick window's question to be sent", session.check_program_running)
    except harness.WaitTimeout:
        return ""
    return sent.get("value") or ""


def measure_typing(session, watcher, tries, results, typing=LATIN):
    def count(kind):
        sent = send_question(session, watcher)
        results.add(f"{typing.name}.{kind}_sent", sent)
        results.add(f"{typing.name}.{kind}_lost", typing.count(typing.expected, sent))

    other = session.start_other_client()
    for index in range(tries):
        # A new window: typing starts with the press, long before its page is there.
        session.clear_service_reports()
        since = watcher.mark()
        pressed = watcher.type_after(QUICK_CHORD, typing.keys, TYPING_INTERVAL_MS)
        quick = watcher.wait_mapped(since, "the quick window to be mapped", name=QUICK_TITLE,
                                    check=session.check_program_running).window
        focused = wait_report(session, lambda r: r.get("event") == "focus" and r.get("page") == "/quick"
                              and r.get("id") == "q", "the quick window's question box to take the focus",
                              session.check_program_running)
        results.add(f"{typing.name}.new_focused", focused["received"] - pressed)
        count("new")

        # The same window again, from behind another window.
        since = watcher.mark()
        session.x.activate(other)
        watcher.wait_active(since, other, "the other window to be active")
        time.sleep(BETWEEN_RUNS / 2)
        session.clear_service_reports()
        watcher.type_after(QUICK_CHORD, typing.keys, TYPING_INTERVAL_MS)
        count("existing")

        since = watcher.mark()
        session.x.close(quick)
        watcher.wait(lambda e: e.kind == "destroy" and e.window == quick, since, "the quick window to be destroyed")
        time.sleep(BETWEEN_RUNS / 2)
        log(f"{typing.name}: try {index + 1} of {tries}: {typing.counted} "
            f"{results.get(f'{typing.name}.new_lost')[-1]} (new), "
            f"{results.get(f'{typing.name}.existing_lost')[-1]} (existing)")


def measure_hangul_typing(program, xwatch, tries, results):
    """Typing through the input method, on a second desktop like the first with ibus and its Hangul engine
    running: the resident program started there afresh, then the typing tries."""
    with harness.Session(start_program=False, input_method="ibus") as session:
        watcher = Watcher(session, xwatch)
        try:
            # The session's environment tells ibus's address to the program, whose XDG directories are its own.
            start_resident_program(session, program)
            measure_typing(session, watcher, tries, results, HANGUL)
        finally:
            watcher.close()


DROP_SIZES = (("1mib", 1024 * 1024), ("100mib", 100 * 1024 * 1024))


def measure_drops(session, program, tries, results):
    """Files dropped on the page: the release of the button to the page's drop event, for each size."""
    from page_fixtures import PageDriver, drag_from_another_program
    run_dir, dirs = fresh_dirs(session.work_dir, "drops")
    driver = PageDriver(session)
    child, _ = launch(session, "drops", [program], session.program_env(**dirs, **driver.env()), run_dir)
    session.program = child
    try:
        window = session.wait_main_window()
        session.wait_page_loaded("/")
        for name, size in DROP_SIZES:
            dropped_file = run_dir / f"dropped-{name}.bin"
            dropped_file.write_bytes(os.urandom(size))
            digest = hashlib.sha256(dropped_file.read_bytes()).hexdigest()
            for attempt in range(tries):
                session.clear_service_reports()
                driver.navigate(window, session.service_url + "/__test/drop.html")
                check = lambda: check_running(child)  # noqa: E731
                loaded = wait_report(session, lambda r: r.get("event") == "DOMContentLoaded", "the drop page", check)
                released = drag_from_another_program(session, window, loaded["zone"], uris=[dropped_file.as_uri()])
                dropped = wait_report(session, lambda r: r.get("event") == "dropped", "the page's drop event", check,
                                      timeout=harness.STARTUP_TIMEOUT)
                results.add(f"drop.{name}", dropped["received"] - released)
                files = wait_report(session, lambda r: r.get("event") == "drop", "the page's check of the files",
                                    check, timeout=harness.STARTUP_TIMEOUT)["files"]
                if [f["sha256"] for f in files] != [digest]:
                    results.failures.append(f"drops: the {name} file arrived damaged (try {attempt + 1})")
                log(f"drops: {name}, try {attempt + 1} of {tries}: {results.get(f'drop.{name}')[-1] * 1000:.0f} ms")
    finally:
        stop(session, child)
        shutil.rmtree(run_dir, ignore_errors=True)


def shared_pool_rss_kib(pid):
    """RSS of the process's System V shared memory: the pixel pool it shares with the X server,
    which keeps every page once drawn into."""
    rss, in_pool = 0, False
    try:
        lines = Path(f"/proc/{pid}/smaps").read_text().splitlines()
    except OSError:
        return 0
    for line in lines:
        fields = line.split()
        if re.match(r"^[0-9a-f]+-[0-9a-f]+$", fields[0]):
            in_pool = len(fields) > 5 and fields[5].startswith("/SYSV")
        elif in_pool and fields[0] == "Rss:":
            rss += int(fields[1])
    return rss


def tree_footprint(pid):
    """RSS and PSS of the process and of its descendants (the engine's processes), its open
    descriptors and the number of processes in the tree, in KiB and counts."""
    footprint = {"own_rss": 0, "own_pss": 0, "engine_rss": 0, "engine_pss": 0,
                 "own_shared_pool_rss": shared_pool_rss_kib(pid)}
    tree = process_tree(pid)
    for member in tree:
        fields = smaps_rollup(member)
        if fields is None:
            continue
        kind = "own" if member == pid else "engine"
        footprint[f"{kind}_rss"] += fields["Rss"]
        footprint[f"{kind}_pss"] += fields["Pss"]
    footprint["tree_pss"] = footprint["own_pss"] + footprint["engine_pss"]
    footprint["processes"] = len(tree)
    footprint["fds"] = len(os.listdir(f"/proc/{pid}/fd"))
    return footprint


def measure_resident_memory(session, watcher, child, window, hidden_seconds, results):
    """Tree PSS of the resident program: main window alone, both windows, hidden in the tray."""
    since = watcher.mark()
    watcher.press(MAIN_CHORD)
    watcher.wait_mapped(since, "the main window to be shown", window=window, check=session.check_program_running)
    time.sleep(MEMORY_DELAY)
    results.add("program.resident_main", tree_footprint(child.pid)["tree_pss"])

    session.clear_service_reports()
    since = watcher.mark()
    watcher.press(QUICK_CHORD)
    quick = watcher.wait_mapped(since, "the quick window to be mapped", name=QUICK_TITLE,
                                check=session.check_program_running).window
    session.wait_page_loaded("/quick")
    time.sleep(MEMORY_DELAY)
    both = tree_footprint(child.pid)
    results.add("program.resident_both", both["tree_pss"])
    results.add("program.resident_both_processes", both["processes"])

    since = watcher.mark()
    session.x.close(quick)
    watcher.wait(lambda e: e.kind == "destroy" and e.window == quick, since, "the quick window to be destroyed")
    hide(session, window)
    log(f"memory: {hidden_seconds:.0f} s with the main window hidden in the tray")
    time.sleep(hidden_seconds)
    session.check_program_running()
    results.add("program.resident_hidden", tree_footprint(child.pid)["tree_pss"])


def start_bare_with_quick(session, watcher, bare, name):
    run_dir, dirs = fresh_dirs(session.work_dir, name)
    session.clear_service_reports()
    since = watcher.mark()
    child, _ = launch(session, name, [bare, BARE_TITLE, session.service_url + "/", session.service_url + "/quick"],
                      session.program_env(**dirs), run_dir)
    window = watcher.wait_mapped(since, "the bare program's window to be mapped", name=BARE_TITLE,
                                 timeout=harness.STARTUP_TIMEOUT, check=lambda: check_running(child)).window
    harness.wait_for(lambda: page_report(session, "/"), harness.STARTUP_TIMEOUT, "the bare program's page to load",
                     check=lambda: check_running(child))
    return child, window, run_dir


def bare_open_quick(session, watcher, child):
    """Opens the bare program's second window and waits for its page; returns the window."""
    session.clear_service_reports()
    since = watcher.mark()
    asked = time.monotonic()
    os.kill(child.pid, signal.SIGUSR2)
    window = watcher.wait_mapped(since, "the bare program's second window", name=BARE_QUICK_TITLE,
                                 check=lambda: check_running(child)).window
    wait_report(session, lambda r: r.get("event") == "DOMContentLoaded" and r.get("path") == "/quick"
                and r["received"] >= asked, "the bare program's second page to load", lambda: check_running(child))
    return window


def bare_close_quick(watcher, child, window):
    since = watcher.mark()
    os.kill(child.pid, signal.SIGUSR2)
    watcher.wait(lambda e: e.kind == "destroy" and e.window == window, since, "the bare program's second window to go",
                 check=lambda: check_running(child))
    wait_focus_settled(watcher, since, window, lambda: check_running(child))


def measure_bare_memory(session, watcher, bare, hidden_seconds, results):
    """The bare program's counterparts: one window, two (two web processes), minimised."""
    child, window, run_dir = start_bare_with_quick(session, watcher, bare, "bare-memory")
    try:
        time.sleep(MEMORY_DELAY)
        results.add("bare.resident_main", tree_footprint(child.pid)["tree_pss"])
        quick = bare_open_quick(session, watcher, child)
        time.sleep(MEMORY_DELAY)
        both = tree_footprint(child.pid)
        results.add("bare.resident_both", both["tree_pss"])
        results.add("bare.resident_both_processes", both["processes"])
        bare_close_quick(watcher, child, quick)
        session.minimize(window)
        log(f"memory: {hidden_seconds:.0f} s with the bare program minimised")
        time.sleep(hidden_seconds)
        check_running(child)
        results.add("bare.resident_hidden", tree_footprint(child.pid)["tree_pss"])
    finally:
        stop(session, child)
        shutil.rmtree(run_dir, ignore_errors=True)


class Soak(NamedTuple):
    cycles: int
    before: dict
    after: dict
    seconds: float


def soak(cycles, cycle, pid, check):
    """One warm-up cycle, then the footprint before and after the cycles (SOAK_SETTLE_SECONDS to settle each time)."""
    cycle()
    time.sleep(SOAK_SETTLE_SECONDS)
    check()
    before = tree_footprint(pid)
    began = time.monotonic()
    for index in range(cycles):
        cycle()
        if (index + 1) % 100 == 0:
            log(f"soak: {index + 1} of {cycles}")
    took = time.monotonic() - began
    time.sleep(SOAK_SETTLE_SECONDS)
    check()
    return Soak(cycles, before, tree_footprint(pid), took)


SOAKS = {"hide_show": "main window hidden and shown", "quick": "quick window opened and closed"}


def run_soaks(results, kind, pid, check, **soaks):
    """Each soak of SOAKS given as name=(cycles, cycle), into results.soaks["<kind>.<name>"]; 0 cycles: none."""
    for name, (count, cycle) in soaks.items():
        if count:
            log(f"soak: {kind}: {SOAKS[name]} {count} times")
            results.soaks[f"{kind}.{name}"] = soak(count, cycle, pid, check)


def wait_focus_settled(watcher, since, gone, check, x=None):
    """After a window went away: until the window manager has named the next active window (or none), and
    when keys come next (x, the session's harness.X), until the input focus is on a window that keeps it:
    keys sent while it is none are dropped by the server, global shortcuts included."""
    watcher.mark()
    active = [e for e in watcher.events if e.kind == "active"]
    if not active or active[-1].window == gone:
        watcher.wait(lambda e: e.kind == "active" and e.window != gone, since, "the focus to move on", check=check)
    if x:
        x.wait_focus_kept()
    time.sleep(SOAK_SETTLE)


def soak_program(session, watcher, driver, child, window, hide_cycles, quick_cycles, results):
    check = session.check_program_running
    since = watcher.mark()
    driver.key(MAIN_CHORD)
    watcher.wait_mapped(since, "the main window to be shown", window=window, check=check)

    def hide_and_show():
        since = watcher.mark()
        driver.close(window)
        watcher.wait(lambda e: e.kind == "unmap" and e.window == window, since, "the main window to hide", check=check)
        wait_focus_settled(watcher, since, window, check, session.x)
        since = watcher.mark()
        driver.key(MAIN_CHORD)
        watcher.wait_mapped(since, "the main window to be shown", window=window, check=check)

    last_cycle = {"since": watcher.mark()}

    def open_and_close_quick():
        session.clear_service_reports()
        since = last_cycle["since"] = watcher.mark()
        pressed = driver.key(QUICK_CHORD)
        quick = watcher.wait_mapped(since, "the quick window to be mapped", name=QUICK_TITLE, check=check).window
        wait_report(session, lambda r: r.get("event") == "DOMContentLoaded" and r.get("path") == "/quick"
                    and r["received"] >= pressed, "the quick page to load", check)
        since = watcher.mark()
        driver.close(quick)
        watcher.wait(lambda e: e.kind == "destroy" and e.window == quick, since, "the quick window to go", check=check)
        wait_focus_settled(watcher, since, quick, check, session.x)

    try:
        run_soaks(results, "program", child.pid, check,
                  hide_show=(hide_cycles, hide_and_show), quick=(quick_cycles, open_and_close_quick))
    except harness.WaitTimeout:
        # What the next developer needs to see of a cycle that went wrong.
        events = "\n".join(f"  {e}" for e in watcher.events[last_cycle["since"]:][-40:])
        log(f"soak: X events of the last quick window cycle:\n{events}\n"
            f"the program's standard error, last lines:\n{child.stderr()[-2000:]}")
        raise
    hide(session, window)


def soak_bare(session, watcher, bare, hide_cycles, quick_cycles, results):
    child, window, run_dir = start_bare_with_quick(session, watcher, bare, "bare-soak")
    check = lambda: check_running(child)  # noqa: E731

    def hide_and_show():
        since = watcher.mark()
        os.kill(child.pid, signal.SIGUSR1)
        watcher.wait(lambda e: e.kind == "unmap" and e.window == window, since, "the bare window to hide", check=check)
        since = watcher.mark()
        os.kill(child.pid, signal.SIGUSR1)
        watcher.wait_mapped(since, "the bare window to be shown", window=window, check=check)

    def open_and_close_quick():
        bare_close_quick(watcher, child, bare_open_quick(session, watcher, child))

    try:
        run_soaks(results, "bare", child.pid, check,
                  hide_show=(hide_cycles, hide_and_show), quick=(quick_cycles, open_and_close_quick))
    finally:
        stop(session, child)
        shutil.rmtree(run_dir, ignore_errors=True)


# Report ---------------------------------------------------------------------------------

def row(label, values, scale=1000.0, unit="ms", decimals=1):
    if not values:
        return f"  {label:<56} (no data)"
    scaled = [v * scale for v in values]
    median = statistics.median(scaled)
    return (f"  {label:<56} median {median:8.{decimals}f} {unit}   min {min(scaled):8.{decimals}f}"
            f"   max {max(scaled):8.{decimals}f}   n={len(scaled)}")


def target(label, value, limit, shown):
    if value is None:
        return f"  n/a   {label}: no measurement"
    return f"  {'PASS' if value <= limit else 'MISS'}  {label}: {shown}"


def report(results, args, notes):
    r = results
    lines = ["", "AI Selvaro Desktop benchmark", "=" * 28]
    lines += [f"  {note}" for note in notes]

    kinds = [kind for kind in ("program", "bare", "chromium") if r.get(f"{kind}.first_script")]
    lines += ["", f"1. Start-up (launch to the stand-in receiving the page's DOMContentLoaded report for /, and to "
                  f"the first frame with the page's content: its side bar's colour at {PAGE_POINT} of the window, "
                  f"read by bench/xwatch every millisecond), {args.runs} interleaved runs each"
                  + (" and the long run" if args.long_hidden_seconds else "")]
    for measure, what in (("first_script", "page's first script ran"), ("painted", "page painted")):
        for kind in kinds:
            lines.append(row(f"{kind}: {what}", r.get(f"{kind}.{measure}")))
        lines.append("  ratio to bare (medians): " + ", ".join(
            f"{kind} {fmt_ratio(r.ratio(measure, kind))}" for kind in kinds if kind != "bare"))
    for kind in kinds:
        if early := sum(r.get(f"{kind}.painted_at_first_look")):
            lines.append(f"  {kind}: painted already at the first look in {early} run(s): an upper bound there")
    lines.append("  where the time goes (same runs):")
    for kind in kinds:
        lines.append(row(f"{kind}: web process started (seen within 5 ms)", r.get(f"{kind}.web_process")))
        lines.append(row(f"{kind}: window mapped", r.get(f"{kind}.mapped")))
        lines.append(row(f"{kind}: page's time origin (report - performance.now)", r.get(f"{kind}.time_origin")))
    lines.append(f"  longest pause of the event loop from the window mapped to {LOADING_TAIL:.0f} s after the page "
                 f"painted (replies to _NET_WM_PING sent every {PING_INTERVAL_MS} ms):")
    for kind in kinds:
        lines.append(row(f"{kind}: while the page loads", r.get(f"{kind}.pause_loading")))

    lines += ["", f"2. Memory (PSS summed over the process and all its descendants; shown: {MEMORY_DELAY:.0f} s after "
                  f"the page's first script ran, before any text field had the focus, and {MEMORY_DELAY:.0f} s after "
                  f"typing {len(TYPED_TEXT)} keys into the question box, clicked into at once)"]
    for kind in kinds:
        for moment, what in (("before_focus", "before the first focus"), ("after_typing", "after typing")):
            lines.append(row(f"{kind}: whole tree, {what}", r.get(f"{kind}.{moment}.pss"), 1 / 1024, "MiB"))
            lines.append(row(f"{kind}:   SwapPss, {what}", r.get(f"{kind}.{moment}.swap_pss"), 1 / 1024, "MiB"))
    for kind in kinds:
        lines.append(row(f"{kind}: own process, before the first focus", r.get(f"{kind}.pss_own"), 1 / 1024, "MiB"))
        names = sorted(n.split(".", 2)[2] for n in r.series if n.startswith(f"{kind}.pss_by_name."))
        for name in names:
            if name != "(own process)":
                lines.append(row(f"{kind}:   {name}", r.get(f"{kind}.pss_by_name.{name}"), 1 / 1024, "MiB"))
    lines.append("  processes in the tree: " + ", ".join(
        f"{kind} {sorted(set(r.get(f'{kind}.processes')))}" for kind in kinds))
    for measure, what in (("before_focus.pss", "tree, before the first focus"), ("after_typing.pss", "tree, after "
                          "typing"), ("pss_own", "own process, before the first focus")):
        lines.append(f"  ratio to bare, {what} (medians): " + ", ".join(
            f"{kind} {fmt_ratio(r.ratio(measure, kind))}" for kind in kinds if kind != "bare"))
    lines.append("  spelling dictionaries: files the UI process was seen reading (polled every "
                 f"{DICTIONARY_POLL * 1000:.0f} ms; a release is not seen), by each moment:")
    for kind in kinds:
        for moment, what in (("before_focus", "before the first focus"), ("after_typing", "after typing")):
            lines.append(f"    {kind}, {what}: {tally(r.get(f'{kind}.{moment}.dictionaries'))}")
        before, after = r.median(f"{kind}.before_focus.pss"), r.median(f"{kind}.after_typing.pss")
        if before is not None and after is not None:
            lines.append(f"    {kind}: after typing - before the first focus (medians): {(after - before) / 1024:+.1f} MiB")
    lines.append("  private memory (USS), which other programs sharing the libraries do not change:")
    for kind in kinds:
        lines.append(row(f"{kind}: whole process tree, USS", r.get(f"{kind}.uss_tree"), 1 / 1024, "MiB"))
        lines.append(row(f"{kind}: own process, USS", r.get(f"{kind}.uss_own"), 1 / 1024, "MiB"))
    lines.append(f"  ratio program/bare, USS (medians): tree {fmt_ratio(r.ratio('uss_tree'))}, "
                 f"own process {fmt_ratio(r.ratio('uss_own'))}")

    lines += ["", f"3. Wake-ups while idle (context switches over {args.idle_seconds:.0f} s, "
                  f"counted from {WAKEUPS_AFTER_HIDE:.0f} s after the window went away, once the program's "
                  "rest in the tray has settled)"]
    situations = {"program": "program, main window hidden in the tray",
                  "bare": "bare program, window minimised (for reference: the engine's floor)"}
    for kind, situation in situations.items():
        wakeups = r.wakeups.get(kind)
        if wakeups is None:
            lines.append(f"  {situation}: (no data)")
            continue
        total = wakeups.own_total()
        lines.append(f"  {situation}: own process {total} in total ({total / args.idle_seconds:.1f}/s)")
        for name, (threads, v, n) in sorted(wakeups.own.items(), key=lambda item: -(item[1][1] + item[1][2])):
            if v + n:
                lines.append(f"    {name:<28} threads {threads:2}   voluntary {v:6}   nonvoluntary {n:6}")
        quiet = sum(threads for threads, v, n in wakeups.own.values() if v + n == 0)
        lines.append(f"    ({quiet} other thread(s) did not run"
                     + (f"; {wakeups.threads_ended} ended during the count)" if wakeups.threads_ended else ")"))
        busy = sorted(((v + n, name) for name, (_, v, n) in wakeups.children.items() if v + n), reverse=True)
        lines.append(f"    engine processes: {sum(total for total, _ in busy)} in total; busiest threads: "
                     + (", ".join(f"{name} {total}" for total, name in busy[:5]) or "none"))

    lines += ["", f"4. Quick window (Ctrl+Shift+Q sent through XTEST to the window's MapNotify / "
                  f"_NET_ACTIVE_WINDOW, seen by bench/xwatch)"]
    lines.append(row("new window, first in the process: mapped", r.get("quick.new_first")))
    lines.append(row("new window, after the previous one was closed: mapped", r.get("quick.new_again")))
    lines.append(row("new window: its page's DOMContentLoaded report", r.get("quick.new_page")))
    lines.append(row("existing, minimised: mapped", r.get("quick.minimised_mapped")))
    lines.append(row("existing, minimised: active", r.get("quick.minimised_active")))
    lines.append(row("existing, another window focused: active", r.get("quick.behind_active")))

    lines += ["", "5. Second start (first copy hidden in the tray; from just before the spawn)"]
    lines.append(row("second copy: whole run, to its exit", r.get("second.run")))
    statuses = r.get("second.status")
    lines.append(f"  second copy's exit statuses: {sorted(set(statuses)) if statuses else '(no data)'}")
    lines.append(row("first copy's main window mapped", r.get("second.mapped")))
    lines.append(row("first copy's main window active", r.get("second.active")))

    lines += ["", f"6. Typing into the quick window: Ctrl+Shift+Q, then {len(TYPED_TEXT)} keys "
                  f"{TYPING_INTERVAL_MS} ms apart from the moment of the press, then Return; {args.typing_tries} tries"]
    lines += typing_rows(r, LATIN)
    lines.append(row("for reference, same run: bare program's start to its page's first script",
                     r.get("bare.first_script")))

    lines += ["", f"7. Memory while resident (tree PSS, {MEMORY_DELAY:.0f} s after each change)"]
    for kind, what in (("program", "program"), ("bare", "bare program")):
        lines.append(row(f"{what}: main window alone", r.get(f"{kind}.resident_main"), 1 / 1024, "MiB"))
        lines.append(row(f"{what}: both windows open", r.get(f"{kind}.resident_both"), 1 / 1024, "MiB"))
        processes = sorted(set(r.get(f"{kind}.resident_both_processes")))
        lines.append(f"    processes in the tree with both windows: {processes}")
        hidden = "hidden in the tray" if kind == "program" else "minimised"
        lines.append(row(f"{what}: {hidden} for {args.hidden_seconds:.0f} s", r.get(f"{kind}.resident_hidden"),
                         1 / 1024, "MiB"))
    both_ratio = ratio_of(r.median("program.resident_both"), r.median("program.resident_main"))
    lines.append(f"  program, both windows / main window alone: {fmt_ratio(both_ratio)}; bare program, two windows / "
                 f"one: {fmt_ratio(ratio_of(r.median('bare.resident_both'), r.median('bare.resident_main')))}")

    settle = f"{SOAK_SETTLE_SECONDS:.0f} s"
    lines += ["", f"8. Soak (growth from {settle} after one warm-up cycle to {settle} after the last; KiB)"]
    for name, what in SOAKS.items():
        for kind in ("program", "bare"):
            soaked = r.soaks.get(f"{kind}.{name}")
            if soaked is None:
                lines.append(f"  {kind}: {what}: (no data)")
                continue
            lines.append(f"  {kind}: {what} {soaked.cycles} times, {soaked.seconds:.0f} s")
            for field, label in (("own_rss", "own process RSS"), ("own_shared_pool_rss", "  of which X pixel pool"),
                                 ("own_pss", "own process PSS"),
                                 ("engine_rss", "engine processes RSS"), ("engine_pss", "engine processes PSS")):
                before, after = soaked.before[field], soaked.after[field]
                lines.append(f"    {label:<22} {before:9} -> {after:9}   {after - before:+8} "
                             f"({growth(before, after)}, {(after - before) / soaked.cycles:+.1f} per cycle)")
            for field, label in (("fds", "open descriptors"), ("processes", "processes in the tree")):
                lines.append(f"    {label:<22} {soaked.before[field]:9} -> {soaked.after[field]:9}")

    lines += ["", f"9. Hangul typed through an input method (ibus, its Hangul engine in the 2-set layout, on a second "
                  f"desktop like the first): Ctrl+Shift+Q, then {len(HANGUL_KEYS)} keys {TYPING_INTERVAL_MS} ms apart "
                  f"from the moment of the press, then Return; {args.typing_tries} tries",
              f"  keys {HANGUL_KEYS!r}, expected question {HANGUL_TEXT!r}; a try's figure: characters of the "
              f"expected question missing from the one sent, plus characters sent beyond them"]
    lines += typing_rows(r, HANGUL)

    lines += ["", f"10. Files dropped on the page from another program (button let go to the page's drop event; "
                  f"{args.drop_tries} tries each; the bare program's page gets no files of a drop)"]
    lines.append(row("a file of 1 MiB", r.get("drop.1mib")))
    lines.append(row("a file of 100 MiB", r.get("drop.100mib")))

    lines += ["", f"11. Typing, hidden and shown again (the runs of 1, continued: after typing, the window hidden "
                  f"(the program closed to the tray, the bare program hidden on a signal, Chromium minimised), "
                  f"then asked back (Ctrl+Shift+A; the signal; the window manager's activation) with "
                  f"{LANDING_KEY!r} typed right after)"]
    for kind in kinds:
        lines.append(row(f"{kind}: longest event-loop pause, click into the question box and typing",
                         r.get(f"{kind}.pause_typing")))
    for kind in kinds:
        for mark in hidden_marks(r, kind):
            lines.append(row(f"{kind}: whole tree, hidden {mark} s", r.get(f"{kind}.hidden_{mark}.pss"), 1 / 1024,
                             "MiB"))
            lines.append(row(f"{kind}:   SwapPss, hidden {mark} s", r.get(f"{kind}.hidden_{mark}.swap_pss"),
                             1 / 1024, "MiB"))
            lines.append(row(f"{kind}:   of the same run's shown after typing", r.get(f"{kind}.hidden_{mark}.of_shown"),
                             1, "x", 2))
            lines.append(f"    dictionary files read by then: {tally(r.get(f'{kind}.hidden_{mark}.dictionaries'))}")
    for kind in kinds:
        for mark in hidden_marks(r, kind, shown=True):
            name = f"{kind}.shown_after_{mark}"
            lines.append(row(f"{kind}, shown after {mark} s hidden: first frame", r.get(f"{name}.first_frame")))
            lines.append(row(f"{kind}, shown after {mark} s hidden: first key in the page", r.get(f"{name}.first_key")))
            if lost := r.get(f"{name}.keys_lost"):
                lines.append(f"    the key typed right after was lost in {len(lost)} run(s)")
            lines.append(row(f"{kind}, shown after {mark} s hidden: longest event-loop pause", r.get(f"{name}.pause")))
            kept = {what: r.get(f"{name}.{field}") for field, what in (
                ("kept_text", "text"), ("kept_scroll", "scroll position"), ("kept_connection", "connection"),
                ("not_reloaded", "no reload"))}
            lines.append("    page's state kept: " + ", ".join(f"{what} {sum(v)} of {len(v)}" for what, v in kept.items()))
    for kind in kinds:
        reads = r.get(f"{kind}.dictionary_reads")
        if reads:
            lines.append(f"  {kind}: dictionary files seen read in the last run (from its launch): {reads[-1]}")

    lines += ["", "Targets (printed, not enforced)"]
    startup, memory = r.ratio("first_script"), r.ratio("before_focus.pss")
    second_run, second_mapped = r.median("second.run"), r.median("second.mapped")
    quick_mapped, quick_active = r.median("quick.minimised_mapped"), r.median("quick.behind_active")
    lines.append(target("start-up <= 1.0x bare", startup, 1.0, fmt_ratio(startup)))
    lines.append(target("process tree PSS <= 1.0x bare", memory, 1.0, fmt_ratio(memory)))
    own_total = r.wakeups["program"].own_total() if "program" in r.wakeups else None
    lines.append(target(f"0 wake-ups of the program's own process while hidden, {args.idle_seconds:.0f} s "
                        f"from {WAKEUPS_AFTER_HIDE:.0f} s after the hide",
                        own_total, 0, f"{own_total}"))
    lines.append(target("second copy's whole run <= 50 ms (median)", second_run, 0.050, fmt_ms(second_run)))
    lines.append(target("first copy's main window mapped <= 100 ms after the second start (median)",
                        second_mapped, 0.100, fmt_ms(second_mapped)))
    lines.append(target("existing quick window back <= 17 ms after the key press, minimised: mapped (median)",
                        quick_mapped, 0.017, fmt_ms(quick_mapped)))
    lines.append(target("existing quick window back <= 17 ms after the key press, behind another window: "
                        "active (median)", quick_active, 0.017, fmt_ms(quick_active)))
    for kind, what in (("new", "a new"), ("existing", "an existing")):
        lost = r.get(f"typing.{kind}_lost")
        total = sum(lost) if lost else None
        lines.append(target(f"0 keys lost typing into {what} quick window from the press, {len(lost)} tries",
                            total, 0, f"{total} lost"))
    focused = r.median("typing.new_focused")
    lines.append(target(f"new quick window: press to question box focused <= half the figure before "
                        f"({FOCUSED_BEFORE * 1000:.0f} ms, the page's first script then) (median)",
                        focused, FOCUSED_BEFORE / 2, fmt_ms(focused)))
    lines.append(target("tree PSS with both windows <= 1.2x the main window alone", both_ratio, 1.2,
                        fmt_ratio(both_ratio)))
    for name, what in (("hide_show", "hide/show of the main window"), ("quick", "quick window cycle")):
        program, bare = r.soaks.get(f"program.{name}"), r.soaks.get(f"bare.{name}")
        if program and bare:
            # The pixel pool's pages become resident in 2 MiB steps as drawing reaches them (at most
            # the pool's size), which decides a short soak's per-cycle figure by chance: shown both ways.
            for without_pool, label in ((False, ""), (True, " without the X pixel pool")):
                ours, floor = (own_growth_per_cycle(soaked, without_pool) for soaked in (program, bare))
                lines.append(target(f"own RSS growth per {what}{label} <= the bare program's ({floor:+.1f} KiB)",
                                    ours, max(floor, 0), f"{ours:+.1f} KiB"))
        if program:
            total_before = program.before["own_rss"] + program.before["engine_rss"]
            total_after = program.after["own_rss"] + program.after["engine_rss"]
            change = (total_after - total_before) / total_before if total_before else None
            lines.append(target(f"memory growth (RSS, program and engine) over the {what}s < 5 %", change, 0.05,
                                growth(total_before, total_after)))
            back = (program.after["fds"] <= program.before["fds"]
                    and program.after["processes"] <= program.before["processes"])
            lines.append(target(f"descriptors and processes back where they started after the {what}s",
                                0 if back else 1, 0, "yes" if back else "no"))
    for kind, what in (("new", "a new"), ("existing", "an existing")):
        differing = r.get(f"hangul.{kind}_lost")
        garbled = len(differing) - differing.count(0) if differing else None
        lines.append(target(f"Hangul typed through the input method into {what} quick window from the press: "
                            f"0 tries in {len(differing)} garbled or with keys lost", garbled, 0,
                            f"{garbled} in {len(differing)}"))
    lines += side_by_side_targets(r)
    if results.failures:
        lines += ["", "Failures"] + [f"  {failure}" for failure in results.failures]
    print("\n".join(lines), flush=True)


def typing_rows(r, typing):
    """Per window: the figure of each try, the tries that came out whole and a few questions of the others
    as sent; then the new window's press to its question box focused."""
    lines = []
    for kind, what in (("new", "new window"), ("existing", "existing window, behind another")):
        counts = r.get(f"{typing.name}.{kind}_lost")
        lines.append(row(f"{what}: {typing.counted}", counts, 1, typing.unit, 0))
        if counts:
            lines.append(f"    {typing.whole}: {counts.count(0)} of {len(counts)}")
            others = list(dict.fromkeys(sent for count, sent in zip(counts, r.get(f"{typing.name}.{kind}_sent"))
                                        if count))
            if others:
                lines.append("    sent in the other tries (up to 3 shown): " + ", ".join(map(repr, others[:3])))
    lines.append(row("new window: press to its question box focused (page's report)",
                     r.get(f"{typing.name}.new_focused")))
    return lines


def hidden_marks(r, kind, shown=False):
    """The hidden times (seconds, as text) measured for the contender, shortest first; with shown, those
    after which it was shown again."""
    pattern = re.compile(rf"^{kind}\.shown_after_(\d+)\.first_frame$" if shown else rf"^{kind}\.hidden_(\d+)\.pss$")
    return sorted((m.group(1) for name in r.series if (m := pattern.match(name))), key=int)


def tally(values):
    """Distinct values with how often each came: "none (5), ko.aff, ko.dic (2)"."""
    return ", ".join(f"{value} ({values.count(value)})" for value in dict.fromkeys(values)) or "(no data)"


def side_by_side_targets(r):
    lines = []
    painted = r.ratio("painted")
    lines.append(target("start-up to the page painted <= 1.05x bare (medians)", painted, 1.05, fmt_ratio(painted)))
    typing = r.get("program.pause_typing")
    longest = max(typing, default=None)
    lines.append(target(f"no event-loop pause over 50 ms while clicking into the question box and typing "
                        f"(longest of {len(typing)})", longest, 0.050, fmt_ms(longest)))
    for mark in hidden_marks(r, "program", shown=True):
        name = f"program.shown_after_{mark}"
        longest = max(r.get(f"{name}.pause"), default=None)
        lines.append(target(f"no event-loop pause over 50 ms while the window is shown after {mark} s hidden "
                            f"(longest of {len(r.get(f'{name}.pause'))})", longest, 0.050, fmt_ms(longest)))
        frame = r.median(f"{name}.first_frame")
        lines.append(target(f"Ctrl+Shift+A after {mark} s hidden to the first frame <= 100 ms (median)", frame, 0.100,
                            fmt_ms(frame)))
    marks = hidden_marks(r, "program")
    if marks:
        longest = marks[-1]
        share = r.median(f"program.hidden_{longest}.of_shown")
        lines.append(target(f"tree PSS hidden {longest} s <= 0.7x shown after typing (same run)", share, 0.7,
                            fmt_ratio(share)))
    return lines


def own_growth_per_cycle(soaked, without_pool=False):
    """KiB of the program's own RSS gained per cycle of a soak, optionally leaving out the pixel pool."""
    def own(footprint):
        return footprint["own_rss"] - (footprint["own_shared_pool_rss"] if without_pool else 0)
    return (own(soaked.after) - own(soaked.before)) / soaked.cycles


def ratio_of(numerator, denominator):
    return numerator / denominator if numerator is not None and denominator else None


def growth(before, after):
    return f"{(after - before) / before * 100:+.1f} %" if before else "n/a"


def fmt_ratio(value):
    return "n/a" if value is None else f"{value:.2f}x"


def fmt_ms(value):
    return "n/a" if value is None else f"{value * 1000:.1f} ms"


# Main -------------------------------------------------------------------------------------

def phase(results, name, function, *args):
    """Runs one measurement and returns what it returns; a failure is recorded
    (None returned) and the next measurement still runs."""
    try:
        return function(*args)
    except (AssertionError, RuntimeError, OSError, subprocess.SubprocessError) as error:
        results.failures.append(f"{name}: {type(error).__name__}: {error}")
        log(f"{name} failed: {error}")
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=7, help="runs of each measurement (default %(default)s)")
    parser.add_argument("--idle-seconds", type=float, default=30.0,
                        help="length of the wake-up count while hidden (default %(default)s)")
    parser.add_argument("--typing-tries", type=int, default=20,
                        help="tries of typing into the quick window from the press, Latin and Hangul each "
                        "(default %(default)s)")
    parser.add_argument("--hidden-seconds", type=float, default=60.0,
                        help="how long the window stays hidden before its memory is taken (default %(default)s)")
    parser.add_argument("--long-hidden-seconds", type=float, default=600.0,
                        help="how long the window stays hidden in the long run of each contender, 0: no long run "
                        "(default %(default)s)")
    parser.add_argument("--soak-hide-cycles", type=int, default=2000,
                        help="hide/show cycles of the main window in the soak, 0: none (default %(default)s)")
    parser.add_argument("--soak-quick-cycles", type=int, default=300,
                        help="open/close cycles of the quick window in the soak, 0: none (default %(default)s)")
    parser.add_argument("--drop-tries", type=int, default=3,
                        help="drops of each file size onto the page, 0: none (default %(default)s)")
    parser.add_argument("--helpers-dir", type=Path, default=REPO_ROOT / "build" / "bench" / "helpers",
                        help="where bench/bare.c and bench/xwatch.c are built (default %(default)s)")
    args = parser.parse_args()

    program = harness.program_path().resolve()
    if not os.access(program, os.X_OK):
        sys.exit(f"bench: the program is not built: {program} (set SELVARO_EXE)")
    private = enter_private_network()
    began = time.monotonic()
    bare, xwatch = build_helpers(args.helpers_dir)
    chromium = shutil.which("chromium")
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True, text=True,
                            timeout=harness.HELPER_TIMEOUT).stdout.strip()
    notes = [f"program: {program}", f"bare:    {bare} (WebKitGTK {webkit})",
             f"machine: {os.cpu_count()} cores, load average at start {os.getloadavg()[0]:.2f}",
             "display: Xvfb " f"{harness.SCREEN_WIDTH}x{harness.SCREEN_HEIGHT} with openbox; "
             + ("network: a private namespace (loopback only)" if private
                else "network: shared with the machine (no private namespace allowed)"),
             f"chromium: {chromium} (app mode, a fresh profile every run)" if chromium
             else "chromium: not installed (no chromium on PATH), left out",
             "caches: every start-up run has fresh, empty HOME and XDG directories (cold WebKit caches for "
             "both); one unmeasured run of each warms the system's file cache first"]

    # The session's files go into a directory of our own, out of reach of a
    # sweep of stale end-to-end directories in /tmp by another run.
    tempfile.tempdir = tempfile.mkdtemp(prefix="selvaro-bench-")
    try:
        results = run_measurements(args, program, bare, xwatch, chromium)
    finally:
        shutil.rmtree(tempfile.tempdir, ignore_errors=True)
    notes.append(f"took {time.monotonic() - began:.0f} s; load average at the end {os.getloadavg()[0]:.2f}")
    report(results, args, notes)
    return 1 if results.failures else 0


def run_measurements(args, program, bare, xwatch, chromium):
    results = Results()
    with harness.Session(start_program=False, service=False) as session:
        if session.tray is None:
            sys.exit("bench: the tray host stand-in (tests/e2e/sni_host.py) did not start")
        start_service(session)
        watcher = Watcher(session, xwatch)
        driver = Driver(session, xwatch)
        try:
            phase(results, "start-up and memory", measure_starts, session, watcher, driver, xwatch,
                  contenders(session, program, bare, chromium), args.runs, args.long_hidden_seconds, results)
            phase(results, "wake-ups of the bare program", measure_bare_wakeups, session, watcher, bare,
                  args.idle_seconds, results)
            resident = phase(results, "resident program", start_resident_program, session, program)
            if resident:
                child, window, env, hidden = resident
                phase(results, "wake-ups", measure_wakeups, session, child, hidden, args.idle_seconds, results)
                phase(results, "second start", measure_second_starts, session, watcher, program, env, window,
                      args.runs, results)
                phase(results, "quick window", measure_quick_window, session, watcher, args.runs, results)
                phase(results, "typing", measure_typing, session, watcher, args.typing_tries, results)
                phase(results, "resident memory", measure_resident_memory, session, watcher, child, window,
                      args.hidden_seconds, results)
                phase(results, "soak", soak_program, session, watcher, driver, child, window, args.soak_hide_cycles,
                      args.soak_quick_cycles, results)
            phase(results, "bare program's memory", measure_bare_memory, session, watcher, bare, args.hidden_seconds,
                  results)
            phase(results, "bare program's soak", soak_bare, session, watcher, bare, args.soak_hide_cycles,
                  args.soak_quick_cycles, results)
            if args.drop_tries:
                if resident:
                    stop(session, resident[0])  # one copy at a time: it holds the shortcuts
                phase(results, "drops", measure_drops, session, program, args.drop_tries, results)
        finally:
            driver.stop()
            watcher.close()
    phase(results, "Hangul typing", measure_hangul_typing, program, xwatch, args.typing_tries, results)
    return results


if __name__ == "__main__":
    sys.exit(main())

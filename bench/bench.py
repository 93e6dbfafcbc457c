#!/usr/bin/python3
"""Benchmark of the program against a bare GTK + WebKitGTK program on a virtual display.

Started by bench/run.sh; needs the program ($SELVARO_EXE, built for the stand-in
service on http://127.0.0.1:47815). Reuses the end-to-end harness
(tests/e2e/harness.py) for the desktop: Xvfb, openbox, a private session bus
with the notification recorder and the tray host stand-in, and the stand-in
service. Every time below is CLOCK_MONOTONIC (Python's time.monotonic(), the
stand-in's report stamps, and bench/xwatch.c's event stamps share it).

1. Start-up: launch (just before the process is spawned) to the stand-in
   receiving the page's DOMContentLoaded report for "/", for the program and
   for bench/bare.c, interleaved and alternating which goes first. Every run
   has fresh, empty HOME and XDG directories (cold WebKit caches for both);
   one unmeasured run of each first warms the system's file cache for both.
2. Memory: PSS (/proc/<pid>/smaps_rollup) of the process tree and of the
   process itself, a few seconds after the page's first script ran, in the
   same runs; USS (private pages) beside it, which other programs sharing the
   libraries at the time do not change.
3. Wake-ups: the program hidden in the tray (closed through the window
   manager); context switches of each of its own threads over an idle window.
   The bare program, minimised, is counted the same way for reference.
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
import time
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
HIDDEN_SETTLE = 3.0      # after hiding, before counting wake-ups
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


def memory_kib(pid):
    """(PSS, USS) of the process from /proc/<pid>/smaps_rollup; None when it is gone.

    PSS splits shared pages among every process mapping them, so other programs
    using the same libraries at the time lower it; USS (private pages) does not."""
    try:
        text = Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return None
    fields = {name: int(value) for name, value in re.findall(r"^(\w+):\s+(\d+) kB", text, re.M)}
    return fields["Pss"], fields["Private_Clean"] + fields["Private_Dirty"]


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

    def wait(self, predicate, since, what, timeout=EVENT_TIMEOUT, check=None):
        deadline = time.monotonic() + timeout
        while True:
            self._read()
            for event in self.events[since:]:
                if predicate(event):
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

    def ratio(self, measure):
        """Median of the program over median of the bare program."""
        program, bare = self.median(f"program.{measure}"), self.median(f"bare.{measure}")
        return program / bare if program is not None and bare else None


def page_report(session, path):
    return next((r for r in session.service_reports()
                 if r.get("event") == "DOMContentLoaded" and r.get("path") == path), None)


def start_run(session, watcher, kind, argv, title, parent, results):
    """One start of one program: start-up times, then memory; the process is stopped after."""
    run_dir, dirs = fresh_dirs(parent, kind)
    session.clear_service_reports()
    since = watcher.mark()
    child, started = launch(session, kind, argv, session.program_env(**dirs), run_dir)
    try:
        web_process_at = report = None
        next_report_poll = started
        deadline = started + harness.STARTUP_TIMEOUT
        while report is None:
            check_running(child)
            now = time.monotonic()
            if now >= deadline:
                raise harness.WaitTimeout(f"{kind}: no DOMContentLoaded report for / within "
                                          f"{harness.STARTUP_TIMEOUT:.0f} s")
            if web_process_at is None and any((stat_fields(c) or ("",))[0] == WEB_PROCESS_COMM
                                               for c in direct_children(child.pid)):
                web_process_at = now
            if now >= next_report_poll:
                report = page_report(session, "/")
                next_report_poll = now + REPORT_POLL
            time.sleep(PROC_POLL)
        mapped = watcher.wait_mapped(since, f"{kind}'s window to be mapped", name=title,
                                     check=lambda: check_running(child))
        if results is None:
            return
        results.add(f"{kind}.first_script", report["received"] - started)
        results.add(f"{kind}.mapped", mapped.t - started)
        # The page's time origin, from the report's performance.now(); late by the report's own trip.
        results.add(f"{kind}.time_origin", report["received"] - report["t"] / 1000 - started)
        if web_process_at is not None:
            results.add(f"{kind}.web_process", web_process_at - started)

        time.sleep(MEMORY_DELAY)
        check_running(child)
        tree = process_tree(child.pid)
        by_name = {}
        for pid in tree:
            memory, fields = memory_kib(pid), stat_fields(pid)
            if memory is not None and fields:
                name = "(own process)" if pid == child.pid else fields[0]
                pss, uss = by_name.get(name, (0, 0))
                by_name[name] = (pss + memory[0], uss + memory[1])
        results.add(f"{kind}.pss_tree", sum(pss for pss, _ in by_name.values()))
        results.add(f"{kind}.uss_tree", sum(uss for _, uss in by_name.values()))
        results.add(f"{kind}.pss_own", by_name.get("(own process)", (0, 0))[0])
        results.add(f"{kind}.uss_own", by_name.get("(own process)", (0, 0))[1])
        results.add(f"{kind}.processes", len(tree))
        for name, (pss, _) in by_name.items():
            results.add(f"{kind}.pss_by_name.{name}", pss)
    finally:
        stop(session, child)
        shutil.rmtree(run_dir, ignore_errors=True)


def measure_starts(session, watcher, program, bare, runs, results):
    service = session.service_url
    contenders = {"program": ([program], MAIN_TITLE), "bare": ([bare, BARE_TITLE, service + "/"], BARE_TITLE)}
    parent = session.work_dir / "runs"
    parent.mkdir()
    log("start-up: one unmeasured run of each to warm the file cache")
    for kind, (argv, title) in contenders.items():
        start_run(session, watcher, kind, argv, title, parent, None)
    for index in range(runs):
        order = ["program", "bare"] if index % 2 == 0 else ["bare", "program"]
        for kind in order:
            argv, title = contenders[kind]
            start_run(session, watcher, kind, argv, title, parent, results)
            time.sleep(BETWEEN_RUNS / 2)
        latest = {kind: results.get(f"{kind}.first_script")[-1] * 1000 for kind in order}
        log(f"start-up and memory: run {index + 1} of {runs}: program {latest['program']:.0f} ms, "
            f"bare {latest['bare']:.0f} ms")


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
    return child, window, env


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


def measure_wakeups(session, program_child, idle_seconds, results):
    time.sleep(HIDDEN_SETTLE)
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
        time.sleep(HIDDEN_SETTLE)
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


def smaps_kib(pid):
    """{"Rss": .., "Pss": ..} of the process in KiB; None when it is gone."""
    try:
        text = Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return None
    return {name: int(value) for name, value in re.findall(r"^(Rss|Pss):\s+(\d+) kB", text, re.M)}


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
        fields = smaps_kib(member)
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

    lines += ["", f"1. Start-up (launch to the stand-in receiving the page's DOMContentLoaded report for /), "
                  f"{args.runs} interleaved runs each"]
    for kind in ("program", "bare"):
        lines.append(row(f"{kind}: page's first script ran", r.get(f"{kind}.first_script")))
    lines.append(f"  ratio program/bare (medians): {fmt_ratio(r.ratio('first_script'))}")
    lines.append("  where the time goes (same runs):")
    for kind in ("program", "bare"):
        lines.append(row(f"{kind}: web process started (seen within 5 ms)", r.get(f"{kind}.web_process")))
        lines.append(row(f"{kind}: window mapped", r.get(f"{kind}.mapped")))
        lines.append(row(f"{kind}: page's time origin (report - performance.now)", r.get(f"{kind}.time_origin")))

    lines += ["", f"2. Memory (PSS, {MEMORY_DELAY:.0f} s after the page's first script ran)"]
    for kind in ("program", "bare"):
        lines.append(row(f"{kind}: whole process tree", r.get(f"{kind}.pss_tree"), 1 / 1024, "MiB"))
        lines.append(row(f"{kind}: own process", r.get(f"{kind}.pss_own"), 1 / 1024, "MiB"))
        names = sorted(n.split(".", 2)[2] for n in r.series if n.startswith(f"{kind}.pss_by_name."))
        for name in names:
            if name != "(own process)":
                lines.append(row(f"{kind}:   {name}", r.get(f"{kind}.pss_by_name.{name}"), 1 / 1024, "MiB"))
    lines.append("  processes in the tree: " + ", ".join(
        f"{kind} {sorted(set(r.get(f'{kind}.processes')))}" for kind in ("program", "bare")))
    lines.append(f"  ratio program/bare, tree (medians): {fmt_ratio(r.ratio('pss_tree'))}")
    lines.append(f"  ratio program/bare, own process (medians): {fmt_ratio(r.ratio('pss_own'))}")
    lines.append("  private memory (USS), which other programs sharing the libraries do not change:")
    for kind in ("program", "bare"):
        lines.append(row(f"{kind}: whole process tree, USS", r.get(f"{kind}.uss_tree"), 1 / 1024, "MiB"))
        lines.append(row(f"{kind}: own process, USS", r.get(f"{kind}.uss_own"), 1 / 1024, "MiB"))
    lines.append(f"  ratio program/bare, USS (medians): tree {fmt_ratio(r.ratio('uss_tree'))}, "
                 f"own process {fmt_ratio(r.ratio('uss_own'))}")

    lines += ["", f"3. Wake-ups while idle (context switches over {args.idle_seconds:.0f} s, "
                  f"counted from {HIDDEN_SETTLE:.0f} s after the window went away)"]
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

    lines += ["", "Targets (printed, not enforced)"]
    startup, memory = r.ratio("first_script"), r.ratio("pss_tree")
    second_run, second_mapped = r.median("second.run"), r.median("second.mapped")
    quick_mapped, quick_active = r.median("quick.minimised_mapped"), r.median("quick.behind_active")
    lines.append(target("start-up <= 1.0x bare", startup, 1.0, fmt_ratio(startup)))
    lines.append(target("process tree PSS <= 1.0x bare", memory, 1.0, fmt_ratio(memory)))
    own_total = r.wakeups["program"].own_total() if "program" in r.wakeups else None
    lines.append(target(f"0 wake-ups of the program's own process while hidden, {args.idle_seconds:.0f} s",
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
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True, text=True,
                            timeout=harness.HELPER_TIMEOUT).stdout.strip()
    notes = [f"program: {program}", f"bare:    {bare} (WebKitGTK {webkit})",
             f"machine: {os.cpu_count()} cores, load average at start {os.getloadavg()[0]:.2f}",
             "display: Xvfb " f"{harness.SCREEN_WIDTH}x{harness.SCREEN_HEIGHT} with openbox; "
             + ("network: a private namespace (loopback only)" if private
                else "network: shared with the machine (no private namespace allowed)"),
             "caches: every start-up run has fresh, empty HOME and XDG directories (cold WebKit caches for "
             "both); one unmeasured run of each warms the system's file cache first"]

    # The session's files go into a directory of our own, out of reach of a
    # sweep of stale end-to-end directories in /tmp by another run.
    tempfile.tempdir = tempfile.mkdtemp(prefix="selvaro-bench-")
    try:
        results = run_measurements(args, program, bare, xwatch)
    finally:
        shutil.rmtree(tempfile.tempdir, ignore_errors=True)
    notes.append(f"took {time.monotonic() - began:.0f} s; load average at the end {os.getloadavg()[0]:.2f}")
    report(results, args, notes)
    return 1 if results.failures else 0


def run_measurements(args, program, bare, xwatch):
    results = Results()
    with harness.Session(start_program=False) as session:
        if session.tray is None:
            sys.exit("bench: the tray host stand-in (tests/e2e/sni_host.py) did not start")
        watcher = Watcher(session, xwatch)
        driver = Driver(session, xwatch)
        try:
            phase(results, "start-up and memory", measure_starts, session, watcher, program, bare, args.runs, results)
            phase(results, "wake-ups of the bare program", measure_bare_wakeups, session, watcher, bare,
                  args.idle_seconds, results)
            resident = phase(results, "resident program", start_resident_program, session, program)
            if resident:
                child, window, env = resident
                phase(results, "wake-ups", measure_wakeups, session, child, args.idle_seconds, results)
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

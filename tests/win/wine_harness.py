#!/usr/bin/python3
"""Windows programs of the cross build under Wine, for the tests.

Everything lives under $SELVARO_WINE_DIR (the build directory's wine/): a
private Wine prefix, made once, and what the tests leave behind (the
screenshot). Graphical runs get a virtual X display of their own (Xvfb), on
which Wine draws its windows itself (the X11 driver's "Managed" = "N", no
window manager). Every Wine command runs under `timeout`, and a session ends
with `wineserver -k`, so nothing of it outlives the test.

    wine_harness.py prepare          make the prefix if there is none yet
    wine_harness.py console EXE      run a console program, with its exit status
    wine_harness.py desktop EXE      the same on a display, with a notification area
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

WINE_TIMEOUT = 60       # seconds for one ordinary Wine command
PREPARE_TIMEOUT = 240   # seconds for making the prefix
SCREEN = (1920, 1080)

# Korean text in the system's dialog fonts: on Windows these fonts link to a
# Korean font; the prefix gets the same link, to the Korean face fontconfig has.
LINKED_FONTS = ["Tahoma", "MS Shell Dlg", "MS Shell Dlg 2", "Microsoft Sans Serif"]
KOREAN_FONT = "NotoSansCJK-Regular.ttc,Noto Sans CJK KR"

READY_MARK = "selvaro-prefix-ready"


def wine_dir():
    return Path(os.environ.get("SELVARO_WINE_DIR", Path.cwd() / "wine"))


def prefix_dir():
    return wine_dir() / "prefix"


def base_environment():
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": str(prefix_dir()),
        "WINEDEBUG": "-all",
        # No installer dialogs for the .NET and HTML engines the prefix lacks.
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
        "LC_ALL": "C.UTF-8",
    })
    env.pop("DISPLAY", None)
    return env


def bounded(command, seconds=WINE_TIMEOUT):
    """The command under coreutils' timeout, killed hard 5 s after it is told to stop."""
    return ["timeout", "-k", "5", str(seconds)] + [str(part) for part in command]


def registry_file():
    """Settings of the prefix, in the registry editor's format."""
    def multi_string(text):
        data = (text + "\0\0").encode("utf-16-le")
        return "hex(7):" + ",".join(f"{byte:02x}" for byte in data)

    lines = ["Windows Registry Editor Version 5.00", "",
             r"[HKEY_CURRENT_USER\Software\Wine\X11 Driver]", '"Managed"="N"', "",
             r"[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]"]
    lines += [f'"{font}"={multi_string(KOREAN_FONT)}' for font in LINKED_FONTS]
    return "\r\n".join(lines) + "\r\n"


class VirtualDisplay:
    """Xvfb on the first free display number, which the server picks itself."""

    def __init__(self, screen=SCREEN):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen[0]}x{screen[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Program:
    """A Windows program started in the background. Its output goes to files,
    not pipes: the Wine services a program may start inherit its output, and
    would hold a pipe open long after the program has ended."""

    def __init__(self, command, env, cwd, scratch):
        self.stdout_path = Path(tempfile.mkstemp(dir=scratch, suffix=".out")[1])
        self.stderr_path = Path(tempfile.mkstemp(dir=scratch, suffix=".err")[1])
        with open(self.stdout_path, "wb") as stdout, open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                            stdout=stdout, stderr=stderr)
        self.lines_read = 0

    def running(self):
        return self.process.poll() is None

    def stdout(self):
        return self.stdout_path.read_bytes().decode("utf-8", "replace")

    def stderr(self):
        return self.stderr_path.read_bytes().decode("utf-8", "replace")

    def finish(self, seconds):
        """(exit status, stdout, stderr) once the program has ended; raises if it does not in time."""
        status = self.process.wait(timeout=seconds)
        return status, self.stdout(), self.stderr()

    def read_line(self, seconds):
        """The next whole line of output, as JSON."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            lines = self.stdout().split("\n")[:-1]
            if len(lines) > self.lines_read:
                self.lines_read += 1
                return json.loads(lines[self.lines_read - 1])
            if not self.running() and len(self.stdout().split("\n")) - 1 <= self.lines_read:
                break
            time.sleep(0.05)
        raise RuntimeError(f"no line from the program within {seconds} s: {self.stdout()!r} {self.stderr()!r}")

    def stop(self):
        """Ends the program (coreutils' timeout passes the signal on) and waits for it."""
        if self.running():
            self.process.terminate()
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class WineSession:
    """One wineserver on one virtual display of `screen` (width, height); ended by close()."""

    def __init__(self, screen=SCREEN):
        prepare()
        self.display = VirtualDisplay(screen)
        self.env = base_environment()
        self.env["DISPLAY"] = self.display.name
        self.scratch = tempfile.TemporaryDirectory(prefix="selvaro-wine-")
        self.started = []
        # Left over by an earlier run that was cut short.
        self.kill_server()

    def start(self, exe, *arguments, cwd=None, seconds=WINE_TIMEOUT):
        """A program running in the background, for at most `seconds`."""
        program = Program(bounded(["wine", exe, *arguments], seconds), self.env, cwd, self.scratch.name)
        self.started.append(program)
        return program

    def run(self, exe, *arguments, seconds=WINE_TIMEOUT, cwd=None):
        """(exit status, stdout, stderr) of a program run to its end."""
        return self.start(exe, *arguments, cwd=cwd, seconds=seconds).finish(seconds + 10)

    def probe(self, *arguments, seconds=30):
        """The probe's one JSON answer."""
        status, stdout, stderr = self.run(os.environ["SELVARO_PROBE"], *arguments, seconds=seconds)
        lines = [line for line in stdout.splitlines() if line.strip()]
        if status != 0 or not lines:
            raise RuntimeError(f"probe {arguments} ended with {status}: {stdout!r} {stderr!r}")
        return json.loads(lines[-1])

    # -- the X display ------------------------------------------------------

    def x(self, *command):
        return subprocess.run([str(part) for part in command], env=self.env, check=True, timeout=30,
                              capture_output=True, text=True).stdout

    def screenshot(self, path):
        Path(path).parent.mkdir(parents=True, exist_ok=True)
        self.x("import", "-window", "root", path)
        return Path(path)

    # -- the end ------------------------------------------------------------

    def kill_server(self):
        subprocess.run(bounded(["wineserver", "-k"], 30), env=self.env, capture_output=True)

    def close(self):
        self.kill_server()
        for program in self.started:
            program.stop()
        self.display.stop()
        self.scratch.cleanup()


def prepare():
    """Makes the prefix once: wineboot, then our settings. Safe to call again."""
    prefix = prefix_dir()
    if (prefix / READY_MARK).exists():
        return
    shutil.rmtree(prefix, ignore_errors=True)
    prefix.parent.mkdir(parents=True, exist_ok=True)
    env = base_environment()
    display = VirtualDisplay()
    env["DISPLAY"] = display.name
    try:
        steps = [["wineboot", "-i"], ["wineserver", "-w"]]
        with tempfile.TemporaryDirectory() as scratch:
            settings = Path(scratch) / "settings.reg"
            # UTF-16 with a byte-order mark, as the registry editor writes it:
            # an 8-bit file would have its multi-string values read as 8-bit text.
            settings.write_text(registry_file(), encoding="utf-16")
            steps += [["wine", "reg", "import", settings], ["wineserver", "-w"]]
            errors = Path(scratch) / "errors.txt"
            for step in steps:
                # Output to a file: the Wine services a step starts inherit it.
                with open(errors, "wb") as error_file:
                    done = subprocess.run(bounded(step, PREPARE_TIMEOUT), env=env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=error_file)
                if done.returncode != 0:
                    raise RuntimeError(f"{' '.join(map(str, step))} ended with {done.returncode}: "
                                       f"{errors.read_text(errors='replace')}")
        (prefix / READY_MARK).write_text("made by tests/win/wine_harness.py\n")
    finally:
        subprocess.run(bounded(["wineserver", "-k"], 30), env=env, capture_output=True)
        display.stop()


def run_console(exe):
    """A console program under Wine, without a display; its output passes through."""
    prepare()
    env = base_environment()
    try:
        done = subprocess.run(bounded(["wine", exe], 120), env=env, stdin=subprocess.DEVNULL)
        return done.returncode
    finally:
        subprocess.run(bounded(["wineserver", "-k"], 30), env=env, capture_output=True)


def run_on_desktop(exe):
    """A console program under Wine on a display of its own; its output passes through."""
    session = WineSession()
    try:
        status, stdout, stderr = session.run(exe, seconds=120)
        sys.stdout.write(stdout)
        sys.stderr.write(stderr)
        return status
    finally:
        session.close()


def main(arguments):
    if arguments[:1] == ["prepare"] and len(arguments) == 1:
        prepare()
        return 0
    if arguments[:1] == ["console"] and len(arguments) == 2:
        return run_console(arguments[1])
    if arguments[:1] == ["desktop"] and len(arguments) == 2:
        return run_on_desktop(arguments[1])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

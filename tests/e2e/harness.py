"""Fixtures of the end-to-end tests: the real program on a private desktop.

A `Session` starts, each in a process group of its own, a virtual X display
(Xvfb, 1920x1080), a window manager (openbox), a private session bus with a
recording notification server and, when present, the StatusNotifierItem host
stand-in (sni_host.py), the stand-in service on loopback, and finally the
program. Leaving the session stops all of them, whatever happened.

The program is $SELVARO_EXE (default: <repo>/build/linux/ai-selvaro); it must
be built with its service origin on the stand-in ($SELVARO_SERVICE_ORIGIN,
default http://127.0.0.1:47815).

Every wait has a time limit and ends in a failure that says what was awaited,
with the program's exit status and error output when it ended meanwhile.
Run with /usr/bin/python3 (it has gi and dbus).
"""

import atexit
import contextlib
import ctypes
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request
from pathlib import Path
from xml.sax.saxutils import escape as xml_escape

from xlib_binding import load_xlib

E2E_DIR = Path(__file__).resolve().parent
REPO_ROOT = E2E_DIR.parent.parent
PYTHON = "/usr/bin/python3"
SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080

# Limits for things that take long on a loaded two-core machine (the web view's
# first start); they bound waits, they are not measurements.
STARTUP_TIMEOUT = 90.0
DEFAULT_TIMEOUT = 20.0
HELPER_TIMEOUT = 15.0
STOP_GRACE = 5.0
# The stand-in's port may be held for a while by another run on this machine (a demo, say).
PORT_WAIT_TIMEOUT = 120.0


def program_path():
    return Path(os.environ.get("SELVARO_EXE") or REPO_ROOT / "build" / "linux" / "ai-selvaro")


def service_origin():
    return os.environ.get("SELVARO_SERVICE_ORIGIN") or "http://127.0.0.1:47815"


class WaitTimeout(AssertionError):
    pass


class ProgramExited(AssertionError):
    pass


def wait_for(predicate, timeout=DEFAULT_TIMEOUT, message="condition", interval=0.05, check=None):
    """Polls predicate until it returns a true value, which is returned.

    `check` is called before every poll and may raise to end the wait early
    (the session uses it to notice that the program died)."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        if check:
            check()
        last = predicate()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise WaitTimeout(f"timed out after {timeout:.0f} s waiting for {message} (last value: {last!r})")
        time.sleep(interval)


_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_the_harness():
    """Run in a child before exec: killed if the harness dies without cleaning up (a SIGKILL from a timeout)."""
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Child:
    """A process started in a process group of its own, with its output in files."""

    def __init__(self, name, argv, env, work_dir, pass_fds=(), stdout=None):
        self.name = name
        self.argv = [str(a) for a in argv]
        self.stdout_path = work_dir / f"{name}.stdout"
        self.stderr_path = work_dir / f"{name}.stderr"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.popen = subprocess.Popen(self.argv, env=env, stdin=subprocess.DEVNULL,
                                          stdout=stdout if stdout is not None else out, stderr=err,
                                          pass_fds=pass_fds, start_new_session=True, cwd=work_dir,
                                          preexec_fn=_die_with_the_harness)
        self.pid = self.popen.pid
        self._status = None

    def exit_status(self):
        """The exit status once the process has ended, else None: the code for a
        normal end, minus the signal number for a killed process.

        The ended process is not reaped here, so its id keeps naming our process
        group until stop() signals the group."""
        if self._status is None:
            try:
                info = os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
            except ChildProcessError:
                info = None
                self._status = self.popen.returncode
            if info is not None:
                self._status = info.si_status if info.si_code == os.CLD_EXITED else -info.si_status
        return self._status

    def wait_exit(self, timeout):
        return wait_for(lambda: self.exit_status() is not None, timeout, f"{self.name} to end") and self._status

    def stdout(self):
        return self.stdout_path.read_text(errors="replace")

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def stop(self):
        """Ends the whole process group: SIGTERM, then SIGKILL after a grace period. Raises when
        something of it is still there after all, once everything that could be done was done."""
        self._signal_group(signal.SIGTERM)
        try:
            self.popen.wait(STOP_GRACE)
        except subprocess.TimeoutExpired:
            self._signal_group(signal.SIGKILL)
            with contextlib.suppress(subprocess.TimeoutExpired):
                self.popen.wait(STOP_GRACE)
        self.exit_status()
        # Members that outlive the leader keep the group id in use, so it still names them.
        deadline = time.monotonic() + 2 * STOP_GRACE
        killed = False
        while self._signal_group(0) or self.popen.poll() is None:
            if time.monotonic() >= deadline:
                raise AssertionError(f"{self.name} (process group {self.pid}) is still there after SIGKILL")
            if not killed and time.monotonic() >= deadline - STOP_GRACE:
                self._signal_group(signal.SIGKILL)
                killed = True
            time.sleep(0.05)

    def _signal_group(self, signum):
        try:
            os.killpg(self.pid, signum)
            return True
        except (ProcessLookupError, PermissionError):
            return False


class X:
    """Queries and requests on one X display through xprop, xwininfo, xdotool and wmctrl (and Xlib for the
    input focus, which none of them reports whole)."""

    _xlib = None

    def __init__(self, display):
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)

    def run(self, *argv, check=True):
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True, errors="replace",
                                timeout=HELPER_TIMEOUT)
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} failed ({result.returncode}): {result.stderr.strip()}")
        return result

    def prop(self, window, name):
        """The text xprop prints for one property, or None when it is not set."""
        where = ("-root",) if window == "root" else ("-id", str(window))
        result = self.run("xprop", *where, "-notype", name, check=False)
        if result.returncode != 0 or "not found" in result.stdout or "no such atom" in result.stdout:
            return None
        return result.stdout

    def input_focus(self):
        """The window with the input focus (0: none) and what the focus reverts to if it goes (0: none)."""
        if X._xlib is None:
            X._xlib = load_xlib()
        display = X._xlib.XOpenDisplay(self.display.encode())
        if not display:
            raise AssertionError(f"cannot open the X display {self.display}")
        try:
            focus, revert_to = ctypes.c_ulong(), ctypes.c_int()
            X._xlib.XGetInputFocus(display, ctypes.byref(focus), ctypes.byref(revert_to))
            return focus.value, revert_to.value
        finally:
            X._xlib.XCloseDisplay(display)

    def wait_focus_kept(self):
        """Until the input focus is on a window that keeps it. While it is none the server drops every
        key, global shortcuts included; the frame of a window just gone holds it with nothing to revert
        to and hands it on to none when the window manager destroys the frame."""
        wait_for(lambda: all(self.input_focus()), HELPER_TIMEOUT, "the input focus to settle on a window",
                 interval=0.005)

    @staticmethod
    def _window_ids(text):
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", text or "")]

    def client_list(self):
        """Windows the window manager manages (mapped or minimised), oldest first."""
        return [w for w in self._window_ids(self.prop("root", "_NET_CLIENT_LIST")) if w]

    def active_window(self):
        ids = self._window_ids(self.prop("root", "_NET_ACTIVE_WINDOW"))
        return ids[0] if ids and ids[0] else None

    def wm_running(self):
        ids = self._window_ids(self.prop("root", "_NET_SUPPORTING_WM_CHECK"))
        return bool(ids and ids[0])

    def pid(self, window):
        match = re.search(r"=\s*(\d+)", self.prop(window, "_NET_WM_PID") or "")
        return int(match.group(1)) if match else None

    def title(self, window):
        result = self.run("xdotool", "getwindowname", str(window), check=False)
        return result.stdout.rstrip("\n") if result.returncode == 0 else None

    def wm_class(self, window):
        return re.findall(r'"([^"]*)"', self.prop(window, "WM_CLASS") or "")

    def net_wm_state(self, window):
        """The _NET_WM_STATE atoms without their prefix: {"HIDDEN", "ABOVE", ...}."""
        text = self.prop(window, "_NET_WM_STATE") or ""
        return set(re.findall(r"_NET_WM_STATE_([A-Z_]+)", text))

    def wm_state(self, window):
        """ICCCM WM_STATE: "Normal", "Iconic", "Withdrawn", or None when unset."""
        match = re.search(r"window state:\s*(\w+)", self.prop(window, "WM_STATE") or "")
        return match.group(1) if match else None

    def normal_hints(self, window):
        """WM_NORMAL_HINTS as {"minimum size": (w, h), "maximum size": (w, h), ...}."""
        hints = {}
        for line in (self.prop(window, "WM_NORMAL_HINTS") or "").splitlines():
            match = re.match(r"\s*(?:program|user) specified ([\w ]+?):\s*(-?\d+) by (-?\d+)", line)
            if match:
                hints[match.group(1)] = (int(match.group(2)), int(match.group(3)))
        return hints

    def frame_extents(self, window):
        """(left, right, top, bottom) of the window manager's frame."""
        numbers = re.findall(r"\d+", (self.prop(window, "_NET_FRAME_EXTENTS") or "").split("=", 1)[-1])
        return tuple(int(n) for n in numbers) if len(numbers) == 4 else (0, 0, 0, 0)

    def work_area(self):
        """(x, y, width, height) of the window manager's work area on the first desktop."""
        numbers = re.findall(r"\d+", (self.prop("root", "_NET_WORKAREA") or "").split("=", 1)[-1])
        return tuple(int(n) for n in numbers[:4]) if len(numbers) >= 4 else None

    def info(self, window):
        """xwininfo of a window: absolute x, y, width, height and map state."""
        result = self.run("xwininfo", "-id", str(window), check=False)
        if result.returncode != 0:
            return None
        fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s*(.*)$", result.stdout, re.M))
        return {
            "x": int(fields["Absolute upper-left X"]),
            "y": int(fields["Absolute upper-left Y"]),
            "width": int(fields["Width"]),
            "height": int(fields["Height"]),
            "map_state": fields["Map State"].strip(),
        }

    def is_viewable(self, window):
        info = self.info(window)
        return bool(info) and info["map_state"] == "IsViewable"

    def screen_size(self):
        info = self.info(self._window_ids(self.run("xwininfo", "-root").stdout)[0])
        return info["width"], info["height"]

    def close(self, window):
        """Asks the window manager to close the window (_NET_CLOSE_WINDOW); it sends WM_DELETE_WINDOW."""
        self.run("wmctrl", "-i", "-c", hex(window))

    def minimize(self, window):
        self.run("xdotool", "windowminimize", str(window))

    def activate(self, window):
        """Asks the window manager to raise and focus the window (_NET_ACTIVE_WINDOW)."""
        self.run("wmctrl", "-i", "-a", hex(window))

    def screenshot(self, path):
        self.run("import", "-window", "root", str(path))
        return path


# The engine's processes, by their executables' names.
WEB_PROCESS, NETWORK_PROCESS = "WebKitWebProcess", "WebKitNetworkProcess"


def engine_processes(program_pid, name):
    """Ids of the program's descendants whose executable is called name."""
    parents, names = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                names[int(entry)] = os.path.basename(cmdline.read().split(b"\0")[0].decode(errors="replace"))
        except (OSError, IndexError, ValueError):
            continue

    def descends(pid):
        while pid in parents and pid > 1:
            pid = parents[pid]
            if pid == program_pid:
                return True
        return False
    return {pid for pid, executable in names.items() if executable == name and descends(pid)}


def _port_free(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


CLONE_NEWUSER, CLONE_NEWNET, CLONE_NEWNS = 0x10000000, 0x40000000, 0x00020000
SIOCSIFFLAGS, IFF_UP = 0x8914, 0x1
MS_REC, MS_PRIVATE = 0x4000, 1 << 18


def enter_private_network():
    """Moves this process, and every process it starts from now on, into a
    network namespace of its own with only a loopback device: the stand-in's
    port is then ours alone, whatever else runs on the machine. Without the
    right to make one (CAP_SYS_ADMIN, or unprivileged user namespaces), returns
    False and changes nothing. Call it before any thread is started."""
    uid, gid = os.getuid(), os.getgid()
    if _libc.unshare(CLONE_NEWNET) != 0:
        # An unprivileged user: a user namespace of its own first, with the same ids inside.
        if _libc.unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0:
            return False
        Path("/proc/self/setgroups").write_text("deny")
        Path("/proc/self/uid_map").write_text(f"{uid} {uid} 1")
        Path("/proc/self/gid_map").write_text(f"{gid} {gid} 1")
    import fcntl
    import struct
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as control:
        fcntl.ioctl(control, SIOCSIFFLAGS, struct.pack("16sH", b"lo", IFF_UP))
    _private_x_sockets()
    return True


def _private_x_sockets():
    """X servers in a network namespace of their own all take display :0, whose
    abstract socket is theirs alone, and put its socket file where the servers
    outside keep theirs, replacing the one there. A folder of our own for those
    files keeps them apart; without the right to mount one, they are shared."""
    # Private first, so that the mount is not seen outside.
    if _libc.unshare(CLONE_NEWNS) != 0 or _libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        return
    _libc.mount(b"tmpfs", b"/tmp/.X11-unix", b"tmpfs", 0, b"mode=1777")


def _dead_socket_path(directory):
    """A Unix socket file nobody listens on: connecting to it is refused."""
    path = directory / "dead-bus"
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(str(path))
    sock.close()
    return path


def tray_host_available():
    return (E2E_DIR / "sni_host.py").exists()


def tray_client_module():
    """The tray host stand-in's client API (sni_client.py), once it exists."""
    if not (E2E_DIR / "sni_client.py").exists():
        return None
    if str(E2E_DIR) not in sys.path:
        sys.path.insert(0, str(E2E_DIR))
    import sni_client
    return sni_client


def tray_available():
    return tray_host_available() and tray_client_module() is not None


# Sessions not yet closed: closed at exit, also when a SIGTERM (a test runner's
# time limit) or Ctrl+C ends the tests half-way.
_live_sessions = []


@atexit.register
def _close_live_sessions():
    for session in reversed(list(_live_sessions)):
        session.__exit__(KeyboardInterrupt, None, None)


def _stop_on_sigterm():
    if signal.getsignal(signal.SIGTERM) is signal.SIG_DFL:
        signal.signal(signal.SIGTERM, signal.default_int_handler)


class Session:
    """The program on a private desktop; a context manager.

    start_program=False leaves the program to the test (start_program(),
    run_program()); bus=False starts no session bus, recorder and tray host;
    tray_host_registered=False runs the tray stand-in's watcher without a
    registered host, as on a desktop that shows no tray; compositor="weston"
    runs a Wayland session instead of Xvfb and openbox: weston on its headless
    backend with XWayland, WAYLAND_DISPLAY set for every process; screen is
    the (width, height) of the virtual screen; input_method="ibus" runs ibus
    with its Hangul engine, starting in Hangul mode, and gives every process
    of the session its GTK module; input_method="fcitx5" does the same with
    fcitx5 and its Hangul engine; accessibility=True runs the accessibility
    bus, so that the session's programs speak to screen readers."""

    def __init__(self, start_program=True, bus=True, tray_host=True, service=True, tray_host_registered=True,
                 compositor=None, screen=(SCREEN_WIDTH, SCREEN_HEIGHT), input_method=None, accessibility=False):
        self._want_program = start_program
        self._want_bus = bus
        self._want_tray_host = tray_host and bus
        self._tray_host_registered = tray_host_registered
        self._want_service = service
        self._compositor = compositor
        self._screen = screen
        self._input_method = input_method
        self._accessibility = accessibility
        self.ibus_address = None  # where ibus listens, for processes whose display settings differ from the session's
        self.wayland_display = None
        self._stack = contextlib.ExitStack()
        self.children = []
        self.program = None
        self.display = None
        self.x = None
        self.bus_address = None
        self.tray_host = None
        self.tray = None  # sni_client.TrayClient on the session's bus, when the tray host runs
        self.service_url = None
        self.work_dir = None

    # Life of the session -------------------------------------------------

    def __enter__(self):
        _stop_on_sigterm()
        _live_sessions.append(self)
        try:
            self.work_dir = Path(tempfile.mkdtemp(prefix="selvaro-e2e-"))
            self._stack.callback(self._remove_work_dir)
            self._stack.callback(self._stop_children)
            for directory in ("runtime", "config", "data", "cache", "home"):
                (self.work_dir / directory).mkdir(mode=0o700)
            if self._compositor == "weston":
                self._start_weston()
            else:
                self._start_display()
                self._start_window_manager()
            if self._want_bus:
                self._start_bus()
                self._start_notification_recorder()
                if self._want_tray_host:
                    self._start_tray_host()
                if self._accessibility:
                    self._start_accessibility_bus()
            if self._input_method == "ibus":
                self._start_ibus()
            elif self._input_method == "fcitx5":
                self._start_fcitx5()
            elif self._input_method is not None:
                raise ValueError(f"unknown input method {self._input_method!r}")
            if self._want_service:
                self._start_service()
            if self._want_program:
                self.start_program()
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        if self not in _live_sessions:
            return False
        _live_sessions.remove(self)
        if exc_type is not None:
            self.keep_work_dir = True
            self.save_failure_artefacts()
        self._stack.close()
        return False

    keep_work_dir = False

    def _remove_work_dir(self):
        if self.keep_work_dir:
            print(f"e2e: session files kept in {self.work_dir}", file=sys.stderr)
        else:
            shutil.rmtree(self.work_dir, ignore_errors=True)

    def _stop_children(self):
        """Stops every process of the session, the last started first, whatever fails on the
        way; the first failure is raised once all of them have been stopped."""
        failures = []
        for child in reversed(self.children):
            try:
                child.stop()
            except Exception as failure:  # noqa: BLE001 (every child is stopped, then it is raised)
                failures.append(failure)
        if failures:
            raise failures[0]

    def save_failure_artefacts(self):
        """A screenshot and the program's output, named in the test log."""
        if self.x:
            with contextlib.suppress(Exception):
                self.x.screenshot(self.work_dir / "failure.png")
        if self.program:
            print(f"e2e: program exit status: {self.program.exit_status()}\n"
                  f"e2e: program stderr (tail):\n{self.program.stderr()[-4000:]}", file=sys.stderr)

    def base_env(self):
        """The environment of every process of the session: nothing of the caller's desktop."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                            "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "SESSION_MANAGER",
                            "GTK_IM_MODULE", "QT_IM_MODULE", "XMODIFIERS", "IBUS_ADDRESS")}
        env.update({
            "HOME": str(self.work_dir / "home"),
            "XDG_RUNTIME_DIR": str(self.work_dir / "runtime"),
            "XDG_CONFIG_HOME": str(self.work_dir / "config"),
            "XDG_DATA_HOME": str(self.work_dir / "data"),
            "XDG_CACHE_HOME": str(self.work_dir / "cache"),
            "XDG_STATE_HOME": str(self.work_dir / "state"),
            "LANG": "C.UTF-8",
            "GDK_BACKEND": "x11",
            "GSETTINGS_BACKEND": "memory",
        })
        if not self._accessibility:
            env["NO_AT_BRIDGE"] = "1"
        env.pop("LC_ALL", None)
        if self.display:
            env["DISPLAY"] = self.display
        if self.wayland_display:
            env["WAYLAND_DISPLAY"] = self.wayland_display
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        if self._input_method == "ibus":
            env.update({"GTK_IM_MODULE": "ibus", "XMODIFIERS": "@im=ibus"})
        elif self._input_method == "fcitx5":
            env.update({"GTK_IM_MODULE": "fcitx", "XMODIFIERS": "@im=fcitx"})
        if self.ibus_address:
            env["IBUS_ADDRESS"] = self.ibus_address
        return env

    def _start(self, name, argv, env=None, **kwargs):
        child = Child(name, argv, env or self.base_env(), self.work_dir, **kwargs)
        self.children.append(child)
        return child

    def _check_alive(self, child):
        status = child.exit_status()
        if status is not None:
            raise AssertionError(f"{child.name} ended with status {status} while starting:\n{child.stderr()[-3000:]}")

    def _read_line(self, child, fd, what):
        """One line that a starting helper writes to a pipe."""
        data = b""
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while not data.endswith(b"\n"):
            self._check_alive(child)
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise WaitTimeout(f"timed out waiting for {what} from {child.name}")
            ready, _, _ = select.select([fd], [], [], min(remaining, 0.2))
            if ready:
                chunk = os.read(fd, 4096)
                if not chunk:
                    self._check_alive(child)
                    raise AssertionError(f"{child.name} closed its pipe before giving {what}")
                data += chunk
        return data.decode().strip()

    def _wait_ready_file(self, child, path):
        wait_for(lambda: path.exists(), DEFAULT_TIMEOUT, f"{child.name} to be ready",
                 check=lambda: self._check_alive(child))

    def _start_display(self):
        read_end, write_end = os.pipe()
        try:
            # -noreset: without it the server resets whenever its last client
            # leaves, and the short-lived xprop queries made while openbox is
            # still connecting would have the server drop openbox mid-handshake.
            xvfb = self._start("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                        f"{self._screen[0]}x{self._screen[1]}x24", "-nolisten", "tcp", "-noreset"],
                               pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            self.display = ":" + self._read_line(xvfb, read_end, "its display number")
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.x = X(self.display)

    def _start_weston(self):
        """A Wayland compositor with XWayland; its X display is where the program's windows go."""
        log = self.work_dir / "weston.log"
        self.wayland_display = "selvaro-e2e-wayland"
        weston = self._start("weston", ["weston", "--backend=headless-backend.so", "--xwayland", "--idle-time=0",
                                        f"--socket={self.wayland_display}", f"--width={self._screen[0]}",
                                        f"--height={self._screen[1]}", f"--log={log}"])
        listening = wait_for(lambda: log.exists() and re.search(r"xserver listening on display (:\d+)", log.read_text()),
                             DEFAULT_TIMEOUT, "weston's X display", check=lambda: self._check_alive(weston))
        self.display = listening.group(1)
        self.x = X(self.display)

    def _start_window_manager(self):
        # Openbox centres a new window on an empty screen by itself; placing new
        # windows top left instead shows whether the program centres its window.
        config = self.work_dir / "openbox-rc.xml"
        system_config = Path("/etc/xdg/openbox/rc.xml").read_text()
        if "<center>yes</center>" not in system_config:
            raise AssertionError("unexpected /etc/xdg/openbox/rc.xml: no <center>yes</center> to turn off")
        config.write_text(system_config.replace("<center>yes</center>", "<center>no</center>", 1))
        openbox = self._start("openbox", ["openbox", "--sm-disable", "--config-file", config])
        wait_for(self.x.wm_running, DEFAULT_TIMEOUT, "openbox to manage the screen",
                 check=lambda: self._check_alive(openbox))

    def _start_bus(self):
        config = self.work_dir / "bus.conf"
        socket_path = self.work_dir / "bus"
        config.write_text(
            '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
            ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
            "<busconfig>\n"
            "  <type>session</type>\n"
            f"  <listen>unix:path={xml_escape(str(socket_path))}</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            '  <policy context="default">\n'
            '    <allow send_destination="*" eavesdrop="true"/>\n'
            '    <allow eavesdrop="true"/>\n'
            '    <allow own="*"/>\n'
            "  </policy>\n"
            "</busconfig>\n")
        # No service directories: nothing on this bus is started on demand.
        read_end, write_end = os.pipe()
        try:
            bus = self._start("dbus", ["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                                       f"--print-address={write_end}"], pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            self.bus_address = self._read_line(bus, read_end, "its address")
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)

    def _start_notification_recorder(self):
        self.notification_record = self.work_dir / "notifications.jsonl"
        self.notification_record.touch()
        ready = self.work_dir / "notifications.ready"
        recorder = self._start("notifications", [PYTHON, E2E_DIR / "notification_server.py",
                                                 "--record", self.notification_record, "--ready-file", ready])
        self._wait_ready_file(recorder, ready)

    def _start_tray_host(self):
        if not tray_host_available():
            return
        ready = self.work_dir / "tray-host.ready"
        host = self._start("tray-host", [PYTHON, E2E_DIR / "sni_host.py", "--ready-file", ready]
                           + ([] if self._tray_host_registered else ["--no-host"]))
        self._wait_ready_file(host, ready)
        self.tray_host = host
        client = tray_client_module()
        if client:
            self.tray = client.TrayClient(self.bus_address)
            self._stack.callback(self.tray.close)

    def _start_ibus(self):
        """ibus with its config component on dconf, which the Hangul engine
        reads its settings from; the engine starts in Hangul mode."""
        env = dict(self.base_env(), GSETTINGS_BACKEND="dconf")
        dconf = self._start("dconf", ["/usr/libexec/dconf-service"], env)
        wait_for(lambda: self._bus_name_owned("ca.desrt.dconf", env), DEFAULT_TIMEOUT,
                 "dconf to own its name on the session bus", check=lambda: self._check_alive(dconf))
        for schema, key, value in (("org.freedesktop.ibus.engine.hangul", "initial-input-mode", "'hangul'"),
                                   ("org.freedesktop.ibus.general", "preload-engines", "['hangul']"),
                                   ("org.freedesktop.ibus.general", "engines-order", "['hangul']")):
            subprocess.run(["gsettings", "set", schema, key, value], env=env, check=True, timeout=HELPER_TIMEOUT)
        daemon = self._start("ibus", ["ibus-daemon", "--panel=disable", "--emoji-extension=disable"], env)

        def engine_selected():
            self._check_alive(daemon)
            selected = subprocess.run(["ibus", "engine", "hangul"], env=env, capture_output=True,
                                      timeout=HELPER_TIMEOUT)
            return selected.returncode == 0 and subprocess.run(
                ["ibus", "engine"], env=env, capture_output=True, text=True,
                timeout=HELPER_TIMEOUT).stdout.strip() == "hangul"

        wait_for(engine_selected, DEFAULT_TIMEOUT, "ibus to run with its Hangul engine selected", interval=0.2)
        self.ibus_address = subprocess.run(["ibus", "address"], env=env, capture_output=True, text=True,
                                           check=True, timeout=HELPER_TIMEOUT).stdout.strip()

    def _start_fcitx5(self):
        """fcitx5 with only its Hangul engine, active in every new input context."""
        config = self.work_dir / "config" / "fcitx5"
        (config / "conf").mkdir(parents=True)
        (config / "profile").write_text(
            "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=hangul\n\n"
            "[Groups/0/Items/0]\nName=hangul\nLayout=\n\n"
            "[GroupOrder]\n0=Default\n")
        (config / "config").write_text("[Behavior]\nActiveByDefault=True\nShareInputState=No\n")
        env = self.base_env()
        # No panel, tray item or other front ends: the GTK module talks to it on the bus.
        unused = "classicui,kimpanel,notificationitem,notifications,clipboard,wayland,waylandim,xim,ibusfrontend," \
                 "fcitx4frontend"
        daemon = self._start("fcitx5", ["fcitx5", f"--disable={unused}"], env)
        wait_for(lambda: self._bus_name_owned("org.fcitx.Fcitx5", env), DEFAULT_TIMEOUT,
                 "fcitx5 to own its name on the session bus", check=lambda: self._check_alive(daemon))

    def _start_accessibility_bus(self):
        """The accessibility bus, as a desktop runs it for screen readers; its registry starts with it."""
        env = self.base_env()
        launcher = self._start("atspi", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env)
        wait_for(lambda: self._bus_name_owned("org.a11y.Bus", env), DEFAULT_TIMEOUT,
                 "the accessibility bus to be there", check=lambda: self._check_alive(launcher))

    def accessible_objects(self, pid):
        """What a screen reader sees of the process: [{"role", "name", "states"}] (atspi_tree.py)."""
        result = subprocess.run([PYTHON, E2E_DIR / "atspi_tree.py", str(pid)], env=self.base_env(),
                                capture_output=True, text=True, timeout=HELPER_TIMEOUT)
        if result.returncode != 0:
            raise AssertionError(f"atspi_tree.py failed: {result.stderr[-2000:]}")
        return json.loads(result.stdout)

    def _bus_name_owned(self, name, env):
        answer = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                 "--object-path", "/org/freedesktop/DBus",
                                 "--method", "org.freedesktop.DBus.NameHasOwner", name],
                                env=env, capture_output=True, text=True, timeout=HELPER_TIMEOUT)
        return answer.stdout.strip() == "(true,)"

    def stop_service(self):
        """Stops the stand-in service: its port refuses connections until start_service()."""
        service = next(child for child in self.children if child.name == "service")
        self.children.remove(service)
        service.stop()
        (self.work_dir / "service.ready").unlink()

    def start_service(self):
        self._start_service()

    def start_proxy(self, hosts, credentials=None, port=0):
        """An HTTP forward proxy on loopback (forward_proxy.py) that resolves only the
        names in hosts ({name: address}) and, with credentials ("user:password"), asks
        for them; port 0 takes a free one. Stopped with the session."""
        self._proxies = getattr(self, "_proxies", 0) + 1
        name = f"proxy-{self._proxies}"
        ready = self.work_dir / f"{name}.ready"
        record = self.work_dir / f"{name}.jsonl"
        argv = [PYTHON, E2E_DIR / "forward_proxy.py", "--port", port, "--record", record, "--ready-file", ready]
        for host, address in hosts.items():
            argv += ["--map", f"{host}={address}"]
        if credentials is not None:
            argv += ["--credentials", credentials]
        child = self._start(name, argv)
        self._wait_ready_file(child, ready)
        return ForwardProxy(child, int(ready.read_text()), record)

    def _start_service(self):
        origin = urllib.parse.urlsplit(service_origin())
        if origin.scheme != "http" or origin.hostname not in ("127.0.0.1", "localhost") or not origin.port:
            # A program built for a remote origin: nothing to stand in for here.
            return
        ready = self.work_dir / "service.ready"

        def started():
            if not _port_free(origin.port):
                return False
            service = self._start("service", [PYTHON, REPO_ROOT / "tools" / "standin_service.py",
                                              "--port", origin.port, "--ready-file", ready])
            wait_for(lambda: ready.exists() or service.exit_status() is not None, DEFAULT_TIMEOUT,
                     "the stand-in service to be ready")
            if ready.exists():
                return True
            self.children.remove(service)
            service.stop()
            if "Address already in use" not in service.stderr():
                raise AssertionError(f"the stand-in service ended while starting:\n{service.stderr()[-3000:]}")
            return False  # taken by another run between the check and the start

        wait_for(started, PORT_WAIT_TIMEOUT,
                 f"port {origin.port} of the stand-in service to be free (another run holds it)", interval=0.5)
        self.service_url = f"http://127.0.0.1:{origin.port}"

    # The program ---------------------------------------------------------

    def program_env(self, **overrides):
        env = self.base_env()
        env.update({k: str(v) for k, v in overrides.items() if v is not None})
        for k in [k for k, v in overrides.items() if v is None]:
            env.pop(k, None)
        return env

    def start_program(self, *arguments, exe=None, **env_overrides):
        """Starts the program (one at a time; `exe` for another copy of it, an
        installed one) with `arguments` and returns its Child."""
        exe = exe or program_path()
        if not os.access(exe, os.X_OK):
            raise AssertionError(f"the program is not built: {exe} does not exist or is not executable "
                                 "(set SELVARO_EXE to its path)")
        self.program = self._start("program", [exe, *arguments], self.program_env(**env_overrides))
        return self.program

    def run_program(self, timeout=STARTUP_TIMEOUT, **env_overrides):
        """Runs the program until it ends; returns (exit status, stdout, stderr)."""
        program = self.start_program(**env_overrides)
        try:
            status = program.wait_exit(timeout)
        except WaitTimeout:
            raise WaitTimeout(f"the program did not end within {timeout:.0f} s; stderr:\n{program.stderr()[-3000:]}")
        return status, program.stdout(), program.stderr()

    def dead_bus_address(self):
        return f"unix:path={_dead_socket_path(self.work_dir)}"

    def check_program_running(self):
        status = self.program.exit_status() if self.program else None
        if status is not None:
            raise ProgramExited(f"the program ended with status {status}; stderr:\n{self.program.stderr()[-3000:]}")

    def wait_for(self, predicate, timeout=DEFAULT_TIMEOUT, message="condition", allow_exit=False):
        """wait_for that fails at once, with the program's error output, if the program ends."""
        return wait_for(predicate, timeout, message, check=None if allow_exit else self.check_program_running)

    # Windows ---------------------------------------------------------------

    def program_windows(self):
        """The program's windows that the window manager manages (visible or minimised)."""
        pid = self.program.pid
        return [w for w in self.x.client_list() if self.x.pid(w) == pid]

    def wait_main_window(self, timeout=STARTUP_TIMEOUT):
        """The program's first managed window, once it is mapped."""
        windows = self.wait_for(lambda: [w for w in self.program_windows() if self.x.is_viewable(w)],
                                timeout, "a window of the program to be shown")
        return windows[0]

    def wait_hidden(self, window, timeout=DEFAULT_TIMEOUT):
        """Hidden as a close does: unmapped and no longer managed (withdrawn)."""
        self.wait_for(lambda: not self.x.is_viewable(window) and window not in self.x.client_list(),
                      timeout, f"window {window:#x} to be hidden")

    def wait_shown_in_front(self, window, timeout=DEFAULT_TIMEOUT):
        """Mapped, not minimised, and the active window."""
        self.wait_for(lambda: (self.x.is_viewable(window) and "HIDDEN" not in self.x.net_wm_state(window)
                               and self.x.active_window() == window),
                      timeout, f"window {window:#x} to be shown, not minimised, and active")

    def minimize(self, window):
        self.x.minimize(window)
        self.wait_for(lambda: "HIDDEN" in self.x.net_wm_state(window) and not self.x.is_viewable(window),
                      DEFAULT_TIMEOUT, f"window {window:#x} to be minimised")

    def start_helper(self, name, argv, ready_file=None):
        """A helper process of the test, stopped with the session; waits for
        ready_file to appear when one is given. Returns its Child."""
        helper = self._start(name, argv)
        if ready_file is not None:
            self._wait_ready_file(helper, Path(ready_file))
        return helper

    def start_other_client(self):
        """Another program's window, shown and active; returns its window id."""
        name = f"selvaro-e2e-other-{len(self.children)}"
        child = self._start(name, ["xmessage", "-name", name, "-geometry", "+40+40",
                                   "another program's window"])
        window = wait_for(lambda: next((w for w in self.x.client_list() if name in self.x.wm_class(w)), None),
                          DEFAULT_TIMEOUT, "the other client's window", check=lambda: self._check_alive(child))
        self.x.activate(window)
        wait_for(lambda: self.x.active_window() == window, DEFAULT_TIMEOUT, "the other client to be active")
        return window

    # The tray ------------------------------------------------------------------

    def require_tray(self):
        if self.tray is None:
            raise unittest.SkipTest("no tray host stand-in (tests/e2e/sni_host.py, sni_client.py)")
        return self.tray

    def wait_tray_item(self, timeout=DEFAULT_TIMEOUT):
        """The program's tray item ("<bus name><path>") once one is registered."""
        tray = self.require_tray()
        return self.wait_for(lambda: next(iter(tray.items()), None), timeout, "a tray item to be registered")

    # Notices and the service -------------------------------------------------

    def notifications(self, method="Notify"):
        """Calls the recording notification server received, oldest first."""
        lines = self.notification_record.read_text(encoding="utf-8").splitlines()
        records = [json.loads(line) for line in lines if line.endswith("}")]
        return [r for r in records if r["method"] == method]

    def copy_to_clipboard(self, target, content):
        """The clipboard holds content (bytes) as target, owned by xclip, as by the program
        the user copied from, until something else is copied or the session ends."""
        self._clipboard_copies = getattr(self, "_clipboard_copies", 0) + 1
        source = self.work_dir / f"clipboard-{self._clipboard_copies}"
        source.write_bytes(content)
        self.start_helper(f"xclip-{self._clipboard_copies}",
                          ["xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", str(source)])
        self.wait_for(lambda: target in self.x.run("xclip", "-selection", "clipboard", "-o", "-t", "TARGETS",
                                                   check=False).stdout,
                      message=f"the clipboard to hold {target}")

    def click_notification(self, notice_id):
        """Clicks a notice, as the user does, through the recording server."""
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                        "--object-path", "/org/freedesktop/Notifications",
                        "--method", "org.selvaro.test.NotificationControl.Click", str(notice_id)],
                       env=self.base_env(), check=True, capture_output=True, timeout=HELPER_TIMEOUT)

    def wait_notifications(self, count, timeout=DEFAULT_TIMEOUT):
        return self.wait_for(lambda: len(self.notifications()) >= count and self.notifications(),
                             timeout, f"{count} desktop notice(s)")

    def _service(self, path, data=None):
        if not self.service_url:
            raise AssertionError(f"no stand-in service: the program was built for {service_origin()}; "
                                 "the end-to-end tests need a loopback origin such as http://127.0.0.1:47815")
        request = urllib.request.Request(self.service_url + path, data=data, method="POST" if data is not None else "GET")
        with urllib.request.urlopen(request, timeout=HELPER_TIMEOUT) as response:
            body = response.read()
        return json.loads(body) if body else None

    def service_reports(self):
        return self._service("/__reports")

    def clear_service_reports(self):
        self._service("/__reports/clear", data=b"")

    def wait_page_loaded(self, path, timeout=STARTUP_TIMEOUT):
        """The stand-in's DOMContentLoaded report for one page."""
        def report():
            return next((r for r in self.service_reports()
                         if r.get("event") == "DOMContentLoaded" and r.get("path") == path), None)
        return self.wait_for(report, timeout, f"the page {path} to report DOMContentLoaded")


def start_copy(session, name, *arguments, **env_overrides):
    """Another copy of the program in the session, besides session.program."""
    child = Child(name, [program_path(), *arguments], session.program_env(**env_overrides), session.work_dir)
    session.children.append(child)
    return child


class ForwardProxy:
    """A running forward_proxy.py: its address and what it was asked."""

    def __init__(self, child, port, record):
        self.child = child
        self.port = port
        self.address = f"http://127.0.0.1:{port}"
        self._record = record

    def requests(self):
        """Every request, oldest first: {"method", "address", "credentials", "signed_in", "status"}."""
        lines = self._record.read_text(encoding="utf-8").splitlines()
        return [json.loads(line) for line in lines if line.endswith("}")]


def test_failed(case):
    """True once the running test has failed or erred; unittest has no public flag for it."""
    result = getattr(getattr(case, "_outcome", None), "result", None)
    if result is None:
        return False
    return any(test is case for test, _ in result.failures + result.errors)


class SessionTestCase(unittest.TestCase):
    """A test case with a fresh session per test: self.session, self.x."""

    session_options = {}

    def setUp(self):
        self.session = Session(**self.session_options).__enter__()
        self.x = self.session.x
        self.addCleanup(self._close_session)

    def _close_session(self):
        self.session.__exit__(AssertionError if test_failed(self) else None, None, None)


# Loaded with the harness, so the first tray session pays no import cost mid-test.
tray_client_module()

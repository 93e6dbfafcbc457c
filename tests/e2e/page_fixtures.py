"""The page driver's test side, and the fixtures of tests that look inside the
program's pages.

A GTK module loaded into the program for the test (page_driver.cpp, built as
selvaro-page-driver.so and loaded through GTK_MODULES) runs script in a
window's page the way the page's own code would, and reads what a window
shows besides its page; `PageDriver` hands it the requests.
"""

import json
import os
import subprocess
import time

from harness import (DEFAULT_TIMEOUT, E2E_DIR, PYTHON, STARTUP_TIMEOUT, SessionTestCase, WaitTimeout, program_path,
                     wait_for)


def page_driver_path():
    return os.environ.get("SELVARO_PAGE_DRIVER") or program_path().parent / "tests" / "e2e" / "selvaro-page-driver.so"


class PageDriver:
    """Runs script in the page of one of the program's windows (see page_driver.cpp)."""

    def __init__(self, session):
        self.session = session
        self.directory = session.work_dir / "page-driver"
        self.directory.mkdir()
        self.count = 0
        if not page_driver_path().exists():
            raise AssertionError(f"the page driver is not built: {page_driver_path()} (set SELVARO_PAGE_DRIVER)")

    def env(self):
        return {"GTK_MODULES": page_driver_path(), "SELVARO_PAGE_DRIVER_DIR": self.directory}

    def try_run(self, window, script, timeout=DEFAULT_TIMEOUT):
        """(ok, value or error text) of the body of an async function run in the window's page."""
        return self._ask({"window": window, "script": script}, timeout)

    def widgets(self, window):
        """What the window shows besides its page: {"entries": [...], "labels": [...]} (see page_driver.cpp)."""
        ok, value = self._ask({"window": window, "widgets": True}, DEFAULT_TIMEOUT)
        if not ok:
            raise AssertionError(f"cannot read the widgets of window {window:#x}: {value}")
        return value

    def _ask(self, request, timeout):
        window = request["window"]
        self.count += 1
        name = f"request-{self.count}"
        partial = self.directory / f"{name}.partial"
        partial.write_text(json.dumps(request))
        os.replace(partial, self.directory / f"{name}.request")
        answer_file = self.directory / f"{name}.answer"
        self.session.wait_for(answer_file.exists, timeout, f"window {window:#x} to answer the page driver")
        answer = json.loads(answer_file.read_text())
        answer_file.unlink()
        return (True, answer.get("value")) if answer["ok"] else (False, answer["error"])

    def run(self, window, script, timeout=DEFAULT_TIMEOUT):
        ok, value = self.try_run(window, script, timeout)
        if not ok:
            raise AssertionError(f"the script failed in the page: {value}\n{script}")
        return value

    def invoke(self, window, command, args):
        """{"ok": ..., "value": ...}: how a page's call of command ends."""
        return self.run(window, f"""
            try {{
              return {{ ok: true, value: await window.__selvaroBridge.invoke({json.dumps(command)},
                                                                           {json.dumps(args)}) }};
            }} catch (refusal) {{
              return {{ ok: false, value: refusal }};
            }}""")

    def navigate(self, window, address, timeout=STARTUP_TIMEOUT):
        """The page itself goes to address; returns once the new document has loaded."""
        self.run(window, f"location.href = {json.dumps(address)};")

        def arrived():
            # A script sent while the page moves to another web process may go unanswered: ask again.
            try:
                ok, state = self.try_run(window, "return [location.href, document.readyState];", timeout=2.0)
            except WaitTimeout:
                return False
            return ok and state == [address, "complete"]
        self.session.wait_for(arrived, timeout, f"window {window:#x} to load {address}")


class MainPageTestCase(SessionTestCase):
    """The program started with the page driver, its main window shown and its page loaded:
    self.driver, self.main. prepare_session() runs before the program starts."""

    session_options = {"start_program": False}

    def setUp(self):
        super().setUp()
        self.prepare_session()
        self.driver = PageDriver(self.session)
        self.session.start_program(**self.driver.env())
        self.main = self.session.wait_main_window()
        self.session.wait_page_loaded("/")

    def prepare_session(self):
        pass


DRAG_SOURCE_AT = (1700, 960)  # below the main window's right end, in the screen's free corner
DRAG_TRIES = 5


def drag_from_another_program(session, window, point, *, uris=(), text=None):
    """Drags from another program's window (drag_source.py, offering the addresses as
    text/uri-list, or the text) to a point of the window's page and lets go there.
    Returns the time.monotonic() just before the button was let go."""
    argv = [PYTHON, E2E_DIR / "drag_source.py", "--at", f"{DRAG_SOURCE_AT[0]},{DRAG_SOURCE_AT[1]}"]
    argv += [arg for uri in uris for arg in ("--uri", uri)] + (["--text", text] if text else [])
    session.drag_sources = getattr(session, "drag_sources", 0) + 1
    source = session.start_helper(f"drag-source-{session.drag_sources}", argv)
    wait_for(lambda: "shown" in source.stdout(), DEFAULT_TIMEOUT, "the drag source's window")
    x = session.x
    info = x.info(window)
    target = (info["x"] + round(point[0]), info["y"] + round(point[1]))
    start = (DRAG_SOURCE_AT[0] + 40, DRAG_SOURCE_AT[1] + 30)
    # The first drag on a new X server sometimes does not start: again, until the source says it began.
    for _ in range(DRAG_TRIES):
        x.run("xdotool", "mousemove", *map(str, start), "mousedown", "1")
        for step in range(1, 4):
            x.run("xdotool", "mousemove", str(start[0] - 8 * step), str(start[1] - 8 * step))
        try:
            wait_for(lambda: "began" in source.stdout(), 2.0, "the drag to begin")
            break
        except WaitTimeout:
            x.run("xdotool", "mouseup", "1")
    else:
        raise AssertionError(f"no drag began in {DRAG_TRIES} tries")
    for fraction in (0.25, 0.5, 0.75, 1.0):
        x.run("xdotool", "mousemove", str(round(start[0] + (target[0] - start[0]) * fraction)),
              str(round(start[1] + (target[1] - start[1]) * fraction)))
    # Let go only once the window there has said it takes the drag; before, the drag would be cancelled.
    # Until then the hand keeps moving a little, as a user's does: each move asks the window again.
    nudges = iter(range(10**6))

    def accepted():
        if "accepted" in source.stdout():
            return True
        x.run("xdotool", "mousemove", str(target[0] + next(nudges) % 2), str(target[1]))
        return False
    wait_for(accepted, DEFAULT_TIMEOUT, "the window under the pointer to take the drag", interval=0.5)
    released = time.monotonic()
    x.run("xdotool", "mouseup", "1")
    return released


def prefer_dark_theme(session):
    settings = session.work_dir / "config" / "gtk-3.0"
    settings.mkdir(parents=True, exist_ok=True)
    (settings / "settings.ini").write_text("[Settings]\ngtk-application-prefer-dark-theme=1\n")


def pixel(image, x, y):
    """The colour of one pixel of an image file, as RRGGBB."""
    result = subprocess.run(["convert", str(image), "-format", f"%[hex:p{{{x},{y}}}]", "info:"],
                            capture_output=True, text=True, check=True)
    return result.stdout.strip()[:6].upper()

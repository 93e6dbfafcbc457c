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

from harness import DEFAULT_TIMEOUT, STARTUP_TIMEOUT, SessionTestCase, WaitTimeout, program_path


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


def prefer_dark_theme(session):
    settings = session.work_dir / "config" / "gtk-3.0"
    settings.mkdir(parents=True, exist_ok=True)
    (settings / "settings.ini").write_text("[Settings]\ngtk-application-prefer-dark-theme=1\n")


def pixel(image, x, y):
    """The colour of one pixel of an image file, as RRGGBB."""
    result = subprocess.run(["convert", str(image), "-format", f"%[hex:p{{{x},{y}}}]", "info:"],
                            capture_output=True, text=True, check=True)
    return result.stdout.strip()[:6].upper()

"""Pages that recover: the engine's processes killed under a window, the
service down at start, and the program's own error page with its retries.

The session runs in a network namespace of its own when the machine allows
one (harness.enter_private_network), so "the service is down" means down: a
stand-in of another run on this machine cannot answer in its place. Where no
namespace can be made, a test that needs the port to be ours skips when
something else listens on it.

What a page does is read through the page driver (page_fixtures.PageDriver); what
reaches the service, through the stand-in's reports or, while the service is
down, through a listener that records every connection and resets it.

Set SELVARO_E2E_SCREENSHOTS to a directory to keep the screenshots.
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

from expectations import ERROR_PAGE, QUICK_PATH
from harness import (DEFAULT_TIMEOUT, NETWORK_PROCESS, WEB_PROCESS, SessionTestCase, engine_processes,
                     enter_private_network, service_origin, test_failed)
from page_fixtures import PageDriver, pixel, prefer_dark_theme
from shortcut_fixtures import ShortcutTestCase

# The error page's background, light and dark (web/src/error.css).
LIGHT_ERROR_BACKGROUND, DARK_ERROR_BACKGROUND = "F4F6F9", "16202C"
SERVICE_SIDE_BAR = "1E3A5F"
PRIVATE_NETWORK = False


def setUpModule():
    global PRIVATE_NETWORK
    PRIVATE_NETWORK = enter_private_network()
    if not PRIVATE_NETWORK:
        print("test_recovery: no network namespace of our own; the stand-in's port is shared", file=sys.stderr)


def service_port():
    return int(service_origin().rsplit(":", 1)[1].split("/")[0])


def port_answers(port):
    with socket.socket() as probe:
        probe.settimeout(2)
        return probe.connect_ex(("127.0.0.1", port)) == 0


class ConnectionRecorder:
    """Stands on the service's port while it is down: records when each
    connection came and resets it at once, so every load fails."""

    def __init__(self, port):
        self.times = []
        self._lock = threading.Lock()
        self._listener = socket.socket()
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", port))
        self._listener.listen(16)
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            with self._lock:
                self.times.append(time.monotonic())
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
            connection.close()

    def since(self, moment):
        with self._lock:
            return [t for t in self.times if t >= moment]

    def attempts_since(self, moment):
        """When each load began: a load may make a second connection at once after the first was reset."""
        times = self.since(moment)
        return [t for index, t in enumerate(times) if index == 0 or t - times[index - 1] > 0.5]

    def close(self):
        self._listener.shutdown(socket.SHUT_RDWR)
        self._listener.close()
        self._thread.join(5)


class RecoveryTestCase(ShortcutTestCase):
    """The program with the page driver; helpers to kill its engine's processes and read its pages."""

    def setUp(self):
        super().setUp()
        self.addCleanup(self._keep_artefacts_of_a_failure)

    def _keep_artefacts_of_a_failure(self):
        if test_failed(self):
            self.session.keep_work_dir = True
            self.session.save_failure_artefacts()

    def processes(self, name):
        return engine_processes(self.session.program.pid, name)

    def kill(self, pids):
        self.assertTrue(pids, "no engine process to kill")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        return time.monotonic()

    def address(self, window):
        ok, value = self.driver.try_run(window, "return document.readyState === 'complete' && location.href;")
        return value if ok else None

    def wait_error_page(self, window, reason):
        """The error page, loaded, for reason; returns what it says."""
        expected = f"{ERROR_PAGE}?reason={reason or ''}"
        self.session.wait_for(lambda: (self.address(window) or "").startswith(expected), DEFAULT_TIMEOUT,
                              f"window {window:#x} to show the error page ({reason})")
        return self.driver.run(window, """
            return {headline: document.querySelector('#headline').textContent,
                    button: document.querySelector('#retry').textContent,
                    detail: document.querySelector('.detail').textContent.trim()};""")

    def assert_error_page_text(self, text, reason):
        self.assertEqual(text["button"], "다시 시도")
        self.assertRegex(text["headline"], r"^[가-힣 ]+$", "the headline is not plain Korean words")
        self.assertIn(reason, text["detail"])
        self.assertIn(self.session.service_url or service_origin(), text["detail"])

    def type_into_question_box(self, window, box_id, text, click=True):
        """Types as a user: a click into the box first (the main page has no autofocus), then keys."""
        if click:
            self.x.activate(window)
            self.session.wait_for(lambda: self.x.active_window() == window, message=f"{window:#x} to be active")
            x, y = self.driver.run(window, f"""
                const rect = document.getElementById('{box_id}').getBoundingClientRect();
                return [rect.x + rect.width / 2, rect.y + rect.height / 2];""")
            info = self.x.info(window)
            self.x.run("xdotool", "mousemove", str(info["x"] + round(x)), str(info["y"] + round(y)), "click", "1")
        self.x.run("xdotool", "type", "--delay", "30", text)
        self.session.wait_for(
            lambda: self.driver.run(window, f"return document.getElementById('{box_id}').value;") == text,
            message=f"typed text to reach the box #{box_id} of window {window:#x}")

    def screenshot(self, name, window=None, background=None):
        """A screenshot of the screen, kept in SELVARO_E2E_SCREENSHOTS when set; with
        background, waits until the window's lower left corner shows that colour."""
        self.x.run("xdotool", "mousemove", "0", "0")
        path = self.session.work_dir / name

        def shot():
            self.x.screenshot(path)
            if background is None:
                return True
            info = self.x.info(window)
            return pixel(path, info["x"] + 20, info["y"] + info["height"] - 20) == background
        self.session.wait_for(shot, DEFAULT_TIMEOUT, f"the screen to show #{background} in {name}")
        keep = os.environ.get("SELVARO_E2E_SCREENSHOTS")
        if keep:
            os.makedirs(keep, exist_ok=True)
            shutil.copy(path, keep)
        return path

    def report_time(self, what, since):
        print(f"test_recovery: {what}: {time.monotonic() - since:.1f} s", file=sys.stderr)


class LostEngineProcesses(RecoveryTestCase):

    def test_each_window_reloads_by_itself_after_its_content_process_is_killed(self):
        main_processes = self.processes(WEB_PROCESS)
        self.session.clear_service_reports()
        killed = self.kill(main_processes)
        self.wait_loads("/", 1)
        self.type_into_question_box(self.main, "question", "law")
        self.report_time("main window typed into again after its content process was killed", killed)

        self.press("ctrl+shift+q")
        quick = self.wait_quick_window()
        self.wait_loads(QUICK_PATH, 1)
        quick_processes = self.session.wait_for(lambda: self.processes(WEB_PROCESS) - main_processes,
                                                message="the quick window's own content process")
        self.session.clear_service_reports()
        killed = self.kill(quick_processes)
        self.wait_loads(QUICK_PATH, 1)
        # The window kept the keyboard: the reloaded page takes it into its box, no click needed.
        self.wait_question_box_focused(quick)
        self.type_into_question_box(quick, "q", "bill", click=False)
        self.report_time("quick window typed into again after its content process was killed", killed)
        self.assertTrue(self.x.is_viewable(self.main), "the main window went away")

    def test_the_page_keeps_working_after_the_network_process_is_killed(self):
        network = self.processes(NETWORK_PROCESS)
        killed = self.kill(network)
        # The page reaches the service again (a new network process), and takes typing.
        self.session.wait_for(lambda: self.driver.try_run(self.main, """
            const answer = await fetch('/__report', {method: 'POST', body: JSON.stringify({event: 'after-loss'})});
            return answer.ok;""") == (True, True), message="the page to reach the service again")
        self.assertTrue([r for r in self.session.service_reports() if r.get("event") == "after-loss"])
        self.assertTrue(self.processes(NETWORK_PROCESS) - network, "no new network process")
        self.type_into_question_box(self.main, "question", "law")
        self.report_time("page reached the service and took typing after the network process was killed", killed)

    def test_three_losses_within_a_minute_give_the_error_page_whose_button_brings_the_service_back(self):
        for loss in range(1, 3):
            self.session.clear_service_reports()
            self.kill(self.processes(WEB_PROCESS))
            self.wait_loads("/", 1)
        self.session.clear_service_reports()
        self.kill(self.processes(WEB_PROCESS))
        self.assert_error_page_text(self.wait_error_page(self.main, "crashed"), "crashed")
        self.screenshot("crashed-error-page.png", self.main, LIGHT_ERROR_BACKGROUND)

        # No more reloads on its own: longer than the first retry pause, and still the error page.
        time.sleep(5)
        self.assertEqual(self.loads("/"), [], "the window reloaded the service by itself")
        self.assertTrue((self.address(self.main) or "").startswith(ERROR_PAGE))

        x, y = self.driver.run(self.main, """
            const rect = document.getElementById('retry').getBoundingClientRect();
            return [rect.x + rect.width / 2, rect.y + rect.height / 2];""")
        info = self.x.info(self.main)
        self.x.run("xdotool", "mousemove", str(info["x"] + round(x)), str(info["y"] + round(y)), "click", "1")
        self.wait_loads("/", 1)
        self.session.wait_for(lambda: self.address(self.main) == self.session.service_url + "/",
                              message="the main window to show the service again")
        self.type_into_question_box(self.main, "question", "law")


class ServiceDownAtStart(RecoveryTestCase):
    """The stand-in service stopped before the program starts."""

    dark = False

    def setUp(self):
        SessionTestCase.setUp(self)
        self.addCleanup(self._keep_artefacts_of_a_failure)
        self.session.stop_service()
        if port_answers(service_port()):
            self.skipTest(f"another program listens on 127.0.0.1:{service_port()} and no private network "
                          "namespace could be made, so the service cannot be down for this test")
        if self.dark:
            prefer_dark_theme(self.session)
        self.driver = PageDriver(self.session)
        self.session.start_program(**self.driver.env())
        self.main = self.session.wait_main_window()

    def check_error_pages_then_service_back(self, background, suffix):
        self.assert_error_page_text(self.wait_error_page(self.main, "refused"), "refused")
        self.screenshot(f"main-error-page-{suffix}.png", self.main, background)
        self.press("ctrl+shift+q")
        quick = self.wait_quick_window()
        self.assert_error_page_text(self.wait_error_page(quick, "refused"), "refused")
        self.screenshot(f"quick-error-page-{suffix}.png", quick, background)

        started = time.monotonic()
        self.session.start_service()
        # Back by itself within the longest pause the windows can be waiting.
        self.session.wait_page_loaded("/", timeout=70)
        self.session.wait_page_loaded(QUICK_PATH, timeout=70)
        self.report_time("both windows showed the service after it started", started)
        self.wait_question_box_focused(quick)
        self.type_into_question_box(quick, "q", "bill", click=False)
        self.session.wait_for(lambda: self.address(self.main) == self.session.service_url + "/",
                              message="the main window to show the service")
        # The service's side bar, painted at the main window's lower left.
        self.screenshot(f"service-back-{suffix}.png", self.main, SERVICE_SIDE_BAR)

    def test_each_window_shows_the_error_page_and_the_service_once_it_is_up(self):
        self.check_error_pages_then_service_back(LIGHT_ERROR_BACKGROUND, "light")


class ServiceDownAtStartDark(ServiceDownAtStart):
    dark = True

    def test_each_window_shows_the_error_page_and_the_service_once_it_is_up(self):
        self.check_error_pages_then_service_back(DARK_ERROR_BACKGROUND, "dark")


class ServiceDownConnectionsRecorded(RecoveryTestCase):
    """The service's port held by a ConnectionRecorder: every load fails, and each attempt is seen."""

    def setUp(self):
        SessionTestCase.setUp(self)
        self.addCleanup(self._keep_artefacts_of_a_failure)
        self.session.stop_service()
        try:
            self.recorder = ConnectionRecorder(service_port())
        except OSError as error:
            self.skipTest(f"127.0.0.1:{service_port()} is held by another program ({error}) and no private "
                          "network namespace could be made")
        self.addCleanup(self.recorder.close)
        self.driver = PageDriver(self.session)
        self.session.start_program(**self.driver.env())
        self.main = self.session.wait_main_window()

    def test_makes_no_request_while_hidden_and_retries_at_once_when_shown(self):
        started = time.monotonic()
        self.wait_error_page(self.main, None)
        self.assertTrue(self.recorder.since(started), "the error page came without a connection")

        self.hide_main()
        # A load already under way when the window went may still arrive; none after it.
        time.sleep(1)
        hidden = time.monotonic()
        # Longer than the pauses of the first retries (2 s, 4 s).
        time.sleep(10)
        self.assertEqual(self.recorder.since(hidden), [], "the hidden window made requests")

        shown = time.monotonic()
        self.press("ctrl+shift+a")
        self.session.wait_shown_in_front(self.main)
        self.session.wait_for(lambda: self.recorder.since(shown), message="a retry once the window was shown")
        self.report_time("first retry after the window was shown", shown)

    def test_retries_at_once_when_the_network_comes_back(self):
        if not PRIVATE_NETWORK:
            self.skipTest("the network can come back only in a network namespace of our own")
        started = time.monotonic()
        self.wait_error_page(self.main, None)
        # The pauses between attempts double: after the fifth the next is about 16 s away.
        self.session.wait_for(lambda: len(self.recorder.attempts_since(started)) >= 5, 60, "four retries")
        last = self.recorder.attempts_since(started)[-1]

        # A default route is what the system's network monitor counts as the network being there.
        back = time.monotonic()
        subprocess.run(["ip", "route", "add", "default", "dev", "lo"], check=True, capture_output=True)
        self.addCleanup(subprocess.run, ["ip", "route", "del", "default"], capture_output=True)
        self.session.wait_for(lambda: self.recorder.since(back), 30, "a retry after the network came back")
        self.assertLess(self.recorder.since(back)[0] - last, 10, "the retry waited out its pause")
        self.report_time("retry after the network came back", back)


if __name__ == "__main__":
    unittest.main()

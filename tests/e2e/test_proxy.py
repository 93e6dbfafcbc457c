"""The program behind a proxy: the system's proxy settings from the
environment, a proxy's sign-in in the program's dialog, and the program's own
error page when the proxy is what fails.

These tests run ai-selvaro-proxy-only, the program built for the origin
http://service.selvaro.test:<the stand-in's port>, a name that only the test's
proxy (forward_proxy.py) resolves, to the stand-in on loopback: a page that
loads came through the proxy. CTest names the program (SELVARO_PROXY_ONLY_EXE,
SELVARO_PROXY_ONLY_ORIGIN); run by hand, it is looked for beside $SELVARO_EXE,
and the tests skip when it is not there.

The session runs in a network namespace of its own when the machine allows
one, as in test_recovery.py.
"""

import os
import socket
import sys
import time
import unittest
import urllib.parse
from pathlib import Path

from expectations import ERROR_PAGE
from harness import (DEFAULT_TIMEOUT, SessionTestCase, enter_private_network, program_path, service_origin,
                     test_failed)
from page_fixtures import PageDriver

PROXY_ONLY_HOST = "service.selvaro.test"
SIGN_IN_TITLE = "프록시 로그인"
USER, PASSWORD = "reviewer", "pw-0615-x"


def setUpModule():
    if not enter_private_network():
        print("test_proxy: no network namespace of our own; ports are shared", file=sys.stderr)


def free_port():
    """A loopback port nothing listens on: a proxy there is down."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def proxy_only_program():
    """(path, origin) of the proxy tests' program. Under CTest it must be there."""
    named = os.environ.get("SELVARO_PROXY_ONLY_EXE")
    if named is not None:
        if not named or not os.access(named, os.X_OK):
            raise AssertionError(f"the proxy tests' program is not built ({named!r}); the linux preset builds "
                                 "ai-selvaro-proxy-only when SELVARO_SERVICE_ORIGIN is http://127.0.0.1:<port>")
        return Path(named), os.environ["SELVARO_PROXY_ONLY_ORIGIN"]
    beside = program_path().with_name("ai-selvaro-proxy-only")
    if not os.access(beside, os.X_OK):
        raise unittest.SkipTest(f"no {beside}: build the target ai-selvaro-proxy-only (the linux preset with "
                                "SELVARO_SERVICE_ORIGIN=http://127.0.0.1:<port> does) or set SELVARO_PROXY_ONLY_EXE")
    port = urllib.parse.urlsplit(service_origin()).port
    return beside, f"http://{PROXY_ONLY_HOST}:{port}"


class ProxyTestCase(SessionTestCase):
    session_options = {"start_program": False}

    def setUp(self):
        self.exe, self.origin = proxy_only_program()
        super().setUp()
        self.addCleanup(self._keep_artefacts_of_a_failure)
        self.driver = PageDriver(self.session)

    def _keep_artefacts_of_a_failure(self):
        if test_failed(self):
            self.session.keep_work_dir = True
            self.session.save_failure_artefacts()

    def start_proxy(self, **options):
        return self.session.start_proxy({PROXY_ONLY_HOST: "127.0.0.1"}, **options)

    def start(self, **proxy_environment):
        """The program with the page driver and the proxy variables given; returns its main window."""
        # Nothing of the caller's own proxy settings.
        cleared = {name: None for name in ("http_proxy", "https_proxy", "no_proxy", "all_proxy",
                                           "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "ALL_PROXY")}
        self.session.start_program(exe=self.exe, **{**cleared, **self.driver.env(), **proxy_environment})
        self.main = self.session.wait_main_window()
        return self.main

    def service_page_loads(self):
        return [r for r in self.session.service_reports()
                if r.get("event") == "DOMContentLoaded" and r.get("path") == "/"]

    def wait_service_page(self):
        """The service's page, come through the proxy: its report names the proxy-only origin."""
        self.session.wait_page_loaded("/", timeout=90)
        self.assertEqual({r["origin"] for r in self.service_page_loads()}, {self.origin})
        self.session.wait_for(lambda: self.address() == self.origin + "/",
                              message="the main window to show the service")

    def address(self):
        ok, value = self.driver.try_run(self.main, "return document.readyState === 'complete' && location.href;")
        return value if ok else None

    def wait_error_page(self, reason):
        """The error page for reason, loaded; returns its headline, advice and small print."""
        self.session.wait_for(lambda: (self.address() or "").startswith(f"{ERROR_PAGE}?reason={reason}&"),
                              DEFAULT_TIMEOUT, f"the error page ({reason})")
        text = self.driver.run(self.main, """
            return {headline: document.querySelector('#headline').textContent,
                    advice: document.querySelector('#advice').textContent,
                    detail: document.querySelector('.detail').textContent.trim()};""")
        self.assertEqual(text["detail"], f"{reason} {self.origin}/")
        return text

    def sign_in_dialogs(self):
        return [w for w in self.session.program_windows()
                if self.x.title(w) == SIGN_IN_TITLE and self.x.is_viewable(w)]

    def wait_sign_in_dialog(self, proxy):
        """The sign-in dialog, shown and active; returns (window, the texts of its labels)."""
        dialog = self.session.wait_for(lambda: next(iter(self.sign_in_dialogs()), None), DEFAULT_TIMEOUT,
                                       "the proxy's sign-in dialog")
        self.session.wait_for(lambda: self.x.active_window() == dialog, message="the sign-in dialog to be active")
        labels = [label["text"] for label in self.driver.widgets(dialog)["labels"] if label["shown"]]
        self.assertIn(f"프록시 서버 127.0.0.1:{proxy.port}에 로그인해야 서비스에 연결할 수 있습니다.", labels)
        self.assertIn("사용자 이름(U)", [text.replace("_", "") for text in labels])
        return dialog, labels

    def sign_in(self, user, password):
        """Types into the dialog as a user: the user name (the field with the focus), Tab, the password, Enter."""
        self.x.run("xdotool", "type", "--delay", "30", user)
        self.x.run("xdotool", "key", "Tab")
        self.x.run("xdotool", "type", "--delay", "30", password)
        self.x.run("xdotool", "key", "Return")



class SystemProxySettings(ProxyTestCase):

    def test_the_service_loads_through_the_proxy_named_in_the_environment(self):
        proxy = self.start_proxy()
        self.start(http_proxy=proxy.address)
        self.wait_service_page()
        self.assertIn(("GET", self.origin + "/", 200),
                      [(r["method"], r["address"], r["status"]) for r in proxy.requests()])

    def test_addresses_in_no_proxy_go_straight_to_the_service(self):
        # The program built for the stand-in on loopback, with a proxy that does not exist.
        self.session.start_program(**self.driver.env(), HTTP_PROXY=f"http://127.0.0.1:{free_port()}",
                                   NO_PROXY="localhost,127.0.0.1")
        self.session.wait_page_loaded("/")


class ProxySignIn(ProxyTestCase):

    def test_the_sign_in_dialog_asks_again_after_a_wrong_password_and_the_page_comes(self):
        proxy = self.start_proxy(credentials=f"{USER}:{PASSWORD}")
        self.start(HTTP_PROXY=proxy.address)
        dialog, labels = self.wait_sign_in_dialog(proxy)
        self.assertNotIn("사용자 이름 또는 비밀번호가 맞지 않습니다. 다시 입력해 주세요.", labels)
        self.sign_in(USER, "wrong")
        self.session.wait_for(lambda: dialog not in self.sign_in_dialogs(), message="the first dialog to go")
        _, labels = self.wait_sign_in_dialog(proxy)
        self.assertIn("사용자 이름 또는 비밀번호가 맞지 않습니다. 다시 입력해 주세요.", labels)
        self.sign_in(USER, PASSWORD)
        self.wait_service_page()
        self.assertEqual(self.sign_in_dialogs(), [])
        self.assertIn(("GET", self.origin + "/", True),
                      [(r["method"], r["address"], r.get("signed_in")) for r in proxy.requests()])
        # What the user typed is for this session only: in no file of the program's, in none of its output.
        secret = PASSWORD.encode()
        for directory in ("home", "config", "data", "cache", "runtime"):
            for path in (self.session.work_dir / directory).rglob("*"):
                if path.is_file() and not path.is_symlink():
                    self.assertNotIn(secret, path.read_bytes(), f"the password was written to {path}")
        self.assertNotIn(PASSWORD, self.session.program.stderr() + self.session.program.stdout())

    def test_a_cancelled_sign_in_gives_the_proxy_error_page_and_no_retries(self):
        proxy = self.start_proxy(credentials=f"{USER}:{PASSWORD}")
        self.start(http_proxy=proxy.address)
        self.wait_sign_in_dialog(proxy)
        self.x.run("xdotool", "key", "Escape")
        text = self.wait_error_page("proxy-sign-in")
        self.assertEqual(text["headline"], "프록시 서버에 로그인하지 못했습니다")
        self.assertIn("프로그램을 다시 시작하면 다시 로그인할 수 있습니다", text["advice"])
        # No going back to the proxy by itself: longer than the first retry pause, and still the error page.
        asked = len(proxy.requests())
        time.sleep(5)
        self.assertEqual(len(proxy.requests()), asked, "the window went to the proxy again by itself")
        self.assertEqual(self.sign_in_dialogs(), [])
        self.assertTrue((self.address() or "").startswith(f"{ERROR_PAGE}?reason=proxy-sign-in&"))


class ProxyFailures(ProxyTestCase):
    """The proxy's own error page, and the service once the proxy gets it again."""

    def test_a_proxy_that_is_down_gives_the_proxy_error_page_until_it_is_up(self):
        down = free_port()
        self.start(http_proxy=f"http://127.0.0.1:{down}")
        text = self.wait_error_page("proxy")
        self.assertEqual(text["headline"], "프록시 서버에 연결할 수 없습니다")
        self.start_proxy(port=down)
        self.wait_service_page()

    def test_a_proxy_that_cannot_reach_the_service_gives_its_own_error_page(self):
        self.session.stop_service()
        proxy = self.start_proxy()
        self.start(http_proxy=proxy.address)
        text = self.wait_error_page("proxy-gateway")
        self.assertEqual(text["headline"], "프록시 서버를 거쳐 서비스에 연결할 수 없습니다")
        self.assertIn(("GET", self.origin + "/", 502), [(r["method"], r["address"], r["status"])
                                                        for r in proxy.requests()])
        self.session.start_service()
        self.wait_service_page()


if __name__ == "__main__":
    unittest.main()

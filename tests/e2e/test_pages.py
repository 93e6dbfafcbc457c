"""Pages and the shell: the script bridge in the program's web views, links for
a new browsing context and the pop-ups pages open, the web notification
interface, and the program's own origin with its welcome page.

Remote pages are test pages of the stand-in service (tests/e2e/pages, served
under /__test/) that report what happened back to the stand-in. The welcome
page is the program's own and cannot report: a GTK module loaded into the
program for the test (page_driver.cpp, through GTK_MODULES) runs script in a
window's page the way the page's own code would, and xdotool types and clicks
as a user. A remote page reaches the welcome page by navigating its window to
selvaro://localhost/ itself.

Addresses handed to the desktop's default handler are recorded by a stand-in
browser registered for the session (a desktop entry that is the default for
http, https, mailto and tel), so nothing real ever opens.

Set SELVARO_E2E_SCREENSHOTS to a directory to keep the screenshots of the
welcome page.
"""

import base64
import hashlib
import json
import os
import shutil
import time
import unittest

from expectations import MAIN_TITLE, OWN_ORIGIN, QUICK_TITLE
from harness import DEFAULT_TIMEOUT, STARTUP_TIMEOUT, Session, test_failed
from page_fixtures import PageDriver, pixel, prefer_dark_theme

GREETING = "Hello, World! You've been greeted from C++!"
INVALID_NAME = "invalid args `name` for command `greet`: "
LIGHT_BACKGROUND = "F6F6F6"
DARK_BACKGROUND = "2F2F2F"


def not_allowed(command):
    return f"Command {command} not allowed by ACL"


def install_url_recorder(session):
    """A stand-in browser, the desktop's default for http, https, mailto and tel; returns its record file."""
    record = session.work_dir / "opened-urls.txt"
    record.touch()
    recorder = session.work_dir / "record-url.sh"
    recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{record}"\n')
    recorder.chmod(0o755)
    applications = session.work_dir / "data" / "applications"
    applications.mkdir(parents=True, exist_ok=True)
    schemes = ("http", "https", "mailto", "tel")
    (applications / "selvaro-test-browser.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Recording browser\n"
        f"Exec={recorder} %u\nNoDisplay=true\n"
        f"MimeType={''.join(f'x-scheme-handler/{s};' for s in schemes)}\n")
    (session.work_dir / "config" / "mimeapps.list").write_text(
        "[Default Applications]\n" + "".join(f"x-scheme-handler/{s}=selvaro-test-browser.desktop\n" for s in schemes))
    return record


class PageSession(unittest.TestCase):
    """One program for the whole class, with the page driver and the recording browser."""

    dark = False

    @classmethod
    def setUpClass(cls):
        cls.session = Session(start_program=False).__enter__()
        try:
            cls.opened_record = install_url_recorder(cls.session)
            if cls.dark:
                prefer_dark_theme(cls.session)
            cls.driver = PageDriver(cls.session)
            cls.session.start_program(**cls.driver.env())
            cls.main = cls.session.wait_main_window()
            cls.session.wait_page_loaded("/")
        except BaseException:
            cls.session.save_failure_artefacts()
            cls.session.keep_work_dir = True
            cls.session.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)

    def setUp(self):
        self.opened_before = len(self.opened_urls())

    def opened_since_start(self):
        """What the desktop's handler was asked to open since the test began."""
        return self.opened_urls()[self.opened_before:]

    def tearDown(self):
        if test_failed(self):
            self.session.keep_work_dir = True
            self.session.save_failure_artefacts()

    # Helpers -------------------------------------------------------------------

    @classmethod
    def opened_urls(cls):
        return cls.opened_record.read_text().splitlines()

    @classmethod
    def wait_report(cls, event, path, timeout=STARTUP_TIMEOUT):
        def find():
            return next((r for r in cls.session.service_reports()
                         if r.get("event") == event and r.get("path") == path), None)
        return cls.session.wait_for(find, timeout, f"the report {event} of {path}")

    @classmethod
    def open_test_page(cls, window, name):
        """Navigates the window to a stand-in test page, with the reports cleared before."""
        cls.session.clear_service_reports()
        cls.driver.navigate(window, cls.session.service_url + "/__test/" + name)

    def open_welcome_page(self, window):
        self.driver.navigate(window, OWN_ORIGIN)
        self.session.wait_for(lambda: self.driver.run(window, "return !!document.querySelector('#greet-form');"),
                              DEFAULT_TIMEOUT, "the welcome page's form")

    def click(self, window, x, y, button=1, holding=None):
        """A real click at page coordinates (the web view fills the window), with a key held if asked."""
        info = self.session.x.info(window)
        # No --sync: it would wait for ever when the pointer is already there.
        self.session.x.run("xdotool", "mousemove", str(info["x"] + round(x)), str(info["y"] + round(y)))
        if holding:
            self.session.x.run("xdotool", "keydown", holding)
        try:
            self.session.x.run("xdotool", "click", str(button))
        finally:
            if holding:
                self.session.x.run("xdotool", "keyup", holding)

    def centre_of(self, window, selector):
        return self.driver.run(window, f"""
            const rect = document.querySelector({json.dumps(selector)}).getBoundingClientRect();
            return [rect.x + rect.width / 2, rect.y + rect.height / 2];""")

    def focus(self, window):
        self.session.x.activate(window)
        self.session.wait_for(lambda: self.session.x.active_window() == window, DEFAULT_TIMEOUT,
                              f"window {window:#x} to be active")

    def screenshot(self, name):
        shot = self.session.x.screenshot(self.session.work_dir / name)
        keep = os.environ.get("SELVARO_E2E_SCREENSHOTS")
        if keep:
            os.makedirs(keep, exist_ok=True)
            shutil.copy(shot, keep)
        return shot

    def wait_background(self, window, colour, name):
        """Waits until the screen shows the page's background in colour, near the window's lower left
        corner; the new page is painted a little after it has loaded. The last screenshot is kept."""
        self.session.x.run("xdotool", "mousemove", "0", "0")

        def background():
            info = self.session.x.info(window)
            return pixel(self.screenshot(name), info["x"] + 20, info["y"] + info["height"] - 20)
        self.session.wait_for(lambda: background() == colour, DEFAULT_TIMEOUT,
                              f"the screen to show the background #{colour}")


class RemotePageInMain(PageSession):
    """A page of the service origin in "main": what the bridge gives it and refuses it."""

    @classmethod
    def bridge_report(cls):
        """The test page's report of its calls, made once for the class."""
        if not hasattr(cls, "_bridge_report"):
            cls.open_test_page(cls.main, "bridge.html")
            cls._bridge_report = cls.wait_report("calls", "/__test/bridge.html")
            cls._frame_report = cls.wait_report("frame", "/__test/frame.html")
        return cls._bridge_report

    def test_calls_are_answered_or_refused_with_the_exact_texts(self):
        results = self.bridge_report()["results"]
        expected = {
            "greet": (True, GREETING),
            "greet-extra-key": (True, "Hello, <b>Ada</b>! You've been greeted from C++!"),
            "greet-empty-args": (False, INVALID_NAME + "command greet missing required key name"),
            "greet-bytes": (False, INVALID_NAME + "command greet expected a value for key name "
                                                  "but the IPC call used a bytes payload"),
            "greet-capital": (False, "Command Greet not found"),
            "notify": (False, not_allowed("plugin:notification|notify")),
            "window-close": (False, not_allowed("plugin:window|close")),
            "window-title": (False, not_allowed("plugin:window|title")),
            "shortcut-register": (False, not_allowed("plugin:global-shortcut|register")),
            "open-url": (False, not_allowed("plugin:opener|open_url")),
        }
        for name, (ok, value) in expected.items():
            with self.subTest(call=name):
                self.assertEqual((results[name]["ok"], results[name]["value"]), (ok, value))
        for name, kind in (("greet-name-number", "integer"), ("greet-name-null", "null")):
            with self.subTest(call=name):
                self.assertFalse(results[name]["ok"])
                refusal = results[name]["value"]
                self.assertTrue(refusal.startswith(INVALID_NAME), refusal)
                self.assertIn(kind, refusal)
                self.assertIn("expected a string", refusal)
        self.assertNotIn("https://example.invalid/from-a-remote-page", self.opened_urls())

    def test_the_bridge_is_the_only_global_it_leaves(self):
        globals_ = self.bridge_report()["globals"]
        self.assertEqual(globals_["added"], ["__selvaroBridge"])
        self.assertEqual(globals_["webkit"], "undefined", "the native message handlers are visible to the page")
        self.assertEqual((globals_["writable"], globals_["configurable"], globals_["frozen"]), (False, False, True))
        self.assertEqual(globals_["afterAssignment"], "object", "the page replaced the bridge")
        self.assertEqual(globals_["frameBridge"], "undefined", "a sub-frame got the bridge")

    def test_a_frame_of_another_origin_cannot_call(self):
        self.bridge_report()
        frame = self._frame_report
        self.assertFalse(frame["topFrame"])
        self.assertEqual((frame["bridge"], frame["webkit"], frame["parentBridge"]),
                         ("undefined", "undefined", "unreachable"))
        self.assertFalse(frame["forgedCallAnswered"], "a call from the frame was answered")

    def test_web_notifications_of_a_remote_page_never_reach_the_desktop(self):
        report = self.bridge_report()
        self.assertEqual(report["notice"], "error")
        self.assertEqual(report["nativeNotice"]["permission"], "denied")
        self.assertNotEqual(report["nativeNotice"]["outcome"], "show")
        summaries = [n["summary"] for n in self.session.notifications()]
        self.assertNotIn("remote page notice", summaries)
        self.assertNotIn("remote page native notice", summaries)

    def test_a_users_click_on_a_link_for_a_new_window_opens_it_once_outside(self):
        self.open_test_page(self.main, "links.html")
        rects = self.wait_report("DOMContentLoaded", "/__test/links.html")["rects"]
        self.focus(self.main)
        landing = self.session.service_url + "/__test/landing.html"
        cases = [
            # link, button, key held, what the desktop's handler is asked to open
            # (Alt with a click is the window manager's: Alt is in the unit tests)
            ("blank-https", 1, None, "https://example.invalid/blank"),
            ("blank-mailto", 1, None, "mailto:someone@example.invalid"),
            ("blank-tel", 1, None, "tel:+82-2-788-0000"),
            ("ordinary", 1, "ctrl", landing),
            ("ordinary", 1, "shift", landing),
            ("blank-https", 2, None, None),
            ("blank-ftp", 1, None, None),
        ]
        expected = []
        for link, button, key, opened in cases:
            with self.subTest(link=link, button=button, key=key):
                self.session.clear_service_reports()
                self.click(self.main, **rects[link], button=button, holding=key)
                click = self.wait_report("click" if button == 1 else "auxclick", "/__test/links.html")
                self.assertEqual((click["link"], click["trusted"]), (link, True))
                if opened:
                    expected.append(opened)
                    self.session.wait_for(lambda: len(self.opened_since_start()) >= len(expected), DEFAULT_TIMEOUT,
                                          f"the desktop's handler to be asked for {opened}")
                self.assertEqual(self.driver.run(self.main, "return location.pathname;"), "/__test/links.html")
        self.driver.invoke(self.main, "greet", {"name": "World"})
        time.sleep(1)  # an address opened twice, or one too many, would be recorded by now
        self.assertEqual(self.opened_since_start(), expected)
        self.assertEqual(self.session.program_windows(), [self.main], "a window opened for a link")

    def test_an_ordinary_link_is_the_pages_own(self):
        self.open_test_page(self.main, "links.html")
        rects = self.wait_report("DOMContentLoaded", "/__test/links.html")["rects"]
        self.focus(self.main)
        self.session.clear_service_reports()
        self.click(self.main, **rects["ordinary"])
        self.wait_report("DOMContentLoaded", "/__test/landing.html")
        click = next(r for r in self.session.service_reports() if r.get("event") == "click")
        self.assertEqual((click["link"], click["prevented"]), ("ordinary", False))
        self.assertEqual(self.opened_since_start(), [])

    def test_clicks_the_page_makes_itself_open_nothing(self):
        self.open_test_page(self.main, "links.html#self-clicks")
        clicked = self.wait_report("self-clicks", "/__test/links.html")
        clicks = [r for r in self.session.service_reports() if r.get("event") == "click"]
        self.assertEqual(len(clicks), clicked["count"])
        self.assertFalse(any(click["trusted"] for click in clicks))
        # Its own call of the opener is refused as before.
        refusal = self.driver.invoke(self.main, "plugin:opener|open_url", {"url": "https://example.invalid/asked"})
        self.assertEqual(refusal, {"ok": False, "value": not_allowed("plugin:opener|open_url")})
        time.sleep(1)
        self.assertEqual(self.opened_since_start(), [], "a remote page opened an address by itself")
        self.assertEqual(self.driver.run(self.main, "return location.pathname;"), "/__test/links.html")
        self.assertEqual(self.session.program_windows(), [self.main])

    def test_an_inline_script_runs_in_a_remote_page(self):
        # The program puts no policy on the service's pages; the same probe is
        # refused on the welcome page (WelcomePageInMain).
        self.open_test_page(self.main, "landing.html")
        probe = self.driver.run(self.main, INLINE_SCRIPT_PROBE)
        self.assertEqual(probe, {"ran": True, "violated": None, "policy": None})


class PopupsOfServicePages(PageSession):
    """window.open on a user's click: a window of the program, related to its opener."""

    def test_a_sign_in_pop_up_of_another_origin_answers_its_opener_and_closes_itself(self):
        self.open_test_page(self.main, "popups.html")
        loaded = self.wait_report("DOMContentLoaded", "/__test/popups.html")
        self.assertFalse(loaded["unasked"], "window.open without a user's click opened a window")
        self.assertEqual(self.session.program_windows(), [self.main])
        main_place = self.session.x.info(self.main)

        self.focus(self.main)
        self.click(self.main, **loaded["button"])
        self.assertTrue(self.wait_report("opened", "/__test/popups.html")["got"])
        provider = self.wait_report("provider", "/__test/provider.html")
        self.assertEqual(provider["origin"], "http://localhost:" + self.session.service_url.rsplit(":", 1)[1])
        self.assertTrue(provider["opener"])
        signed_in = self.wait_report("signed-in", "/__test/signed-in.html")
        self.assertEqual(signed_in["refusal"], not_allowed("plugin:window|title"))
        message = self.wait_report("message", "/__test/popups.html")
        self.assertEqual((message["data"], message["from"]), ({"signedIn": True}, self.session.service_url))
        # The sign-in made in the pop-up is the opener's too: the same site data.
        after = self.wait_report("after-sign-in", "/__test/popups.html")
        self.assertIn("selvaro_login=kept", after["cookie"] or "")

        popup = self.session.wait_for(lambda: next((w for w in self.session.program_windows()
                                                    if w != self.main and self.session.x.is_viewable(w)), None),
                                      DEFAULT_TIMEOUT, "the pop-up window")
        x = self.session.x
        self.session.wait_for(lambda: x.title(popup) == "Signed in", DEFAULT_TIMEOUT, "the pop-up to show its title")
        self.session.wait_for(lambda: x.active_window() == popup, DEFAULT_TIMEOUT, "the pop-up to be active")
        place = x.info(popup)
        self.assertEqual((place["width"], place["height"]), (480, 600))
        centre = (place["x"] + place["width"] // 2, place["y"] + place["height"] // 2)
        main_centre = (main_place["x"] + main_place["width"] // 2, main_place["y"] + main_place["height"] // 2)
        for axis in (0, 1):
            self.assertLessEqual(abs(centre[axis] - main_centre[axis]), 40, "the pop-up is not over its opener")
        self.assertGreater(sum(x.frame_extents(popup)), 0, "the pop-up has no frame")
        hints = x.normal_hints(popup)
        self.assertFalse("maximum size" in hints and hints["maximum size"] == hints.get("minimum size"),
                         f"the pop-up cannot be resized: {hints}")
        self.assertNotIn("SKIP_TASKBAR", x.net_wm_state(popup))
        self.assertIsNotNone(x.prop(popup, "_NET_WM_ICON"), "the pop-up carries no icon")

        # Its page closes it; the main window and its page stay.
        self.driver.run(popup, "setTimeout(() => window.close(), 0); return true;")
        self.session.wait_for(lambda: popup not in x.client_list(), DEFAULT_TIMEOUT, "the pop-up to close")
        self.assertTrue(x.is_viewable(self.main))
        self.assertEqual(self.driver.run(self.main, "return location.pathname;"), "/__test/popups.html")

    def test_the_user_closes_a_pop_up(self):
        self.open_test_page(self.main, "popups.html")
        loaded = self.wait_report("DOMContentLoaded", "/__test/popups.html")
        self.focus(self.main)
        self.click(self.main, **loaded["button"])
        popup = self.session.wait_for(lambda: next((w for w in self.session.program_windows()
                                                    if w != self.main and self.session.x.is_viewable(w)), None),
                                      DEFAULT_TIMEOUT, "the pop-up window")
        self.session.x.close(popup)
        self.session.wait_for(lambda: popup not in self.session.x.client_list(), DEFAULT_TIMEOUT,
                              "the pop-up to close")
        self.assertEqual(self.session.program_windows(), [self.main])
        self.assertTrue(self.session.x.is_viewable(self.main))


INLINE_SCRIPT_PROBE = """
    return await new Promise((resolve) => {
      let violation = null;
      document.addEventListener("securitypolicyviolation", (event) => { violation = event; });
      const script = document.createElement("script");
      script.textContent = "window.inlineScriptRan = true;";
      document.body.append(script);
      setTimeout(() => resolve({
        ran: window.inlineScriptRan === true,
        violated: violation && violation.violatedDirective,
        policy: violation && violation.originalPolicy,
      }), 500);
    });"""


class WelcomePageInMain(PageSession):
    """The stored welcome page, reached by a remote page that navigates "main" to the own origin."""

    def setUp(self):
        super().setUp()
        self.open_welcome_page(self.main)

    def greeting_shown(self):
        return self.driver.run(self.main, "return document.querySelector('#greet-msg').textContent;")

    def test_greets_from_the_form_without_reloading(self):
        self.driver.run(self.main, "window.sameDocument = true;")
        self.focus(self.main)
        input_centre = self.centre_of(self.main, "#greet-input")
        cases = [
            # what is typed, what the page shows
            ("World", GREETING),
            ("", "Hello, ! You've been greeted from C++!"),
            ("<b>bold</b> & <i>x</i>", "Hello, <b>bold</b> & <i>x</i>! You've been greeted from C++!"),
        ]
        for typed, shown in cases:
            with self.subTest(name=typed):
                self.click(self.main, *input_centre)
                self.session.x.run("xdotool", "key", "ctrl+a", "BackSpace")
                if typed:
                    self.session.x.run("xdotool", "type", "--delay", "20", typed)
                    self.session.x.run("xdotool", "key", "Return")
                else:
                    self.click(self.main, *self.centre_of(self.main, "button[type=submit]"))
                self.session.wait_for(lambda: self.greeting_shown() == shown, DEFAULT_TIMEOUT,
                                      f"the greeting {shown!r}")
                state = self.driver.run(self.main, """return {
                    sameDocument: window.sameDocument === true,
                    input: document.querySelector('#greet-input').value,
                    elements: document.querySelector('#greet-msg').children.length,
                };""")
                self.assertEqual(state, {"sameDocument": True, "input": typed, "elements": 0})
        self.assertEqual(self.driver.run(self.main, "return location.href;"), OWN_ORIGIN)

    def test_the_policy_header_is_enforced(self):
        probe = self.driver.run(self.main, INLINE_SCRIPT_PROBE)
        self.assertFalse(probe["ran"], "an inline script ran on the welcome page")
        self.assertIn(probe["violated"], ("script-src", "script-src-elem"))

        directives = dict(d.split(" ", 1) for d in probe["policy"].split("; "))
        self.assertEqual(len(directives), 13, probe["policy"])
        self.assertEqual(directives["frame-ancestors"], "'none'")
        module = self.driver.run(self.main, """
            const source = document.querySelector('script[type=module]').src;
            const bytes = await (await fetch(source)).arrayBuffer();
            return {source, bytes: btoa(String.fromCharCode(...new Uint8Array(bytes)))};""")
        digest = base64.b64encode(hashlib.sha256(base64.b64decode(module["bytes"])).digest()).decode()
        self.assertTrue(module["source"].startswith(OWN_ORIGIN + "assets/"), module["source"])
        self.assertTrue(directives["script-src"].startswith("'self' 'unsafe-inline' "), directives["script-src"])
        self.assertEqual(directives["script-src"].split(" ")[-1], f"'sha256-{digest}'")

    def test_a_local_page_in_main_may_open_addresses_and_notify(self):
        logo_link = self.driver.run(self.main, "return document.querySelector('a[target=_blank]').href;")
        self.assertTrue(logo_link.startswith("https://"), logo_link)
        self.focus(self.main)
        self.click(self.main, *self.centre_of(self.main, "a[target=_blank] img"))
        self.session.wait_for(lambda: logo_link in self.opened_urls(), DEFAULT_TIMEOUT,
                              f"the desktop's browser to be asked for {logo_link}")
        self.assertEqual(self.driver.run(self.main, "return location.href;"), OWN_ORIGIN)

        address = "https://example.invalid/asked-by-the-welcome-page"
        self.assertEqual(self.driver.invoke(self.main, "plugin:opener|open_url", {"url": address}),
                         {"ok": True, "value": None})
        self.session.wait_for(lambda: address in self.opened_urls(), DEFAULT_TIMEOUT, f"{address} to be opened")
        self.assertEqual(self.opened_since_start(), [logo_link, address], "the link was not opened once")

        shown = self.driver.run(self.main, """
            return await new Promise((resolve) => {
              const notice = new Notification("welcome page notice", {body: "from the own origin"});
              notice.onshow = () => resolve("show");
              notice.onerror = () => resolve("error");
            });""")
        self.assertEqual(shown, "show")
        notice = self.session.wait_for(
            lambda: next((n for n in self.session.notifications() if n["summary"] == "welcome page notice"), None),
            DEFAULT_TIMEOUT, "the welcome page's notice")
        self.assertEqual(notice["body"], "from the own origin")

    def test_a_local_page_in_main_gets_only_what_main_is_granted(self):
        cases = [
            ("plugin:window|title", {}, {"ok": True, "value": MAIN_TITLE}),
            ("plugin:window|close", {}, {"ok": False, "value": not_allowed("plugin:window|close")}),
            ("plugin:window|set_title", {"value": "x"}, {"ok": False, "value": not_allowed("plugin:window|set_title")}),
            ("plugin:global-shortcut|register", {"shortcut": "CommandOrControl+K"},
             {"ok": False, "value": not_allowed("plugin:global-shortcut|register")}),
            ("greet", {"name": "World"}, {"ok": True, "value": GREETING}),
        ]
        for command, args, outcome in cases:
            with self.subTest(command=command):
                self.assertEqual(self.driver.invoke(self.main, command, args), outcome)

    def test_light_colour_scheme(self):
        self.assertEqual(self.driver.run(self.main, "return getComputedStyle(document.documentElement).backgroundColor;"),
                         "rgb(246, 246, 246)")
        self.wait_background(self.main, LIGHT_BACKGROUND, "welcome-light.png")


class WelcomePageInDarkColourScheme(PageSession):
    dark = True

    def test_dark_colour_scheme(self):
        self.open_welcome_page(self.main)
        colours = self.driver.run(self.main, """
            const style = getComputedStyle(document.documentElement);
            return [matchMedia("(prefers-color-scheme: dark)").matches, style.backgroundColor, style.color];""")
        self.assertEqual(colours, [True, "rgb(47, 47, 47)", "rgb(246, 246, 246)"])
        self.wait_background(self.main, DARK_BACKGROUND, "welcome-dark.png")


class WelcomePageInQuick(PageSession):
    """The quick window's grants for a local page: the window queries, not the opener."""

    def test_a_local_page_in_quick(self):
        before = set(self.session.program_windows())
        self.session.x.run("xdotool", "key", "ctrl+shift+q")
        quick = self.session.wait_for(lambda: next(iter(set(self.session.program_windows()) - before), None),
                                      STARTUP_TIMEOUT, "the quick window")
        self.session.wait_page_loaded("/quick")
        self.open_welcome_page(quick)
        cases = [
            ("plugin:window|title", {}, {"ok": True, "value": QUICK_TITLE}),
            ("plugin:opener|open_url", {"url": "https://example.invalid/asked-by-quick"},
             {"ok": False, "value": not_allowed("plugin:opener|open_url")}),
            ("plugin:notification|notify", {"title": "quick"},
             {"ok": False, "value": not_allowed("plugin:notification|notify")}),
            ("greet", {"name": "World"}, {"ok": True, "value": GREETING}),
        ]
        for command, args, outcome in cases:
            with self.subTest(command=command):
                self.assertEqual(self.driver.invoke(quick, command, args), outcome)
        self.assertNotIn("https://example.invalid/asked-by-quick", self.opened_urls())


if __name__ == "__main__":
    unittest.main()

"""The tray item: what it shows, and what its click and menu entries do."""

import unittest

from PIL import Image

from expectations import BACKGROUND_BODY, BACKGROUND_SUMMARY, INNER_SIZE, QUIT, assert_plain_program_notice
from harness import REPO_ROOT, SessionTestCase, tray_available

TOOLTIP = "AI Selvaro \u2014 좌클릭하여 열기"
SHOW, NOTIFY_TEST = "Selvaro 열기", "알림 동작 확인"
TEST_SUMMARY = "알림이 정상 동작합니다"
TEST_BODY = "법령 개정 알림은 매일 오전 9시에 자동으로 전송됩니다. 이 메시지가 보이면 알림 권한이 정상입니다."


def icon_rgba(path):
    with Image.open(path) as image:
        return image.size, image.convert("RGBA").tobytes()


@unittest.skipUnless(tray_available(), "no tray host stand-in (tests/e2e/sni_host.py, sni_client.py)")
class TrayItem(SessionTestCase):

    def setUp(self):
        super().setUp()
        self.window = self.session.wait_main_window()
        self.item = self.session.wait_tray_item()
        self.tray = self.session.tray

    def test_one_item_with_tooltip_icon_and_menu(self):
        self.session.wait_page_loaded("/")
        self.assertEqual(self.tray.items(), [self.item], "exactly one tray item")
        properties = self.tray.properties(self.item)
        self.assertEqual(properties.tooltip, TOOLTIP)
        self.assertFalse(properties.item_is_menu, "a left click must activate the item, not open its menu")

        size, pixels = icon_rgba(REPO_ROOT / "icons" / "32x32.png")
        self.assertEqual(size, (32, 32))
        icons = [icon for icon in properties.icons if (icon.width, icon.height) == size]
        self.assertEqual(len(icons), 1, f"one 32x32 icon expected, got {[(i.width, i.height) for i in properties.icons]}")
        self.assertEqual(len(icons[0].rgba), len(pixels))
        differing = sum(a != b for a, b in zip(icons[0].rgba, pixels))
        self.assertEqual(differing, 0, "the tray icon's pixels differ from icons/32x32.png")

        entries = self.tray.menu(self.item)
        self.assertEqual([e.label for e in entries], [SHOW, NOTIFY_TEST, QUIT])
        for entry in entries:
            with self.subTest(entry=entry.label):
                self.assertTrue(entry.enabled)
                self.assertTrue(entry.visible)
                self.assertEqual(entry.type, "standard")

    def test_click_and_show_bring_the_window_back_in_front(self):
        session, x, window = self.session, self.x, self.window
        session.wait_page_loaded("/")

        def hidden():
            x.close(window)
            session.wait_hidden(window)

        def minimised():
            session.minimize(window)

        def minimised_then_closed():
            session.minimize(window)
            x.close(window)
            session.wait_hidden(window)

        ways_back = (("tray click", lambda: self.tray.activate(self.item)),
                     ("menu entry " + SHOW, lambda: self.tray.click_menu(SHOW, self.item)))
        for way_name, bring_back in ways_back:
            for put_away in (hidden, minimised, minimised_then_closed):
                with self.subTest(way=way_name, state=put_away.__name__):
                    session.wait_shown_in_front(window)
                    put_away()
                    # Another program owns the foreground when the user asks for the window.
                    session.start_other_client()
                    bring_back()
                    session.wait_shown_in_front(window)
                    info = x.info(window)
                    self.assertEqual((info["width"], info["height"]), INNER_SIZE)
                    self.assertEqual(session.program_windows(), [window])

        # The window and its page lived on throughout: one load of "/" only.
        loads = [r for r in session.service_reports() if r.get("path") == "/"]
        self.assertEqual(len(loads), 1, loads)

    def test_only_the_first_close_is_announced(self):
        session, x, window = self.session, self.x, self.window
        x.close(window)
        session.wait_hidden(window)
        session.wait_notifications(1)
        self.tray.activate(self.item)
        session.wait_shown_in_front(window)

        x.close(window)
        session.wait_hidden(window)
        session.check_program_running()
        # A test notice sent after the second close: a notice of that close would come before it.
        self.tray.click_menu(NOTIFY_TEST, self.item)
        notices = session.wait_notifications(2)
        self.assertEqual([n["summary"] for n in notices], [BACKGROUND_SUMMARY, TEST_SUMMARY])
        assert_plain_program_notice(self, notices[0], BACKGROUND_SUMMARY, BACKGROUND_BODY, session.program.pid)

    def test_notify_test_shows_the_test_notice_every_time(self):
        session = self.session
        for _ in range(3):
            self.tray.click_menu(NOTIFY_TEST, self.item)
        notices = session.wait_notifications(3)
        # The background notice of a close comes after them: nothing else was sent in between.
        self.x.close(self.window)
        session.wait_hidden(self.window)
        notices = session.wait_notifications(4)
        self.assertEqual(len(notices), 4, notices)
        for notice in notices[:3]:
            assert_plain_program_notice(self, notice, TEST_SUMMARY, TEST_BODY, session.program.pid)
        assert_plain_program_notice(self, notices[3], BACKGROUND_SUMMARY, BACKGROUND_BODY, session.program.pid)
        self.assertEqual(len({n["id"] for n in notices}), 4, "each notice is a new one")

    def test_quit_ends_the_program_and_removes_the_item(self):
        session = self.session
        self.x.close(self.window)
        session.wait_hidden(self.window)
        item_bus_name = self.tray.properties(self.item).bus_name

        self.tray.click_menu(QUIT, self.item)
        status = session.program.wait_exit(30)
        self.assertEqual(status, 0, session.program.stderr()[-3000:])
        session.wait_for(lambda: not self.tray.items(), message="the tray item to leave", allow_exit=True)
        self.assertFalse(self._name_has_owner(item_bus_name))

    def _name_has_owner(self, name):
        import sni_client
        return sni_client.name_has_owner(self.tray.connection, name)


if __name__ == "__main__":
    unittest.main()

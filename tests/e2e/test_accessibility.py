"""What a screen reader sees of the program over AT-SPI: the service page's
labelled question box, and the program's own controls named in Korean in the
program's words: the find bar's field, count and buttons, and the error page."""

import unittest

from expectations import ERROR_PAGE
from harness import DEFAULT_TIMEOUT
from page_fixtures import MainPageTestCase


class ScreenReader(MainPageTestCase):
    session_options = {"start_program": False, "accessibility": True}

    def objects(self):
        return self.session.accessible_objects(self.session.program.pid)

    def wait_object(self, role, name, state="showing"):
        return self.session.wait_for(
            lambda: next((o for o in self.objects()
                          if o["role"] == role and o["name"] == name and state in o["states"]), None),
            DEFAULT_TIMEOUT, f"a {role} named {name!r}, {state}, for screen readers")

    def test_the_service_pages_question_box_is_an_editable_entry(self):
        box = self.session.wait_for(
            lambda: next((o for o in self.objects() if o["name"] == "질문" and "editable" in o["states"]), None),
            DEFAULT_TIMEOUT, "the question box, named and editable")
        self.assertIn(box["role"], ("entry", "text"))

    def test_the_find_bar_speaks_korean(self):
        self.x.activate(self.main)
        self.session.wait_for(lambda: self.x.active_window() == self.main, message="the main window to be active")
        self.x.run("xdotool", "key", "ctrl+f")
        self.wait_object("text", "페이지에서 찾기", state="focused")
        for role, name in (("label", "찾은 위치"), ("push button", "이전 결과"), ("push button", "다음 결과"),
                           ("push button", "찾기 닫기")):
            with self.subTest(name=name):
                self.wait_object(role, name)
        self.assertNotIn("Search", [o["name"] for o in self.objects()], "a control is named in English")

    def test_the_error_page_speaks_korean(self):
        self.driver.navigate(self.main, f"{ERROR_PAGE}?reason=refused&address=http%3A%2F%2F127.0.0.1%3A1%2F")
        self.wait_object("heading", "서비스에 연결할 수 없습니다")
        self.wait_object("push button", "다시 시도")


if __name__ == "__main__":
    unittest.main()

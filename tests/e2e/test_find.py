"""Finding text in the main window's page: Ctrl+F opens a small bar with the
placeholder "페이지에서 찾기"; it shows where it stands ("2/5") or "없음";
Enter and F3 go to the next match, Shift with either to the previous one,
round at the ends; the current match is selected in the page; Esc closes the
bar and gives the page its focus back."""

import unittest

from page_fixtures import MainPageTestCase

WORD = "개인정보"
PLACEHOLDER = "페이지에서 찾기"
SELECTION = """
    const selection = window.getSelection();
    if (!selection.rangeCount) return null;
    const rect = selection.getRangeAt(0).getBoundingClientRect();
    return {text: selection.toString(), at: [Math.round(rect.x), Math.round(rect.y)]};"""


class FindInPage(MainPageTestCase):

    def setUp(self):
        super().setUp()
        self.session.wait_shown_in_front(self.main)

    def bar(self):
        """The find bar's entry and the position it shows, or None while it is closed."""
        widgets = self.driver.widgets(self.main)
        entries = [e for e in widgets["entries"] if e["placeholder"] == PLACEHOLDER]
        self.assertEqual(len(entries), 1, widgets)
        if not entries[0]["shown"]:
            return None
        shown = [label["text"] for label in widgets["labels"] if label["shown"]]
        return {"text": entries[0]["text"], "position": shown[0] if shown else ""}

    def wait_position(self, position):
        return self.session.wait_for(lambda: (self.bar() or {}).get("position") == position,
                                     message=f"the find bar to show {position!r}")

    def key(self, *keys):
        self.x.run("xdotool", "key", *keys)

    def type_in_bar(self, text):
        # Korean text goes in through the clipboard: xdotool's way of typing
        # characters the keyboard map lacks loses some of them.
        self.session.copy_to_clipboard("UTF8_STRING", text.encode())
        self.key("ctrl+v")

    def test_finds_moves_round_the_matches_says_none_and_closes(self):
        session, driver = self.session, self.driver
        matches = driver.run(self.main, f"return document.body.innerText.split({WORD!r}).length - 1;")
        self.assertGreaterEqual(matches, 3, "the page has too few matches for the test")
        self.assertIsNone(self.bar(), "the find bar is open before Ctrl+F")

        self.key("ctrl+f")
        session.wait_for(self.bar, message="Ctrl+F to open the find bar")
        self.type_in_bar(WORD)
        self.wait_position(f"1/{matches}")
        places = [driver.run(self.main, SELECTION)]
        self.assertEqual(places[0]["text"], WORD, "the current match is not selected in the page")

        for keys, position in ((("Return",), 2), (("F3",), 3), (("shift+Return",), 2), (("shift+F3",), 1),
                               (("shift+F3",), matches)):
            with self.subTest(keys=keys):
                self.key(*keys)
                self.wait_position(f"{position}/{matches}")
                place = driver.run(self.main, SELECTION)
                self.assertEqual(place["text"], WORD)
                self.assertNotEqual(place["at"], places[-1]["at"], "the selection did not move to the match")
                places.append(place)

        self.type_in_bar("없는말")
        self.wait_position("없음")

        self.key("Escape")
        session.wait_for(lambda: self.bar() is None, message="Esc to close the find bar")
        self.assertTrue(driver.run(self.main, "return document.hasFocus();"), "the page did not get its focus back")


if __name__ == "__main__":
    unittest.main()

"""Spelling in the pages' text fields, as the user sees it: misspelled words
get the engine's red marks once the dictionaries are there (they come in the
background a moment after the page is on screen, so words typed at once are
usually typed before them); the dictionaries go while the program rests in
the tray, which takes the marks away, and when the window is shown again the
text typed before is checked again and marked as it was."""

import unittest
from pathlib import Path

from PIL import Image

from harness import STARTUP_TIMEOUT
from page_fixtures import MainPageTestCase

# Wrong in Korean and in English (the Korean dictionary takes any word in Latin letters).
MISSPELLED = "법렬 개정안 입럭 "
MARK_PIXELS = 20  # red pixels of the marks under a few words; the page itself has none in the box
MIB = 1 << 20
DICTIONARIES_MIB = 30  # the Korean dictionary alone takes about 50 MiB of the program's own memory

FOCUS_BOX = """
    const box = document.getElementById('question');
    box.value = '';
    box.focus();
    const r = box.getBoundingClientRect();
    return [r.left, r.top, r.width, r.height].map((v) => Math.round(v * devicePixelRatio));"""


def own_rss(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) * 1024
    raise AssertionError(f"no VmRSS for {pid}")


class SpellingMarks(MainPageTestCase):

    def setUp(self):
        super().setUp()
        self.session.wait_shown_in_front(self.main)
        self.box = self.driver.run(self.main, FOCUS_BOX)

    def marks(self):
        """The red pixels in the question box, on screen now."""
        shot = self.x.screenshot(self.session.work_dir / "spelling.png")
        info = self.x.info(self.main)
        left, top, width, height = self.box
        with Image.open(shot) as image:
            area = image.convert("RGB").crop((info["x"] + left, info["y"] + top,
                                              info["x"] + left + width, info["y"] + top + height))
            # The marks are dotted and smoothed: light reds count too.
            return sum(1 for r, g, b in area.getdata() if r >= 200 and r - max(g, b) >= 60)

    def wait_marked(self, what):
        self.session.wait_for(lambda: self.marks() >= MARK_PIXELS, STARTUP_TIMEOUT, what)

    def test_words_typed_at_once_are_marked_and_marked_again_after_a_rest_in_the_tray(self):
        self.x.run("xdotool", "type", "--delay", "50", MISSPELLED)
        self.wait_marked("the misspelled words to be marked")
        # xdotool types Hangul by remapping a key, which a busy machine can miss: what the page holds counts.
        typed = self.driver.run(self.main, "return document.getElementById('question').value;")
        loaded = own_rss(self.session.program.pid)

        self.x.close(self.main)
        self.session.wait_hidden(self.main)
        self.session.wait_for(lambda: own_rss(self.session.program.pid) < loaded - DICTIONARIES_MIB * MIB,
                              STARTUP_TIMEOUT, "the dictionaries to be let go while the program rests in the tray")

        self.x.run("xdotool", "key", "ctrl+shift+a")
        self.session.wait_shown_in_front(self.main)
        self.wait_marked("the words typed before the rest to be marked again")
        self.assertEqual(self.driver.run(self.main, "return document.getElementById('question').value;"),
                         typed, "the page lost what was typed")


if __name__ == "__main__":
    unittest.main()

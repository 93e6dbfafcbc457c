"""Pasting into the pages: an image on the clipboard (a screenshot, an image
copied from another program) reaches the page's paste event as an image/png
file, as in a browser; text on the clipboard is pasted as text, as always.

xclip owns the clipboard, as the program the user copied from would."""

import unittest

from PIL import Image

from harness import SessionTestCase
from test_pages import PageDriver

PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10]

LISTEN = """
    window.__pasted = null;
    document.addEventListener('paste', async (event) => {
      const files = [...event.clipboardData.files];
      window.__pasted = {
        files: files.map((f) => ({name: f.name, type: f.type, size: f.size})),
        head: files.length ? [...new Uint8Array(await files[0].arrayBuffer()).slice(0, 8)] : [],
      };
    });
    const box = document.getElementById('question');
    box.value = '';
    box.focus();
    return true;"""


class Pasting(SessionTestCase):

    session_options = {"start_program": False}

    def setUp(self):
        super().setUp()
        self.driver = PageDriver(self.session)
        self.session.start_program(**self.driver.env())
        self.main = self.session.wait_main_window()
        self.session.wait_page_loaded("/")
        self.session.wait_shown_in_front(self.main)
        self.driver.run(self.main, LISTEN)

    def copy(self, target, path):
        """The clipboard holds the file's content as target, owned by xclip until the session ends."""
        self.session.start_helper(f"xclip-{target.replace('/', '-')}",
                                  ["xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", str(path)])
        self.session.wait_for(lambda: target in self.x.run("xclip", "-selection", "clipboard", "-o", "-t",
                                                           "TARGETS", check=False).stdout,
                              message=f"the clipboard to hold {target}")

    def pasted(self):
        return self.driver.run(self.main, "return window.__pasted;")

    def test_an_image_reaches_the_paste_event_as_a_png_file(self):
        image = self.session.work_dir / "screenshot.png"
        Image.new("RGB", (40, 30), (200, 30, 30)).save(image)
        self.copy("image/png", image)
        self.x.run("xdotool", "key", "ctrl+v")
        pasted = self.session.wait_for(self.pasted, message="the page's paste event")
        self.assertEqual(len(pasted["files"]), 1, pasted)
        self.assertEqual((pasted["files"][0]["name"], pasted["files"][0]["type"]), ("image.png", "image/png"))
        self.assertGreater(pasted["files"][0]["size"], 0)
        self.assertEqual(pasted["head"], PNG_SIGNATURE)

    def test_text_is_pasted_as_text(self):
        text = self.session.work_dir / "text.txt"
        text.write_text("개인정보 보호법", encoding="utf-8")
        self.copy("UTF8_STRING", text)
        self.x.run("xdotool", "key", "ctrl+v")
        self.session.wait_for(lambda: self.driver.run(self.main, "return document.getElementById('question').value;")
                              == "개인정보 보호법", message="the text to be pasted into the question box")
        self.assertEqual(self.pasted()["files"], [], "the paste event carried a file")


if __name__ == "__main__":
    unittest.main()

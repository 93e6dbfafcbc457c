"""Pasting into the pages: an image on the clipboard (a screenshot, an image
copied from another program) reaches the page's paste event as an image/png
file, as in a browser; text on the clipboard is pasted as text, as always.

xclip owns the clipboard, as the program the user copied from would."""

import io
import unittest

from PIL import Image

from page_fixtures import MainPageTestCase

PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10]

LISTEN = """
    window.__pasted = null;
    document.addEventListener('paste', async (event) => {
      const files = [...event.clipboardData.files];
      window.__pasted = {
        events: (window.__pasted ? window.__pasted.events : 0) + 1,
        files: files.map((f) => ({name: f.name, type: f.type, size: f.size})),
        head: files.length ? [...new Uint8Array(await files[0].arrayBuffer()).slice(0, 8)] : [],
      };
    });
    const box = document.getElementById('question');
    box.value = '';
    box.focus();
    return true;"""


class Pasting(MainPageTestCase):

    def setUp(self):
        super().setUp()
        self.session.wait_shown_in_front(self.main)
        self.driver.run(self.main, LISTEN)

    def pasted(self):
        return self.driver.run(self.main, "return window.__pasted;")

    def test_an_image_reaches_the_paste_event_as_a_png_file(self):
        image = io.BytesIO()
        Image.new("RGB", (40, 30), (200, 30, 30)).save(image, "PNG")
        self.session.copy_to_clipboard("image/png", image.getvalue())
        self.x.run("xdotool", "key", "ctrl+v")
        pasted = self.session.wait_for(self.pasted, message="the page's paste event")
        self.assertEqual((pasted["events"], len(pasted["files"])), (1, 1), pasted)
        self.assertEqual((pasted["files"][0]["name"], pasted["files"][0]["type"]), ("image.png", "image/png"))
        self.assertGreater(pasted["files"][0]["size"], 0)
        self.assertEqual(pasted["head"], PNG_SIGNATURE)

    def test_text_is_pasted_as_text(self):
        self.session.copy_to_clipboard("UTF8_STRING", "개인정보 보호법".encode())
        self.x.run("xdotool", "key", "ctrl+v")
        self.session.wait_for(lambda: self.driver.run(self.main, "return document.getElementById('question').value;")
                              == "개인정보 보호법", message="the text to be pasted into the question box")
        self.assertEqual(self.pasted()["files"], [], "the paste event carried a file")


if __name__ == "__main__":
    unittest.main()

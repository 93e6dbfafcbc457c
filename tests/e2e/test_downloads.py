"""Files the pages download: into the user's download folder (from the XDG
user directories, made when missing), under the server's name made safe,
never overwriting, with a notice when each ends; a transfer cut off midway
leaves nothing behind and says so.

The stand-in service serves /__download?name=...&size=...&cut=1 as an
attachment; the main page's script starts each download by going there."""

import json
import os
import unittest
import urllib.parse

from expectations import BACKGROUND_SUMMARY
from page_fixtures import MainPageTestCase

DONE_SUMMARY = "다운로드가 완료되었습니다"
FAILED_SUMMARY = "다운로드하지 못했습니다"
FOLDER_NAME = "내려받기"


class Downloads(MainPageTestCase):

    def prepare_session(self):
        session = self.session
        self.folder = session.work_dir / "home" / FOLDER_NAME
        (session.work_dir / "config" / "user-dirs.dirs").write_text(
            f'XDG_DOWNLOAD_DIR="$HOME/{FOLDER_NAME}"\n', encoding="utf-8")
        self.install_file_manager()

    def install_file_manager(self):
        """The desktop's default handler of folders: it writes down what it was asked to open."""
        work_dir = self.session.work_dir
        self.opened = work_dir / "opened.txt"
        handler = work_dir / "open-folder"
        handler.write_text(f'#!/bin/sh\necho "$1" >> "{self.opened}"\n', encoding="utf-8")
        handler.chmod(0o755)
        applications = work_dir / "data" / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "selvaro-e2e-files.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Files\nMimeType=inode/directory;\n"
            f"Exec={handler} %u\n", encoding="utf-8")
        (work_dir / "config" / "mimeapps.list").write_text(
            "[Default Applications]\ninode/directory=selvaro-e2e-files.desktop\n", encoding="utf-8")

    def download(self, name, **options):
        """Starts a download of the named file from the main page; returns the notice it ends with."""
        before = len(self.notices())
        query = urllib.parse.urlencode({"name": name, **options})
        self.driver.run(self.main, f"location.href = {json.dumps('/__download?' + query)}; return true;")
        return self.session.wait_for(lambda: self.notices()[before:] and self.notices()[before],
                                     message=f"the notice of the download of {name!r}")

    def notices(self):
        return [n for n in self.session.notifications() if n["summary"] != BACKGROUND_SUMMARY]

    def files(self):
        return sorted(os.listdir(self.folder)) if self.folder.exists() else []

    def test_korean_names_repeats_and_names_that_climb_stay_in_the_folder_and_are_told(self):
        expected = bytes(i % 251 for i in range(1000))
        cases = [
            ("개인정보 보호법 개정안.pdf", "개인정보 보호법 개정안.pdf"),
            ("개인정보 보호법 개정안.pdf", "개인정보 보호법 개정안 (1).pdf"),
            ("개인정보 보호법 개정안.pdf", "개인정보 보호법 개정안 (2).pdf"),
            # The engine keeps the last part of a name with directories in it.
            ("../../.config/autostart/evil.desktop", "evil.desktop"),
        ]
        for given, saved in cases:
            with self.subTest(given=given):
                notice = self.download(given)
                self.assertEqual(notice["summary"], DONE_SUMMARY)
                self.assertIn(f'"{saved}"', notice["body"])
                self.assertIn(str(self.folder), notice["body"])
                path = self.folder / saved
                self.assertEqual(path.read_bytes(), expected)
                self.assertEqual(path.stat().st_mode & 0o111, 0, "a downloaded file can be run")
        self.assertEqual(self.files(), sorted(saved for _, saved in cases), "files other than the downloads")
        self.assertFalse((self.session.work_dir / "config" / "autostart").exists())

    def test_clicking_the_notice_opens_the_folder(self):
        notice = self.download("법령.pdf")
        self.assertEqual(notice["actions"][:1], ["default"], "the notice cannot be clicked")
        self.session.click_notification(notice["id"])
        self.session.wait_for(lambda: self.opened.exists() and self.opened.read_text(encoding="utf-8").strip(),
                              message="the click to open the folder")
        opened = self.opened.read_text(encoding="utf-8").strip()
        self.assertEqual(urllib.parse.unquote(urllib.parse.urlsplit(opened).path), str(self.folder))

    def test_a_transfer_cut_off_midway_leaves_nothing_and_says_so(self):
        notice = self.download("판례 모음.hwp", size=2_000_000, cut=1)
        self.assertEqual(notice["summary"], FAILED_SUMMARY)
        self.assertIn('"판례 모음.hwp"', notice["body"])
        self.assertEqual(self.files(), [], "a partial file was left behind")


if __name__ == "__main__":
    unittest.main()

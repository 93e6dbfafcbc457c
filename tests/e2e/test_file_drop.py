"""Files dragged from another program onto the service's page reach it as in a
browser: dragenter and dragover, then drop at the drop point, with each file's
name, type, size and exact bytes and never its path; a folder is not read, a
drop the page does not take changes nothing, and text lands as text.

The drag comes from drag_source.py, another X client offering text/uri-list
(or text), moved with XTest presses and motion through xdotool
(page_fixtures.drag_from_another_program).
"""

import hashlib
import os
import unittest

from harness import DEFAULT_TIMEOUT
from page_fixtures import MainPageTestCase, drag_from_another_program


class FileDrop(MainPageTestCase):

    def open_drop_page(self, query=""):
        self.session.clear_service_reports()
        self.driver.navigate(self.main, self.session.service_url + "/__test/drop.html" + query)
        return self.report("DOMContentLoaded")

    def report(self, event, timeout=DEFAULT_TIMEOUT):
        return self.session.wait_for(
            lambda: next((r for r in self.session.service_reports() if r.get("event") == event), None),
            timeout, f"the drop page's report {event}")

    def reports(self, event):
        return [r for r in self.session.service_reports() if r.get("event") == event]

    def drag(self, point, *, uris=(), text=None):
        drag_from_another_program(self.session, self.main, point, uris=uris, text=text)

    def file(self, name, content):
        path = self.session.work_dir / "home" / name
        path.write_bytes(content)
        return path

    def test_dropped_files_reach_the_page_with_their_names_types_and_bytes_and_no_path(self):
        loaded = self.open_drop_page()
        draft = self.file("법률안 초안.txt", "제1조(목적) 이 법은 ...\n".encode() * 100)
        table = self.file("data.bin", os.urandom(300_000))
        empty = self.file("empty.csv", b"")
        folder = self.session.work_dir / "home" / "첨부"
        folder.mkdir()
        (folder / "inside.txt").write_text("not read")
        self.drag(loaded["zone"], uris=[p.as_uri() for p in (draft, folder, table, empty)])

        drop = self.report("drop")
        self.assertEqual(drop["seen"], ["dragenter", "dragover", "drop"])
        self.assertIn("Files", self.reports("dragenter")[0]["types"])
        self.assertEqual(drop["files"], [
            {"name": "법률안 초안.txt", "type": "text/plain", "size": draft.stat().st_size,
             "sha256": hashlib.sha256(draft.read_bytes()).hexdigest()},
            {"name": "data.bin", "type": "", "size": 300_000, "sha256": hashlib.sha256(table.read_bytes()).hexdigest()},
            {"name": "empty.csv", "type": "text/csv", "size": 0, "sha256": hashlib.sha256(b"").hexdigest()},
        ])
        for axis in (0, 1):
            self.assertLessEqual(abs(drop["point"][axis] - loaded["zone"][axis]), 3, "not at the drop point")
        self.assertNotIn(str(self.session.work_dir), str(drop), "the page learnt a path")
        self.assertEqual(self.driver.run(self.main, "return location.pathname;"), "/__test/drop.html")

    def test_a_file_of_100_mib_arrives_intact(self):
        loaded = self.open_drop_page()
        big = self.file("hearing-recording.bin", os.urandom(100 * 1024 * 1024))
        self.drag(loaded["zone"], uris=[big.as_uri()])
        drop = self.report("drop", timeout=120)
        self.assertEqual(drop["files"], [{"name": big.name, "type": "", "size": big.stat().st_size,
                                          "sha256": hashlib.sha256(big.read_bytes()).hexdigest()}])

    def test_a_drop_the_page_does_not_take_changes_nothing(self):
        loaded = self.open_drop_page("?refuse")
        draft = self.file("draft.txt", b"draft")
        self.drag(loaded["zone"], uris=[draft.as_uri()])
        self.report("dragleave")
        self.assertEqual(self.reports("drop"), [])
        self.assertEqual(self.driver.run(self.main, "return location.href;"),
                         self.session.service_url + "/__test/drop.html?refuse")

    def test_text_dragged_in_lands_as_text(self):
        loaded = self.open_drop_page()
        self.drag(loaded["field"], text="국회 법률안 검토")
        self.assertEqual(self.report("text")["value"], "국회 법률안 검토")
        self.assertEqual(self.reports("drop"), [])


if __name__ == "__main__":
    unittest.main()

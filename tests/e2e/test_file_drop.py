"""Files dragged from another program onto the service's page reach it as in a
browser: dragenter and dragover, then drop at the drop point, with each file's
name, type, size and exact bytes and never its path; a folder is not read, a
drop the page does not take changes nothing, and text lands as text.

The drag comes from drag_source.py, another X client offering text/uri-list
(or text), moved with XTest presses and motion through xdotool.
"""

import hashlib
import os
import unittest

from harness import DEFAULT_TIMEOUT, PYTHON, E2E_DIR, wait_for
from page_fixtures import MainPageTestCase

SOURCE_AT = (1700, 960)  # below the main window's right end, in the screen's free corner
DRAG_TRIES = 5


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
        """Drags from another program's window to a point of the page and lets go there."""
        argv = [PYTHON, E2E_DIR / "drag_source.py", "--at", f"{SOURCE_AT[0]},{SOURCE_AT[1]}"]
        argv += [arg for uri in uris for arg in ("--uri", uri)] + (["--text", text] if text else [])
        self._sources = getattr(self, "_sources", 0) + 1
        source = self.session.start_helper(f"drag-source-{self._sources}", argv)
        wait_for(lambda: "shown" in source.stdout(), DEFAULT_TIMEOUT, "the drag source's window")
        info = self.x.info(self.main)
        target = (info["x"] + round(point[0]), info["y"] + round(point[1]))
        start = (SOURCE_AT[0] + 40, SOURCE_AT[1] + 30)
        # The first drag on a new X server sometimes does not start: again, until the source says it began.
        for _ in range(DRAG_TRIES):
            self.x.run("xdotool", "mousemove", *map(str, start), "mousedown", "1")
            for step in range(1, 4):
                self.x.run("xdotool", "mousemove", str(start[0] - 8 * step), str(start[1] - 8 * step))
            try:
                wait_for(lambda: "began" in source.stdout(), 2.0, "the drag to begin")
                break
            except AssertionError:
                self.x.run("xdotool", "mouseup", "1")
        else:
            self.fail(f"no drag began in {DRAG_TRIES} tries")
        for fraction in (0.25, 0.5, 0.75, 1.0):
            self.x.run("xdotool", "mousemove", str(round(start[0] + (target[0] - start[0]) * fraction)),
                       str(round(start[1] + (target[1] - start[1]) * fraction)))
        self.x.run("xdotool", "mousemove", str(target[0] + 1), str(target[1]))
        self.x.run("xdotool", "mouseup", "1")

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
        self.assertEqual([r["event"] for r in self.session.service_reports() if r["event"] != "DOMContentLoaded"],
                         ["dragenter", "drop"], "dragenter, then drop (dragover is not reported)")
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

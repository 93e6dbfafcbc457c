"""What the main window remembers across starts: its size, its place, whether it
was maximised, and its page's zoom; and what it does with a remembered place
that is no longer on any monitor, or a file that is not its own."""

import json
import unittest

from expectations import INNER_SIZE, QUIT
from harness import Session, tray_available
from page_fixtures import PageDriver


def state_file(session):
    return session.work_dir / "state" / "kr.norvale.quorvin" / "windows.json"


def remember(session, main):
    """Writes the state file as the program would, with `main` as the main window's entry."""
    path = state_file(session)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps({"kind": "selvaro-window-memory", "version": 1, "windows": {"main": main}}))
    return path


@unittest.skipUnless(tray_available(), "no tray host stand-in (tests/e2e/sni_host.py, sni_client.py)")
class RememberedWindow(unittest.TestCase):

    def quit(self, session):
        session.tray.click_menu(QUIT, session.wait_tray_item())
        self.assertEqual(session.program.wait_exit(30), 0, session.program.stderr()[-3000:])

    def place(self, session, window):
        info = session.x.info(window)
        return info["x"], info["y"], info["width"], info["height"]

    def test_size_place_and_zoom_come_back_after_quit_and_start(self):
        with Session(start_program=False) as session:
            x = session.x
            driver = PageDriver(session)
            session.start_program(**driver.env())
            window = session.wait_main_window()
            session.wait_page_loaded("/")

            # The user moves and resizes the window and zooms the page in.
            x.run("xdotool", "windowsize", str(window), "1100", "720")
            x.run("xdotool", "windowmove", str(window), "150", "90")
            session.wait_for(lambda: self.place(session, window)[2:] == (1100, 720), message="the new size")
            session.wait_shown_in_front(window)
            x.run("xdotool", "key", "--clearmodifiers", "ctrl+equal")
            zoomed_width = session.wait_for(
                lambda: (width := driver.run(window, "return window.innerWidth;")) < 1100 and width,
                message="the page to zoom in")
            placed = self.place(session, window)
            self.quit(session)
            self.assertTrue(state_file(session).is_file(), "nothing was remembered")

            session.start_program(**driver.env())
            window = session.wait_main_window()
            session.wait_page_loaded("/")
            self.assertEqual(self.place(session, window), placed)
            self.assertEqual(driver.run(window, "return window.innerWidth;"), zoomed_width)

    def test_a_place_off_every_monitor_opens_centred_in_the_work_area(self):
        with Session(start_program=False) as session:
            x = session.x
            remember(session, {"place": {"x": 5000, "y": 3000, "width": 1100, "height": 700}})
            session.start_program()
            window = session.wait_main_window()
            area_x, area_y, area_width, area_height = x.work_area()
            left, right, top, bottom = x.frame_extents(window)
            window_x, window_y, width, height = self.place(session, window)
            self.assertEqual((width, height), (1100, 700), "the remembered size is kept where it fits")
            centre = (window_x + width / 2, window_y + height / 2)
            self.assertLessEqual(abs(centre[0] - (area_x + area_width / 2)), left + right + 2, f"not centred: {centre}")
            self.assertLessEqual(abs(centre[1] - (area_y + area_height / 2)), top + bottom + 2,
                                 f"not centred: {centre}")

    def test_a_maximised_window_opens_maximised_and_goes_back_to_its_remembered_place(self):
        with Session(start_program=False) as session:
            x = session.x
            remember(session, {"place": {"x": 100, "y": 80, "width": 1050, "height": 710}, "maximized": True})
            session.start_program()
            window = session.wait_main_window()
            maximised = {"MAXIMIZED_VERT", "MAXIMIZED_HORZ"}
            session.wait_for(lambda: maximised <= x.net_wm_state(window), message="the window to be maximised")
            x.run("wmctrl", "-i", "-r", hex(window), "-b", "remove,maximized_vert,maximized_horz")
            session.wait_for(lambda: self.place(session, window)[2:] == (1050, 710),
                             message="the remembered size once no longer maximised")

    def test_a_file_that_is_not_ours_is_left_alone_and_replaced_at_quit(self):
        with Session(start_program=False) as session:
            path = state_file(session)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text('{"windows": {"main": {"place": ')
            session.start_program()
            window = session.wait_main_window()
            session.wait_page_loaded("/")
            self.assertEqual(self.place(session, window)[2:], INNER_SIZE)
            self.assertEqual(path.read_text(), '{"windows": {"main": {"place": ', "the file was touched at start")
            self.quit(session)
            kept = json.loads(path.read_text())
            self.assertEqual(kept["kind"], "selvaro-window-memory")
            self.assertEqual(kept["windows"]["main"]["place"]["width"], INNER_SIZE[0])


if __name__ == "__main__":
    unittest.main()

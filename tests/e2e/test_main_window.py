"""The main window: how it appears at start and how a close hides it."""

import unittest

from expectations import (BACKGROUND_BODY, BACKGROUND_SUMMARY, INNER_SIZE, MAIN_TITLE,
                          assert_plain_program_notice)
from harness import SCREEN_HEIGHT, SCREEN_WIDTH, SessionTestCase

MIN_SIZE = (1024, 700)


class MainWindowAtStart(SessionTestCase):

    def test_one_centred_window_showing_the_service_root_page(self):
        window = self.session.wait_main_window()
        self.session.wait_page_loaded("/")
        x = self.x

        self.assertEqual(self.session.program_windows(), [window], "exactly one top-level window at start")
        self.assertEqual(x.title(window), MAIN_TITLE)

        info = x.info(window)
        self.assertEqual((info["width"], info["height"]), INNER_SIZE)
        self.assertEqual(x.normal_hints(window).get("minimum size"), MIN_SIZE)
        self.assertEqual(x.screen_size(), (SCREEN_WIDTH, SCREEN_HEIGHT))

        # Centred: the window's centre lies on the screen's, give or take the
        # frame the window manager adds around it.
        left, right, top, bottom = x.frame_extents(window)
        centre = (info["x"] + info["width"] / 2, info["y"] + info["height"] / 2)
        self.assertLessEqual(abs(centre[0] - SCREEN_WIDTH / 2), left + right + 2, f"not centred: {info}")
        self.assertLessEqual(abs(centre[1] - SCREEN_HEIGHT / 2), top + bottom + 2, f"not centred: {info}")

        self.assertEqual(x.wm_state(window), "Normal")
        self.assertFalse({"HIDDEN", "ABOVE", "SKIP_TASKBAR"} & x.net_wm_state(window), x.net_wm_state(window))


class MainWindowOnASmallScreen(SessionTestCase):
    """A screen smaller than the configured size and minimum size."""

    session_options = {"screen": (1000, 650)}

    def test_the_window_with_its_frame_fits_the_work_area(self):
        window = self.session.wait_main_window()
        x = self.x
        area_x, area_y, area_width, area_height = x.work_area()

        def frame_outside_work_area():
            info = x.info(window)
            left, right, top, bottom = x.frame_extents(window)
            outer = (info["x"] - left, info["y"] - top,
                     info["x"] + info["width"] + right, info["y"] + info["height"] + bottom)
            outside = (outer[0] < area_x or outer[1] < area_y or outer[2] > area_x + area_width
                       or outer[3] > area_y + area_height)
            return outside and (outer, info)

        self.session.wait_for(lambda: not frame_outside_work_area(), message="the window to fit the work area")
        self.session.wait_page_loaded("/")
        self.assertFalse(frame_outside_work_area())
        minimum = x.normal_hints(window).get("minimum size")
        self.assertTrue(minimum and minimum[0] <= area_width and minimum[1] <= area_height, minimum)
        # Cut down only as far as the screen asks: the window uses the work area's height.
        info = x.info(window)
        self.assertGreater(info["height"], area_height - 60, info)


class CloseToTray(SessionTestCase):

    def test_close_from_the_window_manager_hides_and_announces_it_once(self):
        session, x = self.session, self.x
        window = session.wait_main_window()
        session.wait_page_loaded("/")

        x.close(window)
        session.wait_hidden(window)
        self.assertEqual(x.wm_state(window) or "Withdrawn", "Withdrawn")
        session.check_program_running()

        (notice,) = session.wait_notifications(1)
        assert_plain_program_notice(self, notice, BACKGROUND_SUMMARY, BACKGROUND_BODY, session.program.pid)

        # The window and its page were kept: no new window, no reload.
        self.assertEqual(session.program_windows(), [])
        self.assertEqual(len([r for r in session.service_reports() if r.get("path") == "/"]), 1)


if __name__ == "__main__":
    unittest.main()

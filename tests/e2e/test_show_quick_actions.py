"""ai-selvaro --show and --quick, the commands a desktop's own keyboard
settings can run: handed over to the running copy, they show the main window
or open the quick window in place of the usual second-start action; a first
copy started with one does it once it has started."""

from expectations import QUICK_TITLE
from harness import DEFAULT_TIMEOUT, SessionTestCase, WaitTimeout, start_copy


def quick_windows(session):
    return [w for w in session.program_windows() if session.x.title(w) == QUICK_TITLE and session.x.is_viewable(w)]


class HandedOver(SessionTestCase):

    def run_copy(self, *arguments):
        copy = start_copy(self.session, "copy" + "".join(arguments), *arguments)
        try:
            status = copy.wait_exit(DEFAULT_TIMEOUT)
        except WaitTimeout:
            self.fail(f"the copy with {arguments} did not end; stderr:\n{copy.stderr()[-3000:]}")
        self.assertEqual(status, 0, copy.stderr()[-3000:])

    def test_quick_opens_the_quick_window_and_show_brings_the_main_one_back(self):
        session, x = self.session, self.x
        main = session.wait_main_window()
        session.wait_page_loaded("/")
        x.close(main)
        session.wait_hidden(main)

        self.run_copy("--quick")
        (quick,) = session.wait_for(lambda: quick_windows(session), message="the quick window")
        session.wait_page_loaded("/quick")
        self.assertFalse(x.is_viewable(main), "--quick brought the main window back")

        # --show leaves the quick window open, unlike a plain second start.
        self.run_copy("--show")
        session.wait_shown_in_front(main)
        self.assertEqual(quick_windows(session), [quick])

        # Anything else is a plain second start: main in front, quick closed.
        self.run_copy("--quick", "--show")
        session.wait_for(lambda: quick not in x.client_list(), message="the quick window to close")
        session.wait_shown_in_front(main)
        session.check_program_running()


class StartedWithAnAction(SessionTestCase):
    session_options = {"start_program": False}

    def test_a_first_copy_with_quick_starts_and_opens_the_quick_window(self):
        session = self.session
        session.program = start_copy(session, "program", "--quick")
        session.wait_main_window()
        session.wait_for(lambda: quick_windows(session), message="the quick window")
        session.wait_page_loaded("/quick")
        session.wait_page_loaded("/")

"""Site data kept across starts: a login cookie with a lifetime outlives quitting
from the tray and starting again; a session cookie does not."""

import unittest

from expectations import QUIT
from harness import Session, tray_available
from page_fixtures import PageDriver

KEPT_COOKIE = "selvaro_login=kept"
SESSION_COOKIE = "selvaro_visit=session"


def cookies(report):
    """The cookies a report came with, as a set of name=value texts."""
    return {part.strip() for part in (report.get("cookie") or "").split(";") if part.strip()}


@unittest.skipUnless(tray_available(), "no tray host stand-in (tests/e2e/sni_host.py, sni_client.py)")
class KeptLogin(unittest.TestCase):

    def test_a_cookie_with_a_lifetime_outlives_quit_and_restart_and_a_session_cookie_does_not(self):
        with Session(start_program=False) as session:
            driver = PageDriver(session)
            session.start_program(**driver.env())
            window = session.wait_main_window()
            self.assertEqual(cookies(session.wait_page_loaded("/")), set(), "a fresh profile sent cookies")

            # The service's login sets both cookies; both are sent within the session.
            driver.run(window, """
                await fetch('/__login', {method: 'POST'});
                await fetch('/__report', {method: 'POST', body: JSON.stringify({event: 'after-login'})});
                return true;""")
            (after_login,) = [r for r in session.service_reports() if r.get("event") == "after-login"]
            self.assertEqual(cookies(after_login), {KEPT_COOKIE, SESSION_COOKIE})

            # Quit from the tray straight away: the cookie just set is not lost.
            session.tray.click_menu(QUIT, session.wait_tray_item())
            self.assertEqual(session.program.wait_exit(30), 0, session.program.stderr()[-3000:])

            session.clear_service_reports()
            session.start_program()
            session.wait_main_window()
            self.assertEqual(cookies(session.wait_page_loaded("/")), {KEPT_COOKIE})
            data_dir = session.work_dir / "data" / "kr.norvale.quorvin"
            self.assertTrue((data_dir / "cookies.sqlite").is_file(), f"no cookie store in {data_dir}")


if __name__ == "__main__":
    unittest.main()

"""One copy per session: later copies hand over to the first and end."""

import os
import signal
import socket
import subprocess
import sys
import time
import unittest
from pathlib import Path

from expectations import IDENTIFIER, QUICK_TITLE
from harness import (DEFAULT_TIMEOUT, PYTHON, STARTUP_TIMEOUT, Session, SessionTestCase, WaitTimeout, start_copy,
                     wait_for)

HANDOVER_TAG = 1542
SIMULTANEOUS_STARTS = 20
# A second copy whose first copy does not take its hand-over ends with this status.
UNANSWERED_STATUS = 3
UNANSWERED_MESSAGE = "the running copy of AI Selvaro does not answer"
IDLE_CONNECTIONS = 50

# Run as another user: connects to the socket, sends a well-formed hand-over
# and prints what came back ("answer", "end", "reset" or "timeout").
OTHER_USER_CLIENT = r"""
import socket, struct, sys
data = b"/|ai-selvaro\0"
connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
connection.settimeout(15)
connection.connect(sys.argv[1])
try:
    connection.sendall(struct.pack("=II", int(sys.argv[2]), len(data)) + data)
    print("answer" if connection.recv(1) else "end")
except (ConnectionResetError, BrokenPipeError):
    print("reset")
except socket.timeout:
    print("timeout")
"""


def socket_path(session):
    return session.work_dir / "runtime" / f"{IDENTIFIER}-siw"


class SecondStart(SessionTestCase):

    def start_second_copy(self, name="second", *arguments, **env_overrides):
        """Starts another copy and expects it to hand over and end with status 0."""
        second = start_copy(self.session, name, *arguments, **env_overrides)
        try:
            status = second.wait_exit(DEFAULT_TIMEOUT)
        except WaitTimeout:
            self.fail(f"the second copy did not end; stderr:\n{second.stderr()[-3000:]}")
        self.assertEqual(status, 0, f"second copy's stderr:\n{second.stderr()[-3000:]}")
        return second

    def test_hands_over_without_a_window_of_its_own_and_brings_the_main_window_to_front(self):
        session, x = self.session, self.x
        window = session.wait_main_window()
        session.wait_page_loaded("/")
        session.start_other_client()

        # The dynamic loader's list of the files it loads shows the second copy never loads the toolkit.
        second = self.start_second_copy("second", "two|parts", "법령", LD_DEBUG="files")
        loaded = second.stderr()
        self.assertIn("file=", loaded, "LD_DEBUG gave no list of loaded files")
        self.assertNotIn("ai-selvaro-gtk", loaded)
        self.assertNotIn("libgtk", loaded)
        self.assertNotIn("libwebkit", loaded)

        session.wait_shown_in_front(window)
        self.assertEqual([w for w in x.client_list() if x.pid(w) == second.pid], [],
                         "the second copy made a window")
        self.assertEqual(session.program_windows(), [window])
        session.check_program_running()
        self.assertEqual(len([r for r in session.service_reports() if r.get("path") == "/"]), 1,
                         "the main page was loaded again")

    def test_brings_the_main_window_back_from_hidden_and_from_minimised(self):
        session, x = self.session, self.x
        window = session.wait_main_window()
        session.wait_page_loaded("/")
        ways_away = {
            "hidden by a close": lambda: (x.close(window), session.wait_hidden(window)),
            "minimised": lambda: session.minimize(window),
        }
        for number, (how, send_away) in enumerate(ways_away.items()):
            with self.subTest(how):
                send_away()
                self.start_second_copy(f"second-{number}")
                session.wait_shown_in_front(window)
                self.assertEqual(x.wm_state(window), "Normal")

    def test_closes_an_open_quick_window(self):
        session, x = self.session, self.x
        window = session.wait_main_window()
        session.wait_page_loaded("/")

        def quick_windows():
            return [w for w in session.program_windows() if x.title(w) == QUICK_TITLE and x.is_viewable(w)]

        x.run("xdotool", "key", "ctrl+shift+q")
        try:
            (quick,) = session.wait_for(quick_windows, DEFAULT_TIMEOUT, "the quick window")
        except WaitTimeout:
            self.skipTest(f"the quick window is not available: `xdotool key ctrl+shift+q` opened no window "
                          f"titled {QUICK_TITLE!r}")

        self.start_second_copy()
        session.wait_for(lambda: quick not in x.client_list() and not x.is_viewable(quick),
                         DEFAULT_TIMEOUT, "the quick window to close")
        session.wait_shown_in_front(window)

    def test_refuses_a_connection_from_another_user(self):
        session, x = self.session, self.x
        window = session.wait_main_window()
        session.wait_page_loaded("/")
        x.close(window)
        session.wait_hidden(window)

        # Open the way to the socket for the other user, so that only the
        # program's own check of its peer stands in the way.
        path = socket_path(session)
        self.assertTrue(path.is_socket(), f"no socket at {path}")
        for directory in (session.work_dir, path.parent):
            os.chmod(directory, 0o711)
        os.chmod(path, 0o666)
        result = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                 PYTHON, "-c", OTHER_USER_CLIENT, str(path), str(HANDOVER_TAG)],
                                cwd="/", capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(result.stdout.strip(), ("end", "reset"), "the other user's hand-over was answered")

        self.assertFalse(x.is_viewable(window), "the program reacted to the other user's hand-over")
        session.check_program_running()
        # The channel still serves this user.
        self.start_second_copy()
        session.wait_shown_in_front(window)


def all_threads_stopped(pid):
    def state(task):
        stat = Path(f"/proc/{pid}/task/{task}/stat").read_text()
        return stat[stat.rindex(")") + 2]
    return all(state(task) == "T" for task in os.listdir(f"/proc/{pid}/task"))


class UnresponsiveFirstCopy(SessionTestCase):

    def hidden_main_window(self):
        session, x = self.session, self.x
        window = session.wait_main_window()
        session.wait_page_loaded("/")
        x.close(window)
        session.wait_hidden(window)
        return window

    def test_a_stopped_first_copy_is_given_up_on_with_a_message_and_leaves_nothing_behind(self):
        session, x = self.session, self.x
        window = self.hidden_main_window()
        runtime_files = sorted(os.listdir(socket_path(session).parent))

        os.kill(session.program.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, session.program.pid, signal.SIGCONT)
        # Each thread stops only once it runs again: on a busy machine one may still take a hand-over.
        session.wait_for(lambda: all_threads_stopped(session.program.pid),
                         message="every thread of the first copy to stop")
        second = start_copy(session, "second", "--x")
        try:
            status = second.wait_exit(DEFAULT_TIMEOUT)
        except WaitTimeout:
            self.fail("the second copy still waits for the stopped first copy")
        self.assertEqual(status, UNANSWERED_STATUS, second.stderr()[-3000:])
        self.assertIn(UNANSWERED_MESSAGE, second.stderr())
        # Started from a menu, nobody reads standard error: the desktop tells the user.
        notices = [notice for notice in session.notifications() if notice["sender_pid"] == second.pid]
        self.assertEqual(len(notices), 1, notices)
        self.assertIn(UNANSWERED_MESSAGE, notices[0]["body"])
        self.assertEqual(notices[0]["hints"].get("urgency"), 1, "a copy that could not hand over is no failure")
        self.assertEqual(sorted(os.listdir(socket_path(session).parent)), runtime_files)
        self.assertEqual([w for w in x.client_list() if x.pid(w) == second.pid], [])

        # Going on, the first copy does not act on the hand-over its sender gave up...
        os.kill(session.program.pid, signal.SIGCONT)
        time.sleep(2)
        session.check_program_running()
        self.assertFalse(x.is_viewable(window), "a hand-over given up on was acted on")
        # ...and answers the next one.
        self.assertEqual(start_copy(session, "third").wait_exit(DEFAULT_TIMEOUT), 0)
        session.wait_shown_in_front(window)

    def test_idle_connections_on_the_socket_do_not_delay_a_hand_over(self):
        session = self.session
        window = self.hidden_main_window()
        idle = []
        self.addCleanup(lambda: [connection.close() for connection in idle])
        for _ in range(IDLE_CONNECTIONS):
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            connection.connect(str(socket_path(session)))
            idle.append(connection)

        started = time.monotonic()
        second = start_copy(session, "second")
        status = second.wait_exit(DEFAULT_TIMEOUT)
        print(f"e2e: hand-over past {IDLE_CONNECTIONS} idle connections took {time.monotonic() - started:.2f} s",
              file=sys.stderr)
        self.assertEqual(status, 0, second.stderr()[-3000:])
        session.wait_shown_in_front(window)


class ManyStarts(unittest.TestCase):

    def test_twenty_simultaneous_starts_leave_exactly_one_running_copy(self):
        with Session(start_program=False) as session:
            x = session.x
            copies = [start_copy(session, f"copy-{n}") for n in range(SIMULTANEOUS_STARTS)]

            def settled():
                ended = [c for c in copies if c.exit_status() is not None]
                return len(ended) >= SIMULTANEOUS_STARTS - 1 and ended
            ended = wait_for(settled, STARTUP_TIMEOUT, f"{SIMULTANEOUS_STARTS - 1} copies to end")

            running = [c for c in copies if c.exit_status() is None]
            self.assertEqual(len(running), 1, f"running copies: {[c.name for c in running]}")
            for copy in ended:
                self.assertEqual(copy.exit_status(), 0, f"{copy.name} stderr:\n{copy.stderr()[-3000:]}")

            first = running[0]
            windows = wait_for(lambda: [w for w in x.client_list() if x.pid(w) == first.pid and x.is_viewable(w)],
                               STARTUP_TIMEOUT, "the remaining copy's main window")
            self.assertEqual(len(windows), 1)
            owners = {x.pid(w) for w in x.client_list()} & {c.pid for c in copies}
            self.assertEqual(owners, {first.pid}, "a copy that ended left a window")
            self.assertIsNone(first.exit_status())


class FirstCopyKilled(SessionTestCase):

    def test_after_kill_9_the_next_start_becomes_the_first_copy(self):
        session = self.session
        session.wait_main_window()
        killed = session.program
        os.kill(killed.pid, signal.SIGKILL)
        killed.wait_exit(DEFAULT_TIMEOUT)
        self.assertTrue(socket_path(session).is_socket(), "the killed copy's socket should be left behind")

        session.start_program()
        window = session.wait_main_window()
        session.check_program_running()

        # The new first copy owns the channel: a further start hands over to it.
        x = self.x
        x.close(window)
        session.wait_hidden(window)
        second = start_copy(session, "second")
        self.assertEqual(second.wait_exit(DEFAULT_TIMEOUT), 0, second.stderr()[-3000:])
        session.wait_shown_in_front(window)


if __name__ == "__main__":
    unittest.main()

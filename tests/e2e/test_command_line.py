"""The options the program answers itself (--version, --help, --autostart,
--quit), a start with --hidden, and --help and the manual page naming every
option the program takes, found by what each does, on the test desktop."""

import os
import re
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from expectations import IDENTIFIER, QUICK_TITLE
from harness import DEFAULT_TIMEOUT, REPO_ROOT, SessionTestCase, WaitTimeout, program_path, start_copy

MANUAL_PAGE = REPO_ROOT / "packaging" / "linux" / "ai-selvaro.1.in"
NO_SUCH_OPTION = "--no-such-option"
# How long a plain second start's outcome (main window shown, quick window
# closed) is given to show before an argument counts as doing something else.
USUAL_OUTCOME_WAIT = 5


def run(*arguments, env=None, timeout=DEFAULT_TIMEOUT):
    return subprocess.run([str(program_path()), *arguments], env=env, capture_output=True, text=True,
                          timeout=timeout)


def without_desktop(**extra):
    """No display and no session bus: what answers here needs neither."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    env.update(extra)
    return env


def options_named_in(text):
    """The long options a text names, as "--name"."""
    return set(re.findall(r"(?<![\w-])--[a-z][a-z-]*[a-z]", text))


def manual_page_options():
    """The options the manual page's OPTIONS section describes (as roff writes them)."""
    source = MANUAL_PAGE.read_text(encoding="utf-8")
    section = source.split(".SH OPTIONS", 1)[1].split("\n.SH ", 1)[0]
    return options_named_in(section.replace("\\-", "-"))


def candidate_options():
    """Every "--word" the application's code spells out, and every option --help names."""
    found = set()
    for path in (REPO_ROOT / "src" / "application").glob("*.cpp"):
        found |= set(re.findall(r'"(--[a-z][a-z-]*[a-z])', path.read_text(encoding="utf-8")))
    return found | options_named_in(run("--help").stdout)


class Answers(unittest.TestCase):

    def test_version_and_help_are_answered_without_the_toolkit(self):
        for option, expected in (("--version", "AI Selvaro 0.1.3\n"), ("--help", "Usage: ai-selvaro")):
            with self.subTest(option=option):
                result = run(option, env=without_desktop(LD_DEBUG="files"))
                self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                self.assertTrue(result.stdout.startswith(expected), result.stdout)
                self.assertIn("file=", result.stderr, "LD_DEBUG gave no list of loaded files")
                for library in ("ai-selvaro-gtk", "libgtk", "libwebkit"):
                    self.assertNotIn(library, result.stderr)
        self.assertIn("--autostart on|off", run("--help").stdout)

    def test_autostart_entry_comes_and_goes(self):
        with tempfile.TemporaryDirectory(prefix="selvaro-autostart-") as scratch:
            config = Path(scratch) / "config"
            entry = config / "autostart" / f"{IDENTIFIER}.desktop"
            env = without_desktop(XDG_CONFIG_HOME=str(config), HOME=scratch)

            result = run("--autostart", "on", env=env)
            self.assertEqual(result.returncode, 0, result.stderr)
            text = entry.read_text()
            self.assertIn(f'\nExec="{program_path().resolve()}" --hidden\n', text)
            validated = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
            self.assertEqual((validated.returncode, validated.stdout), (0, ""), validated.stderr)

            result = run("--autostart=off", env=env)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertFalse(entry.exists())
            self.assertEqual(list((config / "autostart").iterdir()), [])

            result = run("--autostart", "sometimes", env=env)
            self.assertEqual(result.returncode, 2)
            self.assertIn('"on" or "off"', result.stderr)
            self.assertFalse(entry.exists())


class Quit(SessionTestCase):
    session_options = {"start_program": False}

    def test_quit_ends_the_running_copy_and_waits_for_it(self):
        session = self.session
        session.start_program("--hidden")
        session.wait_tray_item()
        quitting = start_copy(session, "quit", "--quit")
        self.assertEqual(quitting.wait_exit(DEFAULT_TIMEOUT), 0, quitting.stderr()[-2000:])
        # It returns once the running copy has let the session go, which it does as it ends.
        self.assertEqual(session.program.wait_exit(DEFAULT_TIMEOUT), 0, session.program.stderr()[-2000:])

    def test_quit_with_none_running_starts_nothing(self):
        env = self.session.program_env()
        result = run("--quit", env=env)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
        # Nothing claimed the session: a program started now is the first copy.
        self.session.start_program()
        self.session.wait_main_window()
        result = run("--quit", "--hidden", env=env)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--quit takes no other arguments", result.stderr)
        self.session.check_program_running()


class EveryOptionNamed(SessionTestCase):
    """The options the program takes, found by what they do: handed to a
    running copy with its main window in the tray and its quick window open,
    an option the program does not know does what a plain second start does
    (main window shown, quick window closed); one it knows does something
    else, there or in the copy started with it."""

    session_options = {"start_program": False}

    def start(self):
        self.session.start_program()
        self.main = self.session.wait_main_window()
        self.session.wait_page_loaded("/")

    def quick_windows(self):
        return [w for w in self.session.program_windows() if self.x.title(w) == QUICK_TITLE]

    def prepare(self):
        """Main window in the tray, one quick window open and in front."""
        session, x = self.session, self.x
        if x.is_viewable(self.main):
            x.close(self.main)
            session.wait_hidden(self.main)
        if not [w for w in self.quick_windows() if x.is_viewable(w)]:
            x.wait_focus_kept()
            x.run("xdotool", "key", "ctrl+shift+q")
            session.wait_for(lambda: [w for w in self.quick_windows() if x.is_viewable(w)],
                             message="the quick window")

    def acts_unlike_an_unknown_option(self, option):
        session, x = self.session, self.x
        if session.program.exit_status() is not None:
            self.start()
        self.prepare()
        copy = start_copy(session, "copy" + option, option)
        try:
            status = copy.wait_exit(DEFAULT_TIMEOUT)
        except WaitTimeout:
            self.fail(f"the copy with {option} did not end; stderr:\n{copy.stderr()[-3000:]}")
        if status != 0 or copy.stdout():
            return True

        def usual_outcome():
            return (session.program.exit_status() is None and x.is_viewable(self.main)
                    and not [w for w in self.quick_windows() if x.is_viewable(w)])
        try:
            session.wait_for(usual_outcome, USUAL_OUTCOME_WAIT, allow_exit=True)
            return False
        except WaitTimeout:
            return True

    def test_help_and_the_manual_page_name_every_option_the_program_takes(self):
        self.start()
        self.assertFalse(self.acts_unlike_an_unknown_option(NO_SUCH_OPTION), "an unknown option did not act as one")
        candidates = sorted(candidate_options())
        # --quit last: the ones after it would each start the program again.
        accepted = {o for o in sorted(candidates, key=lambda o: o == "--quit")
                    if self.acts_unlike_an_unknown_option(o)}
        self.assertTrue({"--hidden", "--show", "--quick", "--quit", "--version", "--help"} <= accepted, accepted)
        help_text = run("--help").stdout
        self.assertEqual(options_named_in(help_text), accepted, "--help and the options the program takes")
        self.assertEqual(manual_page_options(), accepted, "the manual page and the options the program takes")


class HiddenStart(SessionTestCase):
    session_options = {"start_program": False}

    def test_starts_in_the_tray_until_the_shortcut_shows_the_window(self):
        session, x = self.session, self.x
        session.start_program("--hidden")
        session.wait_tray_item()
        session.wait_page_loaded("/", timeout=90)
        self.assertEqual(session.program_windows(), [], "a window of the program was mapped")

        # Answered by the copy started; the one running keeps its window hidden.
        version = run("--version", env=session.program_env())
        self.assertEqual((version.returncode, version.stdout), (0, "AI Selvaro 0.1.3\n"))
        # A second copy started hidden (a second log-in start) changes nothing on screen either.
        second = subprocess.run([str(program_path()), "--hidden"], env=session.program_env(),
                                capture_output=True, text=True, timeout=DEFAULT_TIMEOUT)
        self.assertEqual(second.returncode, 0, second.stderr[-2000:])
        time.sleep(1.0)
        self.assertEqual(session.program_windows(), [], "a window of the program was mapped")

        x.run("xdotool", "key", "ctrl+shift+a")
        window = session.wait_main_window(timeout=DEFAULT_TIMEOUT)
        session.wait_shown_in_front(window)
        self.assertEqual(x.wm_class(window)[0], IDENTIFIER)


if __name__ == "__main__":
    unittest.main()

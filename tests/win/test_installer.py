#!/usr/bin/python3
"""The Windows installer under Wine: a silent per-user install, what it
leaves (files, the Start-menu shortcut with its application id read back
from the .lnk file, the uninstall entry, the Run value), the installed
program's command line and hand-over, an install over it keeping the user's
data, and the silent uninstall. An install over a running program and an
uninstall while it runs end it first; a copy that does not end stops both
before they change anything.

    test_installer.py        (SELVARO_INSTALLER names the installer)
"""

import os
import struct
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from test_wine import MAIN, WineTestCase, wait_for  # noqa: E402
from wine_harness import bounded, prefix_dir  # noqa: E402

INSTALLER = os.environ.get("SELVARO_INSTALLER", "")
IDENTIFIER = "kr.norvale.quorvin"
UNINSTALL_KEY = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{IDENTIFIER}"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
APP_USER_MODEL_FORMAT = bytes.fromhex("55284c9f799f394ba8d0e1d42de1d5f3")


def app_user_model_id(link):
    """The id in a .lnk file's property store, read as the link file format lays it out; None without one."""
    flags = struct.unpack_from("<I", link, 20)[0]
    at = 0x4C
    if flags & 0x1:
        at += 2 + struct.unpack_from("<H", link, at)[0]
    if flags & 0x2:
        at += struct.unpack_from("<I", link, at)[0]
    for flag in (0x4, 0x8, 0x10, 0x20, 0x40):
        if flags & flag:
            at += 2 + struct.unpack_from("<H", link, at)[0] * (2 if flags & 0x80 else 1)
    while (size := struct.unpack_from("<I", link, at)[0]) >= 4:
        if struct.unpack_from("<I", link, at + 4)[0] == 0xA0000009:
            storage = at + 8
            while (storage_size := struct.unpack_from("<I", link, storage)[0]) != 0:
                if link[storage + 8:storage + 24] == APP_USER_MODEL_FORMAT:
                    value = storage + 24
                    while (value_size := struct.unpack_from("<I", link, value)[0]) != 0:
                        pid, vt = struct.unpack_from("<IxH", link, value + 4)
                        if pid == 5 and vt == 0x1F:
                            length = struct.unpack_from("<I", link, value + 13)[0]
                            return link[value + 17:value + 17 + 2 * (length - 1)].decode("utf-16-le")
                        value += value_size
                storage += storage_size
        at += size
    return None


# What NSIS returns when the script stopped the installer or uninstaller.
ABORTED_STATUS = 2
# A build the installer is to replace: the program with a few bytes after its
# end, which Windows does not read.
OLDER_MARK = b"older build"


class Installer(WineTestCase):

    def user_dir(self):
        users = [d for d in (prefix_dir() / "drive_c" / "users").iterdir() if d.name not in ("Public", "public")]
        self.assertEqual(len(users), 1, users)
        return users[0]

    def install_dir(self):
        return self.user_dir() / "AppData" / "Local" / "Programs" / "AI Selvaro"

    def install_dir_for_windows(self):
        return rf"C:\users\{self.user_dir().name}\AppData\Local\Programs\AI Selvaro"

    def install_older_build(self):
        """Installs silently and marks the installed program; removed again after the test."""
        self.run_silently(INSTALLER)
        self.addCleanup(self.uninstall_if_installed)
        exe = self.install_dir() / "ai-selvaro.exe"
        built = Path(os.environ["SELVARO_EXE"]).read_bytes()
        exe.write_bytes(built + OLDER_MARK)
        return exe, built

    def uninstall_if_installed(self):
        if (self.install_dir() / "uninstall.exe").exists():
            self.run_silently(self.install_dir() / "uninstall.exe")

    def start_hidden_in_tray(self, exe):
        """The installed program, its main window closed to the tray (where closing windows does not end it)."""
        program = self.session.start(exe, seconds=180)
        self.addCleanup(program.stop)
        self.wait_window(MAIN, visible=True)
        self.probe("close", MAIN)
        self.wait_window(MAIN, visible=False)
        return program

    def uninstall_in_place(self):
        """Runs the uninstaller silently where it lies (it then reports its own status) and returns that status."""
        command = f'"{self.install_dir_for_windows()}\\uninstall.exe" /S _?={self.install_dir_for_windows()}'
        answer = self.session.probe("run", command, seconds=120)
        self.assertTrue(answer["started"], command)
        return answer["status"]

    def reg_values(self, key):
        """The values under a registry key, {name: data}; {} when the key does not exist."""
        result = subprocess.run(bounded(["wine", "reg", "query", key]), env=self.session.env,
                                capture_output=True, text=True, errors="replace")
        values = {}
        for line in result.stdout.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2]
        return values

    def run_silently(self, exe, *arguments):
        status, stdout, stderr = self.session.run(exe, "/S", *arguments, seconds=120)
        self.assertEqual(status, 0, stdout + stderr)
        # The uninstaller goes on from a copy of itself: wait for every program of the session.
        subprocess.run(bounded(["wineserver", "-w"], 120), env=self.session.env, check=True)

    def test_installs_runs_and_uninstalls_silently(self):
        self.assertTrue(INSTALLER and Path(INSTALLER).exists(), f"no installer at {INSTALLER!r}")
        local = self.user_dir() / "AppData" / "Local"
        install_dir = local / "Programs" / "AI Selvaro"
        exe = install_dir / "ai-selvaro.exe"
        shortcut = self.user_dir() / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/AI Selvaro.lnk"
        data_marker = local / IDENTIFIER / "kept.txt"

        self.run_silently(INSTALLER)
        self.assertEqual(sorted(p.name for p in install_dir.iterdir()), ["ai-selvaro.exe", "uninstall.exe"])
        link = shortcut.read_bytes()
        self.assertEqual(app_user_model_id(link), IDENTIFIER)
        self.assertIn("ai-selvaro.exe".encode("utf-16-le"), link)
        entry = self.reg_values(UNINSTALL_KEY)
        self.assertEqual(entry.get("DisplayName"), "AI Selvaro")
        self.assertEqual(entry.get("DisplayVersion"), "0.1.3")
        self.assertTrue(entry.get("UninstallString", "").endswith('uninstall.exe"'), entry)
        self.assertTrue(entry.get("QuietUninstallString", "").endswith('uninstall.exe" /S'), entry)
        run_value = self.reg_values(RUN_KEY).get(IDENTIFIER, "")
        self.assertRegex(run_value, r'^"C:\\users\\[^\\]+\\AppData\\Local\\Programs\\AI Selvaro\\ai-selvaro\.exe" --hidden$')

        # The installed program answers its command line, runs, and a second copy hands over to it.
        status, stdout, _ = self.session.run(exe, "--version", seconds=60)
        self.assertEqual((status, stdout.replace("\r\n", "\n")), (0, "AI Selvaro 0.1.3\n"))
        status, stdout, _ = self.session.run(exe, "--help", seconds=60)
        self.assertEqual(status, 0)
        self.assertIn("--hidden", stdout)
        program = self.session.start(exe, seconds=180)
        self.wait_window(MAIN, visible=True)
        first_pid = self.window(MAIN)["pid"]
        self.probe("close", MAIN)
        self.wait_window(MAIN, visible=False)
        status, _, stderr = self.session.run(exe, seconds=60)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(self.wait_window(MAIN, visible=True)["pid"], first_pid)
        self.assertTrue(program.running())
        self.stop_program(program)

        # Installed over, the user's data stays.
        data_marker.parent.mkdir(parents=True, exist_ok=True)
        data_marker.write_text("login")
        self.addCleanup(data_marker.unlink, missing_ok=True)
        self.run_silently(INSTALLER)
        self.assertEqual(data_marker.read_text(), "login")

        self.run_silently(install_dir / "uninstall.exe")
        wait_for(lambda: not install_dir.exists(), 30, "the program's folder to go")
        self.assertFalse(shortcut.exists())
        self.assertEqual(self.reg_values(UNINSTALL_KEY), {})
        self.assertNotIn(IDENTIFIER, self.reg_values(RUN_KEY))
        self.assertEqual(data_marker.read_text(), "login", "the silent uninstall removed the user's data")


    def test_installing_over_and_uninstalling_end_the_running_program_first(self):
        exe, built = self.install_older_build()
        program = self.start_hidden_in_tray(exe)
        # run_silently also waits until every program of the session has ended.
        self.run_silently(INSTALLER)
        self.assertFalse(program.running(), "the installer left the old program running")
        self.assertEqual(exe.read_bytes(), built, "the program was not replaced")
        self.assertEqual(sorted(p.name for p in self.install_dir().iterdir()), ["ai-selvaro.exe", "uninstall.exe"])

        program = self.start_hidden_in_tray(exe)
        self.run_silently(self.install_dir() / "uninstall.exe")
        self.assertFalse(program.running(), "the uninstaller left the program running")
        wait_for(lambda: not self.install_dir().exists(), 30, "the program's folder to go")

    def test_a_copy_that_does_not_end_stops_both_before_they_change_anything(self):
        exe, _ = self.install_older_build()
        # Holds the hand-over mutex without a window: a copy that takes no request to end.
        holder, answer = self.background_program("hold-mutex", "90000")
        self.assertTrue(answer["holding"])

        status, stdout, stderr = self.session.run(INSTALLER, "/S", seconds=120)
        self.assertEqual(status, ABORTED_STATUS, stdout + stderr)
        self.assertTrue(exe.read_bytes().endswith(OLDER_MARK), "the installer replaced the program")

        self.assertEqual(self.uninstall_in_place(), ABORTED_STATUS)
        self.assertEqual(sorted(p.name for p in self.install_dir().iterdir()), ["ai-selvaro.exe", "uninstall.exe"])
        self.assertTrue(exe.read_bytes().endswith(OLDER_MARK))
        self.assertEqual(self.reg_values(UNINSTALL_KEY).get("DisplayName"), "AI Selvaro")
        self.assertIn(IDENTIFIER, self.reg_values(RUN_KEY))

        # Once it has ended, the uninstall goes through.
        holder.stop()
        self.run_silently(self.install_dir() / "uninstall.exe")
        wait_for(lambda: not self.install_dir().exists(), 30, "the program's folder to go")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=2)

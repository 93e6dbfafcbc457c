"""The .deb: built with CPack from this build, its contents and the
validators' verdicts, then installed with dpkg into a scratch root, started
from its desktop entry's command line on the test desktop, and removed.

The scratch root keeps this machine as it was: dpkg keeps its database there,
the program runs from there with the machine's libraries."""

import configparser
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from expectations import IDENTIFIER
from harness import WEB_PROCESS, SessionTestCase, engine_processes

ICON_SIZES = ["16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "128x128@2", "256x256"]
PACKAGE_FILES = {
    "usr/bin/ai-selvaro",
    "usr/lib/ai-selvaro/modules/ai-selvaro-gtk.so",
    "usr/lib/ai-selvaro/modules/web-process/ai-selvaro-web-process.so",
    f"usr/share/applications/{IDENTIFIER}.desktop",
    f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml",
    "usr/share/doc/ai-selvaro/copyright",
    "usr/share/doc/ai-selvaro/changelog.gz",
    "usr/share/man/man1/ai-selvaro.1.gz",
} | {f"usr/share/icons/hicolor/{size}/apps/{IDENTIFIER}.png" for size in ICON_SIZES}
PACKAGE_TIMEOUT = 240

_package = None


def package():
    """The .deb of this build, made once per test run."""
    global _package
    if _package is None:
        config = Path(os.environ.get("SELVARO_BUILD_DIR", Path(__file__).resolve().parents[2] / "build" / "linux"))
        out = Path(tempfile.mkdtemp(prefix="selvaro-deb-"))
        result = subprocess.run(["cpack", "--config", config / "CPackConfig.cmake", "-G", "DEB", "-B", out],
                                capture_output=True, text=True, timeout=PACKAGE_TIMEOUT)
        if result.returncode != 0:
            raise AssertionError(f"cpack failed:\n{result.stdout[-3000:]}\n{result.stderr[-3000:]}")
        _package = out / "ai-selvaro_0.1.3_amd64.deb"
        if not _package.exists():
            raise AssertionError(f"cpack made no {_package.name}: {sorted(p.name for p in out.iterdir())}")
    return _package


def run(*command, **kwargs):
    return subprocess.run([str(c) for c in command], capture_output=True, text=True, timeout=PACKAGE_TIMEOUT,
                          **kwargs)


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


class Package(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.deb = package()
        cls.unpacked = Path(tempfile.mkdtemp(prefix="selvaro-deb-contents-"))
        run("dpkg-deb", "-x", cls.deb, cls.unpacked).check_returncode()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def test_contents_and_control_fields(self):
        files = {str(p.relative_to(self.unpacked)) for p in self.unpacked.rglob("*") if not p.is_dir()}
        self.assertEqual(files, PACKAGE_FILES)
        self.assertEqual(self.field("Package"), "ai-selvaro")
        self.assertEqual(self.field("Version"), "0.1.3")
        # Read from the binaries: the toolkit and the web view the module links; and the
        # proxy resolvers that bring the system's proxy settings.
        depends = self.field("Depends")
        for library in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libbrotli1", "glib-networking"):
            self.assertRegex(depends, rf"(^|, ){re.escape(library)}( |,|$)")
        self.assertEqual(self.field("Recommends"), "hunspell-ko, hunspell-en-us")
        self.assertTrue(os.access(self.unpacked / "usr/bin/ai-selvaro", os.X_OK))
        for size in ICON_SIZES:
            icon = self.unpacked / f"usr/share/icons/hicolor/{size}/apps/{IDENTIFIER}.png"
            source = Path(__file__).resolve().parents[2] / "icons" / (size.replace("@2", "@2x") + ".png")
            self.assertEqual(icon.read_bytes(), source.read_bytes(), size)
        # The installed program finds its module in the private directory.
        result = run(self.unpacked / "usr/bin/ai-selvaro", "--version")
        self.assertEqual((result.returncode, result.stdout), (0, "AI Selvaro 0.1.3\n"), result.stderr)

    def test_validators_pass(self):
        entry_path = self.unpacked / f"usr/share/applications/{IDENTIFIER}.desktop"
        result = run("desktop-file-validate", entry_path)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        entry = desktop_entry(entry_path)
        self.assertEqual(entry["Name"], "AI Selvaro")
        self.assertEqual(entry["Icon"], IDENTIFIER)
        self.assertEqual(entry["StartupWMClass"], IDENTIFIER)
        self.assertEqual(entry["X-GNOME-UsesNotifications"], "true")
        self.assertIn("Comment[ko]", entry)

        metainfo = self.unpacked / f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml"
        result = run("appstreamcli", "validate", "--no-net", "--pedantic", metainfo)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn('xml:lang="ko"', metainfo.read_text(encoding="utf-8"))

        result = run("lintian", "--tag-display-limit", "0", self.deb)
        findings = [line for line in result.stdout.splitlines() if line.startswith(("E:", "W:"))]
        self.assertEqual(findings, [], result.stdout)
        self.assertIn(result.returncode, (0, 2), result.stdout + result.stderr)

        # The manual page reads without a complaint of man's formatter.
        page = self.unpacked / "usr/share/man/man1/ai-selvaro.1.gz"
        result = run("man", "--warnings", "--local-file", page, env={**os.environ, "MANWIDTH": "80"})
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertIn("--quit", result.stdout.replace("\u2010", "-").replace("\u2212", "-"))
        # Its version and date are the release's, filled in by the build.
        self.assertRegex(result.stdout, r"AI Selvaro 0\.1\.3 +2026-12-15 +AI-SELVARO\(1\)")

    def test_apt_accepts_it_on_this_system(self):
        result = run("apt-get", "install", "--simulate", "-q", f"./{self.deb.name}", cwd=self.deb.parent)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertRegex(result.stdout, r"(?m)^Inst ai-selvaro |ai-selvaro is already the newest")


class InstalledProgram(SessionTestCase):
    session_options = {"start_program": False}

    def dpkg(self, *arguments):
        result = run("dpkg", f"--root={self.root}", "--force-not-root", "--log=/dev/null", *arguments)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def files_in_root(self):
        return {str(p.relative_to(self.root)) for p in self.root.rglob("*")
                if not str(p.relative_to(self.root)).startswith("var/lib/dpkg")}

    def test_installs_starts_from_its_entry_and_leaves_nothing_when_removed(self):
        session, x = self.session, self.x
        self.root = session.work_dir / "root"
        (self.root / "var/lib/dpkg/updates").mkdir(parents=True)
        (self.root / "var/lib/dpkg/info").mkdir()
        (self.root / "var/lib/dpkg/status").touch()
        before = self.files_in_root()
        # The libraries it depends on are the machine's, outside the scratch root's database.
        self.dpkg("--force-depends", "--install", package())
        self.assertTrue(PACKAGE_FILES <= self.files_in_root())

        entry = desktop_entry(self.root / f"usr/share/applications/{IDENTIFIER}.desktop")
        command = entry["Exec"].split()
        self.assertEqual(command, ["ai-selvaro"])
        installed = shutil.which(command[0], path=str(self.root / "usr/bin"))
        self.assertIsNotNone(installed)
        program = session.start_program(exe=installed, PATH=f"{self.root / 'usr/bin'}:{os.environ['PATH']}")
        window = session.wait_main_window()
        session.wait_tray_item()
        # The desktop ties the window to the entry by its class.
        self.assertIn(entry["StartupWMClass"], x.wm_class(window))
        self.assertEqual(Path(os.readlink(f"/proc/{program.pid}/exe")), Path(installed).resolve())
        maps = Path(f"/proc/{program.pid}/maps").read_text()
        self.assertIn(str(self.root / "usr/lib/ai-selvaro/modules/ai-selvaro-gtk.so"), maps)
        session.wait_page_loaded("/")
        web_process = session.wait_for(lambda: engine_processes(program.pid, WEB_PROCESS), message="the web process")
        self.assertIn(str(self.root / "usr/lib/ai-selvaro/modules/web-process/ai-selvaro-web-process.so"),
                      Path(f"/proc/{web_process.pop()}/maps").read_text())

        program.stop()
        self.dpkg("--purge", "ai-selvaro")
        self.assertEqual(self.files_in_root(), before)


if __name__ == "__main__":
    unittest.main()

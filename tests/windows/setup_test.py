"""The setup program under Wine, run silently (/S) as a user would run it.

It installs the program and the WebView2 loader into the user's programs
folder with Start-menu and desktop shortcuts and an uninstall entry, a second
run upgrades in place, and the uninstaller takes all of that away again while
the till's data folder, made in between, stays as it was. While the till runs
the setup program refuses to start. run_suite.sh starts this in the
project's Wine prefix.

Usage: setup_test.py QuorelRepair-Setup.exe PROGRAM.exe WEBVIEW2LOADER.dll
"""
import getpass
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
WINE_RUN = os.path.join(TOP, "scripts", "wine-run.sh")
SETUP, PROGRAM, LOADER = sys.argv[1:4]
del sys.argv[1:4]
PREFIX = os.environ["WINEPREFIX"]
KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuorelRepair"


def profile():
    users = os.path.join(PREFIX, "drive_c", "users")
    mine = os.path.join(users, getpass.getuser())
    if not os.path.isdir(mine):
        (mine,) = [d for d in glob.glob(os.path.join(users, "*")) if not d.endswith("Public")]
    return mine


PROFILE = profile()
LOCAL = os.path.join(PROFILE, "AppData", "Local")
INSTALLED = os.path.join(LOCAL, "Programs", "Quorel Repair")
DATA = os.path.join(LOCAL, "Quorel Repair")
SHORTCUTS = [
    os.path.join(PROFILE, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                 "Quorel Repair.lnk"),
    os.path.join(PROFILE, "Desktop", "Quorel Repair.lnk"),
]
# The program's path as Windows sees it, which the shortcuts point at.
TARGET = "C:\\users\\%s\\AppData\\Local\\Programs\\Quorel Repair\\Quorel Repair.exe" % (
    os.path.basename(PROFILE))


def wine(*args, env=None):
    """Runs to its end with its output in files: Wine's helper processes
    inherit the streams and outlive the program."""
    with tempfile.TemporaryFile() as out:
        code = subprocess.run([WINE_RUN, *args], stdout=out, stderr=subprocess.STDOUT,
                              env=env, timeout=120).returncode
        out.seek(0)
        return code, out.read().decode("utf-8", "replace")


def uninstall_entry():
    """The uninstall entry's values as Windows' reg.exe lists them, or None."""
    code, out = wine("reg", "query", KEY)
    if code != 0:
        return None
    values = {}
    for line in out.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) == 3 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2]
    return values


def read(path):
    with open(path, "rb") as f:
        return f.read()


def wait_for(condition, limit=60.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline and not condition():
        time.sleep(0.5)
    return condition()


class SetupTest(unittest.TestCase):
    def setUp(self):
        # Whatever an earlier, interrupted run left.
        wine("reg", "delete", KEY, "/f")
        for path in SHORTCUTS:
            if os.path.exists(path):
                os.remove(path)
        shutil.rmtree(INSTALLED, ignore_errors=True)
        shutil.rmtree(DATA, ignore_errors=True)

    def test_install_upgrade_and_uninstall_keep_the_data_folder(self):
        self.assertEqual(wine(SETUP, "/S")[0], 0)
        self.assertEqual(sorted(os.listdir(INSTALLED)),
                         ["Quorel Repair.exe", "Uninstall.exe", "WebView2Loader.dll"])
        self.assertEqual(read(os.path.join(INSTALLED, "Quorel Repair.exe")), read(PROGRAM))
        self.assertEqual(read(os.path.join(INSTALLED, "WebView2Loader.dll")), read(LOADER))
        for shortcut in SHORTCUTS:
            link = read(shortcut)
            self.assertTrue(link.startswith(b"L\0\0\0"), shortcut)  # a shell link
            self.assertTrue(TARGET.encode("utf-16-le") in link or TARGET.encode() in link,
                            shortcut)
        entry = uninstall_entry()
        uninstaller = TARGET.replace("Quorel Repair.exe", "Uninstall.exe")
        self.assertEqual(entry, {
            "DisplayName": "Quorel Repair",
            "DisplayIcon": TARGET + ",0",
            "DisplayVersion": "1.0.0",
            "Publisher": "Quorel Cloud",
            "InstallLocation": TARGET.rsplit("\\", 1)[0],
            "UninstallString": '"%s"' % uninstaller,
            "QuietUninstallString": '"%s" /S' % uninstaller,
            "NoModify": "0x1",
            "NoRepair": "0x1",
            "EstimatedSize": entry.get("EstimatedSize"),
        })
        self.assertGreater(int(entry["EstimatedSize"], 16), 1000)  # kilobytes

        # The till's data, made while it is installed.
        os.makedirs(os.path.join(DATA, "WebView2"))
        data = {"data.enc": os.urandom(64), os.path.join("WebView2", "Local State"): b"{}"}
        for name, content in data.items():
            with open(os.path.join(DATA, name), "wb") as f:
                f.write(content)

        # A second run puts the program back in the same place.
        with open(os.path.join(INSTALLED, "Quorel Repair.exe"), "wb") as f:
            f.write(b"an older version")
        self.assertEqual(wine(SETUP, "/S")[0], 0)
        self.assertEqual(read(os.path.join(INSTALLED, "Quorel Repair.exe")), read(PROGRAM))
        self.assertEqual(uninstall_entry(), entry)

        # The uninstaller copies itself away and goes on after the command
        # has returned.
        self.assertEqual(wine(os.path.join(INSTALLED, "Uninstall.exe"), "/S")[0], 0)
        self.assertTrue(wait_for(lambda: not os.path.exists(INSTALLED)), "still installed")
        for shortcut in SHORTCUTS:
            self.assertFalse(os.path.exists(shortcut), shortcut)
        self.assertIsNone(uninstall_entry())
        for name, content in data.items():
            self.assertEqual(read(os.path.join(DATA, name)), content)

    def test_the_setup_program_waits_for_the_till_to_be_closed(self):
        env = dict(os.environ, QUOREL_HEADLESS="1", QUOREL_SERVER="http://127.0.0.1:9")
        env.pop("DISPLAY", None)
        till = subprocess.Popen([WINE_RUN, PROGRAM], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(till.wait, 30)
        self.addCleanup(till.stdout.close)
        self.addCleanup(till.terminate)
        self.assertTrue(till.stdout.readline().startswith("http://127.0.0.1:"))
        self.assertNotEqual(wine(SETUP, "/S")[0], 0)
        self.assertFalse(os.path.exists(INSTALLED))
        self.assertIsNone(uninstall_entry())


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""The till in a real window under Xvfb, checked with X tools.

Starts its own X server (Xvfb) with a window manager (openbox), then the
real program, and looks at the result with xdotool, xprop and xwininfo.
Screenshots are kept in test-artifacts/.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import urllib.request

from desktop import TITLE, Desktop, wait_for

BINARY = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1
                         else "build/release/src/host/quorel-repair")
ARTIFACTS = os.path.join(os.path.dirname(__file__), "..", "..", "test-artifacts")


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def start(self, base=None, binary=BINARY):
        base = base or tempfile.mkdtemp(prefix="quorel-window-")
        self.addCleanup(shutil.rmtree, base, True)
        env = dict(self.desktop.env, LOCALAPPDATA=os.path.join(base, "local"),
                   XDG_RUNTIME_DIR=os.path.join(base, "run"), HOME=base)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc, env

    def name_the_shop(self, base):
        """Names the shop in a headless run first, so no welcome dialog covers the page."""
        env = dict(os.environ, LOCALAPPDATA=os.path.join(base, "local"),
                   XDG_RUNTIME_DIR=os.path.join(base, "run"), HOME=base, QUOREL_HEADLESS="1")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        proc = subprocess.Popen([BINARY], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        address = proc.stdout.readline().strip()
        request = urllib.request.Request(address + "api/settings", method="POST",
                                         data=b'{"storeName":"Atelier Test"}')
        with urllib.request.urlopen(request, timeout=30) as answer:
            self.assertEqual(answer.status, 200)
        proc.terminate()
        self.assertEqual(proc.wait(timeout=30), 0)
        proc.stdout.close()

    def test_window_second_start_and_close(self):
        base = tempfile.mkdtemp(prefix="quorel-window-")
        self.name_the_shop(base)
        proc, env = self.start(base)
        windows = wait_for(lambda: self.desktop.windows())
        self.assertEqual(len(windows), 1)
        window = windows[0]
        state = wait_for(lambda: "MAXIMIZED_HORZ" in self.desktop.x(
            "xprop", "-id", window, "_NET_WM_STATE") and self.desktop.x(
            "xprop", "-id", window, "_NET_WM_STATE"))
        self.assertIn("_NET_WM_STATE_MAXIMIZED_VERT", state)
        self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", state)

        # The page is drawn: the dark side bar on the left, the light content.
        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = os.path.join(ARTIFACTS, "window.png")

        def pixel(x, y):
            out = self.desktop.x("convert", shot, "-crop", f"1x1+{x}+{y}", "-format",
                                 "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:")
            return tuple(map(int, out.split())) if out.strip() else (0, 0, 0)

        def page_drawn():
            self.desktop.x("import", "-window", "root", shot)
            side, content = pixel(60, 600), pixel(900, 700)
            return max(side) < 80 and side[2] > side[0] and min(content) > 200

        self.assertTrue(wait_for(page_drawn, limit=60),
                        f"side bar {pixel(60, 600)}, content {pixel(900, 700)}")
        # Whatever the page calls itself, the window keeps its title.
        self.assertIn(f'"{TITLE}"', self.desktop.x("xprop", "-id", window, "WM_NAME"))

        # A second start raises the first window, even minimised, and ends.
        self.desktop.x("xdotool", "windowminimize", window)
        wait_for(lambda: "IsUnMapped" in self.desktop.x("xwininfo", "-id", window))
        second = subprocess.run([BINARY], env=env, capture_output=True, text=True, timeout=10)
        self.assertEqual(second.returncode, 0)
        self.assertEqual(second.stdout, "")
        self.assertTrue(wait_for(lambda: "IsViewable" in self.desktop.x("xwininfo", "-id", window),
                                 limit=5))
        self.assertEqual(self.desktop.all_windows(), [window])

        # Closing the window ends the program with status 0.
        self.desktop.x("xdotool", "windowclose", window)
        self.assertEqual(proc.wait(timeout=20), 0)

    def start_without_module(self):
        """The program alone, without its window module beside it."""
        folder = tempfile.mkdtemp(prefix="quorel-lonely-")
        self.addCleanup(shutil.rmtree, folder, True)
        lonely = os.path.join(folder, "quorel-repair")
        shutil.copy(BINARY, lonely)
        proc, _ = self.start(binary=lonely)
        return proc, folder

    def test_a_missing_window_module_is_named_with_where_it_was_looked_for(self):
        proc, folder = self.start_without_module()
        dialog = wait_for(lambda: self.desktop.windows())
        self.assertTrue(dialog, "no message box appeared")
        os.makedirs(ARTIFACTS, exist_ok=True)
        self.desktop.x("import", "-window", dialog[0],
                       os.path.join(ARTIFACTS, "linux-missing-window-module.png"))
        self.desktop.x("xdotool", "windowclose", dialog[0])
        _, err = proc.communicate(timeout=20)
        self.assertEqual(proc.returncode, 0)
        self.assertIn("quorel-window.so est introuvable", err)
        self.assertIn(os.path.join(folder, "quorel-window.so"), err)
        self.assertIn(os.path.join(folder, "../lib/quorel-repair/quorel-window.so"), err)
        self.assertNotIn("WebKitGTK", err)

    def test_a_stop_request_ends_the_program_while_the_box_shows_or_before(self):
        for before_box in (False, True):
            proc, _ = self.start_without_module()
            if not before_box:
                self.assertTrue(wait_for(lambda: self.desktop.windows()), "no message box appeared")
            proc.terminate()
            proc.communicate(timeout=20)
            # Taken by the program once it has started (status 0), or ending
            # it by the signal's default action before that.
            self.assertIn(proc.returncode, (0, -signal.SIGTERM), f"before the box: {before_box}")
            self.assertTrue(self.desktop.wait_until_gone(), f"before the box: {before_box}")

    def test_without_any_display_it_serves_headless(self):
        base = tempfile.mkdtemp(prefix="quorel-nodisplay-")
        self.addCleanup(shutil.rmtree, base, True)
        env = dict(os.environ, LOCALAPPDATA=base, XDG_RUNTIME_DIR=base)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QUOREL_HEADLESS"):
            env.pop(name, None)
        proc = subprocess.Popen([BINARY], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
        address = proc.stdout.readline().strip()
        self.assertRegex(address, r"^http://127\.0\.0\.1:\d+/$")
        proc.terminate()
        _, err = proc.communicate(timeout=20)
        self.assertEqual(proc.returncode, 0)
        self.assertIn("ouvrez " + address, err)


if __name__ == "__main__":
    missing = [t for t in ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import")
               if shutil.which(t) is None]
    if missing:
        sys.exit("window tests need: " + ", ".join(missing))
    unittest.main()

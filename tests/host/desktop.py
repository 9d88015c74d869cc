"""A desktop for tests that look at real windows: an X server (Xvfb) with a
window manager (openbox), looked at with X tools. Used by the Linux window
test and by the Windows program's test under Wine."""
import os
import subprocess
import time

TITLE = "Quorel Repair"


def wait_for(condition, limit=30.0):
    """The condition's first true value within `limit` seconds, else its last."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    return condition()


class Desktop:
    """An X server with a window manager, until close()."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            self.display = ":" + f.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("QUOREL_HEADLESS", None)
        self.wm = subprocess.Popen(["openbox"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)

    def x(self, *args):
        done = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=30)
        return done.stdout

    def windows(self, title=TITLE):
        out = self.x("xdotool", "search", "--onlyvisible", "--name", f"^{title}$")
        return out.split()

    def all_windows(self, title=TITLE):
        return self.x("xdotool", "search", "--name", f"^{title}$").split()

    def wait_until_gone(self, title=TITLE, limit=30.0):
        """A program's window can outlive the program for a moment on the X side."""
        return wait_for(lambda: not self.windows(title), limit)

    def close(self):
        for proc in (self.wm, self.xvfb):
            proc.terminate()
            proc.wait(timeout=10)

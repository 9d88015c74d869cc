"""The state file as another program sees it, and the headless start."""
import json
import os
import shutil
import signal
import subprocess
import sys
import unittest

from till import Till, load_state, open_state

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else "build/release/src/host/quorel-repair"


class TillTestCase(unittest.TestCase):
    def start(self, **kwargs):
        """A till whose folders are removed once the test ends."""
        till = Till(BINARY, **kwargs)
        self.addCleanup(shutil.rmtree, till.base, True)
        self.addCleanup(till.stop)
        return till


class StateFileFromOutside(TillTestCase):
    def test_independent_decryption_reads_what_the_till_wrote(self):
        till = self.start()
        status, body = till.request("POST", "/api/repairs",
                                    {"customerName": "Yacine Haddad", "price": 4500})
        self.assertEqual(status, 200)
        reference = json.loads(body)["reference"]
        self.assertEqual(till.stop(), 0)
        # The change is in the journal; the next start folds it into the
        # snapshot.
        self.assertEqual(sorted(os.listdir(till.data_dir)), ["data.journal", "data.lock"])
        journal_state = load_state(till.data_dir)
        again = self.start(base=till.base)
        self.assertEqual(again.request("GET", "/api/repairs")[0], 200)
        self.assertEqual(again.stop(), 0)
        self.assertEqual(sorted(os.listdir(till.data_dir)), ["data.enc", "data.lock"])

        with open(till.state_path(), "rb") as f:
            self.assertNotIn(b"Yacine", f.read())
        state = json.loads(open_state(till.state_path()))
        for key in ("repairs", "seq", "outbox", "syncCursor"):
            self.assertEqual(state[key], journal_state[key], key)
        self.assertEqual(state["seq"], 1)
        (repair,) = state["repairs"].values()
        self.assertEqual(repair["customerName"], "Yacine Haddad")
        self.assertEqual(repair["reference"], reference)
        self.assertEqual(list(state), ["settings", "repairs", "seq", "outbox", "syncCursor"])
        self.assertEqual(state["outbox"], {f"repair:{repair['id']}": {"kind": "repair",
                                                                       "localId": repair["id"]}})
        self.assertEqual(os.stat(till.state_path()).st_mode & 0o777, 0o600)
        self.assertEqual(os.stat(till.data_dir).st_mode & 0o777, 0o700)

    def test_a_file_that_does_not_open_waits_untouched_until_the_shop_starts_anew(self):
        first = self.start()
        first.request("POST", "/api/repairs", {"customerName": "A"})
        first.stop()
        folded = self.start(base=first.base)  # folds the journal into the snapshot
        folded.stop()
        with open(first.state_path(), "r+b") as f:
            f.seek(20)
            byte = f.read(1)
            f.seek(20)
            f.write(bytes([byte[0] ^ 0xFF]))
        with open(first.state_path(), "rb") as f:
            damaged = f.read()

        second = self.start(base=first.base)
        status, body = second.request("GET", "/api/status")
        self.assertEqual((status, json.loads(body)["unreadableData"]), (200, True))
        status, _ = second.request("POST", "/api/repairs", {"customerName": "B"})
        self.assertEqual(status, 503)
        with open(first.state_path(), "rb") as f:
            self.assertEqual(f.read(), damaged)
        status, _ = second.request("POST", "/api/data/start-anew", {})
        self.assertEqual(status, 200)
        status, body = second.request("GET", "/api/repairs")
        self.assertEqual((status, body), (200, "[]\n"))
        second.stop()
        aside = [n for n in os.listdir(first.data_dir) if n.startswith("data.enc.unreadable-")]
        self.assertEqual(len(aside), 1)
        with open(os.path.join(first.data_dir, aside[0]), "rb") as f:
            self.assertEqual(f.read(), damaged)


class OneTillPerDataFolder(TillTestCase):
    def run_second(self, base, extra_env=None):
        """A second till on `base`'s data folder, which should end at once."""
        try:
            return subprocess.run([BINARY], env=Till.environment(base, extra_env),
                                  capture_output=True, text=True, timeout=15)
        except subprocess.TimeoutExpired:
            self.fail("the second till kept running")

    def test_a_second_session_on_the_same_data_is_refused(self):
        first = self.start()
        status, body = first.request("POST", "/api/repairs", {"customerName": "Amine"})
        self.assertEqual(status, 200)
        journal = os.path.join(first.data_dir, "data.journal")
        with open(journal, "rb") as f:
            saved = f.read()

        other_runtime = os.path.join(first.base, "other-session")
        os.makedirs(other_runtime, mode=0o700)
        second = self.run_second(first.base, {"XDG_RUNTIME_DIR": other_runtime})
        self.assertEqual(second.returncode, 1)
        self.assertEqual(second.stdout, "")
        self.assertIn("Quorel Repair est déjà ouvert sur ce dossier de données.", second.stderr)

        # The first till serves on, and its file is as it left it.
        with open(journal, "rb") as f:
            self.assertEqual(f.read(), saved)
        self.assertEqual(sorted(os.listdir(first.data_dir)), ["data.journal", "data.lock"])
        status, body = first.request("POST", "/api/repairs", {"customerName": "Yacine"})
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)["reference"], "TR-1002")
        self.assertEqual(first.stop(), 0)
        state = load_state(first.data_dir)
        self.assertEqual(sorted(r["customerName"] for r in state["repairs"].values()),
                         ["Amine", "Yacine"])

    def test_a_second_copy_in_the_same_session_ends_quietly(self):
        first = self.start()
        second = self.run_second(first.base)
        self.assertEqual((second.returncode, second.stdout, second.stderr), (0, "", ""))
        self.assertEqual(first.request("GET", "/api/repairs")[0], 200)

    def test_the_folder_is_free_again_once_the_first_till_ends(self):
        first = self.start()
        first.request("POST", "/api/repairs", {"customerName": "Amine"})
        self.assertEqual(first.stop(), 0)
        other_runtime = os.path.join(first.base, "other-session")
        os.makedirs(other_runtime, mode=0o700)
        second = self.start(base=first.base, extra_env={"XDG_RUNTIME_DIR": other_runtime})
        status, body = second.request("GET", "/api/repairs")
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)[0]["customerName"], "Amine")


class HeadlessStart(TillTestCase):
    def test_prints_its_address_and_stops_cleanly_on_signals(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            till = self.start()
            self.assertRegex(till.address, r"^http://127\.0\.0\.1:\d+/$")
            self.assertEqual(till.request("GET", "/api/status")[0], 200)
            self.assertEqual(till.stop(sig), 0)

    def test_a_listener_that_cannot_open_ends_with_status_1_and_a_message(self):
        # In a network namespace of its own, where the only port the system
        # may hand out is already taken, the till cannot open its listener.
        occupy_then_run = (
            "import os, socket, subprocess, sys\n"
            "with open('/proc/sys/net/ipv4/ip_local_port_range', 'w') as f:\n"
            "    f.write('40000 40000')\n"
            "s = socket.socket()\n"
            "s.bind(('127.0.0.1', 40000))\n"
            "s.listen()\n"
            "done = subprocess.run([sys.argv[1]], capture_output=True, text=True, timeout=30)\n"
            "sys.stdout.write(done.stdout)\n"
            "sys.stderr.write(done.stderr)\n"
            "sys.exit(done.returncode)\n")
        base = Till.fresh_base()
        self.addCleanup(shutil.rmtree, base, True)
        env = dict(os.environ, QUOREL_HEADLESS="1", LOCALAPPDATA=base, XDG_RUNTIME_DIR=base)
        probe = subprocess.run(["unshare", "-n", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("network namespaces are not available to this user")
        done = subprocess.run(["unshare", "-n", sys.executable, "-c", occupy_then_run, BINARY],
                              env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertIn("Impossible de démarrer Quorel Repair.", done.stderr)


if __name__ == "__main__":
    unittest.main()

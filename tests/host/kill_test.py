"""Every answered change survives the program being killed at any moment.

Runs the real till many times against one data folder, streams changes at
it, kills it with SIGKILL at a random moment, and checks that the state file
and its journal still open, hold every change that had been answered, and that no
reference was ever handed out twice. The moments come from a seed that the
test prints; QUOREL_KILL_SEED replays a run.
"""
import json
import os
import random
import shutil
import signal
import sys
import threading
import time
import unittest

from till import Till, load_state

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else "build/release/src/host/quorel-repair"
KILLS = int(os.environ.get("QUOREL_KILLS", "120"))


class KilledAtAnyMoment(unittest.TestCase):
    def test_answered_changes_survive_sigkill(self):
        base = Till.fresh_base()
        self.addCleanup(shutil.rmtree, base, True)
        # The seed is printed first, so that a failing run can be replayed.
        seed = int(os.environ.get("QUOREL_KILL_SEED") or time.time_ns())
        print(f"kill test seed: {seed} (replay with QUOREL_KILL_SEED={seed})", flush=True)
        rng = random.Random(seed)
        answered = {}  # id -> (reference, notes, amountPaid) as last answered
        references = set()

        for run in range(KILLS):
            till = Till(BINARY, base=base)
            stop = threading.Event()

            def stream():
                conn = till.connection()
                k = 0
                try:
                    while not stop.is_set():
                        k += 1
                        status, body = till.request(
                            "POST", "/api/repairs", {"notes": f"{run}-{k}"}, conn)
                        repair = json.loads(body)
                        answered[repair["id"]] = (repair["reference"], repair["notes"], 0)
                        references.add(repair["reference"])
                        status, body = till.request(
                            "POST", f"/api/repairs/{repair['id']}/payment", {"amount": k}, conn)
                        paid = json.loads(body)
                        answered[repair["id"]] = (paid["reference"], paid["notes"],
                                                  paid["amountPaid"])
                except (OSError, ValueError):
                    pass  # the program was killed under us
                finally:
                    conn.close()

            streamer = threading.Thread(target=stream)
            streamer.start()
            time.sleep(rng.uniform(0.0, 0.12))
            till.stop(signal.SIGKILL)
            stop.set()
            streamer.join(timeout=30)

            state = load_state(till.data_dir)
            if state is None:
                # Killed before the first change was answered.
                self.assertEqual(answered, {}, f"run {run}")
                continue
            for repair_id, (reference, notes, paid) in answered.items():
                self.assertIn(repair_id, state["repairs"], f"run {run}")
                kept = state["repairs"][repair_id]
                self.assertEqual(kept["reference"], reference, f"run {run}")
                self.assertEqual(kept["notes"], notes, f"run {run}")
                self.assertGreaterEqual(kept["amountPaid"], paid, f"run {run}")
            kept_refs = [r["reference"] for r in state["repairs"].values()]
            self.assertEqual(len(kept_refs), len(set(kept_refs)), f"run {run}")
            self.assertEqual(state["seq"], len(state["repairs"]), f"run {run}")
            self.assertFalse(
                [n for n in os.listdir(till.data_dir) if "unreadable" in n], f"run {run}")

        self.assertGreater(len(answered), KILLS, "the stream hardly ever got an answer")
        # No reference was ever answered twice, across all the runs.
        self.assertEqual(len(references), len(answered))


if __name__ == "__main__":
    unittest.main()

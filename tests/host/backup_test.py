"""Backups, a restore and the account token through the real program."""
import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest
import urllib.parse

from till import Till, journal_records, load_state

BINARY = sys.argv.pop(1) if len(sys.argv) > 1 else "build/release/src/host/quorel-repair"
READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "read-backup.py")
PASSWORD = "كلمة سر طويلة"
NAME = re.compile(r"^quorel-repair-Atelier-Karim-\d{8}T\d{6}Z\.qrbackup$")


class BackupsOfTheRealTill(unittest.TestCase):
    def start(self, **kwargs):
        # The kept token makes the till sync: to a closed port on this machine.
        till = Till(BINARY, extra_env={"QUOREL_SERVER": "http://127.0.0.1:9"}, **kwargs)
        self.addCleanup(shutil.rmtree, till.base, True)
        self.addCleanup(till.stop)
        return till

    def send(self, till, method, path, body=b"", headers=None):
        conn = till.connection()
        try:
            conn.request(method, path, body=body, headers=headers or {})
            res = conn.getresponse()
            return res.status, dict(res.getheaders()), res.read()
        finally:
            conn.close()

    def wait_for_backup(self, till):
        for _ in range(300):
            status = json.loads(till.request("GET", "/api/backup")[1])
            if status["lastBackupAt"]:
                return status
            time.sleep(0.05)
        self.fail("no backup was written")

    def test_a_backup_moves_the_shop_to_another_installation(self):
        till = self.start()
        self.assertEqual(till.request("POST", "/api/settings", {"storeName": "Atelier Karim"})[0],
                         200)
        self.assertEqual(till.request("POST", "/api/repairs", {"customerName": "Yacine"})[0], 200)
        self.assertEqual(till.request("POST", "/api/backup/password", {"password": PASSWORD})[0],
                         200)
        self.assertEqual(till.request("POST", "/api/account/token", {"token": "tok-9f2"})[0], 200)
        status = self.wait_for_backup(till)
        self.assertEqual(status["lastError"], "")
        written = os.listdir(os.path.join(till.data_dir, "Backups"))
        self.assertEqual(len(written), 1)
        self.assertRegex(written[0], NAME)

        code, headers, backup = self.send(till, "POST", "/api/backup")
        self.assertEqual(code, 200)
        self.assertEqual(headers["Content-Type"], "application/octet-stream")
        self.assertTrue(backup.startswith(b"QRBACKUP"))
        self.assertNotIn(b"Yacine", backup)
        # Neither secret reaches the disk in the clear, nor any answer.
        for name in os.listdir(till.data_dir):
            path = os.path.join(till.data_dir, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    self.assertNotIn(b"tok-9f2", f.read())
        answers = "".join(till.request("GET", path)[1] for path in
                          ("/api/status", "/api/settings", "/api/backup", "/api/account"))
        self.assertNotIn("tok-9f2", answers)
        self.assertNotIn(PASSWORD, answers)
        self.assertEqual(till.stop(), 0)
        kept = load_state(till.data_dir)
        self.assertEqual(kept["accountToken"], "tok-9f2")
        self.assertEqual(kept["backupPassword"], PASSWORD)

        # The documented layout is enough to open it: the short reader, with
        # python3-cryptography alone, finds the whole state the till kept.
        backup_path = os.path.join(till.base, "copy.qrbackup")
        with open(backup_path, "wb") as f:
            f.write(backup)
        read = subprocess.run([sys.executable, READER, backup_path], capture_output=True,
                              env=dict(os.environ, QUOREL_BACKUP_PASSWORD=PASSWORD), timeout=60)
        self.assertEqual(read.returncode, 0, read.stderr)
        self.assertEqual(json.loads(read.stdout), kept)
        refused = subprocess.run([sys.executable, READER, backup_path], capture_output=True,
                                 env=dict(os.environ, QUOREL_BACKUP_PASSWORD="mauvais"), timeout=60)
        self.assertEqual(refused.returncode, 2)

        # Another installation, a shop of its own: the backup replaces it.
        other = self.start()
        self.assertEqual(other.request("POST", "/api/repairs", {"customerName": "Nadia"})[0], 200)
        wrong = self.send(other, "POST", "/api/restore", backup,
                          {"X-Backup-Password": urllib.parse.quote("mauvais mot")})
        self.assertEqual((wrong[0], wrong[2]), (400, b'{"error":"WRONG_PASSWORD"}\n'))
        code, _, body = self.send(other, "POST", "/api/restore", backup,
                                  {"X-Backup-Password": urllib.parse.quote(PASSWORD),
                                   "Content-Type": "application/octet-stream"})
        self.assertEqual((code, body), (200, b'{"ok":true}\n'))
        repairs = json.loads(other.request("GET", "/api/repairs")[1])
        self.assertEqual([r["customerName"] for r in repairs], ["Yacine"])
        # That installation keeps its own account (none) unless asked to take
        # the backup's.
        self.assertEqual(json.loads(other.request("GET", "/api/account")[1])["tokenSet"], False)
        code, _, body = self.send(other, "POST", "/api/restore/take-account", backup,
                                  {"X-Backup-Password": urllib.parse.quote(PASSWORD),
                                   "Content-Type": "application/octet-stream"})
        self.assertEqual((code, body), (200, b'{"ok":true}\n'))
        self.assertEqual(json.loads(other.request("GET", "/api/account")[1])["tokenSet"], True)
        self.assertEqual(other.stop(), 0)
        self.assertEqual(load_state(other.data_dir), kept)
        aside = [n for n in os.listdir(other.data_dir) if n.startswith("data.enc.before-restore-")]
        self.assertEqual(len(aside), 2)
        self.assertEqual(journal_records(os.path.join(other.data_dir, "data.journal")), [])
        again = self.start(base=other.base)
        repairs = json.loads(again.request("GET", "/api/repairs")[1])
        self.assertEqual([r["customerName"] for r in repairs], ["Yacine"])


if __name__ == "__main__":
    unittest.main()

"""The Windows program under Wine, as a separate process.

Started headless in the project's Wine prefix, it must answer the API byte
for byte as the Linux program does, write a state file that an independent
decryption opens (and open one sealed elsewhere), push a change to a fake
cloud service on loopback, let a second copy end at once, and, on a
desktop (Xvfb with openbox) without headless mode and without a WebView2
runtime (Wine has none), show its French box about the missing web view
while its server already answers, and end once the box is dismissed; a
screenshot of the box is kept in test-artifacts/. window_tool.exe reads the
box's texts from the Windows side. run_suite.sh starts this with the
machine's expected fingerprint in QUOREL_EXPECT_FINGERPRINT.

Usage: process_test.py WINDOWS_PROGRAM.exe WINDOW_TOOL.exe [LINUX_PROGRAM]
"""
import getpass
import glob
import hashlib
import http.client
import http.server
import json
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
WINE_RUN = os.path.join(TOP, "scripts", "wine-run.sh")
WINDOWS_PROGRAM = sys.argv.pop(1)
WINDOW_TOOL = sys.argv.pop(1)
LINUX_PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else None
KEY_PREFIX = b"HarborShop/v2/data-vault/b07e31d9c5a|"
FINGERPRINT = os.environ["QUOREL_EXPECT_FINGERPRINT"]
PREFIX = os.environ["WINEPREFIX"]
ARTIFACTS = os.path.join(TOP, "test-artifacts")

def data_dir():
    """Wine sets LOCALAPPDATA itself, to the prefix's profile of this user."""
    users = os.path.join(PREFIX, "drive_c", "users")
    mine = os.path.join(users, getpass.getuser())
    if not os.path.isdir(mine):
        (mine,) = [d for d in glob.glob(os.path.join(users, "*")) if not d.endswith("Public")]
    return os.path.join(mine, "AppData", "Local", "Quorel Repair")


DATA_DIR = data_dir()


def state_key():
    return hashlib.sha256(KEY_PREFIX + FINGERPRINT.encode("ascii")).digest()


# The Linux tests' reader of the snapshot and its journal, keyed with this
# prefix's fingerprint instead of the Linux machine's.
sys.path.insert(0, os.path.join(TOP, "tests", "host"))
import till as till_files  # noqa: E402
from desktop import Desktop, wait_for  # noqa: E402

till_files.machine_fingerprint = lambda: FINGERPRINT


def self_signed_certificate(folder):
    """A certificate for 127.0.0.1 signed by its own key: files cert, key."""
    import datetime
    import ipaddress
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName(
                [x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
            .sign(key, hashes.SHA256()))
    cert_path, key_path = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    with open(cert_path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM,
                                  serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return cert_path, key_path


def till_state():
    """The state the data folder holds, read independently of the program."""
    return till_files.load_state(DATA_DIR)


def run_to_files(command, env):
    """Runs to its end with its output in files, not pipes: Wine's helper
    processes inherit the streams and outlive the program, so waiting for a
    pipe's end would wait for them."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(command, env=env, stdout=out, stderr=err, timeout=60).returncode
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(command, code, out.read(), err.read())


def prefix_listening_ports():
    """The loopback TCP ports listened on by this Wine prefix's processes
    (Wine's server holds the sockets of the programs it runs)."""
    marker = ("WINEPREFIX=" + PREFIX).encode()
    inodes = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if marker not in f.read().split(b"\0"):
                    continue
            for fd in os.listdir("/proc/%s/fd" % pid):
                target = os.readlink("/proc/%s/fd/%s" % (pid, fd))
                if target.startswith("socket:["):
                    inodes.add(target[8:-1])
        except OSError:
            continue
    ports = []
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            local, state, inode = fields[1], fields[3], fields[9]
            if state == "0A" and inode in inodes and local.startswith("0100007F:"):
                ports.append(int(local.split(":")[1], 16))
    return sorted(set(ports))


class Program:
    """One headless run; `command` is the program (under Wine for a .exe)."""

    def __init__(self, program, extra_env=None, base=None):
        env = dict(os.environ)
        env.pop("QUOREL_TOKEN", None)
        env.pop("DISPLAY", None)
        env.update({"QUOREL_HEADLESS": "1", "QUOREL_SERVER": "http://127.0.0.1:9"})
        if base:  # the Linux program's folders
            env.update({"LOCALAPPDATA": os.path.join(base, "local"),
                        "XDG_RUNTIME_DIR": os.path.join(base, "run")})
            os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        env.update(extra_env or {})
        command = [WINE_RUN, program] if program.endswith(".exe") else [program]
        self.proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()
        match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/", self.address)
        if not match:
            self.stop()
            raise AssertionError("no address: %r" % self.address)
        self.port = int(match.group(1))

    def request(self, method, path, body=None, headers=None):
        return Program.request_port(self.port, method, path, body, headers)

    @staticmethod
    def request_port(port, method, path, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            res = conn.getresponse()
            return res.status, res.getheader("Content-Type"), res.read()
        finally:
            conn.close()

    def json(self, method, path, body=None):
        status, _, data = self.request(method, path, None if body is None else json.dumps(body))
        assert status == 200, (method, path, status, data)
        return json.loads(data)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        code = self.proc.wait(timeout=30)
        self.proc.stdout.close()
        return code


class WindowsProgramTest(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(DATA_DIR, ignore_errors=True)

    def start(self, extra_env=None):
        program = Program(WINDOWS_PROGRAM, extra_env)
        self.addCleanup(program.stop)
        return program

    def test_answers_match_the_linux_program_byte_for_byte(self):
        if not LINUX_PROGRAM:
            self.skipTest("no Linux program given")
        base = tempfile.mkdtemp(prefix="quorel-wine-linux-")
        self.addCleanup(shutil.rmtree, base, True)
        linux = Program(LINUX_PROGRAM, base=base)
        self.addCleanup(linux.stop)
        windows = self.start()

        def script(program):
            """Status, content type and body of each answer, ids and times masked."""
            answers = []

            def ask(method, path, body=None):
                status, kind, data = program.request(method, path, body)
                answers.append((method, path.split("/r_")[0], status, kind, data))
                return data

            ask("GET", "/api/status")
            ask("POST", "/api/settings", json.dumps({
                "storeName": "Atelier Étoile", "phone": "0550 12 34 56", "refPrefix": "AE",
                "deviceModels": ["Galaxy A14"], "issuePresets": ["Écran"],
                "technicians": ["Nadia"], "lang": "ar"}))
            created = json.loads(ask("POST", "/api/repairs", json.dumps({
                "deviceModel": "Galaxy A14", "issue": "Écran cassé", "customerName": "يوسف",
                "customerPhone": "0661", "technicianName": "Nadia", "price": 4500, "notes": "\u2014"})))
            rid = created["id"]
            ask("POST", "/api/repairs/%s/payment" % rid, json.dumps({"amount": 1000}))
            ask("POST", "/api/repairs/%s/cost" % rid, json.dumps({"label": "Vitre", "amount": 900}))
            ask("POST", "/api/repairs/%s/status" % rid, json.dumps({"status": "COMPLETED"}))
            ask("PATCH", "/api/repairs/%s" % rid, json.dumps({"price": 5000}))
            ask("GET", "/api/repairs/%s" % rid)
            ask("GET", "/api/repairs")
            ask("GET", "/api/repairs/r_000000000000000000000000")
            ask("PATCH", "/api/repairs/r_000000000000000000000000", "{}")
            ask("GET", "/api/nothing")
            ask("POST", "/api/repairs", "not json")
            ask("DELETE", "/api/repairs/%s" % rid)
            ask("GET", "/api/repairs")
            ask("GET", "/api/sync")
            ask("GET", "/app.css")
            mask = re.compile(rb"r_[0-9a-f]{24}|\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")
            return [(m, p, s, k, mask.sub(b"X", d)) for m, p, s, k, d in answers]

        expected, seen = script(linux), script(windows)
        self.assertEqual(len(seen), len(expected))
        for want, got in zip(expected, seen):
            self.assertEqual(got, want)

    def test_a_backup_moves_between_the_linux_and_the_windows_program(self):
        if not LINUX_PROGRAM:
            self.skipTest("no Linux program given")
        password = "mot de passe سري"
        base = tempfile.mkdtemp(prefix="quorel-wine-backup-")
        self.addCleanup(shutil.rmtree, base, True)

        def shop(program, name):
            """A shop of its own; its backup and its list of repairs."""
            program.json("POST", "/api/settings", {"storeName": name})
            program.json("POST", "/api/repairs", {"customerName": "يوسف " + name, "price": 4500})
            program.json("POST", "/api/backup/password", {"password": password})
            status, kind, backup = program.request("POST", "/api/backup")
            self.assertEqual((status, kind, backup[:8]),
                             (200, "application/octet-stream", b"QRBACKUP"))
            return backup, program.json("GET", "/api/repairs")

        def restore(program, backup):
            status, _, answer = program.request("POST", "/api/restore", backup, {
                "Content-Type": "application/octet-stream",
                "X-Backup-Password": urllib.parse.quote(password)})
            self.assertEqual((status, answer), (200, b'{"ok":true}\n'))

        linux = Program(LINUX_PROGRAM, base=base)
        self.addCleanup(linux.stop)
        windows = self.start()
        from_linux, linux_repairs = shop(linux, "Atelier Linux")
        from_windows, windows_repairs = shop(windows, "Atelier Windows")
        restore(windows, from_linux)
        self.assertEqual(windows.json("GET", "/api/repairs"), linux_repairs)
        self.assertEqual(windows.json("GET", "/api/settings")["storeName"], "Atelier Linux")
        restore(linux, from_windows)
        self.assertEqual(linux.json("GET", "/api/repairs"), windows_repairs)
        # What the Windows program held before is kept aside, sealed for
        # this machine, and its restored state opens after a restart.
        windows.stop()
        aside = glob.glob(os.path.join(DATA_DIR, "data.enc.before-restore-*"))
        self.assertEqual(len(aside), 1, os.listdir(DATA_DIR))
        self.assertEqual(json.loads(till_files.open_state(aside[0]))["settings"]["storeName"],
                         "Atelier Windows")
        self.assertEqual(self.start().json("GET", "/api/repairs"), linux_repairs)

    def test_state_file_written_opened_elsewhere_and_read_back(self):
        till = self.start()
        repair = till.json("POST", "/api/repairs", {"customerName": "Yacine Haddad", "price": 4500})
        self.assertNotEqual(till.stop(), 0)  # ended from outside
        for name in os.listdir(DATA_DIR):
            with open(os.path.join(DATA_DIR, name), "rb") as f:
                self.assertNotIn(b"Yacine", f.read())
        state = till_state()
        self.assertEqual(state["seq"], 1)
        self.assertEqual(state["repairs"][repair["id"]]["reference"], "TR-1001")

        again = self.start()
        (listed,) = again.json("GET", "/api/repairs")
        self.assertEqual(listed["customerName"], "Yacine Haddad")
        again.stop()

        # A file sealed by another program with this machine's key opens.
        for name in os.listdir(DATA_DIR):
            if name.startswith("data."):
                os.remove(os.path.join(DATA_DIR, name))
        state["settings"]["storeName"] = "Sealed elsewhere"
        nonce = os.urandom(12)
        plain = json.dumps(state, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
        with open(os.path.join(DATA_DIR, "data.enc"), "wb") as f:
            f.write(nonce + AESGCM(state_key()).encrypt(nonce, plain, None))
        third = self.start()
        self.assertEqual(third.json("GET", "/api/settings")["storeName"], "Sealed elsewhere")
        self.assertEqual(third.json("POST", "/api/repairs", {})["reference"], "TR-1002")

    def set_serial(self, serial):
        """Wine reports drive C:'s serial from this file of the prefix, read
        again only by a new wineserver: the running one is left to end (once
        every program of the prefix, other suites' too, has ended). True
        once it has."""
        with open(os.path.join(PREFIX, "drive_c", ".windows-serial"), "w") as f:
            f.write(serial + "\n")
        try:
            subprocess.run(["wineserver", "-w"], env=os.environ, timeout=120, check=False)
            return True
        except subprocess.TimeoutExpired:
            return False

    def test_data_survives_a_changed_serial_and_else_waits_for_the_shops_choice(self):
        till = self.start()
        repair = till.json("POST", "/api/repairs", {"customerName": "Nadia Belkacem"})
        till.stop()
        with open(os.path.join(DATA_DIR, "data.key"), "rb") as f:
            protected = f.read()
        # A DPAPI blob (version 1; Wine names its own provider where Windows
        # has a GUID), never the key itself.
        self.assertTrue(protected.startswith(b"\x01\x00\x00\x00"), protected[:20].hex())
        self.assertNotIn(state_key(), protected)

        # The same user on a machine whose identity changed: the key's copy
        # opens the data, which is sealed again under the new fingerprint.
        self.addCleanup(self.set_serial, "1234abcd")
        if not self.set_serial("0badf00d"):
            self.skipTest("Wine's server did not end in time for the new serial")
        moved = self.start()
        (listed,) = moved.json("GET", "/api/repairs")
        self.assertEqual(listed["id"], repair["id"])
        self.assertFalse(moved.json("GET", "/api/status")["unreadableData"])
        moved.stop()
        new_print = hashlib.sha256(("quorel-repair|%s|%s|0df0ad0b" % (
            os.environ["QUOREL_EXPECT_GUID"], os.environ["QUOREL_EXPECT_NAME"])).encode()).hexdigest()
        original = till_files.machine_fingerprint
        till_files.machine_fingerprint = lambda: new_print
        try:
            self.assertIn(repair["id"], till_state()["repairs"])
        finally:
            till_files.machine_fingerprint = original

        # Without a copy that opens (another Windows user, say), the data
        # waits untouched for the shop's choice.
        os.remove(os.path.join(DATA_DIR, "data.key"))
        if not self.set_serial("1234abcd"):
            self.skipTest("Wine's server did not end in time for the new serial")
        def files():
            kept = {}
            for name in os.listdir(DATA_DIR):
                with open(os.path.join(DATA_DIR, name), "rb") as f:
                    kept[name] = f.read()
            return kept

        before = files()
        held = self.start()
        self.assertTrue(held.json("GET", "/api/status")["unreadableData"])
        status, _, _ = held.request("POST", "/api/repairs", "{}")
        self.assertEqual(status, 503)
        self.assertEqual(before, files())
        self.assertEqual(held.json("POST", "/api/data/start-anew", {}), {"ok": True})
        self.assertEqual(held.json("GET", "/api/repairs"), [])
        aside = glob.glob(os.path.join(DATA_DIR, "data.enc.unreadable-*"))
        self.assertEqual(len(aside), 1, os.listdir(DATA_DIR))
        with open(aside[0], "rb") as f:
            self.assertEqual(f.read(), before["data.enc"])

    def test_a_change_reaches_the_cloud_service_on_loopback(self):
        seen = []
        got = threading.Event()

        class Service(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers["Content-Length"]))
                seen.append((self.path, dict(self.headers), json.loads(body)))
                answer = b'{"ok":true,"serverTime":"2026-12-15T10:00:00Z"}'
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(answer)))
                self.end_headers()
                self.wfile.write(answer)
                got.set()

            def log_message(self, *args):
                pass

        service = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
        threading.Thread(target=service.serve_forever, daemon=True).start()
        self.addCleanup(service.server_close)
        self.addCleanup(service.shutdown)
        till = self.start({"QUOREL_SERVER": "http://127.0.0.1:%d/" % service.server_port,
                           "QUOREL_TOKEN": "tok-secret"})
        rid = till.json("POST", "/api/repairs", {"customerName": "Sync"})["id"]
        deadline = time.time() + 30
        while time.time() < deadline and till.json("GET", "/api/sync")["pending"] != 0:
            time.sleep(0.2)
        sync = till.json("GET", "/api/sync")
        self.assertEqual((sync["pending"], sync["configured"]), (0, True))
        sent = [s for s in seen if any(c["localId"] == rid for c in s[2]["changes"])]
        self.assertTrue(sent, seen)
        path, headers, body = sent[0]
        self.assertEqual(path, "/api/licensing/sync")
        self.assertEqual(headers["User-Agent"], "QuorelRepair/1.0 (Windows)")
        self.assertEqual(body["fingerprint"], FINGERPRINT)
        self.assertEqual(body["token"], "tok-secret")
        till.stop()
        self.assertEqual(till_state()["syncCursor"], "2026-12-15T10:00:00Z")

    def test_a_certificate_the_system_does_not_trust_gets_no_request(self):
        folder = tempfile.mkdtemp(prefix="quorel-wine-tls-")
        self.addCleanup(shutil.rmtree, folder, True)
        cert, key = self_signed_certificate(folder)
        posts, handshakes = [], []

        class Service(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                posts.append(self.path)
                self.send_response(200)
                self.end_headers()

            def log_message(self, *args):
                pass

        class TlsServer(http.server.ThreadingHTTPServer):
            def get_request(self):
                sock, address = super().get_request()
                handshakes.append(address)
                return context.wrap_socket(sock, server_side=True), address

            def handle_error(self, request, client_address):
                pass

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        service = TlsServer(("127.0.0.1", 0), Service)
        threading.Thread(target=service.serve_forever, daemon=True).start()
        self.addCleanup(service.server_close)
        self.addCleanup(service.shutdown)
        till = self.start({"QUOREL_SERVER": "https://127.0.0.1:%d" % service.server_port,
                           "QUOREL_TOKEN": "tok-secret"})
        till.json("POST", "/api/repairs", {"customerName": "TLS"})
        deadline = time.time() + 30
        while time.time() < deadline and not (
                handshakes and till.json("GET", "/api/sync")["lastError"]):
            time.sleep(0.2)
        sync = till.json("GET", "/api/sync")
        self.assertTrue(handshakes, "the program never connected")
        self.assertEqual((sync["lastError"], sync["pending"]), ("UNREACHABLE", 1))
        self.assertEqual(posts, [])

    def test_a_second_copy_ends_at_once_and_the_first_goes_on(self):
        first = self.start()
        started = time.time()
        second = run_to_files([WINE_RUN, WINDOWS_PROGRAM], dict(os.environ, QUOREL_HEADLESS="1"))
        self.assertEqual(second.returncode, 0)
        self.assertEqual(second.stdout, b"")
        self.assertLess(time.time() - started, 20)
        self.assertEqual(first.request("GET", "/api/repairs")[0], 200)

    def test_without_a_web_view_runtime_the_box_shows_while_the_server_answers(self):
        desktop = Desktop()
        self.addCleanup(desktop.close)
        env = dict(os.environ, DISPLAY=desktop.display, QUOREL_SERVER="http://127.0.0.1:9")
        env.pop("QUOREL_HEADLESS", None)
        env.pop("QUOREL_TOKEN", None)
        out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        self.addCleanup(out.close)
        self.addCleanup(err.close)
        proc = subprocess.Popen([WINE_RUN, WINDOWS_PROGRAM], env=env, stdout=out, stderr=err)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        windows = wait_for(desktop.windows, 60)
        self.assertEqual(len(windows), 1, "one window titled Quorel Repair: the box")

        # Read from the Windows side: a dialog box (not a till window) with
        # the five lines and its button.
        texts = run_to_files([WINE_RUN, WINDOW_TOOL, "texts", "Quorel Repair"], env)
        self.assertEqual(texts.returncode, 0, texts)
        lines = [line.split("\t") for line in texts.stdout.decode("utf-8").splitlines()]
        self.assertIn(["class", "#32770"], lines)
        self.assertIn(["caption", "Quorel Repair"], lines)
        shown = [line[2].split("\\n") for line in lines
                 if line[0] == "child" and line[1].lower() == "static" and len(line) == 3]
        self.assertIn(["Le composant Microsoft Edge WebView2 est introuvable.", "",
                       "Installez-le depuis :",
                       "https://developer.microsoft.com/microsoft-edge/webview2/",
                       "puis relancez Quorel Repair."], shown)
        self.assertTrue([line for line in lines if line[:2] == ["child", "Button"]], lines)

        # The server started before the window was asked for.
        ports = wait_for(prefix_listening_ports)
        self.assertEqual(len(ports), 1, ports)
        status, _, body = Program.request_port(ports[0], "GET", "/api/status")
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)["settings"]["refPrefix"], "TR")

        os.makedirs(ARTIFACTS, exist_ok=True)
        subprocess.run(["import", "-display", desktop.display, "-window", "root",
                        os.path.join(ARTIFACTS, "windows-webview-missing.png")], env=env,
                       check=True)
        self.assertIsNone(proc.poll(), "the box must wait for the user")
        # A second copy finds the window titled "Quorel Repair" (here, the
        # box), brings it forward and ends silently.
        second = run_to_files([WINE_RUN, WINDOWS_PROGRAM], env)
        self.assertEqual((second.returncode, second.stdout, second.stderr), (0, b"", b""))
        self.assertIsNone(proc.poll())

        # The box can close on the key's press, before xdotool sends the
        # release to its window (which then fails): what counts is that the
        # program ends.
        def answered():
            for box in desktop.windows():
                subprocess.run(["xdotool", "key", "--window", box, "Return"], env=env,
                               capture_output=True)
            return proc.poll() is not None
        self.assertTrue(wait_for(answered), "the box was not answered")
        self.assertEqual(proc.wait(timeout=30), 0)
        out.seek(0)
        err.seek(0)
        self.assertEqual(out.read(), b"")
        self.assertIn("Microsoft Edge WebView2 est introuvable".encode(), err.read())


    def test_the_page_boxes_have_the_till_title_and_buttons(self):
        desktop = Desktop()
        self.addCleanup(desktop.close)
        env = desktop.env

        def show(*args):
            out = tempfile.TemporaryFile()
            self.addCleanup(out.close)
            proc = subprocess.Popen([WINE_RUN, WINDOW_TOOL, "dialog", *args], env=env,
                                    stdout=out, stderr=subprocess.DEVNULL)
            self.addCleanup(lambda: proc.poll() is None and proc.kill())
            (window,) = wait_for(desktop.windows, 60)
            texts = run_to_files([WINE_RUN, WINDOW_TOOL, "texts", "Quorel Repair"], env)
            children = [line.split("\t")[1:] for line in
                        texts.stdout.decode("utf-8").splitlines() if line.startswith("child\t")]
            return proc, out, window, children

        def answer(proc, out):
            self.assertEqual(proc.wait(timeout=30), 0)
            self.assertTrue(desktop.wait_until_gone("Quorel Repair"))
            out.seek(0)
            return out.read().decode("utf-8").replace("\r\n", "\n")

        # A prompt in Arabic: the message, the suggested text selected in its
        # field, the buttons in Arabic; what is typed replaces it.
        proc, out, window, children = show("prompt", "ar", "اسم الزبون ؟", "Karim")
        self.assertIn(["Static", "اسم الزبون ؟"], children)
        self.assertIn(["Edit", "Karim"], children)
        self.assertIn(["Button", "موافق"], children)
        self.assertIn(["Button", "إلغاء"], children)
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=env)
        subprocess.run(["xdotool", "type", "--delay", "50", "Yacine"], env=env, check=True)
        subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
        self.assertEqual(answer(proc, out), "ok\tYacine\n")

        # A confirmation in French, refused with Escape.
        proc, out, window, children = show("confirm", "fr", "Supprimer ?\nLa fiche sera perdue.")
        self.assertIn(["Static", "Supprimer ?\\nLa fiche sera perdue."], children)
        self.assertEqual(sorted(c[1] for c in children if c[0] == "Button"), ["Annuler", "OK"])
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=env)
        subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
        self.assertEqual(answer(proc, out), "cancel\n")

        # An alert has OK alone; any other language reads as French.
        proc, out, window, children = show("alert", "xx", "Enregistré.")
        self.assertEqual([c[1] for c in children if c[0] == "Button"], ["OK"])
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=env)
        subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
        self.assertEqual(answer(proc, out), "ok\t\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)

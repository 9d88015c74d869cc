"""Helpers for tests that run the real till as a separate process.

Starts the program headless on a fresh data folder, and opens its state file
independently of the program's own code: the key is the SHA-256 of the fixed
prefix followed by this machine's fingerprint, and the file is a 12-byte
nonce, the AES-256-GCM ciphertext and its 16-byte tag. The journal beside it
is a run of records, each "QRJ1", a 4-byte little-endian length and sealed
bytes of the same form, holding the parts of the state one change replaced.
"""
import hashlib
import http.client
import json
import os
import socket
import subprocess
import tempfile

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

KEY_PREFIX = b"HarborShop/v2/data-vault/b07e31d9c5a|"


def machine_fingerprint():
    """SHA-256 of "quorel-repair|<machine id>|<host name>|<serial>", in hex.

    The machine id is the first line of /etc/machine-id (else the D-Bus
    copy); the serial is the low 32 bits of the root file system's id,
    written least significant byte first.
    """
    guid = ""
    for path in ("/etc/machine-id", "/var/lib/dbus/machine-id"):
        try:
            with open(path, encoding="utf-8") as f:
                guid = f.readline().strip()
            break
        except OSError:
            continue
    serial = os.statvfs("/").f_fsid & 0xFFFFFFFF
    serial_text = serial.to_bytes(4, "little").hex()
    text = "quorel-repair|" + guid + "|" + socket.gethostname() + "|" + serial_text
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def _open_sealed(sealed):
    key = hashlib.sha256(KEY_PREFIX + machine_fingerprint().encode("ascii")).digest()
    return AESGCM(key).decrypt(sealed[:12], sealed[12:], None).decode("utf-8")


def open_state(path):
    """The decrypted JSON text of a state file (raises if it does not open)."""
    with open(path, "rb") as f:
        return _open_sealed(f.read())


def journal_records(path):
    """The decoded records of a journal file, up to its first torn one."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    records, at = [], 0
    while at + 8 <= len(data) and data[at:at + 4] == b"QRJ1":
        length = int.from_bytes(data[at + 4:at + 8], "little")
        if at + 8 + length > len(data):
            break
        records.append(json.loads(_open_sealed(data[at + 8:at + 8 + length])))
        at += 8 + length
    return records


def load_state(data_dir):
    """The state a data folder holds: the snapshot, then every journal record
    applied in order (none when the folder holds neither)."""
    snapshot = os.path.join(data_dir, "data.enc")
    state = None
    if os.path.exists(snapshot):
        state = json.loads(open_state(snapshot))
    for name in ("data.journal", "data.journal.next"):
        for record in journal_records(os.path.join(data_dir, name)):
            if state is None:
                state = {"settings": {}, "repairs": {}, "seq": 0, "outbox": {},
                         "syncCursor": ""}
            if "settings" in record:
                state["settings"] = record["settings"]
            state["repairs"].update(record.get("repairs", {}))
            if "seq" in record:
                state["seq"] = record["seq"]
            for key, entry in record.get("outbox", {}).items():
                if entry is None:
                    state["outbox"].pop(key, None)
                else:
                    state["outbox"][key] = entry
            for key in ("syncCursor", "backupPassword", "backupFolder", "accountToken"):
                if key in record:
                    state[key] = record[key]
    return state


class Till:
    """One run of the program; `base` holds LOCALAPPDATA and the runtime folder."""

    @staticmethod
    def fresh_base():
        return tempfile.mkdtemp(prefix="quorel-till-")

    @staticmethod
    def environment(base, extra_env=None):
        """The environment of a headless run with its folders under `base`."""
        env = dict(os.environ)
        env.update({
            "LOCALAPPDATA": os.path.join(base, "local"),
            "XDG_RUNTIME_DIR": os.path.join(base, "run"),
            "QUOREL_HEADLESS": "1",
        })
        env.pop("QUOREL_TOKEN", None)
        env.update(extra_env or {})
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        return env

    def __init__(self, binary, base=None, extra_env=None):
        self.base = base or Till.fresh_base()
        env = Till.environment(self.base, extra_env)
        self.data_dir = os.path.join(env["LOCALAPPDATA"], "Quorel Repair")
        self.proc = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.address = self.proc.stdout.readline().strip()
        host_port = self.address.removeprefix("http://").rstrip("/")
        self.host, port = host_port.split(":")
        self.port = int(port)

    def connection(self):
        return http.client.HTTPConnection(self.host, self.port, timeout=30)

    def request(self, method, path, body=None, conn=None):
        own = conn is None
        conn = conn or self.connection()
        try:
            data = None if body is None else json.dumps(body)
            conn.request(method, path, body=data)
            res = conn.getresponse()
            return res.status, res.read().decode("utf-8")
        finally:
            if own:
                conn.close()

    def state_path(self):
        return os.path.join(self.data_dir, "data.enc")

    def stop(self, sig=None):
        """Ends the run (SIGTERM unless told otherwise); its exit status."""
        if self.proc.stdout.closed:
            return self.proc.returncode
        if self.proc.poll() is None:
            if sig is None:
                self.proc.terminate()
            else:
                self.proc.send_signal(sig)
        code = self.proc.wait(timeout=30)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return code

"""Helpers for tests that run the real till as a separate process.

Starts the program headless on a fresh data folder, and opens its state file
independently of the program's own code: the key is the SHA-256 of the fixed
prefix followed by this machine's fingerprint, and the file is a 12-byte
nonce, the AES-256-GCM ciphertext and its 16-byte tag.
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


def open_state(path):
    """The decrypted JSON text of a state file (raises if it does not open)."""
    with open(path, "rb") as f:
        sealed = f.read()
    key = hashlib.sha256(KEY_PREFIX + machine_fingerprint().encode("ascii")).digest()
    return AESGCM(key).decrypt(sealed[:12], sealed[12:], None).decode("utf-8")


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

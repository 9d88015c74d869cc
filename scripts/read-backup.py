#!/usr/bin/env python3
"""Opens a Quorel Repair backup (.qrbackup) without the till.

Reads the file's header as the README's "Backups" section lays it out,
derives the key from the password with PBKDF2-HMAC-SHA256 and prints the
state's JSON that AES-256-GCM sealed. The password comes from the
QUOREL_BACKUP_PASSWORD environment variable, else it is asked for.

Needs only Debian's python3-cryptography. Exit status: 0 when the file
opened, 1 when it is not a backup this reader knows, 2 for a wrong password
or a damaged file.
"""
import getpass
import os
import struct
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

MAGIC = b"QRBACKUP"
HEADER = struct.Struct(">8sHBI16s12s")  # name, version, key derivation, rounds, salt, nonce
TAG_BYTES = 16


def open_backup(data: bytes, password: str) -> bytes:
    if len(data) < HEADER.size + TAG_BYTES:
        raise ValueError("too short to be a backup")
    magic, version, kdf, rounds, salt, nonce = HEADER.unpack_from(data)
    if magic != MAGIC:
        raise ValueError("not a Quorel Repair backup")
    if version != 1 or kdf != 1 or rounds == 0:
        raise ValueError(f"unknown format (version {version}, key derivation {kdf})")
    key = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=rounds).derive(
        password.encode("utf-8"))
    # The whole header is authenticated with the body.
    return AESGCM(key).decrypt(nonce, data[HEADER.size:], data[:HEADER.size])


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: read-backup.py FILE.qrbackup > state.json", file=sys.stderr)
        return 1
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    password = os.environ.get("QUOREL_BACKUP_PASSWORD")
    if password is None:
        password = getpass.getpass("Backup password: ")
    try:
        state = open_backup(data, password)
    except ValueError as e:
        print(e, file=sys.stderr)
        return 1
    except InvalidTag:
        print("wrong password, or the file is damaged", file=sys.stderr)
        return 2
    sys.stdout.buffer.write(state)
    return 0


if __name__ == "__main__":
    sys.exit(main())

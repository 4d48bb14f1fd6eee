#!/usr/bin/python3
"""Reads and writes Vorel backup files on its own, with hashlib's PBKDF2 and
the cryptography package's AES-GCM, so tests can check the file format
against a second implementation.

  backup_tool.py decrypt FILE              prints the payload JSON
  backup_tool.py encrypt PAYLOAD [ROUNDS [SALT_HEX NONCE_HEX]]
                                           prints the backup file

The password comes from the environment variable BACKUP_PASSWORD."""
import base64
import hashlib
import json
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def derive(password, salt, rounds):
    return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, max(rounds, 1), 32)


def decrypt(path, password):
    with open(path, "rb") as f:
        outer = json.loads(f.read())
    assert outer["format"] == "vorel-backup"
    salt = base64.b64decode(outer["salt"], validate=True)
    sealed = base64.b64decode(outer["sealed"], validate=True)
    key = derive(password, salt, outer["rounds"])
    plain = AESGCM(key).decrypt(sealed[:12], sealed[12:], None)
    sys.stdout.buffer.write(plain)


def encrypt(path, password, rounds, salt, nonce):
    with open(path, "rb") as f:
        plain = f.read()
    key = derive(password, salt, rounds)
    sealed = nonce + AESGCM(key).encrypt(nonce, plain, None)
    outer = {
        "format": "vorel-backup",
        "version": 1,
        "salt": base64.b64encode(salt).decode(),
        "rounds": rounds,
        "sealed": base64.b64encode(sealed).decode(),
    }
    sys.stdout.write(json.dumps(outer, sort_keys=True, separators=(",", ":")))


def main():
    password = os.environ["BACKUP_PASSWORD"]
    if sys.argv[1] == "decrypt":
        decrypt(sys.argv[2], password)
    else:
        rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 150000
        salt = bytes.fromhex(sys.argv[4]) if len(sys.argv) > 4 else os.urandom(16)
        nonce = bytes.fromhex(sys.argv[5]) if len(sys.argv) > 5 else os.urandom(12)
        encrypt(sys.argv[2], password, rounds, salt, nonce)


main()

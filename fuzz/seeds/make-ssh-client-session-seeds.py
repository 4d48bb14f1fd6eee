#!/usr/bin/env python3
"""Writes the seed corpus of ssh_client_session_fuzzer: what a server sends a
client at each stage, in the input format that fuzz/SSHClientSessionFuzzer.cpp
describes (a set-up byte, a scheme byte, then records).

Each seed is one plausible conversation: sign-in answers, the shell channel's
confirmation, output, exit status and close, the tunnel channel carrying a
second connection's first packets, global requests and their replies, a
re-exchange the server starts, channels the server opens. The fuzzer mutates
from there.

    fuzz/seeds/make-ssh-client-session-seeds.py   # rewrites the corpus folder
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "corpus", "ssh_client_session_fuzzer")

# Set-up byte: how far the honest prefix goes.
IDENTIFICATION, KEY_EXCHANGE, SIGNED_IN = 0, 1, 2
WITH_KEY, BANNER, OWN_IDENTIFICATION = 0x10, 0x20, 0x80
# Indexes into the client's scheme list: the two AES-GCM schemes, then AES-CTR with HMAC.
AES256_GCM, AES128_GCM, AES256_CTR_SHA256, AES128_CTR_SHA1 = 0, 1, 2, 10


def u8(v):
    return struct.pack(">B", v)


def u32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def string(v):
    if isinstance(v, str):
        v = v.encode()
    return u32(len(v)) + v


def boolean(v):
    return u8(1 if v else 0)


def namelist(names):
    return string(",".join(names))


# ---- records ---------------------------------------------------------------------------------------------

def packet(payload, hold=False):
    return u8(0x80 if hold else 0x00) + struct.pack(">H", len(payload)) + payload


def raw(data, hold=False):
    return u8(0x81 if hold else 0x01) + struct.pack(">H", len(data)) + data


def deliver():
    return u8(2)


def shell_write(count):
    return u8(3) + struct.pack(">H", count)


def output_consumed(count):
    return u8(4) + u32(count)


def forwarding(cancel, port):
    return u8(0x15 if cancel else 0x05) + struct.pack(">H", port)


def close_child(tunnel, how):
    return u8(0x16 if tunnel else 0x06) + u8(how)


def resize(columns, rows):
    return u8(7) + struct.pack(">HH", columns, rows)


def open_shell():
    return u8(8)


def server_closes():
    return u8(9)


# ---- messages --------------------------------------------------------------------------------------------

def disconnect(reason, text):
    return u8(1) + u32(reason) + string(text) + string("")


def ignore(data):
    return u8(2) + string(data)


def unimplemented(sequence):
    return u8(3) + u32(sequence)


def debug(text):
    return u8(4) + boolean(True) + string(text) + string("")


def service_accept(name):
    return u8(6) + string(name)


def kexinit(kex=("curve25519-sha256", "kex-strict-s-v00@openssh.com"), hostkeys=("ssh-ed25519",),
            ciphers=("aes128-gcm@openssh.com", "aes256-ctr"), macs=("hmac-sha2-256",), follows=False):
    return (u8(20) + bytes(range(16)) + namelist(kex) + namelist(hostkeys) + namelist(ciphers) + namelist(ciphers)
            + namelist(macs) + namelist(macs) + namelist(["none"]) + namelist(["none"]) + namelist([])
            + namelist([]) + boolean(follows) + u32(0))


def newkeys():
    return u8(21)


def ecdh_reply():
    host_key = string("ssh-ed25519") + string(bytes(32))
    signature = string("ssh-ed25519") + string(bytes(64))
    return u8(31) + string(host_key) + string(bytes(range(32))) + string(signature)


def userauth_failure(methods, partial=False):
    return u8(51) + namelist(methods) + boolean(partial)


def userauth_success():
    return u8(52)


def userauth_banner(text):
    return u8(53) + string(text) + string("en")


def pk_ok():
    return u8(60) + string("ssh-ed25519") + string(string("ssh-ed25519") + string(bytes(32)))


def info_request(prompts):
    body = string("Sign in") + string("Answer the prompts") + string("")
    body += u32(len(prompts))
    for text, echo in prompts:
        body += string(text) + boolean(echo)
    return u8(60) + body


def global_request(name, want_reply, extra=b""):
    return u8(80) + string(name) + boolean(want_reply) + extra


def request_success(data=b""):
    return u8(81) + data


def request_failure():
    return u8(82)


def channel_open(kind, sender, window, maximum, extra=b""):
    return u8(90) + string(kind) + u32(sender) + u32(window) + u32(maximum) + extra


def open_confirmation(recipient, sender, window=2 * 1024 * 1024, maximum=32768):
    return u8(91) + u32(recipient) + u32(sender) + u32(window) + u32(maximum)


def open_failure(recipient, reason, text):
    return u8(92) + u32(recipient) + u32(reason) + string(text) + string("")


def window_adjust(recipient, amount):
    return u8(93) + u32(recipient) + u32(amount)


def data(recipient, payload):
    return u8(94) + u32(recipient) + string(payload)


def extended_data(recipient, payload, code=1):
    return u8(95) + u32(recipient) + u32(code) + string(payload)


def eof(recipient):
    return u8(96) + u32(recipient)


def close(recipient):
    return u8(97) + u32(recipient)


def channel_request(recipient, name, want_reply, extra=b""):
    return u8(98) + u32(recipient) + string(name) + boolean(want_reply) + extra


def channel_success(recipient):
    return u8(99) + u32(recipient)


def channel_failure(recipient):
    return u8(100) + u32(recipient)


def clear_packet(payload):
    """A binary packet without keys, as the second connection in the tunnel receives its first ones."""
    padding = 8 - (len(payload) + 5) % 8
    if padding < 4:
        padding += 8
    return u32(len(payload) + 1 + padding) + u8(padding) + payload + bytes(padding)


# The client's channels: the shell is local channel 0, the tunnel 1.
SHELL, TUNNEL = 0, 1

SHELL_SESSION = [
    packet(open_confirmation(SHELL, 7)),
    packet(channel_success(SHELL)),   # pty-req
    packet(channel_success(SHELL)),   # shell
    packet(data(SHELL, b"Linux host 6.1.0 x86_64\r\n$ ")),
    shell_write(5),
    resize(120, 40),
    packet(extended_data(SHELL, b"bash: warning\r\n")),
    packet(window_adjust(SHELL, 65536)),
    packet(request_failure()),        # the keepalive probe's reply
    packet(channel_request(SHELL, "exit-status", False, u32(0)), hold=True),
    packet(eof(SHELL), hold=True),
    packet(close(SHELL)),
]

TUNNEL_SESSION = [
    packet(open_confirmation(TUNNEL, 3, window=1 << 20, maximum=16384)),
    packet(data(TUNNEL, b"SSH-2.0-OpenSSH_9.2p1\r\n" + clear_packet(kexinit()))),
    packet(extended_data(TUNNEL, b"dropped")),
    packet(window_adjust(TUNNEL, 1 << 20)),
    packet(data(TUNNEL, clear_packet(ecdh_reply()))),
    packet(eof(TUNNEL)),
    packet(close(TUNNEL)),
]

SIGN_IN_PASSWORD = [
    packet(userauth_banner("Authorized use only\n")),
    packet(service_accept("ssh-userauth")),
    packet(userauth_failure(["publickey", "password"], partial=True)),
    packet(userauth_success()),
]

SIGN_IN_KEYBOARD = [
    packet(service_accept("ssh-userauth")),
    packet(userauth_failure(["keyboard-interactive"])),
    packet(info_request([("Password: ", False), ("Code: ", True), ("Again: ", False)])),
    packet(info_request([])),
    packet(userauth_success()),
]


def seed(setup, scheme, records):
    return u8(setup) + u8(scheme) + b"".join(records)


SEEDS = {
    "shell": seed(SIGNED_IN, AES256_GCM, SHELL_SESSION),
    "shell_ctr": seed(SIGNED_IN | BANNER, AES256_CTR_SHA256, SHELL_SESSION),
    "tunnel": seed(SIGNED_IN, AES128_GCM, TUNNEL_SESSION),
    "global_requests": seed(SIGNED_IN, AES256_GCM, [
        packet(global_request("tcpip-forward", True, string("0.0.0.0") + u32(8080))),
        packet(global_request("cancel-tcpip-forward", False, string("0.0.0.0") + u32(8080))),
        packet(global_request("keepalive@openssh.com", True)),
        packet(global_request("hostkeys-00@openssh.com", False, string(b"blob"))),
        forwarding(False, 0),
        forwarding(True, 8080),
        packet(request_failure()),
        packet(request_success(u32(8080))),
        packet(request_success(b"\x00\x1f")),
        packet(request_success()),
    ]),
    "server_opens": seed(SIGNED_IN, AES256_GCM, [
        packet(channel_open("session", 9, 1000, 100)),
        packet(channel_open("forwarded-tcpip", 10, 1 << 20, 32768,
                            string("127.0.0.1") + u32(8080) + string("10.0.0.2") + u32(51000))),
        packet(channel_open("x11", 11, 1 << 20, 32768, string("127.0.0.1") + u32(6010))),
        packet(open_failure(TUNNEL, 1, "administratively prohibited")),
        packet(open_confirmation(SHELL, 8)),
        open_shell(),
        packet(open_confirmation(2, 9)),
    ]),
    "windows": seed(SIGNED_IN, AES128_GCM, [
        packet(open_confirmation(SHELL, 7, window=10, maximum=4)),
        shell_write(25),
        packet(window_adjust(SHELL, 8)),
        packet(window_adjust(SHELL, 0x7FFFFFFF)),
        packet(window_adjust(SHELL, 0x7FFFFFFF)),
        packet(window_adjust(SHELL, 0x7FFFFFFF)),
        packet(data(SHELL, bytes(4096))),
        output_consumed(4096),
        close_child(False, 1),
        packet(channel_failure(SHELL)),
        packet(channel_request(SHELL, "exit-signal", False,
                               string("KILL") + boolean(True) + string("killed") + string(""))),
    ]),
    "rekey": seed(SIGNED_IN, AES256_GCM, [
        packet(open_confirmation(SHELL, 7)),
        packet(kexinit(kex=("curve25519-sha256",), ciphers=("aes256-gcm@openssh.com",))),
        packet(data(SHELL, b"during the re-exchange")),
        shell_write(3),
        packet(ecdh_reply()),
        packet(newkeys()),
    ]),
    "housekeeping": seed(SIGNED_IN, AES256_GCM, [
        packet(ignore(b"padding")),
        packet(debug("server debug")),
        packet(unimplemented(3)),
        packet(bytes([192, 1, 2, 3])),
        packet(disconnect(11, "Goodbye")),
    ]),
    "closing": seed(SIGNED_IN, AES256_GCM, [
        packet(open_confirmation(SHELL, 7)),
        packet(open_confirmation(TUNNEL, 8)),
        close_child(True, 0),
        packet(close(TUNNEL)),
        packet(data(TUNNEL, b"late")),
        server_closes(),
    ]),
    "sign_in_password": seed(KEY_EXCHANGE, AES256_GCM, SIGN_IN_PASSWORD + SHELL_SESSION),
    "sign_in_key": seed(KEY_EXCHANGE | WITH_KEY, AES128_CTR_SHA1, [
        packet(service_accept("ssh-userauth")),
        packet(pk_ok()),
        packet(userauth_failure(["password", "keyboard-interactive"])),
        packet(userauth_success()),
    ] + TUNNEL_SESSION),
    "sign_in_keyboard": seed(KEY_EXCHANGE, AES128_GCM, SIGN_IN_KEYBOARD),
    "sign_in_wrong": seed(KEY_EXCHANGE, AES256_GCM, [
        packet(service_accept("ssh-connection")),
        packet(userauth_success()),
    ]),
    "key_exchange": seed(IDENTIFICATION, 0, [
        packet(kexinit()),
        packet(ecdh_reply()),
        packet(newkeys()),
    ]),
    "key_exchange_nothing_common": seed(IDENTIFICATION, 0, [
        packet(kexinit(kex=("diffie-hellman-group1-sha1",), hostkeys=("ssh-dss",), ciphers=("3des-cbc",))),
    ]),
    "key_exchange_guess": seed(IDENTIFICATION, 0, [
        packet(kexinit(kex=("ecdh-sha2-nistp256", "curve25519-sha256"), hostkeys=("ecdsa-sha2-nistp256",),
                       follows=True)),
        packet(ecdh_reply()),
    ]),
    "identification": seed(IDENTIFICATION | OWN_IDENTIFICATION, 0, [
        raw(b"Welcome to the host\r\n", hold=True),
        raw(b"SSH-2.0-dropbear_2022.83\r\n", hold=True),
        packet(kexinit()),
    ]),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name in os.listdir(OUT):
        os.remove(os.path.join(OUT, name))
    for name, content in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A scriptable SSH server for tests, on 127.0.0.1.

Run as: asyncssh_server.py CONFIG.json. Prints the port it listens on, on a
line of its own on stdout, once it accepts connections; logs go to stderr.

The JSON config (every key optional):
  hostKey            path of the host key; made (Ed25519, or hostKeyType) and
                     saved there with a .pub beside it when missing
  hostKeyType        "ssh-ed25519" (default), "ecdsa-sha2-nistp256", "ssh-rsa"
  passwords          {"user": "password"}: password logins
  publicKeys         ["ssh-ed25519 AAAA..."]: keys any user may log in with
  keyboardInteractive  rounds of prompts; a user passes when every round's
                     answers match:
                     [{"name": "", "instructions": "", "prompts":
                       [{"prompt": "Code: ", "echo": false}], "answers": ["1"]}]
  stages             [["publickey"], ["password"]]: the methods of each stage
                     in turn; passing a stage that is not the last answers
                     with partial success and offers the next stage's methods.
                     Default: one stage with every method configured above.
  noAuthentication   true: users are let in without any method
  banner             text sent as the authentication banner
  rekeyBytes         the server starts a key re-exchange after this many bytes
  keepaliveInterval  seconds between the server's keepalive requests
  kexAlgorithms, encryptionAlgorithms, macAlgorithms, hostKeyAlgorithms
                     lists that restrict what the server offers
  delayIdentification  seconds to wait after accepting before anything is sent
  broken             "close": send the identification line, then close;
                     "garbage": send it, then bytes that are no SSH packet;
                     "silent": send it, then nothing while keeping the line open;
                     "unknownMessage": send it, then an unencrypted packet with
                     message number 199 instead of KEXINIT, then wait
  refuseSessions     true: session channels are refused
  shellLine          the line a shell prints first (default "asyncssh shell")
  flood              after sign-in, {"kind": "globalRequests" | "channelOpens",
                     "count": N, "pauseReading": true}: sends N keepalive
                     requests wanting a reply, or N "forwarded-tcpip" channel
                     opens; with pauseReading it first stops reading and logs
                     "flood blocked after K" once K requests are stuck in its
                     own send buffer (the client stopped reading), else "flood
                     sent N". Without pauseReading the opens are awaited and
                     "open failures: N code 2 reason ''" is logged when every
                     one was refused with reason 2 and an empty description.
  sftpTree           "crafted", "endless", "stingy" or "bottomless": an SFTP subsystem serving that
                     scripted file system (see sftp_trees.py)
Sessions: a shell prints shellLine and echoes its input; the command "echo"
echoes its input until end of file; "exit N" exits with status N; any other
command prints itself back on a line.
"""
import asyncio
import json
import logging
import os
import sys

import asyncssh
import asyncssh.auth
import asyncssh.sftp
from asyncssh.packet import Boolean, String, UInt32

MSG_GLOBAL_REQUEST = 80
MSG_CHANNEL_OPEN = 90
# What the flood leaves in its own send buffer once the client has stopped reading.
FLOOD_BLOCKED_BYTES = 1024 * 1024

METHODS = ("publickey", "password", "keyboard-interactive")


def load_host_key(config):
    path = config.get("hostKey")
    if path and os.path.exists(path):
        return asyncssh.read_private_key(path)
    key = asyncssh.generate_private_key(config.get("hostKeyType", "ssh-ed25519"))
    if path:
        key.write_private_key(path)
        key.write_public_key(path + ".pub")
    return key


def configured_stages(config):
    if "stages" in config:
        return [list(stage) for stage in config["stages"]]
    methods = []
    if config.get("publicKeys"):
        methods.append("publickey")
    if config.get("passwords"):
        methods.append("password")
    if config.get("keyboardInteractive") is not None:
        methods.append("keyboard-interactive")
    return [methods]


class Server(asyncssh.SSHServer):
    def __init__(self, config):
        self._config = config
        self._stages = configured_stages(config)
        self._stage = 0
        self._round = 0
        self._conn = None
        self._keys = [asyncssh.import_public_key(line).public_data
                      for line in config.get("publicKeys", [])]

    def connection_made(self, conn):
        self._conn = conn

    def auth_completed(self):
        if "flood" in self._config:
            asyncio.ensure_future(flood(self._conn, self._config["flood"]))

    def begin_auth(self, username):
        if "banner" in self._config:
            self._conn.send_auth_banner(self._config["banner"])
        return not self._config.get("noAuthentication", False)

    def _offers(self, method):
        return self._stage < len(self._stages) and method in self._stages[self._stage]

    def method_passed(self, method):
        """Returns True when this was the last stage, so the user is in."""
        self._stage += 1
        self._round = 0
        logging.info("stage passed with %s", method)
        return self._stage >= len(self._stages)

    def public_key_auth_supported(self):
        return self._offers("publickey")

    def validate_public_key(self, username, key):
        return key.public_data in self._keys

    def password_auth_supported(self):
        return self._offers("password")

    def validate_password(self, username, password):
        return self._config.get("passwords", {}).get(username) == password

    def kbdint_auth_supported(self):
        return self._offers("keyboard-interactive")

    def _challenge(self):
        rounds = self._config.get("keyboardInteractive") or []
        if self._round >= len(rounds):
            return True
        current = rounds[self._round]
        prompts = [(p["prompt"], bool(p.get("echo", False))) for p in current.get("prompts", [])]
        return current.get("name", ""), current.get("instructions", ""), "", prompts

    def get_kbdint_challenge(self, username, lang, submethods):
        self._round = 0
        return self._challenge()

    def validate_kbdint_response(self, username, responses):
        rounds = self._config.get("keyboardInteractive") or []
        if list(responses) != list(rounds[self._round].get("answers", [])):
            return False
        self._round += 1
        return self._challenge()


_send_success = asyncssh.auth.ServerAuth.send_success


def send_success_or_partial(self):
    server = self._conn.get_owner()
    if isinstance(server, Server) and not server.method_passed(self._method.decode()):
        self.send_failure(partial_success=True)
    else:
        _send_success(self)


asyncssh.auth.ServerAuth.send_success = send_success_or_partial


async def flood(conn, plan):
    kind, count = plan["kind"], int(plan["count"])
    transport = conn._transport
    if not plan.get("pauseReading", True):
        results = await asyncio.gather(*(conn.create_connection(asyncssh.SSHTCPSession, "127.0.0.1", 1, "127.0.0.1", 2)
                                         for _ in range(count)), return_exceptions=True)
        refused = [r for r in results if isinstance(r, asyncssh.ChannelOpenError) and r.code == 2 and r.reason == ""]
        logging.info("open failures: %d code 2 reason ''", len(refused))
        return
    transport.pause_reading()
    sent = 0
    while sent < count:
        for _ in range(min(1000, count - sent)):
            if kind == "globalRequests":
                conn.send_packet(MSG_GLOBAL_REQUEST, String(b"keepalive@openssh.com"), Boolean(True))
            else:
                conn.send_packet(MSG_CHANNEL_OPEN, String(b"forwarded-tcpip"), UInt32(1000 + sent),
                                 UInt32(2097152), UInt32(32768), String(b"127.0.0.1"), UInt32(1),
                                 String(b"127.0.0.1"), UInt32(2))
            sent += 1
        if transport.get_write_buffer_size() > FLOOD_BLOCKED_BYTES:
            logging.info("flood blocked after %d", sent)
            return
        await asyncio.sleep(0)
    logging.info("flood sent %d", sent)


def make_process_handler(config):
    shell_line = config.get("shellLine", "asyncssh shell")

    async def echo(process):
        while True:
            data = await process.stdin.read(65536)
            if not data:
                break
            process.stdout.write(data)
            await process.stdout.drain()

    async def handle(process):
        command = process.command
        try:
            if command is None:
                process.stdout.write(shell_line.encode() + b"\r\n")
                await echo(process)
                process.exit(0)
            elif command == "echo":
                await echo(process)
                process.exit(0)
            elif command.startswith("exit "):
                process.exit(int(command.split()[1]))
            else:
                process.stdout.write(command.encode() + b"\n")
                process.exit(0)
        except (asyncssh.BreakReceived, asyncssh.TerminalSizeChanged, asyncssh.SignalReceived,
                ConnectionError, asyncssh.Error):
            process.exit(1)

    return handle


async def misbehave(config, reader, writer):
    """Serves a connection as a slow or broken peer, or hands it to the real server."""
    try:
        await asyncio.sleep(float(config.get("delayIdentification", 0)))
        broken = config.get("broken")
        if broken:
            writer.write(b"SSH-2.0-AsyncSSH_" + asyncssh.__version__.encode() + b"\r\n")
            if broken == "garbage":
                writer.write(b"\xff\xff\xff\xf0" + os.urandom(64))
            elif broken == "unknownMessage":
                # packet length 12, padding 10, message 199, ten bytes of padding
                writer.write(b"\x00\x00\x00\x0c\x0a\xc7" + bytes(10))
            await writer.drain()
            if broken in ("silent", "unknownMessage"):
                await reader.read()
            return
        upstream_reader, upstream_writer = await asyncio.open_connection("127.0.0.1", config["_innerPort"])

        async def pump(source, sink):
            try:
                while True:
                    data = await source.read(65536)
                    if not data:
                        break
                    sink.write(data)
                    await sink.drain()
            finally:
                if sink.can_write_eof():
                    sink.write_eof()

        await asyncio.gather(pump(reader, upstream_writer), pump(upstream_reader, writer),
                             return_exceptions=True)
        upstream_writer.close()
    except ConnectionError:
        pass
    finally:
        writer.close()


async def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        config = json.load(file)
    logging.basicConfig(level=logging.INFO, stream=sys.stderr,
                        format="%(asctime)s %(name)s %(levelname)s %(message)s")
    options = dict(server_host_keys=[load_host_key(config)], encoding=None,
                   public_key_auth=True, password_auth=True, kbdint_auth=True)
    if not config.get("refuseSessions"):
        options["process_factory"] = make_process_handler(config)
    if config.get("sftpTree"):
        import sftp_trees
        tree = sftp_trees.TREES[config["sftpTree"]]
        if hasattr(tree, "install"):
            tree.install()
        options["sftp_factory"] = tree
    if "rekeyBytes" in config:
        options["rekey_bytes"] = int(config["rekeyBytes"])
    if "keepaliveInterval" in config:
        options["keepalive_interval"] = float(config["keepaliveInterval"])
    for key, option in (("kexAlgorithms", "kex_algs"), ("encryptionAlgorithms", "encryption_algs"),
                        ("macAlgorithms", "mac_algs"), ("hostKeyAlgorithms", "server_host_key_algs")):
        if key in config:
            options[option] = config[key]

    misbehaving = config.get("broken") or config.get("delayIdentification")
    ssh_server = await asyncssh.create_server(lambda: Server(config), "127.0.0.1", 0, **options)
    port = ssh_server.sockets[0].getsockname()[1]
    if misbehaving:
        config["_innerPort"] = port
        front = await asyncio.start_server(lambda r, w: misbehave(config, r, w), "127.0.0.1", 0)
        port = front.sockets[0].getsockname()[1]
    print(port, flush=True)
    await asyncio.Event().wait()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass

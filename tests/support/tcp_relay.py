#!/usr/bin/python3
"""A TCP relay for tests: listens on 127.0.0.1 and forwards every connection to
127.0.0.1:TARGET_PORT, to put a slow or failing link between a client and a
real server.

Run as: tcp_relay.py TARGET_PORT [--delay-ms N] [--rate BYTES_PER_SECOND]
[--cut-after BYTES]. Prints its port on stdout once listening.
  --delay-ms   each byte reaches the other side N ms after it was read, both
               ways, in order (a long link, not a slow one).
  --rate       client-to-server bytes are forwarded at most this fast (a link
               that drips).
  --cut-after  once this many client-to-server bytes have been forwarded, in
               all connections together, every connection is closed at once
               and new ones are refused.
SIGUSR1 cuts every connection at once and refuses new ones; SIGUSR2 accepts
again. Each cut prints "cut" on stderr.
"""
import argparse
import asyncio
import signal
import socket
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("target", type=int)
parser.add_argument("--delay-ms", type=float, default=0)
parser.add_argument("--rate", type=float, default=0)
parser.add_argument("--cut-after", type=int, default=-1)
ARGS = parser.parse_args()

state = {"forwarded": 0, "cut": False, "writers": set()}


def cut_all():
    state["cut"] = True
    print("cut", file=sys.stderr, flush=True)
    for writer in list(state["writers"]):
        sock = writer.get_extra_info("socket")
        try:
            # RST rather than FIN: what a dead link looks like to both ends
            # once their keepalives or writes give up.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        except OSError:
            pass
        writer.transport.abort()
    state["writers"].clear()


async def pump(reader, writer, upstream):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if state["cut"]:
                return
            writer.write(data)
            await writer.drain()
        try:
            writer.write_eof()
        except (OSError, RuntimeError):
            pass

    sender = asyncio.create_task(deliver())
    try:
        while not state["cut"]:
            size = 65536
            if upstream and ARGS.rate > 0:
                size = max(1, int(ARGS.rate / 10))
            if upstream and ARGS.cut_after >= 0:
                size = max(1, min(size, ARGS.cut_after - state["forwarded"]))
            data = await reader.read(size)
            if not data or state["cut"]:
                break
            if upstream:
                state["forwarded"] += len(data)
            delay = ARGS.delay_ms / 1000.0
            if delay > 0 and len(data) > 1:
                # Byte by byte, so that each one is late by the same amount.
                for i in range(len(data)):
                    queue.put_nowait((loop.time() + delay, data[i:i + 1]))
            else:
                queue.put_nowait((loop.time() + delay, data))
            if upstream and ARGS.cut_after >= 0 and state["forwarded"] >= ARGS.cut_after:
                # Let what was read reach the server, then cut.
                while not queue.empty():
                    await asyncio.sleep(0.01)
                await asyncio.sleep(0.05)
                cut_all()
                break
            if upstream and ARGS.rate > 0:
                await asyncio.sleep(len(data) / ARGS.rate)
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((0, None))
    try:
        await sender
    except (ConnectionError, OSError):
        pass


async def handle(client_reader, client_writer):
    if state["cut"]:
        client_writer.transport.abort()
        return
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", ARGS.target)
    except OSError:
        client_writer.transport.abort()
        return
    for w in (client_writer, server_writer):
        w.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        state["writers"].add(w)
    await asyncio.gather(pump(client_reader, server_writer, True), pump(server_reader, client_writer, False))
    for w in (client_writer, server_writer):
        state["writers"].discard(w)
        w.close()


async def main():
    loop = asyncio.get_running_loop()
    loop.add_signal_handler(signal.SIGUSR1, cut_all)
    loop.add_signal_handler(signal.SIGUSR2, lambda: state.update(cut=False))
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())

#!/usr/bin/env python3
"""A raw client of the browser socket: sends the frames given as arguments
(each a JSON text; "len:N", a header that announces N bytes and nothing more;
"pad:N", a JSON object of exactly N bytes; "sleep:S", a pause), then prints
every reply frame as one line and "EOF <n>" with the number of stray bytes once
the socket closes, or once "expect:N" replies have come."""
import socket
import struct
import sys
import time

path = sys.argv[1]
frames = sys.argv[2:]
expected = None
if frames and frames[0].startswith("expect:"):
    expected = int(frames[0][7:])
    frames = frames[1:]
replies = 0
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(path)
def send_all():
    for frame in frames:
        if frame.startswith("sleep:"):
            time.sleep(float(frame[6:]))
        elif frame.startswith("len:"):
            s.sendall(struct.pack("<I", int(frame[4:])))
        elif frame.startswith("pad:"):
            body = b'{"pad":"' + b"x" * (int(frame[4:]) - 10) + b'"}'
            s.sendall(struct.pack("<I", len(body)) + body)
        else:
            body = frame.encode()
            s.sendall(struct.pack("<I", len(body)) + body)


try:
    send_all()
except (BrokenPipeError, ConnectionResetError):
    pass  # the server closed first; what it sent is still read below
s.settimeout(20)
data = b""
try:
    while expected is None or replies < expected:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
        while len(data) >= 4:
            n = struct.unpack("<I", data[:4])[0]
            if len(data) < 4 + n:
                break
            print(data[4:4 + n].decode(), flush=True)
            replies += 1
            data = data[4 + n:]
except (socket.timeout, ConnectionResetError):
    pass
print("EOF %d" % len(data), flush=True)

#!/usr/bin/python3
# A "shell" for the keyboard tests: takes its terminal raw and writes every
# byte it receives, as hex, to the file VOREL_KEYLOG names and to the screen.
import os
import sys
import tty

log = os.environ["VOREL_KEYLOG"]
tty.setraw(0)
os.write(1, b"keylog ready\r\n")
while True:
    data = os.read(0, 4096)
    if not data:
        break
    with open(log, "a") as f:
        f.write(data.hex() + "\n")
    os.write(1, b"got:" + data.hex().encode() + b"\r\n")

#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets listed below into fuzz/corpus/<target>/.

Each seed is a small, well-formed input the target's parser accepts (or a
near miss it must refuse), so the fuzzers start from inputs that reach past
the first checks. Run it again after changing a target's input layout:

    fuzz/seeds/make-seeds.py
"""
import base64
import json
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "corpus")


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def jsonl(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


# --- pictures made by hand: no image library needed ---

def png(width, height, rgba=True, frames=None):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    colour = 6 if rgba else 2
    channels = 4 if rgba else 3
    rows = b"".join(b"\0" + bytes((x * 40 + y * 7) & 0xFF for x in range(width * channels)) for y in range(height))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0))
    if frames:
        # An animated PNG: acTL, then fcTL before the first IDAT.
        out += chunk(b"acTL", struct.pack(">II", frames, 0))
        out += chunk(b"fcTL", struct.pack(">IIIIIHHBB", 0, width, height, 0, 0, 1, 10, 0, 0))
    out += chunk(b"IDAT", zlib.compress(rows))
    return out + chunk(b"IEND", b"")


def png_header_only(width, height):
    """A PNG that announces a size and stops: the loaders must decide on the header."""
    ihdr = b"IHDR" + struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + ihdr + struct.pack(">I", zlib.crc32(ihdr) & 0xFFFFFFFF)


def gif(width, height, frames=1):
    """A GIF of 4 colours, LZW codes kept at 3 bits by a clear code after every three pixels."""
    def pack(codes):
        bits, count, out = 0, 0, bytearray()
        for code in codes:
            bits |= code << count
            count += 3
            while count >= 8:
                out.append(bits & 0xFF)
                bits >>= 8
                count -= 8
        if count:
            out.append(bits & 0xFF)
        return bytes(out)

    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81, 0, 0)
    out += bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
    if frames > 1:
        out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in range(frames):
        out += b"\x21\xf9\x04\x04\x05\x00\x00\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        codes = []
        pixels = [(i + frame) % 4 for i in range(width * height)]
        for start in range(0, len(pixels), 3):
            codes.append(4)
            codes.extend(pixels[start:start + 3])
        codes.append(5)
        data = pack(codes)
        out += b"\x02"
        for start in range(0, len(data), 255):
            block = data[start:start + 255]
            out += bytes([len(block)]) + block
        out += b"\x00"
    return out + b"\x3b"


def jpeg_header(width, height):
    """A baseline JPEG's start: SOI, a quantisation table and SOF0 with the size; no scan."""
    dqt = b"\xff\xdb" + struct.pack(">H", 67) + b"\x00" + bytes([1] * 64)
    sof = b"\xff\xc0" + struct.pack(">HBHHB", 11, 8, height, width, 1) + b"\x01\x11\x00"
    return b"\xff\xd8" + dqt + sof + b"\xff\xd9"


def webp_header(width, height):
    """A WebP with only its extended header (VP8X): the canvas size and nothing to decode."""
    vp8x = b"VP8X" + struct.pack("<I", 10) + b"\x00\x00\x00\x00" + (width - 1).to_bytes(3, "little") + (height - 1).to_bytes(3, "little")
    return b"RIFF" + struct.pack("<I", 4 + len(vp8x)) + b"WEBP" + vp8x


# --- targets ---

def rdp_certificate_text():
    def seed(port, flags, texts):
        return struct.pack(">HI", port, flags) + b"\0".join(t.encode("utf-8") if isinstance(t, str) else t for t in texts)
    plain = ["rdp.example.com", "rdp.example.com", "CN=rdp.example.com", "CN=Example CA", "AB:CD:EF:01:23",
             "CN=old.example.com", "CN=Old CA", "01:23:45"]
    write("rdp_certificate_text_fuzzer", "plain", seed(3389, 0, plain))
    write("rdp_certificate_text_fuzzer", "mismatch", seed(3389, 0x80, ["10.0.0.5", "other.example.com"] + plain[2:]))
    write("rdp_certificate_text_fuzzer", "gateway", seed(443, 0x20 | 0x10, plain))
    write("rdp_certificate_text_fuzzer", "line_breaks_and_bidi",
          seed(3389, 0, ["host\nSubject: forged", "cn", "CN=a\u202eb\u2028c", "issuer\r\n", "\x1b[31m"] + plain[5:]))
    write("rdp_certificate_text_fuzzer", "not_utf8", seed(3389, 0, [b"host\xff\xfe", b"\xc0\xaf", b"ok"]))
    write("rdp_certificate_text_fuzzer", "missing_texts", seed(3389, 0, ["host"]))
    write("rdp_certificate_text_fuzzer", "percent_signs", seed(3389, 0x80, ["%1%2", "%3", "%L1", "%99", "%%", "%5"]))


def rdp_cursor_image():
    def seed(width, height, depth_index, palette, xor, andmask, hot=(0, 0)):
        out = bytes([1]) + struct.pack(">H", width) + bytes([1]) + struct.pack(">H", height)
        out += struct.pack(">HH", *hot) + bytes([depth_index, 1 if palette else 0])
        return out + struct.pack(">H", len(xor)) + xor + andmask

    def and_mask(width, height):
        return bytes([0x0F]) * (((width + 15) // 16) * 2 * height)

    def xor_mask(width, height, bpp):
        stride = (width * bpp + 7) // 8
        stride += stride % 2
        return bytes((i * 13) & 0xFF for i in range(stride * height))

    # Depth indexes into the target's table: 1, 8, 15, 16, 24, 32.
    write("rdp_cursor_image_fuzzer", "rgba_32", seed(32, 32, 5, False, xor_mask(32, 32, 32), and_mask(32, 32), (5, 7)))
    write("rdp_cursor_image_fuzzer", "mono_1", seed(16, 16, 0, False, xor_mask(16, 16, 1), and_mask(16, 16)))
    write("rdp_cursor_image_fuzzer", "palette_8", seed(11, 9, 1, True, xor_mask(11, 9, 8), and_mask(11, 9)))
    write("rdp_cursor_image_fuzzer", "rgb_24", seed(17, 5, 4, False, xor_mask(17, 5, 24), and_mask(17, 5)))
    write("rdp_cursor_image_fuzzer", "rgb_16", seed(7, 7, 3, False, xor_mask(7, 7, 16), and_mask(7, 7)))
    write("rdp_cursor_image_fuzzer", "short_masks", seed(48, 48, 5, False, xor_mask(4, 4, 32), b""))
    write("rdp_cursor_image_fuzzer", "too_large", seed(385, 20, 5, False, b"", b""))


def rdp_clipboard_channel():
    def format_list(formats):
        out = bytes([0, len(formats)])
        for format_id, name in formats:
            if name is None:
                out += bytes([{1: 0, 13: 1, 0xC100: 2, 0xC101: 3}.get(format_id, 4)])
            elif name == "FileGroupDescriptorW":
                out += bytes([0x80 | 0x40 | 0x20]) + struct.pack(">I", format_id) + bytes([0])
            else:
                raw = name.encode()
                out += bytes([0x80 | 0x40]) + struct.pack(">I", format_id) + bytes([len(raw)]) + raw
        return out

    def data_response(data, ok=True):
        return bytes([1, 1 if ok else 0]) + struct.pack(">H", len(data)) + data

    def chunk(data, stream=None):
        if stream is None:
            return bytes([2, 1]) + struct.pack(">H", len(data)) + data
        return bytes([2, 0x81]) + struct.pack(">H", len(data)) + data + struct.pack(">I", stream)

    def server_asks(format_id):
        return bytes([3, 1 if format_id == 13 else 0])

    def server_reads(index, flags, position, length):
        return bytes([4]) + struct.pack(">I", 7) + bytes([1]) + bytes([flags]) + struct.pack(">I", position) + bytes([1]) + struct.pack(">I", length)

    text = "pasted from afar\u00e9\U0001F600".encode("utf-16-le") + b"\0\0"
    write("rdp_clipboard_channel_fuzzer", "remote_text",
          bytes([0]) + bytes([5]) + format_list([(13, None), (1, None)]) + data_response(text))
    with open(os.path.join(CORPUS, "rdp_file_descriptor_fuzzer", "three_entries"), "rb") as source:
        files = source.read()
    write("rdp_clipboard_channel_fuzzer", "remote_files",
          bytes([1]) + format_list([(0xC0A0, "FileGroupDescriptorW"), (13, None)]) + data_response(files)
          + chunk(b"first chunk of a file") + chunk(b"more") + chunk(b"x" * 300) + chunk(b"late", 999))
    write("rdp_clipboard_channel_fuzzer", "local_offered",
          bytes([0, 5]) + server_asks(13) + server_asks(0xC100) + server_reads(0, 1, 0, 0)
          + server_reads(0, 2, 10, 4096) + server_reads(0, 2, 99990, 0xFFFFFFFF))
    write("rdp_clipboard_channel_fuzzer", "odd_text", bytes([2]) + format_list([(13, "CF_UNICODETEXT")]) + data_response(b"abc"))


def update_feed():
    digest = "9f" * 32
    feed = {"version": "1.4.0", "url": "https://downloads.vorel.example/vorel-1.4.0.tar.gz", "sha256": digest,
            "size": 123456, "signature": base64.b64encode(bytes(64)).decode()}
    # An odd first byte has the target sign the feed with its own key.
    write("update_feed_fuzzer", "signed", b"\x01" + jsonl(feed).encode())
    write("update_feed_fuzzer", "unsigned", b"\x00" + jsonl(feed).encode())
    write("update_feed_fuzzer", "http_url", b"\x01" + jsonl(dict(feed, url="http://downloads.vorel.example/v.tgz")).encode())
    write("update_feed_fuzzer", "exponent_size", b"\x01" + jsonl(dict(feed, size=2e3, version="10.0.0.0.0.1")).encode())
    write("update_feed_fuzzer", "versions", b"\x03" + b"1.10.0\n1.9.99")
    write("update_feed_fuzzer", "versions_odd", b"\x03" + b"000000001.2\n1.2.0.0.0.0")


def whatsnew_image():
    write("whatsnew_image_fuzzer", "still.png", png(6, 4))
    write("whatsnew_image_fuzzer", "animated.png", png(3, 3, frames=1))
    write("whatsnew_image_fuzzer", "still.gif", gif(5, 3))
    write("whatsnew_image_fuzzer", "animated.gif", gif(4, 4, frames=3))
    write("whatsnew_image_fuzzer", "huge_header.png", png_header_only(5000, 10))
    # The header tells the first frame's size; the frames are drawn on a logical screen 5000 wide.
    wide = bytearray(gif(4, 3))
    wide[6:8] = struct.pack("<H", 5000)
    write("whatsnew_image_fuzzer", "wide_screen.gif", bytes(wide))
    write("whatsnew_image_fuzzer", "header.jpg", jpeg_header(64, 48))
    write("whatsnew_image_fuzzer", "header.webp", webp_header(32, 32))


def preview_content():
    write("preview_content_fuzzer", "text.txt", "#!/bin/sh\necho 'hello' # \u00fcnicode \u2603\n")
    write("preview_content_fuzzer", "cut_sequence.txt", b"text then a cut \xe2\x98")
    write("preview_content_fuzzer", "binary", b"\x7fELF\x02\x01\x01\x00" + bytes(24))
    write("preview_content_fuzzer", "not_utf8.txt", b"caf\xe9 latin-1")
    write("preview_content_fuzzer", "picture.png", png(5, 5, rgba=False))
    write("preview_content_fuzzer", "picture.gif", gif(3, 2))
    write("preview_content_fuzzer", "huge_header.png", png_header_only(20000, 20000))
    write("preview_content_fuzzer", "header.jpg", jpeg_header(8, 8))


def sftp_names():
    def entry(name, permissions=None, mtime=None, size=None):
        present = (1 if permissions is not None else 0) | (2 if mtime is not None else 0) | (4 if size is not None else 0)
        out = bytes([present])
        if permissions is not None:
            out += struct.pack(">I", permissions)
        if mtime is not None:
            out += struct.pack(">I", mtime)
        if size is not None:
            out += struct.pack(">Q", size)
        return out + name + b"\xff"

    folder = 0o040755
    regular = 0o100644
    link = 0o120777
    write("sftp_names_fuzzer", "tree", b"/home/ada\xff" + entry(b"docs", folder, 1700000000) + entry(b"a.txt", regular, 0, 12)
          + entry(b"sub", folder) + entry(b"b", regular, size=1 << 40))
    write("sftp_names_fuzzer", "hostile", b"/srv/\xff" + entry(b"..", folder) + entry(b".", folder) + entry(b"../../etc", folder)
          + entry(b"a/b", regular) + entry(b"nul\0name", regular) + entry(b"", regular) + entry(b"...", folder))
    write("sftp_names_fuzzer", "root_and_links", b"/\xff" + entry(b"etc", link) + entry(b"tmp", folder) + entry(b"\xc0\xae\xc0\xae", folder))
    write("sftp_names_fuzzer", "relative", b"work\xff" + entry(b"x", folder) + entry(b"y", 0xFFFFFFFF, 0xFFFFFFFF, 2**64 - 1))


def session_output():
    write("session_output_fuzzer", "osc52", b"\x00" + b"c;" + base64.b64encode("copied \u00e9".encode()))
    write("session_output_fuzzer", "osc52_query", b"\x00c;?")
    write("session_output_fuzzer", "osc52_not_utf8", b"\x00p;" + base64.b64encode(b"\xff\xfe"))
    write("session_output_fuzzer", "osc133_exit", b"\x01D;127")
    write("session_output_fuzzer", "osc133_big", b"\x01D;-2147483648;aid=1")
    write("session_output_fuzzer", "banner", b"\x02" + b"Welcome to Ubuntu 22.04.3 LTS (GNU/Linux 5.15.0 x86_64)\r\nroot@debian:~# ")
    write("session_output_fuzzer", "windows", b"\x02Microsoft Windows [Version 10.0.19045]\r\n")
    write("session_output_fuzzer", "password", b"\x03" + b"[sudo] password for ada: ")
    write("session_output_fuzzer", "not_a_prompt", b"\x03Password changed.\nuser@host:~$ ")


def bridge_dispatcher():
    mail = "11111111-1111-4111-8111-111111111111"
    bank = "22222222-2222-4222-8222-222222222222"
    token = "33333333-3333-4333-8333-333333333333"
    missing = "77777777-7777-4777-8777-777777777777"
    requests = {
        "lookup": [{"cmd": "lookup", "domain": "mail.example.com"}, {"cmd": "lookup", "domain": "https://login.mail.example.com:8443/"}],
        "search": [{"cmd": "search", "q": "  ma "}, {"cmd": "search", "q": ""}],
        "secrets": [{"cmd": "fill", "id": mail, "domain": "mail.example.com"}, {"cmd": "copy", "id": bank},
                    {"cmd": "reveal", "id": token}, {"cmd": "totp", "id": mail, "domain": "mail.example.com"}],
        "edits": [{"cmd": "create", "name": "New", "password": "pw", "url": "new.example", "username": "u", "group": "Work"},
                  {"cmd": "update", "id": bank, "name": "Bank 2", "password": "x", "totp": "JBSWY3DPEHPK3PXP"},
                  {"cmd": "delete", "id": missing}, {"cmd": "open", "id": mail}],
        "other": [{"cmd": "groups"}, {"cmd": "theme"}, {"cmd": "generate", "length": 24, "symbols": False},
                  {"cmd": "generate", "length": -5, "upper": True, "lower": False, "digits": False}],
        "saves": [{"cmd": "save", "domain": "shop.example", "username": "ada", "password": "pw"},
                  {"cmd": "pendingSave", "domain": "shop.example"}, {"cmd": "claim", "domain": "shop.example"},
                  {"cmd": "save", "domain": "mail.example.com", "consent": "always", "scope": "host"}],
        "malformed": [{"cmd": "fill", "id": mail.lower(), "domain": "x"}, {"cmd": 5}, {"nocmd": True}, {"cmd": "nope"}],
    }
    for name, bodies in requests.items():
        write("bridge_dispatcher_fuzzer", name, "\n".join(jsonl(body) for body in bodies))
    write("bridge_dispatcher_fuzzer", "not_json", "{\"cmd\":\"lookup\",\n]\n\x00")


def gateway_brain():
    write("gateway_brain_fuzzer", "prompt.json", jsonl({"system": "You are a terminal helper.\nAnswer briefly."}))
    write("gateway_brain_fuzzer", "extra_texts.json", jsonl({"system": "x", "version": "3"}))
    write("gateway_brain_fuzzer", "number.json", jsonl({"system": "x", "version": 3}))
    write("gateway_brain_fuzzer", "empty.json", jsonl({"system": ""}))
    write("gateway_brain_fuzzer", "array.json", jsonl(["system"]))


TARGETS = {
    "rdp_certificate_text_fuzzer": rdp_certificate_text,
    "rdp_cursor_image_fuzzer": rdp_cursor_image,
    "rdp_clipboard_channel_fuzzer": rdp_clipboard_channel,
    "update_feed_fuzzer": update_feed,
    "whatsnew_image_fuzzer": whatsnew_image,
    "preview_content_fuzzer": preview_content,
    "sftp_names_fuzzer": sftp_names,
    "session_output_fuzzer": session_output,
    "bridge_dispatcher_fuzzer": bridge_dispatcher,
    "gateway_brain_fuzzer": gateway_brain,
}

if __name__ == "__main__":
    for target in sys.argv[1:] or TARGETS:
        TARGETS[target]()

#!/usr/bin/env python3
"""Writes archive-secret.txt: the 1,898-character data URI (a small PNG of our own, a dark
disc on a dark square, padded with a text chunk to the exact length) and the 24-byte key from
which the resource archive's password is derived. Deterministic; run it only to change them."""
import base64, struct, zlib, hashlib

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

def png(pad):
    w = h = 24
    rows = b""
    for y in range(h):
        row = b"\x00"
        for x in range(w):
            d = (x - 11.5) ** 2 + (y - 11.5) ** 2
            row += bytes((141, 236, 255)) if d < 64 else bytes((0x2C, 0x26, 0x30))
        rows += row
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"tEXt", b"Comment\x00" + b"k" * pad)
            + chunk(b"IEND", b""))

prefix = "data:image/png;base64,"
for pad in range(0, 2000):
    uri = prefix + base64.b64encode(png(pad)).decode()
    if len(uri) == 1898:
        break
assert len(uri) == 1898
key = hashlib.sha256(b"korvane resource archive key").digest()[:24]
with open("archive-secret.txt", "w") as f:
    f.write("# Build settings of the resource archive password: the text, then the 24-byte key (hex).\n")
    f.write(uri + "\n")
    f.write(key.hex() + "\n")

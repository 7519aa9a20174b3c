#!/usr/bin/env python3
"""Writes PNGs of the 8x16 font for looking at by eye: OUT-0.png and OUT-1.png show codes
0..127 and 128..255 enlarged, 16 to a row; OUT-text.png sets sample lines (or TEXT...) in
9-pixel cells at about the 320x200 screen's pixel aspect. Also lists glyphs that break the
font's row rules.

Usage: tools/art/font/preview.py src/assets/font8x16.txt OUT.png [TEXT...]
"""
import struct
import sys
import zlib

sys.dont_write_bytecode = True

import fontfile

SAMPLES = [
    "DEMO TEAM - CODE: FOO  MUSIC: BAR  GFX: BAZ 1995",
    "The quick brown fox jumps over the lazy dog.",
    "Sphinx of black quartz, judge my vow! 0123456789",
    "(a+b)*[c/d] = {e^f} | g_h ~ @i #j $k %l &m 'n\" ;o? <p>",
    "\xb0\xb1\xb2 GREETINGS \xb2\xb1\xb0  jig qpy  \x01\x02\x03\x04\x05\x06 \x0e\x0f \x18\x19\x1a\x1b",
    "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92\x93\x94\x95\x96"
    "\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f",
    "\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf  \xe0\xe1\xe2\xe3\xe4\xe5"
    "\xe6\xe7\xe8\xe9\xea\xeb\xec\xed\xee\xef\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xfb"
    "\xfc\xfd\xfe",
    "\xc9\xcd\xcb\xcd\xbb \xda\xc4\xc2\xc4\xbf \xd5\xcd\xd1\xcd\xb8 \xd6\xc4\xd2\xc4\xb7 \xdb\xdc\xdf\xdd\xde",
    "\xcc\xcd\xce\xcd\xb9 \xc3\xc4\xc5\xc4\xb4 \xc6\xcd\xd8\xcd\xb5 \xc7\xc4\xd7\xc4\xb6 \xdb\xdf\xdc\xde\xdd",
    "\xc8\xcd\xca\xcd\xbc \xc0\xc4\xc1\xc4\xd9 \xd4\xcd\xcf\xcd\xbe \xd3\xc4\xd0\xc4\xbd \xb3\xba\xb3\xba",
]

# Palette: 0 page, 1 glyph background, 2 glyph foreground, 3 grid, 4 rule guide.
PALETTE = bytes([24, 24, 40, 0, 0, 0, 236, 236, 236, 70, 70, 110, 110, 40, 40])


def write_png(path, pixels, width, height):
    raw = b"".join(b"\0" + bytes(pixels[y * width:(y + 1) * width]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)))
        f.write(chunk(b"PLTE", PALETTE))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def rule_faults(glyphs):
    faults = []
    used = {k: [r for r in range(16) if "#" in g[r]] for k, g in glyphs.items()}
    for k in (0, 32, 255):
        if used[k]:
            faults.append(f"0x{k:02x} not blank")
    for k in range(33, 127):
        if used[k] and (used[k][0] < 0 or used[k][-1] > 13):
            faults.append(f"0x{k:02x} {chr(k)!r} outside rows 1..14")
    for k in range(ord("A"), ord("Z") + 1):
        top, bottom = used[k][0] + 1, used[k][-1] + 1
        want = {"J": 14, "Q": 13}.get(chr(k), 12)
        if (top, bottom) != (3, want):
            faults.append(f"{chr(k)} rows {top}..{bottom}, want 3..{want}")
    for k in (ord(c) for c in "gjpqy"):
        if used[k][-1] + 1 != 14:
            faults.append(f"{chr(k)} descends to row {used[k][-1] + 1}")
    return faults


def render(width, height):
    pixels = bytearray(width * height)

    def put(x, y, v, s, t):
        for dy in range(t):
            row = (y + dy) * width
            pixels[row + x:row + x + s] = bytes([v]) * s
    return pixels, put


def write_grid(glyphs, path, codes, scale=4):
    # Cells of 8x16 with a one-pixel frame, 16 to a row, enlarged; red ticks mark the cap
    # line (above row 3) and the baseline (below row 12).
    cw, ch = 10, 18
    rows = (len(codes) + 15) // 16
    width, height = 16 * cw * scale + 16, rows * ch * scale + 16
    pixels, put = render(width, height)
    for n, code in enumerate(codes):
        gx, gy = 8 + (n % 16) * cw * scale, 8 + (n // 16) * ch * scale
        for y in range(ch):
            for x in range(cw):
                inside = 1 <= x <= 8 and 1 <= y <= 16
                v = (2 if glyphs[code][y - 1][x - 1] == "#" else 1) if inside else 3
                put(gx + x * scale, gy + y * scale, v, scale, scale)
        for y in (3, 13):
            put(gx, gy + y * scale, 4, scale, 1)
    write_png(path, pixels, width, height)


def write_text(glyphs, path, texts):
    # 9-pixel cells as the text renderer spaces them, x3 wide and x4 tall (about the 1.2
    # pixel aspect of the 320x200 screen).
    sx, sy = 3, 4
    width = max(len(t) for t in texts) * 9 * sx + 16
    height = len(texts) * 18 * sy + 16
    pixels, put = render(width, height)
    for n, text in enumerate(texts):
        for row in range(16):
            for k, c in enumerate(text.encode("latin-1")):
                for x in range(8):
                    if glyphs[c][row][x] == "#":
                        put(8 + (k * 9 + x) * sx, 8 + (n * 18 + row) * sy, 2, sx, sy)
    write_png(path, pixels, width, height)


def main(font, out, texts):
    glyphs = fontfile.parse(open(font).read())
    for fault in rule_faults(glyphs):
        print("rule:", fault)
    stem = out[:-4] if out.endswith(".png") else out
    write_grid(glyphs, stem + "-0.png", range(0, 128))
    write_grid(glyphs, stem + "-1.png", range(128, 256))
    write_text(glyphs, stem + "-text.png", texts or SAMPLES)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: preview.py FONT.txt OUT.png [TEXT...]")
    main(sys.argv[1], sys.argv[2], sys.argv[3:])

"""The text screen as a person at the PC saw it, drawn here from the font's own source
file (src/assets/font8x16.txt), to check the pictures talux makes of it."""
import os

FONT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "assets",
                    "font8x16.txt")
WIDTH, HEIGHT = 640, 400
GREY, BLACK = 7, 0


def font():
    """256 glyphs of 16 rows of 8 booleans, from the font's text grid."""
    glyphs, current = {}, None
    for line in open(FONT).read().splitlines():
        line = line.strip()
        if line.startswith("glyph "):
            current = glyphs.setdefault(int(line.split()[1], 16), [])
        elif current is not None and line and line[0] in ".#":
            current.append([c == "#" for c in line])
    return glyphs


def draw(lines, cursor):
    """The 640x400 colour indexes of a screen of grey lines (from the top row) on black, with
    the cursor's underline (rows 13 and 14 of its cell) at (row, column)."""
    glyphs = font()
    pixels = bytearray(WIDTH * HEIGHT)
    for row, text in enumerate(lines):
        for column, c in enumerate(text):
            for y, bits in enumerate(glyphs[ord(c)]):
                at = (16 * row + y) * WIDTH + 8 * column
                for x, on in enumerate(bits):
                    pixels[at + x] = GREY if on else BLACK
    row, column = cursor
    for y in (13, 14):
        at = (16 * row + y) * WIDTH + 8 * column
        pixels[at:at + 8] = bytes([GREY]) * 8
    return bytes(pixels)

#!/usr/bin/env python3
"""Draws the shades, line-drawing and block glyphs 176..223 of the 8x16 font into its text
grid, in place. The letters and pictograms in the same file are drawn by hand.

Usage: tools/art/font/linegen.py src/assets/font8x16.txt

Single lines are two pixels wide (columns 3-4, rows 8-9), matching the letters' stems;
double lines are one-pixel pairs (columns 2 and 5, rows 7 and 10). Every vertical arm runs
to the cell's top or bottom row so that stacked glyphs join.
"""
import sys

sys.dont_write_bytecode = True

import fontfile

# Arms (up, down, left, right): 0 none, 1 single, 2 double.
LINES = {
    179: (1, 1, 0, 0), 180: (1, 1, 1, 0), 181: (1, 1, 2, 0), 182: (2, 2, 1, 0),
    183: (0, 2, 1, 0), 184: (0, 1, 2, 0), 185: (2, 2, 2, 0), 186: (2, 2, 0, 0),
    187: (0, 2, 2, 0), 188: (2, 0, 2, 0), 189: (2, 0, 1, 0), 190: (1, 0, 2, 0),
    191: (0, 1, 1, 0), 192: (1, 0, 0, 1), 193: (1, 0, 1, 1), 194: (0, 1, 1, 1),
    195: (1, 1, 0, 1), 196: (0, 0, 1, 1), 197: (1, 1, 1, 1), 198: (1, 1, 0, 2),
    199: (2, 2, 0, 1), 200: (2, 0, 0, 2), 201: (0, 2, 0, 2), 202: (2, 0, 2, 2),
    203: (0, 2, 2, 2), 204: (2, 2, 0, 2), 205: (0, 0, 2, 2), 206: (2, 2, 2, 2),
    207: (1, 0, 2, 2), 208: (2, 0, 1, 1), 209: (0, 1, 2, 2), 210: (0, 2, 1, 1),
    211: (2, 0, 0, 1), 212: (1, 0, 0, 2), 213: (0, 1, 0, 2), 214: (0, 2, 0, 1),
    215: (2, 2, 1, 1), 216: (1, 1, 2, 2), 217: (1, 0, 1, 0), 218: (0, 1, 0, 1),
}

ROWS, COLS = 16, 8
S_COLS, S_ROWS = (3, 4), (7, 8)  # single line, 0-based
D_COLS, D_ROWS = (2, 5), (6, 9)  # double line pair, 0-based


def blank():
    return [[False] * COLS for _ in range(ROWS)]


def vline(grid, col, top, bottom):
    for r in range(top, bottom + 1):
        grid[r][col] = True


def hline(grid, row, left, right):
    for c in range(left, right + 1):
        grid[row][c] = True


def single_cross(grid, up, down, left, right):
    for c in S_COLS:
        if up:
            vline(grid, c, 0, S_ROWS[1])
        if down:
            vline(grid, c, S_ROWS[0], ROWS - 1)
    for r in S_ROWS:
        if left:
            hline(grid, r, 0, S_COLS[1])
        if right:
            hline(grid, r, S_COLS[0], COLS - 1)


def double_cross(grid, up, down, left, right):
    # Each line of a pair stops where it meets the other direction's inner line, and closes
    # a side that has no arm, so corners and tees come out as nested outlines.
    (west, east), (north, south) = D_COLS, D_ROWS
    for col, side_open in ((west, left), (east, right)):
        if up:
            vline(grid, col, 0, north)
        if down:
            vline(grid, col, south, ROWS - 1)
        if not side_open and (up or down):
            vline(grid, col, north, south)
    for row, side_open in ((north, up), (south, down)):
        if left:
            hline(grid, row, 0, west)
        if right:
            hline(grid, row, east, COLS - 1)
        if not side_open and (left or right):
            hline(grid, row, west, east)


def single_vertical_double_horizontal(grid, up, down, left, right):
    # A corner runs the stem to the far line; a tee across a through pair stops at the near one.
    through = left and right
    for c in S_COLS:
        if up:
            vline(grid, c, 0, D_ROWS[0] if through and not down else D_ROWS[1])
        if down:
            vline(grid, c, D_ROWS[1] if through and not up else D_ROWS[0], ROWS - 1)
    for r in D_ROWS:
        if left:
            hline(grid, r, 0, S_COLS[1])
        if right:
            hline(grid, r, S_COLS[0], COLS - 1)


def double_vertical_single_horizontal(grid, up, down, left, right):
    through = up and down
    for c in D_COLS:
        if up:
            vline(grid, c, 0, S_ROWS[1])
        if down:
            vline(grid, c, S_ROWS[0], ROWS - 1)
    for r in S_ROWS:
        if left:
            hline(grid, r, 0, D_COLS[0] if through and not right else D_COLS[1])
        if right:
            hline(grid, r, D_COLS[1] if through and not left else D_COLS[0], COLS - 1)


def line_glyph(arms):
    up, down, left, right = arms
    vertical = {up, down} - {0}
    horizontal = {left, right} - {0}
    grid = blank()
    if 2 in vertical and 2 in horizontal or not horizontal and 2 in vertical \
            or not vertical and 2 in horizontal:
        double_cross(grid, up, down, left, right)
    elif 2 in horizontal:
        single_vertical_double_horizontal(grid, up, down, left, right)
    elif 2 in vertical:
        double_vertical_single_horizontal(grid, up, down, left, right)
    else:
        single_cross(grid, up, down, left, right)
    return grid


def shade(on_even, on_odd):
    # Two row patterns alternating down the cell; 16 rows tile with their neighbours.
    return [[ch == "#" for ch in (on_even if r % 2 == 0 else on_odd)] for r in range(ROWS)]


def block(top, bottom, left, right):
    return [[top <= r <= bottom and left <= c <= right for c in range(COLS)] for r in range(ROWS)]


def glyphs():
    out = {
        176: shade("#...#...", "..#...#."),
        177: shade("#.#.#.#.", ".#.#.#.#"),
        178: shade(".###.###", "##.###.#"),
        219: block(0, 15, 0, 7),
        220: block(8, 15, 0, 7),
        221: block(0, 15, 0, 3),
        222: block(0, 15, 4, 7),
        223: block(0, 7, 0, 7),
    }
    for code, arms in LINES.items():
        out[code] = line_glyph(arms)
    assert sorted(out) == list(range(176, 224))
    return out


def main(path):
    with open(path) as f:
        text = f.read()
    fontfile.parse(text)
    for code, grid in sorted(glyphs().items()):
        text = fontfile.replace_rows(text, code, ["".join("#" if p else "." for p in row)
                                                  for row in grid])
    fontfile.parse(text)
    with open(path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: linegen.py FONT.txt")
    main(sys.argv[1])

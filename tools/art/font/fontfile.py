"""Reading and writing the 8x16 font's text grid (glyph 0xNN, then 16 rows of '#'/'.')."""
import re

GLYPH = re.compile(r"^glyph 0x([0-9a-f]{2})$")


def parse(text):
    """Returns {code: [16 row strings]}; raises ValueError naming the line on any fault."""
    glyphs, current, rows = {}, None, []
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.rstrip("\n")
        if not line.strip() or line.startswith(";"):
            continue
        match = GLYPH.match(line)
        if match:
            if current is not None and len(rows) != 16:
                raise ValueError(f"line {number}: glyph 0x{current:02x} has {len(rows)} rows")
            current, rows = int(match.group(1), 16), []
            if current in glyphs:
                raise ValueError(f"line {number}: glyph 0x{current:02x} given twice")
            if current != len(glyphs):
                raise ValueError(f"line {number}: glyph 0x{current:02x} out of order")
            glyphs[current] = rows
            continue
        if current is None or len(rows) == 16 or not re.fullmatch(r"[#.]{8}", line):
            raise ValueError(f"line {number}: unexpected {line!r}")
        rows.append(line)
    if current is not None and len(rows) != 16:
        raise ValueError(f"glyph 0x{current:02x} has {len(rows)} rows")
    if len(glyphs) != 256:
        raise ValueError(f"{len(glyphs)} glyphs, want 256")
    return glyphs


def replace_rows(text, code, rows):
    """The text with the 16 rows after 'glyph 0xNN' swapped for rows."""
    lines = text.split("\n")
    start = lines.index(f"glyph 0x{code:02x}") + 1
    taken, i = 0, start
    while taken < 16:
        if lines[i].strip() and not lines[i].startswith(";"):
            lines[i] = rows[taken]
            taken += 1
        i += 1
    return "\n".join(lines)

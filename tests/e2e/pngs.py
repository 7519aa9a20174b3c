"""PNG files read in pure Python, for the end-to-end tests."""
import struct
import zlib


def read_raw(data):
    """Width, height, bit depth, colour type, palette and the inflated image data (each row
    its filter byte, then its bytes) of a PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, palette = 8, b"", b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    return width, height, depth, colour, palette, zlib.decompress(idat)


def unfilter(raw, width, height, step):
    """The bytes of a PNG's rows of width pixels of step bytes, their filters undone."""
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        # Rows without a filter (kind 0) are as they are.
        for x in range(stride if kind else 0):
            left = line[x - step] if x >= step else 0
            up, corner = previous[x], previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[x] = (line[x] + pred) & 255
        rows.append(bytes(line))
        previous = line
    return b"".join(rows)


def decode_indexed(data):
    """Width, height, the colour indices and the palette of an 8-bit indexed PNG."""
    width, height, depth, colour, palette, raw = read_raw(data)
    if depth != 8 or colour != 3:
        raise ValueError("not an 8-bit indexed PNG: depth %d colour type %d" % (depth, colour))
    return width, height, unfilter(raw, width, height, 1), palette


def decode_png(data):
    """Width, height and the rows as RGB bytes of an 8-bit PNG (grey, RGB, indexed, RGBA),
    the indices (for an indexed one, else None) and the palette."""
    width, height, depth, colour, palette, raw = read_raw(data)
    if depth != 8 or colour not in (0, 2, 3, 6):
        raise ValueError("unexpected PNG depth %d colour type %d" % (depth, colour))
    pixels = unfilter(raw, width, height, {0: 1, 2: 3, 3: 1, 6: 4}[colour])
    if colour == 0:
        rgb = bytes(v for g in pixels for v in (g, g, g))
    elif colour == 2:
        rgb = pixels
    elif colour == 3:
        rgb = b"".join(palette[3 * i:3 * i + 3] for i in pixels)
    else:
        rgb = bytes(v for i in range(0, len(pixels), 4) for v in pixels[i:i + 3])
    return width, height, rgb, pixels if colour == 3 else None, palette

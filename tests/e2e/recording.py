#!/usr/bin/env python3
"""Checks a recording of the real binary from its files, as an outside tool would.

usage: recording.py TALUX [talux options...]
Runs `TALUX --record DIR options...` and checks the exit status, standard output, the
timeline and every frame PNG against the recorder's format.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

END_MESSAGE_LINE2 = "This is the first bugfix version (and I hope it is last too :)"
SCENES = ["Startup", "LogoDrop", "NestSwing", "EggThrows", "HenLanding", "EggSlide",
          "PaletteTint", "StarfieldTitle", "Announcement", "RollingWaves", "WireSphere",
          "DotTrailPrelude", "PointCloud", "CreditsScroll", "SwitchOffEnding", "Shutdown"]
RETRACE_US = 14268.123


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + ": not a PNG")
    pos, chunks = 8, {}
    idat = b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IDAT":
            idat += body
        else:
            chunks[kind] = body
        pos += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    return width, height, depth, colour, chunks.get(b"PLTE", b""), zlib.decompress(idat)


def main():
    talux, options = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "rec")
        run = subprocess.run([talux, "--record", out] + options, cwd=work,
                             capture_output=True, text=True, timeout=900)
        if run.returncode != 0:
            fail("exit status %d, stderr: %s" % (run.returncode, run.stderr))
        lines = run.stdout.splitlines()
        if len(lines) < 3 or lines[-2] != END_MESSAGE_LINE2:
            fail("end message missing from standard output: %r" % run.stdout[-300:])
        if len(lines[-3]) != 48 or len(lines[-1]) != 60:
            fail("end message lines 1 and 3 must be 48 and 60 characters")
        if os.path.exists(os.path.join(work, "talux.mod")):
            fail("the temporary module file was left behind")

        rows = open(os.path.join(out, "timeline.tsv")).read().splitlines()
        if rows[0] != "frame\ttime_us\tscene":
            fail("timeline header is %r" % rows[0])
        frames = []
        for row in rows[1:]:
            number, time_us, scene = row.split("\t")
            frames.append((int(number), int(time_us), scene))
        for i, (number, time_us, scene) in enumerate(frames):
            if number != i + 1:
                fail("timeline frame %d numbered %d" % (i + 1, number))
            if scene not in SCENES:
                fail("unknown scene %r" % scene)
            if i and abs(time_us - frames[i - 1][1] - RETRACE_US) > 1:
                fail("frame %d comes %d us after the one before" % (number, time_us - frames[i - 1][1]))
        order = [s for i, (_, _, s) in enumerate(frames) if i == 0 or frames[i - 1][2] != s]
        if [SCENES.index(s) for s in order] != sorted(SCENES.index(s) for s in order):
            fail("scenes out of order: %s" % order)

        names = sorted(os.listdir(os.path.join(out, "frames")))
        if names != ["%06d.png" % n for n, _, _ in frames]:
            fail("frame files do not match the timeline (%d files, %d rows)" % (len(names), len(frames)))
        for name in names:
            width, height, depth, colour, plte, raw = read_png(os.path.join(out, "frames", name))
            if (width, height, depth, colour) != (320, 200, 8, 3) or len(plte) != 768:
                fail(name + ": not a 320x200 8-bit indexed PNG with 256 colours")
            if any((v >> 2) >> 4 != v & 3 for v in plte):
                fail(name + ": palette values are not 6-bit components widened")
            if len(raw) != 200 * 321:
                fail(name + ": wrong image data size")
        counts = {s: sum(1 for f in frames if f[2] == s) for s in order}
        print("ok: %d frames, scenes %s" % (len(frames), counts))


if __name__ == "__main__":
    main()

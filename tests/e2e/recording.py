#!/usr/bin/env python3
"""Checks a recording of the real binary from its files, as an outside tool would.

usage: recording.py TALUX [talux options...]
Runs `TALUX --record DIR options...` and checks the exit status, standard output, the
timeline and every frame PNG against the recorder's format.
"""
import os
import sys
import tempfile

import pngs
from harness import END_LINE2, MODULE, fail, run_record, timeline

SCENES = ["Startup", "LogoDrop", "NestSwing", "EggThrows", "HenLanding", "EggSlide",
          "PaletteTint", "StarfieldTitle", "Announcement", "RollingWaves", "WireSphere",
          "DotTrailPrelude", "PointCloud", "CreditsScroll", "SwitchOffEnding", "Shutdown"]
RETRACE_US = 14268.123


def main():
    talux, options = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "rec")
        run = run_record(talux, out, options, work, timeout=900)
        lines = run.stdout.splitlines()
        if len(lines) < 3 or lines[-2] != END_LINE2:
            fail("end message missing from standard output: %r" % run.stdout[-300:])
        if len(lines[-3]) != 48 or len(lines[-1]) != 60:
            fail("end message lines 1 and 3 must be 48 and 60 characters")
        if os.path.exists(os.path.join(work, MODULE)):
            fail("the temporary module file was left behind")

        # The header and the frames' numbering are checked as the timeline is read.
        frames = timeline(out)
        for i, (number, time_us, scene) in enumerate(frames):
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
            try:
                with open(os.path.join(out, "frames", name), "rb") as f:
                    width, height, depth, colour, plte, raw = pngs.read_raw(f.read())
            except ValueError as e:
                fail("%s: %s" % (name, e))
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

#!/usr/bin/env python3
"""F12 in the real window under Xvfb: two screenshots of the picture shown, the show plays
on, and each file holds what the recorder shows at that frame.

usage: screenshot.py TALUX
"""
import os
import re
import subprocess
import sys
import tempfile
import time

from harness import Talux, Xvfb, check_ended, fail, read_png_rgb, record

SEED = "1"


def rgb_of(path):
    """Width, height, PNG colour type and the RGB bytes, as ffmpeg decodes the file."""
    data = open(path, "rb").read(26)
    width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, timeout=60).stdout
    return width, height, data[25], raw


def main():
    talux = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        xvfb = Xvfb()
        try:
            run = Talux(xvfb, talux, work, ["--seed", SEED, "--card", "none", "--scale", "1"])
            window, _ = run.window()
            time.sleep(1)
            run.key(window, "F12")
            time.sleep(1.5)
            run.key(window, "F12")
            time.sleep(5)
            if run.proc.poll() is not None:
                fail("F12 reached the intro: the show ended")
            run.key(window, "Escape")
            code, out, err = run.finish(dismiss=window)
        finally:
            xvfb.close()
        check_ended(code, out, err, work)
        said = re.findall(r"^talux: screenshot (talux-(\d{6})\.png) and (talux-\d{6}-4x3\.png)$",
                          err, re.M)
        if len(said) != 2 or said[0][1] == said[1][1]:
            fail("not two screenshots of two frames: %r" % err[-400:])
        frames = [int(n) for _, n, _ in said]
        _, pictures = record(talux, work, ["--seed", SEED, "--card", "none"], frames)
        for (small, number, large), frame in zip(said, frames):
            w, h, colour, raw = rgb_of(os.path.join(work, small))
            if (w, h, colour) != (320, 200, 3):
                fail("%s is %dx%d of colour type %d, not 320x200 indexed" % (small, w, h, colour))
            if read_png_rgb(os.path.join(work, small)) != pictures[frame] or raw != pictures[frame]:
                fail("%s is not the recorder's frame %d" % (small, frame))
            w, h, colour, wide = rgb_of(os.path.join(work, large))
            if (w, h, colour) != (1600, 1200, 2):
                fail("%s is %dx%d of colour type %d, not 1600x1200 RGB" % (large, w, h, colour))
            # Every pixel 5 across and 6 down.
            rows = [b"".join(raw[3 * (320 * y + x):3 * (320 * y + x) + 3] * 5 for x in range(320))
                    for y in range(200)]
            if wide != b"".join(row * 6 for row in rows):
                fail("%s is not frame %d in whole pixels" % (large, frame))
        print("ok: F12 at frames %s, the show played on" % frames)


if __name__ == "__main__":
    main()

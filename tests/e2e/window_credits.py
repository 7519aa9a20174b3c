#!/usr/bin/env python3
"""The credits in the real window under Xvfb, with the music through SDL's audio path.

usage: window_credits.py TALUX
Plays the show in real time with a GUS and SDL's disk audio driver, takes a screenshot
during the credits, checks it shows a recorded credits frame of that moment (bars moving
with the music, the hen in the nest), then ends the show with a key press.
"""
import os
import subprocess
import sys
import tempfile
import time

from window import (Talux, Xvfb, check_ended_by_key, check_picture, fail, read_png_rgb,
                    screenshot)

SEED = "5"
CREDITS_AFTER_S = 100  # the credits begin about 91 s after the first frame


def bar_rows(picture):
    """Rows of the four left bars above row 50 in a recorded frame (RGB)."""
    total = 0
    for i in range(1, 5):
        x, y = 10 * i + 20, 50
        while y > 18 and picture[3 * ((y - 1) * 320 + x):3 * ((y - 1) * 320 + x) + 3] != b"\0\0\0":
            y -= 1
        total += 50 - y
    return total


def main():
    talux = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "rec")
        run = subprocess.run([talux, "--record", out, "--seed", SEED, "--card", "gus",
                              "--frames", "6300-7700"], cwd=work, capture_output=True,
                             text=True, timeout=600)
        if run.returncode != 0:
            fail("recording failed: %s" % run.stderr)
        times, scenes, pictures = {}, {}, {}
        for row in open(os.path.join(out, "timeline.tsv")).read().splitlines()[1:]:
            number, time_us, scene = row.split("\t")
            times[int(number)], scenes[int(number)] = int(time_us), scene
        for name in os.listdir(os.path.join(out, "frames")):
            pictures[int(name[:6])] = read_png_rgb(os.path.join(out, "frames", name))

        xvfb = Xvfb()
        sound = os.path.join(work, "sound.raw")
        xvfb.env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=sound)
        try:
            show = Talux(xvfb, talux, work, ["--seed", SEED, "--card", "gus", "--scale", "2"])
            window, seen = show.window()
            time.sleep(max(0.0, seen + CREDITS_AFTER_S - time.monotonic()))
            before = time.monotonic()
            shot = screenshot(xvfb, window)
            moment = int(((before + time.monotonic()) / 2 - seen) * 1e6)
            frame = check_picture(shot, times, pictures, moment)
            if scenes[frame] != "CreditsScroll":
                fail("the screenshot shows frame %d of %s" % (frame, scenes[frame]))
            if bar_rows(pictures[frame]) < 4:
                fail("the bars stand still in frame %d" % frame)
            show.key(window, "space")
            code, out_text, err = show.finish()
            check_ended_by_key(code, out_text, err, work)
            if not os.path.exists(sound) or os.path.getsize(sound) < 44100 * 4 * 60:
                fail("SDL's audio path played less than a minute of music")
            print("ok: frame %d of the credits at %.1f s, %d bytes of sound" %
                  (frame, moment / 1e6, os.path.getsize(sound)))
        finally:
            xvfb.close()


if __name__ == "__main__":
    main()

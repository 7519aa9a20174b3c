#!/usr/bin/env python3
"""The credits in the real window under Xvfb, with the music through SDL's audio path.

usage: window_credits.py TALUX
Plays the show in real time with a GUS and SDL's disk audio driver, takes a screenshot
during the credits, checks it shows the recorded credits frame the host presented then
(bars moving with the music, the hen in the nest), then ends the show with a key press.
"""
import os
import sys
import tempfile
import time

from window import Shot, Talux, Xvfb, check_ended_by_key, check_shots, fail, record

SEED = "5"
INTO_CREDITS = 600  # frames: the bars are up by then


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
    args = ["--seed", SEED, "--card", "gus"]
    with tempfile.TemporaryDirectory() as work:
        scenes, _ = record(talux, work, args, [1])
        credits = min(n for n, scene in scenes.items() if scene == "CreditsScroll")
        xvfb = Xvfb()
        sound = os.path.join(work, "sound.raw")
        xvfb.env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=sound)
        try:
            show = Talux(xvfb, talux, work, args + ["--scale", "2"])
            window, _ = show.window()
            # Some seconds into the credits, by the frames the window has shown.
            deadline = time.monotonic() + 300
            while not any(row[0] >= credits + INTO_CREDITS for row in show.presented()):
                if time.monotonic() > deadline or show.proc.poll() is not None:
                    fail("the window never reached the credits")
                time.sleep(0.2)
            shot = Shot(xvfb, window)
            show.key(window, "space")
            code, out_text, err = show.finish()
            check_ended_by_key(code, out_text, err, work)
            if not os.path.exists(sound) or os.path.getsize(sound) < 44100 * 4 * 60:
                fail("SDL's audio path played less than a minute of music")
        finally:
            xvfb.close()
        scenes, (frame,) = check_shots(talux, work, args, show, [shot])
        if scenes[frame] != "CreditsScroll":
            fail("the screenshot shows frame %d of %s" % (frame, scenes[frame]))
        _, pictures = record(talux, work, args, [frame])
        if bar_rows(pictures[frame]) < 4:
            fail("the bars stand still in frame %d" % frame)
        print("ok: frame %d of the credits, %d bytes of sound" % (frame, os.path.getsize(sound)))


if __name__ == "__main__":
    main()

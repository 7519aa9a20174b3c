#!/usr/bin/env python3
"""The credits in the real window under Xvfb, with the music through SDL's audio path.

usage: window_credits.py TALUX
Plays the show in real time with a GUS and SDL's disk audio driver from two seconds before
a moment well into the credits (TALUX_START_FRAME: the frames before run at once, unseen
and unheard), takes a screenshot then, checks it shows the recorded credits frame the host
presented then (bars moving with the music, the hen in the nest), then ends the show with a
key press. The sound the device was given must last as long as the pictures did, at the
loudness of the recording's music from that frame on.
"""
import array
import glob
import math
import os
import sys
import tempfile

from harness import (Shot, Talux, Xvfb, check_ended, check_shots, fail, read_wav, record, timeline,
                     wait_for)

SEED = "5"
INTO_CREDITS = 600  # frames: the bars are up by then
LEAD = 140  # frames of real-time play before the screenshot


def bar_rows(picture):
    """Rows of the four left bars above row 50 in a recorded frame (RGB)."""
    total = 0
    for i in range(1, 5):
        x, y = 10 * i + 20, 50
        while y > 18 and picture[3 * ((y - 1) * 320 + x):3 * ((y - 1) * 320 + x) + 3] != b"\0\0\0":
            y -= 1
        total += 50 - y
    return total


def loudness(samples):
    """Root mean square of the samples."""
    return math.sqrt(sum(s * s for s in samples) / max(1, len(samples)))


def check_sound(played, recording, start_us, seconds):
    """The sound played lasts as long as the pictures showed (seconds), is the music of the
    recording from start_us on at its loudness, not silence or noise, and never falls
    silent meanwhile."""
    channels, rate, pcm = read_wav(recording)
    recorded = array.array("h", pcm)
    if len(played) < 0.9 * seconds * rate * channels:
        fail("SDL's audio path played %.2f s of music in %.2f s of pictures"
             % (len(played) / rate / channels, seconds))
    # Up to the key press, which the recording has not.
    length = int(1.5 * rate) * channels
    first = int(start_us / 1e6 * rate) * channels
    heard, want = loudness(played[:length]), loudness(recorded[first:first + length])
    if not 0.75 * want <= heard <= 1.33 * want:
        fail("the music played is at %.0f, the recording's at %.0f (root mean square)"
             % (heard, want))
    # It never falls silent while the pictures show (the switch-off ending included).
    block = rate // 4 * channels
    for at in range(0, int((seconds - 0.25) * rate) * channels - block, block):
        if loudness(played[at:at + block]) < want / 4:
            fail("the music falls silent %.2f s into the pictures" % (at / channels / rate))
    return heard, want


def main():
    talux = sys.argv[1]
    args = ["--seed", SEED, "--card", "gus"]
    with tempfile.TemporaryDirectory() as work:
        scenes, _ = record(talux, work, args, [1])
        (recording_dir,) = glob.glob(os.path.join(work, "rec*"))
        times = {number: time_us for number, time_us, _ in timeline(recording_dir)}
        credits = min(n for n, scene in scenes.items() if scene == "CreditsScroll")
        start = credits + INTO_CREDITS - LEAD
        xvfb = Xvfb()
        sound = os.path.join(work, "sound.raw")
        xvfb.env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=sound,
                        TALUX_START_FRAME=str(start))
        try:
            show = Talux(xvfb, talux, work, args + ["--scale", "2"])
            window, _ = show.window()
            # Into the credits, by the frames the window has shown.
            wait_for("the window never reached the credits", lambda: any(
                row[0] >= credits + INTO_CREDITS for row in show.presented()), seconds=60,
                proc=show.proc, step=0.05)
            shot = Shot(xvfb, window)
            show.key(window, "space")
            code, out_text, err = show.finish(dismiss=window)
            check_ended(code, out_text, err, work)
        finally:
            xvfb.close()
        presented = [row for row in show.presented() if row[0]]
        if min(row[0] for row in presented) != start:
            fail("the window showed frame %d first, not %d" % (presented[0][0], start))
        heard, want = check_sound(array.array("h", open(sound, "rb").read()),
                          os.path.join(recording_dir, "audio.wav"), times[start],
                          presented[-1][2] - presented[0][1])
        scenes, (frame,) = check_shots(talux, work, args, show, [shot])
        if scenes[frame] != "CreditsScroll":
            fail("the screenshot shows frame %d of %s" % (frame, scenes[frame]))
        _, pictures = record(talux, work, args, [frame])
        if bar_rows(pictures[frame]) < 4:
            fail("the bars stand still in frame %d" % frame)
        print("ok: frame %d of the credits, %d bytes of sound at %.0f (the recording's %.0f)"
              % (frame, os.path.getsize(sound), heard, want))


if __name__ == "__main__":
    main()

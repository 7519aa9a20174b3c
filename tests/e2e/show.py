#!/usr/bin/env python3
"""End-to-end checks of the whole show, from the files a recording leaves.

usage: show.py TALUX full              the show without a key: scenes, lengths, audio
       show.py TALUX abort             a key inside each scene ends it as it should
       show.py TALUX cards             each card's audio format; no card, no audio
       show.py TALUX repeat            the same seed and keys give the same files
       show.py TALUX signals           Ctrl-C and SIGTERM end a headless run cleanly
"""
import concurrent.futures
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

import pngs
import textscreen
from harness import (END_LINE2, MODULE, check_ended, fail, read_png, read_wav, run_record,
                     text_screens, timeline, wait_for)

SCENES = ["LogoDrop", "NestSwing", "EggThrows", "HenLanding", "EggSlide", "PaletteTint",
          "StarfieldTitle", "Announcement", "RollingWaves", "WireSphere", "DotTrailPrelude",
          "PointCloud", "CreditsScroll"]
RETRACE_MS = 800 * 449 / 25175.0  # 14.268 ms


def ms(m):
    return m / RETRACE_MS


# Retraces each scene lasts without a key, from what the scenes do: frames of one retrace
# (or two for the waves), millisecond pauses, fades of 64 steps of 30 ms and a retrace
# (three retraces a step), and for the starfield and the announcement's floor the cost of
# their page moves on the machine of the time. With the tolerance where a pause or a
# page move's cost meets the retrace.
FADE = 64 * 3
EXPECTED = {
    "LogoDrop": (130 + ms(1000), 1),
    "NestSwing": (104 + ms(2000), 1),
    "EggThrows": ((260 + 1) // 6 + 1 + (220 + 1) // 6 + 1 + (320 + 1) // 6 + 1, 0),
    "HenLanding": (104 + 30 + 30 * (1 + ms(200)) + 1 + ms(2000), 2),
    "EggSlide": (13 + 37 + 29, 0),
    "PaletteTint": (ms(1000) + 61 * 4, 1),
    "StarfieldTitle": (1300 * 8.0 / RETRACE_MS, 4),    # about 125 frames a second
    "Announcement": (FADE + 200 * 1.6 / RETRACE_MS, 4),  # the floor's scrolls, 1.6 ms each
    "RollingWaves": (FADE + 401 * 2, 3),
    "WireSphere": (FADE + 571, 3),
    "DotTrailPrelude": (1500, 1),
    "PointCloud": (500, 3),
    "CreditsScroll": (1 + 1017 + FADE, 1),
}


def record(talux, work, name, options):
    """A recording into work/NAME, run in a fresh directory beside it: the run and the
    folder."""
    out = os.path.join(work, name)
    os.makedirs(out + ".cwd")
    return run_record(talux, out, options, out + ".cwd", check=False, timeout=1800), out


def check_ending(run, out, what):
    """The run ended well, leaving no music file where it ran; its timeline."""
    check_ended(run.returncode, run.stdout, run.stderr, out + ".cwd", what)
    return timeline(out)


def runs_of(timeline):
    runs = []
    for _, _, scene in timeline:
        if runs and runs[-1][0] == scene:
            runs[-1][1] += 1
        else:
            runs.append([scene, 1])
    return runs


def frame(out, number):
    """The colour indices and the palette of a recorded frame."""
    with open(os.path.join(out, "frames", "%06d.png" % number), "rb") as f:
        return pngs.decode_indexed(f.read())[2:]


def bar_heights(indices):
    """Sum of the heights of the four left level bars in a credits frame."""
    total = 0
    for i in range(1, 5):
        x, y = 10 * i + 20, 50
        while y > 0 and indices[(y - 1) * 320 + x] == (50 - (y - 1)) // 2 + 55:
            y -= 1
        total += 50 - y
    return total


def correlation(a, b):
    ma, mb = sum(a) / len(a), sum(b) / len(b)
    va = sum((x - ma) ** 2 for x in a)
    vb = sum((y - mb) ** 2 for y in b)
    return sum((x - ma) * (y - mb) for x, y in zip(a, b)) / ((va * vb) ** 0.5 or 1)


def full(talux):
    credits = 2 + int(sum(EXPECTED[s][0] for s in SCENES[:-1]))
    frames = "1-3,%d-%d" % (credits - 30, credits + 1100)
    with tempfile.TemporaryDirectory() as work:
        run, out = record(talux, work, "full", ["--seed", "1", "--card", "gus", "--frames", frames])
        rows = check_ending(run, out, "full show")
        runs = runs_of(rows)
        order = [s for s, _ in runs if s != "Startup"]
        if order != SCENES:
            fail("scenes ran as %s" % order)
        for scene, count in runs:
            if scene == "Startup":
                continue
            expected, tolerance = EXPECTED[scene]
            if abs(count - expected) > tolerance + 0.5:
                fail("%s lasted %d retraces, expected %.1f +- %d" % (scene, count, expected, tolerance))
        # The audio runs from the start of playback to the end of the program: through the
        # last retrace and the music's fade-out of 64 steps of 20 ms on the text screen.
        channels, rate, pcm = read_wav(os.path.join(out, "audio.wav"))
        if (channels, rate) != (2, 44100):
            fail("GUS audio is %d channels at %d Hz" % (channels, rate))
        frames = len(pcm) // 4
        seconds = frames / rate
        end = rows[-1][1] / 1e6 + 1.28
        if not end - 0.3 < seconds < end + 0.2:
            fail("audio lasts %.2f s, the program %.2f s" % (seconds, end))
        samples = struct.unpack("<%dh" % (frames * 2), pcm[:frames * 4])
        quiet = []
        for second in range(int(seconds - 1.5)):
            window = samples[second * rate * 2:(second + 1) * rate * 2]
            rms = (sum(s * s for s in window[::7]) / len(window[::7])) ** 0.5
            if rms < 100:
                quiet.append(second)
        if quiet:
            fail("the music is silent in seconds %s" % quiet)
        last = samples[-int(0.1 * rate) * 2:]
        if max(abs(s) for s in last) > 2000:
            fail("the music has not faded out at the end")
        # The bars follow the loud notes: their heights against the loudness of the audio
        # heard at each credits frame. The audio starts with playback, about when the
        # program's end less the audio's length says (blocks queued for the card at the end
        # make that a little early), so the best of a small window of offsets counts.
        shown = [(n, t) for n, t, s in rows if s == "CreditsScroll"][1:1017]
        heights = [bar_heights(frame(out, n)[0]) for n, _ in shown]
        start = end - seconds

        def loudness(at):
            i = max(0, int(at * rate)) * 2
            window = samples[i:i + int(0.014 * rate) * 2]
            return (sum(s * s for s in window) / len(window)) ** 0.5 if window else 0

        best = max((correlation(heights, [loudness(t / 1e6 - start + lag / 1000) for _, t in shown]), lag)
                   for lag in range(-150, 31, 10))
        if best[0] < 0.3:
            fail("the level bars do not follow the music (correlation %.2f)" % best[0])
        print("ok: %d frames, %s; %.2f s of audio; bars follow the audio at %.2f (offset %d ms)"
              % (len(rows), runs, seconds, best[0], best[1]))


def abort(talux):
    with tempfile.TemporaryDirectory() as work:
        run, out = record(talux, work, "reference",
                          ["--seed", "1", "--card", "none", "--frames", "1"])
        reference = check_ending(run, out, "reference")
        middle = {}
        for number, _, scene in reference:
            middle.setdefault(scene, []).append(number)
        cases = [(scene, middle[scene][len(middle[scene]) // 2]) for scene in SCENES]

        def one(case):
            scene, key = case
            frames = "%d-%d" % (key, key + 400)
            return case, record(talux, work, scene,
                                ["--seed", "1", "--card", "none", "--key-at", str(key),
                                 "--frames", frames])

        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            results = list(pool.map(one, cases))
        for (scene, key), (run, out) in results:
            what = "key at frame %d in %s" % (key, scene)
            rows = check_ending(run, out, what)
            runs = runs_of(rows)
            names = [s for s, _ in runs]
            if names[-1] != "SwitchOffEnding" or runs[-1][1] not in (259, 260):
                fail("%s: no switch-off ending of 259 retraces: %s" % (what, runs[-3:]))
            # The key rule: the starfield leaves the decision to the announcement, which runs
            # in full; the dot trail to the point cloud, which shows its first frame; a key
            # during the slide is seen after the tint's pause and first step.
            follow = {"StarfieldTitle": "Announcement", "DotTrailPrelude": "PointCloud",
                      "EggSlide": "PaletteTint"}.get(scene)
            expected = SCENES[:SCENES.index(scene) + 1] + ([follow] if follow else [])
            if [s for s in names if s not in ("Startup", "SwitchOffEnding")] != expected:
                fail("%s: scenes ran as %s" % (what, names))
            last_scene, last_count = runs[-2]
            if follow == "Announcement" and abs(last_count - EXPECTED["Announcement"][0]) > 5:
                fail("%s: the announcement did not run in full (%d)" % (what, last_count))
            if follow == "PointCloud" and last_count > 3:
                fail("%s: the point cloud ran on for %d retraces" % (what, last_count))
            if follow == "PaletteTint" and abs(last_count - (ms(1000) + 4)) > 1.5:
                fail("%s: the tint ran for %d retraces, not its pause and one step" % (what, last_count))
            # The ending starts from the last picture shown: the frame after its first step is
            # that picture with the top and bottom rows closed in. (Its first copy may take it
            # past one more retrace before the first step.)
            first = len(rows) - runs[-1][1] + 1
            step = first + runs[-1][1] - 259
            p1, p2 = frame(out, first), frame(out, step + 1)
            rows1 = [p1[0][y * 320:(y + 1) * 320] for y in range(200)]
            rows2 = [p2[0][y * 320:(y + 1) * 320] for y in range(200)]
            if rows2[2:198] != rows1[2:198]:
                fail("%s: the ending does not start from the last picture shown" % what)
            if rows2[0] != bytes(320) or rows2[199] != bytes(320) or rows2[1] != b"\xff" * 320:
                fail("%s: the ending's first step is not black and white edges" % what)
            if p2[1][255 * 3:256 * 3] != b"\xff\xff\xff" or p2[1][0:3] != b"\0\0\0":
                fail("%s: colours 255 and 0 are not white and black in the ending" % what)
        print("ok: %s" % ", ".join("%s@%d" % c for c in cases))


def check_text_screens(what, run, timeline, out):
    """The recorder's text screens: the start-up line on the last screen before the show,
    and the end message on the last one after it, each as the font draws it, grey on black
    with the cursor below; every screen before the first frame or after the last."""
    rows = text_screens(out)
    names = sorted(os.listdir(os.path.join(out, "text")))
    if names != ["%06d.png" % n for n, _, _ in rows] or [n for n, _, _ in rows] != list(
            range(1, len(rows) + 1)):
        fail("%s: text.tsv %s does not list text/ %s" % (what, rows, names))
    first, last = timeline[0], timeline[-1]
    for n, time_us, after in rows:
        if not ((after == 0 and time_us < first[1]) or (after == last[0] and time_us > last[1])):
            fail("%s: text screen %d at %d us after frame %d, within the show" % (what, n, time_us,
                                                                                 after))
    before = [n for n, _, after in rows if after == 0]
    if not before or rows[-1][2] != last[0]:
        fail("%s: no text screen before or after the show: %s" % (what, rows))
    lines = run.stdout.splitlines()
    for n, shown in ((before[-1], lines[:1]), (rows[-1][0], lines[-3:])):
        png = read_png(os.path.join(out, "text", "%06d.png" % n))
        if png[:2] != (640, 400) or png[3] != textscreen.draw(shown, (len(shown), 0)):
            fail("%s: text screen %d is not %r as the PC shows it" % (what, n, shown))
    return len(rows)


def cards(talux):
    with tempfile.TemporaryDirectory() as work:
        screens = []
        for card, channels, rate in (("sb", 1, 22222), ("sbpro", 2, 21739), ("gus", 2, 44100)):
            run, out = record(talux, work, card,
                              ["--card", card, "--key-at", "30", "--frames", "1"])
            rows = check_ending(run, out, card)
            if not run.stdout.startswith("Sound card detected successfully.\n"):
                fail("%s: start-up line %r" % (card, run.stdout[:60]))
            got = read_wav(os.path.join(out, "audio.wav"))
            if got[:2] != (channels, rate):
                fail("%s: audio is %d channels at %d Hz" % (card, got[0], got[1]))
            screens.append(check_text_screens(card, run, rows, out))
        run, out = record(talux, work, "none",
                          ["--card", "none", "--key-at", "30", "--frames", "1"])
        rows = check_ending(run, out, "none")
        if not run.stdout.startswith("No sound card detected.\n"):
            fail("no card: start-up line %r" % run.stdout[:60])
        if os.path.exists(os.path.join(out, "audio.wav")):
            fail("no card: an audio.wav was written")
        screens.append(check_text_screens("none", run, rows, out))
        print("ok: sb, sbpro, gus, none; text screens %s" % screens)


def repeat(talux):
    frames = ",".join(str(n) for n in range(1, 4400, 97))
    options = ["--seed", "77", "--card", "sbpro", "--key-at", "4000", "--frames", frames]
    with tempfile.TemporaryDirectory() as work:
        outs = []
        for name in ("one", "two"):
            run, out = record(talux, work, name, options)
            check_ending(run, out, name)
            outs.append(out)
        for rel in ["timeline.tsv", "audio.wav"] + sorted(
                os.path.join("frames", f) for f in os.listdir(os.path.join(outs[0], "frames"))):
            a, b = (open(os.path.join(o, rel), "rb").read() for o in outs)
            if a != b:
                fail("%s differs between two runs with the same seed and keys" % rel)
        print("ok: two runs byte for byte the same")


def signals(talux):
    """Signals sent while the recording runs, once the show is well under way."""
    cases = [("one SIGINT", [signal.SIGINT], True), ("one SIGTERM", [signal.SIGTERM], True),
             ("two SIGINTs", [signal.SIGINT, signal.SIGINT], False)]
    with tempfile.TemporaryDirectory() as work:
        for name, sent, ends_as_a_key in cases:
            out = os.path.join(work, name.replace(" ", "_"))
            cwd = out + ".cwd"
            os.makedirs(cwd)
            proc = subprocess.Popen([talux, "--record", out, "--card", "gus"], cwd=cwd,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            wait_for("%s: the run ended before the signal" % name,
                     lambda: os.path.isdir(os.path.join(out, "frames")) and
                     len(os.listdir(os.path.join(out, "frames"))) > 300, seconds=600, proc=proc)
            for s in sent:
                proc.send_signal(s)
                time.sleep(0.02)
            stdout, stderr = proc.communicate(timeout=600)
            if proc.returncode != 0:
                fail("%s: exit status %d: %s" % (name, proc.returncode, stderr[-300:]))
            if os.path.exists(os.path.join(cwd, MODULE)):
                fail("%s: talux.mod left behind" % name)
            scenes = [scene for _, _, scene in timeline(out)]
            if ends_as_a_key:
                if END_LINE2 not in stdout or scenes[-1] != "SwitchOffEnding":
                    fail("%s: the show did not end as a key ends it" % name)
            elif END_LINE2 in stdout or len(scenes) > 7000:
                fail("%s: the show did not end at once" % name)
        print("ok: %s" % ", ".join(c[0] for c in cases))


if __name__ == "__main__":
    {"full": full, "abort": abort, "cards": cards, "repeat": repeat,
     "signals": signals}[sys.argv[2]](sys.argv[1])

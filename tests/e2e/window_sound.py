#!/usr/bin/env python3
"""The music in the real window, written straight to a PulseAudio server.

usage: window_sound.py TALUX [pause]
Starts a private PulseAudio with a null sink, plays the show in the window under Xvfb with
a GUS and no SDL_AUDIODRIVER, and checks that the server plays talux's own stream, with no
SDL sound thread running, and the music in it (read back from the sink's monitor). Then
the server is killed under the show: the show goes on, silent, and still ends on a key with
nothing left behind.
With pause: Pause for three seconds in the middle of the show stops the picture and the
sound that leaves the server, the title says so, and the show goes on from where it stopped,
the frames of the recording of the same seed.
"""
import os
import shutil
import signal
import sys
import tempfile
import time

from harness import Shot, SoundServer, Talux, Xvfb, check_ended, check_shots, fail, wait_for


def start(talux, work, home, args, scale="1"):
    """A sound server, an X server and talux playing to them, once its stream plays."""
    server = SoundServer(os.path.join(home, "pulse"))
    xvfb = Xvfb()
    # No SDL driver named: the sound goes to the server.
    del xvfb.env["SDL_AUDIODRIVER"]
    xvfb.env["PULSE_SERVER"] = server.address
    show = Talux(xvfb, talux, work, args + ["--scale", scale])
    window, _ = show.window()
    wait_for(lambda: "the server never played a stream of talux's: %r" % server.streams(),
             lambda: ("talux", "talux") in server.streams(), proc=show.proc, step=0.2)
    return server, xvfb, show, window


def title(xvfb, window):
    return xvfb.x("xprop", "-id", window, "WM_NAME").stdout.decode().partition("=")[2].strip()


def pause(talux):
    args = ["--seed", "7", "--card", "gus"]
    with tempfile.TemporaryDirectory() as work, tempfile.TemporaryDirectory() as home:
        # Large enough for the screenshots to be matched to the recorded frames.
        server, xvfb, show, window = start(talux, work, home, args, scale="2")
        try:
            time.sleep(3)
            before = server.loudest(1)
            if before < 1000:
                fail("no music before the pause (loudest sample %d)" % before)
            shots = [Shot(xvfb, window)]
            show.key(window, "Pause")
            wait_for(lambda: "the title does not say paused: %s" % title(xvfb, window),
                     lambda: title(xvfb, window) == '"talux (paused)"', step=0.02)
            # The retrace the machine stopped at, and what the server held, have gone by.
            time.sleep(0.3)
            still = time.monotonic()
            last = max(frame for frame, _, _, _, _ in show.presented())
            shots.append(Shot(xvfb, window))
            during = server.loudest(2.6)
            shots.append(Shot(xvfb, window))
            # Held by the server where it stopped, not played out.
            if server.corked() != [True]:
                fail("talux's stream is not held still while paused: %s" % server.corked())
            moved = [row for row in show.presented() if row[1] > still]
            if moved:
                fail("frames were put on the screen while paused: %s" % moved[:3])
            if shots[1].image != shots[2].image:
                fail("the picture changed while paused")
            if during != 0:
                fail("sound left the server while paused (loudest sample %d)" % during)
            show.key(window, "Pause")
            after = server.loudest(1.5)
            shots.append(Shot(xvfb, window))
            if title(xvfb, window) != '"talux"':
                fail("the title still says %s" % title(xvfb, window))
            if after < 1000:
                fail("no music after the pause (loudest sample %d)" % after)
            later = sorted(frame for frame, began, _, _, _ in show.presented() if began > still)
            if not later or not last < later[0] <= last + 3:
                fail("after frame %d the show went on at frame %s" % (last, later[:1]))
            stopped = max(returned for frame, _, returned, _, _ in show.presented()
                          if frame == last)
            paused = min(began for _, began, _, _, _ in show.presented() if began > still) - stopped
            show.key(window, "space")
            check_ended(*show.finish(dismiss=window), work)
        finally:
            xvfb.close()
            server.close()
        # Before, during and after: frames of the recording of the same seed, the one on
        # the screen while paused the last before it.
        _, frames = check_shots(talux, work, args, show, shots)
        if frames[1] != last or frames[2] != last:
            fail("paused at frame %d, the screenshots show %s" % (last, frames[1:3]))
    print("ok: paused at frame %d for %.1f s, loudest sample %d (before %d, after %d); went on "
          "at frame %d; screenshots frames %s" % (last, paused, during, before, after, later[0],
                                                  frames))


def main():
    talux = sys.argv[1]
    if not shutil.which("pulseaudio"):
        # test.sh installs it except beside PipeWire's server.
        print("skip: no pulseaudio to play to")
        sys.exit(77)
    if sys.argv[2:] == ["pause"]:
        return pause(talux)
    with tempfile.TemporaryDirectory() as work, tempfile.TemporaryDirectory() as home:
        server, xvfb, show, window = start(talux, work, home,
                                           ["--seed", "7", "--card", "gus"])
        try:
            # Written by the machine's thread: no thread of SDL's feeds a device.
            threads = [open("/proc/%d/task/%s/comm" % (show.proc.pid, task)).read().strip()
                       for task in os.listdir("/proc/%d/task" % show.proc.pid)]
            if any(name.startswith("SDLAudio") for name in threads):
                fail("SDL's sound device thread runs: %r" % threads)
            # The music is well under way a few seconds in.
            time.sleep(3)
            loudest = server.loudest(2)
            if loudest < 1000:
                fail("the server played silence (loudest sample %d)" % loudest)

            server.close()
            shown = len(show.presented())
            time.sleep(2)
            if show.proc.poll() is not None:
                fail("the show ended with the sound server: %s" % show.proc.stderr.read())
            if len(show.presented()) < shown + 70:
                fail("the picture stood still once the sound server had gone")
            show.key(window, "space")
            check_ended(*show.finish(dismiss=window), work)
        finally:
            xvfb.close()
            server.close()
    print("ok: the music reached the server (loudest sample %d); the show went on without it"
          % loudest)


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    main()

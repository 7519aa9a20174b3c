#!/usr/bin/env python3
"""The music in the real window, written straight to a PulseAudio server.

usage: window_sound.py TALUX
Starts a private PulseAudio with a null sink, plays the show in the window under Xvfb with
a GUS and no SDL_AUDIODRIVER, and checks that the server plays talux's own stream, with no
SDL sound thread running, and the music in it (read back from the sink's monitor). Then
the server is killed under the show: the show goes on, silent, and still ends on a key with
nothing left behind.
"""
import array
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from window import HANG, Talux, Xvfb, check_ended_by_key, fail

SINK = "talux_test"


class SoundServer:
    """A PulseAudio of its own (no configuration of the user's, no other clients) playing
    into a null sink, listening on a socket in folder."""

    def __init__(self, folder):
        os.makedirs(folder)
        self.address = "unix:" + os.path.join(folder, "native")
        env = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=folder, XDG_RUNTIME_DIR=folder,
                   PULSE_RUNTIME_PATH=os.path.join(folder, "run"),
                   PULSE_STATE_PATH=os.path.join(folder, "state"))
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr", "--log-level=error", "-L", "module-null-sink sink_name=" + SINK,
             "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + self.address[5:]],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + HANG
        while not os.path.exists(self.address[5:]):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.proc.kill()
                fail("the sound server did not start: %s" % self.proc.communicate()[1][-300:])
            time.sleep(0.05)

    def streams(self):
        """The (application, stream) names of the streams playing now."""
        listing = subprocess.run(["pactl", "-s", self.address, "list", "sink-inputs"],
                                 capture_output=True, text=True, timeout=60).stdout
        names = []
        for line in listing.splitlines():
            key, _, value = line.strip().partition(" = ")
            if key == "media.name":
                names.append([None, value.strip('"')])
            elif key == "application.name" and names:
                names[-1][0] = value.strip('"')
        return [tuple(pair) for pair in names]

    def loudest(self, seconds):
        """The loudest sample heard on the sink in the next seconds."""
        capture = subprocess.Popen(
            ["parec", "-s", self.address, "-d", SINK + ".monitor", "--raw", "--format=s16le",
             "--rate=44100", "--channels=2", "--latency-msec=20"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        time.sleep(seconds)
        capture.terminate()
        data = capture.communicate(timeout=60)[0]
        samples = array.array("h", data[:len(data) - len(data) % 2])
        return max((abs(s) for s in samples), default=0)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=30)


def main():
    talux = sys.argv[1]
    if not shutil.which("pulseaudio"):
        # test.sh installs it except beside PipeWire's server.
        print("skip: no pulseaudio to play to")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as work, tempfile.TemporaryDirectory() as home:
        server = SoundServer(os.path.join(home, "pulse"))
        xvfb = Xvfb()
        # No SDL driver named: the sound goes to the server.
        del xvfb.env["SDL_AUDIODRIVER"]
        xvfb.env["PULSE_SERVER"] = server.address
        try:
            show = Talux(xvfb, talux, work, ["--seed", "7", "--card", "gus", "--scale", "1"])
            window, _ = show.window()
            deadline = time.monotonic() + HANG
            while ("talux", "talux") not in server.streams():
                if time.monotonic() > deadline or show.proc.poll() is not None:
                    fail("the server never played a stream of talux's: %r" % server.streams())
                time.sleep(0.2)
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
            check_ended_by_key(*show.finish(), work)
        finally:
            xvfb.close()
            server.close()
    print("ok: the music reached the server (loudest sample %d); the show went on without it"
          % loudest)


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    main()

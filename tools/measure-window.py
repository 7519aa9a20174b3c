#!/usr/bin/env python3
"""Measures real-time play in a window under Xvfb: CPU of talux and of the X server over
a stretch of play, talux's peak memory, and the host's own figures (time from the console
text to the first frame, intervals between presented frames).

usage: tools/measure-window.py TALUX [seconds [talux options...]]
Nothing here is a test: it prints figures to compare against the goals.
"""
import os
import select
import signal
import subprocess
import sys
import time


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_rss_kb(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def main():
    talux = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    options = sys.argv[3:]
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24",
                             "-nolisten", "tcp"], pass_fds=[write],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        select.select([read], [], [], 30)
        number += os.read(read, 16)
    env = dict(os.environ, DISPLAY=":" + number.decode().strip(), TALUX_HOST_STATS="1")
    try:
        run = subprocess.Popen([talux] + options, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        time.sleep(2)  # past the start-up
        start = time.monotonic()
        talux0, x0 = cpu_seconds(run.pid), cpu_seconds(xvfb.pid)
        time.sleep(seconds)
        wall = time.monotonic() - start
        talux1, x1 = cpu_seconds(run.pid), cpu_seconds(xvfb.pid)
        rss = peak_rss_kb(run.pid)
        for _ in range(2):
            run.send_signal(signal.SIGTERM)
            time.sleep(0.05)
        _, err = run.communicate(timeout=60)
        print("options: %s" % " ".join(options))
        print("over %.1f s: talux %.1f%% of a core, X server %.1f%%, together %.1f%%" %
              (wall, 100 * (talux1 - talux0) / wall, 100 * (x1 - x0) / wall,
               100 * (talux1 - talux0 + x1 - x0) / wall))
        print("peak RSS of talux: %.1f MB" % (rss / 1024))
        for line in err.splitlines():
            if line.startswith("host:"):
                print(line)
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()

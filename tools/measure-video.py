#!/usr/bin/env python3
"""Measures --video: the whole show into .avi at each size asked for (default native and
1600x1200), in a temporary directory. Prints, per size, the wall seconds, the speed against
the show's own length, the file size and the peak memory.

usage: tools/measure-video.py TALUX [SIZE...]
"""
import os
import subprocess
import sys
import tempfile
import time


def main():
    talux = os.path.abspath(sys.argv[1])
    sizes = sys.argv[2:] or ["native", "1600x1200"]
    print("%-10s %9s %9s %9s %10s %9s" % ("size", "wall s", "show s", "speed", "file MB", "peak MB"))
    with tempfile.TemporaryDirectory() as work:
        for size in sizes:
            name = "show-%s.avi" % size
            err = open(os.path.join(work, "stderr"), "w+")
            start = time.monotonic()
            proc = subprocess.Popen([talux, "--video", name, "--video-size", size, "--seed", "1",
                                     "--card", "gus"], cwd=work, stdout=subprocess.DEVNULL,
                                    stderr=err)
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.monotonic() - start
            err.seek(0)
            stderr = err.read()
            if status != 0:
                sys.exit("%s: status %d: %s" % (size, status, stderr[-300:]))
            # "talux: wrote NAME: F frames, S s of show, B MB, W s"
            summary = stderr.strip().splitlines()[-1]
            show = float(summary.split(" frames, ")[1].split(" s of show")[0])
            mb = os.path.getsize(os.path.join(work, name)) / 1e6
            print("%-10s %9.2f %9.2f %8.1fx %10.1f %9s" % (
                size, wall, show, show / wall, mb, "%.0f" % (usage.ru_maxrss / 1024)))
            os.remove(os.path.join(work, name))


if __name__ == "__main__":
    main()

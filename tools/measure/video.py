#!/usr/bin/env python3
"""Measures --video: the whole show (seed 1, the GUS) into each file asked for, in a
temporary directory, one after another. Prints, for each, the wall seconds, the speed
against the file's own length, the file size and the peak memory (the largest resident set).

usage: tools/measure/video.py TALUX [--cores N] [EXT:SIZE...]
  EXT:SIZE   a container and a --video-size, e.g. nut:native, mp4:1440x1080; the default is
             nut:native nut:1600x1200 nut:2880x2160 mp4:1440x1080 webm:1440x1080
  --cores N  run on the first N of the cores this process may use (as on a smaller machine)
"""
import os
import subprocess
import sys
import tempfile
import time

DEFAULT = ["nut:native", "nut:1600x1200", "nut:2880x2160", "mp4:1440x1080", "webm:1440x1080"]


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith("-"):
        sys.exit(__doc__)
    talux = os.path.abspath(args.pop(0))
    cores = None
    if args[:1] == ["--cores"]:
        cores = sorted(os.sched_getaffinity(0))[:int(args[1])]
        args = args[2:]
    cases = args or DEFAULT
    print("%-6s %-10s %8s %8s %8s %9s %8s" % ("file", "size", "wall s", "file s", "speed",
                                              "file MB", "peak MB"))
    with tempfile.TemporaryDirectory() as work:
        for case in cases:
            ext, size = case.split(":")
            name = "show.%s" % ext
            err = open(os.path.join(work, "stderr"), "w+")
            start = time.monotonic()
            proc = subprocess.Popen(
                [talux, "--video", name, "--video-size", size, "--seed", "1", "--card", "gus"],
                cwd=work, stdout=subprocess.DEVNULL, stderr=err,
                preexec_fn=(lambda: os.sched_setaffinity(0, cores)) if cores else None)
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.monotonic() - start
            err.seek(0)
            stderr = err.read()
            if status != 0:
                sys.exit("%s: status %d: %s" % (case, status, stderr[-300:]))
            # "talux: wrote NAME: F frames (G of the show, ...), S s, B MB, W s"
            summary = [line for line in stderr.splitlines() if line.startswith("talux: wrote ")][-1]
            seconds = float(summary.split("), ")[1].split(" s, ")[0])
            mb = os.path.getsize(os.path.join(work, name)) / 1e6
            print("%-6s %-10s %8.2f %8.2f %7.1fx %9.1f %8.0f" % (
                ext, size, wall, seconds, seconds / wall, mb, usage.ru_maxrss / 1024))
            os.remove(os.path.join(work, name))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Measures real-time play in a window under Xvfb and prints two tables: CPU of talux, of
the X server and of the sound server over a stretch of play, talux's peak memory and the
host's own figures (spacing of shown frames, frames never shown, sound underruns); then
talux's CPU and wake-ups by thread (the window's, the machine's, the sound device's). With
--anchor, and DOSBox and nasm installed, the emulator anchor (a mode 0x13 loop in DOSBox,
see its README) runs in the same minutes on the same X server, as the peer to compare with.

usage: tools/measure/window.py TALUX [--seconds S] [--runs N] [--anchor DIR]
                               [--sound server|dummy] [--config NAME=OPTIONS]...
  --config  a talux set-up to measure, e.g. '1280x960 GUS=--scale 4 --card gus' (repeatable;
            default: 640x480 and 1280x960 with the GUS)
  --anchor  the anchor's folder (bench.asm, run.py, auto.conf); copied to a temporary folder
  --sound   server: a private PulseAudio with a null sink, whose clock is the system's, as
            a real device's is (default when pulseaudio is installed: for measuring only,
            `apt-get install --no-install-recommends pulseaudio`); dummy: SDL's dummy
            device, which sleeps whole milliseconds a period and so takes samples faster
            than its rate: the drift correction stays engaged, and its figures and
            underruns say little of a real device
SDL_AUDIODRIVER, when set, overrides both. Each run plays S seconds after 2 s of start-up;
the runs take turns, so every row of the table saw the same machine. Nothing here is a test.
"""
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

# The end-to-end tests' servers of their own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
from harness import SoundServer, Xvfb  # noqa: E402


def cpu_seconds(pid, tid=None):
    """CPU seconds of a process, or of one of its threads."""
    where = "/proc/%d" % pid + ("/task/%d" % tid if tid is not None else "")
    fields = open(where + "/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_figures(pid):
    """CPU seconds and voluntary context switches (the times it slept and was woken) of each
    of pid's threads, by the part it plays: the main thread is the window's, the machine's
    is named so, SDL names its sound device's thread SDLAudio...; the rest are "other"."""
    out = {}
    for tid in map(int, os.listdir("/proc/%d/task" % pid)):
        task = "/proc/%d/task/%d/" % (pid, tid)
        try:
            name = open(task + "comm").read().strip()
            status = open(task + "status").read()
            cpu = cpu_seconds(pid, tid)
        except OSError:
            continue  # gone meanwhile
        switches = int(re.search(r"^voluntary_ctxt_switches:\s*(\d+)", status, re.M).group(1))
        out[tid] = ("window" if tid == pid else "machine" if name == "talux machine"
                    else "device" if name.startswith("SDLAudio") else "other", cpu, switches)
    return out


def by_part(before, after, wall):
    """Per part: % of a core and wake-ups a second, over the threads alive at both ends."""
    parts = {}
    for tid, (part, cpu, switches) in after.items():
        if tid in before:
            share = parts.setdefault(part, [0.0, 0.0])
            share[0] += 100 * (cpu - before[tid][1]) / wall
            share[1] += (switches - before[tid][2]) / wall
    return parts


def peak_rss_kb(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def run_talux(talux, options, seconds, xvfb, sound):
    """One run's figures: sound is the sound server, or None for SDL's dummy device."""
    env = dict(os.environ, DISPLAY=xvfb.display, TALUX_HOST_STATS="1")
    server = sound if "SDL_AUDIODRIVER" not in os.environ else None
    if server:
        env.update(SDL_AUDIODRIVER="pulseaudio", PULSE_SERVER=server.address)
    elif "SDL_AUDIODRIVER" not in os.environ:
        env["SDL_AUDIODRIVER"] = "dummy"
    with tempfile.TemporaryDirectory() as work:
        run = subprocess.Popen([talux] + options, env=env, cwd=work, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        time.sleep(2)  # past the start-up
        start = time.monotonic()
        talux0, x0 = cpu_seconds(run.pid), cpu_seconds(xvfb.proc.pid)
        server0 = cpu_seconds(server.proc.pid) if server else 0
        threads0 = thread_figures(run.pid)
        time.sleep(seconds)
        wall = time.monotonic() - start
        talux1, x1 = cpu_seconds(run.pid), cpu_seconds(xvfb.proc.pid)
        parts = by_part(threads0, thread_figures(run.pid), wall)
        server1 = cpu_seconds(server.proc.pid) if server else 0
        rss = peak_rss_kb(run.pid)
        for _ in range(2):
            run.send_signal(signal.SIGTERM)
            time.sleep(0.05)
        _, err = run.communicate(timeout=60)
    row = {"program": 100 * (talux1 - talux0) / wall, "x": 100 * (x1 - x0) / wall,
           "rss": rss / 1024}
    if server:
        row["server"] = 100 * (server1 - server0) / wall
    for part, (share, wakes) in parts.items():
        row[part], row[part + " wakes"] = share, wakes
    stats = next((l for l in err.splitlines() if "frames shown" in l), "")
    for key, pattern in (("sd", r"sd ([0-9.]+)"), ("dropped", r"([0-9]+) dropped"),
                         ("underruns", r"([0-9]+) audio underruns")):
        m = re.search(pattern, stats)
        if m:
            row[key] = float(m.group(1))
    return row


def run_anchor(folder, xvfb):
    env = dict(os.environ, DISPLAY=xvfb.display, BENCH_DIR=folder)
    out = subprocess.run([sys.executable, os.path.join(folder, "run.py"), str(xvfb.proc.pid),
                          "auto.conf"], env=env, cwd=folder, capture_output=True, text=True,
                         timeout=300)
    for line in out.stdout.splitlines():
        r = json.loads(line)
        if "loop_pct" in r:
            return {"program": r["loop_pct"], "x": r["xvfb_pct"], "rss": r["maxrss_mb"],
                    "fps": r["fps_host"]}
    sys.exit("measure-window: the anchor gave no figures: %s" % (out.stdout + out.stderr)[-300:])


def prepare_anchor(source, work):
    if not shutil.which("dosbox") or not shutil.which("nasm"):
        print("(no emulator anchor: DOSBox or nasm is not installed)")
        return None
    folder = os.path.join(work, "anchor")
    shutil.copytree(source, folder)
    subprocess.run(["nasm", "-f", "bin", "-o", os.path.join(folder, "bench.com"),
                    os.path.join(folder, "bench.asm")], check=True)
    return folder


def cell(values, fmt):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    if len(values) == 1:
        return fmt % values[0]
    return (fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(values), min(values),
                                                   max(values))


def main():
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[1].split("\n")[0][7:])
    parser.add_argument("talux", type=os.path.abspath)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--anchor", type=os.path.abspath)
    parser.add_argument("--config", action="append")
    parser.add_argument("--sound", choices=["server", "dummy"],
                        default="server" if shutil.which("pulseaudio") else "dummy")
    args = parser.parse_args()
    if args.sound == "server" and not shutil.which("pulseaudio"):
        sys.exit("measure-window: --sound server needs pulseaudio (apt-get install "
                 "--no-install-recommends pulseaudio)")
    configs = []
    for c in args.config or ["640x480 GUS=--scale 2 --card gus",
                             "1280x960 GUS=--scale 4 --card gus"]:
        name, _, options = c.partition("=")
        configs.append((name, options.split()))
    results = {name: [] for name, _ in configs}
    anchor_rows = []
    # A SIGTERM ends the runs as Ctrl-C does, so the servers started here go with them.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("measure-window: terminated"))
    xvfb = Xvfb()
    sound = None
    try:
        with tempfile.TemporaryDirectory() as work:
            try:
                if args.sound == "server" and "SDL_AUDIODRIVER" not in os.environ:
                    sound = SoundServer(os.path.join(work, "pulse"), sink="measure")
                anchor = prepare_anchor(args.anchor, work) if args.anchor else None
                for _ in range(args.runs):
                    for name, options in configs:
                        results[name].append(run_talux(args.talux, options, args.seconds,
                                                       xvfb, sound))
                    if anchor:
                        anchor_rows.append(run_anchor(anchor, xvfb))
            finally:
                if sound:
                    sound.close()
    finally:
        xvfb.close()
    print("over %g s of play each, %d run(s): median (min-max)" % (args.seconds, args.runs))
    driver = os.environ.get("SDL_AUDIODRIVER") or ("a private PulseAudio's null sink"
                                                    if sound else "SDL's dummy device")
    print("sound: %s" % driver)
    # The emulator loop plays no sound: the sound server stands apart from the sum.
    print("| | program % of a core | X server % | program + X % | sound server % "
          "| frame interval sd ms | dropped | underruns | peak RSS MB |")
    print("|---|---|---|---|---|---|---|---|---|")
    rows = [("talux " + name, r) for name, r in results.items()]
    if anchor_rows:
        rows.append(("emulator loop, 640x400, cycles=auto", anchor_rows))
    for name, r in rows:
        print("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            name, cell([x["program"] for x in r], "%.1f"), cell([x["x"] for x in r], "%.1f"),
            cell([x["program"] + x["x"] for x in r], "%.1f"),
            cell([x.get("server") for x in r], "%.1f"),
            cell([x.get("sd") for x in r], "%.2f"), cell([x.get("dropped") for x in r], "%d"),
            cell([x.get("underruns") for x in r], "%d"), cell([x["rss"] for x in r], "%.1f")))
    if anchor_rows:
        print("emulator loop frames/s: %s" % cell([x["fps"] for x in anchor_rows], "%.2f"))
    # Where talux's own share goes. In a virtual machine each wake-up costs tens of
    # microseconds of its own, so the wake-ups are given beside the shares.
    parts = ("window", "machine", "device", "other")
    print("\ntalux by thread, medians: % of a core (wake-ups a second)")
    print("| | window | machine | sound device | other |")
    print("|---|---|---|---|---|")
    for name, r in results.items():
        print("| talux %s | %s |" % (name, " | ".join(
            "%.2f (%.0f)" % (statistics.median(x.get(p, 0.0) for x in r),
                             statistics.median(x.get(p + " wakes", 0.0) for x in r))
            for p in parts)))
    if (os.environ.get("SDL_AUDIODRIVER") or ("pulseaudio" if sound else "dummy")) == "dummy":
        print("(SDL's dummy sound device takes samples faster than its rate: its underruns "
              "say little of a real device's)")


if __name__ == "__main__":
    main()

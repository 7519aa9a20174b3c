#!/usr/bin/env python3
"""talux for Windows under wine: the cross build's own tests and the program as a person
runs it, against the native build where the two must agree.

usage: wine.py FOLDER CASE ARGS...
The cases start from one wine prefix, made on first use (ten seconds on two cores, 700 MB)
and kept, keyed by wine's version, in ${XDG_CACHE_HOME:-~/.cache}/talux/wine-prefix (in
FOLDER where that cannot be written); each case runs in a copy of its own (hard links: no
room taken), with a wine server of its own, so that the cases may run side by side on
displays of their own. The cases:
  unit WINDOWS_BUILD        every GoogleTest program of the cross build, each run whole
  records TALUX TALUX_EXE   --record of each card: every file the same, byte for byte
  timedemo TALUX TALUX_EXE  --timedemo: the same frames and virtual time
  e2e SCRIPT ARGS...        an end-to-end script of tests/e2e with the program run by wine
  endings TALUX_EXE         Ctrl-C in wine's console (once, twice), a key in the console's
                            key wait, the session's end
  sound TALUX_EXE           the music through wine's PulseAudio driver to a private server
The program's steady clock under wine is QueryPerformanceCounter, which wine takes from
CLOCK_MONOTONIC_RAW; the scripts here read their times from that clock too, so that the
times the program logs and the ones they take compare.
"""
import fcntl
import filecmp
import os
import pty
import re
import runpy
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "e2e")
sys.path.insert(0, E2E)
from harness import (END_LINE2, MODULE, SoundServer, Xvfb, fail, headless_env,  # noqa: E402
                     wait_for)
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
# Wine's own start takes a while on a loaded machine.
HANG = 300


def clock():
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW)


def wine_env(prefix, base=None, **extra):
    """base (this environment, by default) for wine in prefix, with extra."""
    env = dict(base or os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", **extra)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def template_prefix(fallback):
    version = subprocess.run([WINE, "--version"], capture_output=True, text=True,
                             timeout=HANG).stdout.strip()
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    place = os.path.join(cache, "talux", "wine-prefix", re.sub(r"[^\w.+-]", "_", version))
    try:
        os.makedirs(os.path.dirname(place), exist_ok=True)
        return place
    except OSError:
        return os.path.join(fallback, "wine")


def make_prefix(prefix):
    """The prefix, made once: the first case to come makes it, the others wait."""
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            subprocess.run([WINE, "wineboot", "--init"], env=wine_env(prefix), timeout=HANG,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            # Finished once its server has written everything and gone.
            subprocess.run([WINESERVER, "-w"], env=wine_env(prefix), timeout=HANG)


class OwnPrefix:
    """A copy of the prefix for one case, its server ended and the copy removed after."""
    def __init__(self, prefix):
        # Beside it: hard links stay on one file system.
        self.folder = tempfile.mkdtemp(prefix="prefix-", dir=os.path.dirname(prefix))
        self.path = os.path.join(self.folder, "prefix")
        subprocess.run(["cp", "-al", prefix, self.path], check=True, timeout=HANG)

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=wine_env(self.path), timeout=HANG,
                       capture_output=True)
        subprocess.run([WINESERVER, "-w"], env=wine_env(self.path), timeout=HANG)
        shutil.rmtree(self.folder, ignore_errors=True)


def unit(prefix, windows):
    tests = sorted(os.path.join(root, name) for root, _, names in os.walk(
        os.path.join(windows, "tests")) for name in names if name.endswith("_tests.exe"))
    if not tests:
        fail("no test programs in " + windows)
    xvfb = Xvfb()
    try:
        failed = []
        for test in tests:
            run = subprocess.run([WINE, test, "--gtest_brief=1"], capture_output=True, text=True,
                                 env=wine_env(prefix, DISPLAY=xvfb.display), timeout=HANG)
            ran = re.search(r"\[==========\] (\d+) tests? from", run.stdout)
            print("%s: status %d, %s tests" % (os.path.basename(test), run.returncode,
                                              ran.group(1) if ran else "no"))
            if run.returncode != 0 or not ran:
                print(run.stdout[-3000:] + run.stderr[-1000:])
                failed.append(os.path.basename(test))
    finally:
        xvfb.close()
    if failed:
        fail("under wine: " + ", ".join(failed))


def headless(command, work, prefix=None, timeout=HANG):
    env = wine_env(prefix, headless_env()) if prefix else headless_env()
    return subprocess.run(command, cwd=work, env=env, capture_output=True, text=True,
                          timeout=timeout, stdin=subprocess.DEVNULL)


def records(prefix, talux, exe):
    """The whole show of each card recorded by both programs: the same files."""
    for card in ["none", "sb", "sbpro", "gus"]:
        with tempfile.TemporaryDirectory() as work:
            args = ["--record", "out", "--seed", "1", "--card", card]
            native = headless([talux] + args, work)
            os.rename(os.path.join(work, "out"), os.path.join(work, "native"))
            windows = headless([WINE, exe] + args, work, prefix)
            if native.returncode or windows.returncode:
                fail("%s: status %d and %d: %s" % (card, native.returncode, windows.returncode,
                                                  windows.stderr[-500:]))
            if native.stdout != windows.stdout.replace("\r\n", "\n"):
                fail("%s: the console text differs: %r" % (card, windows.stdout))
            compared = filecmp.dircmp(os.path.join(work, "native"), os.path.join(work, "out"))
            names = 0
            stack = [compared]
            while stack:
                level = stack.pop()
                if level.left_only or level.right_only or level.funny_files:
                    fail("%s: the recordings hold other files: %s %s" % (
                        card, level.left_only, level.right_only))
                _, mismatch, errors = filecmp.cmpfiles(level.left, level.right,
                                                       level.common_files, shallow=False)
                if mismatch or errors:
                    fail("%s: not the same: %s" % (card, (mismatch + errors)[:5]))
                names += len(level.common_files)
                stack.extend(level.subdirs.values())
            frames = len(os.listdir(os.path.join(work, "out", "frames")))
            print("%s: %d files the same, %d frames" % (card, names, frames))


def timedemo(prefix, talux, exe):
    native = headless([talux, "--timedemo"], tempfile.gettempdir())
    windows = headless([WINE, exe, "--timedemo"], tempfile.gettempdir(), prefix)
    pattern = r"^timedemo: (\d+) frames, ([\d.]+) virtual s, [\d.]+ wall s, [\d.]+x$"
    got = [re.match(pattern, run.stdout.strip()) for run in (native, windows)]
    if windows.returncode != 0 or not all(got):
        fail("timedemo: %r, %r" % (native.stdout, windows.stdout + windows.stderr[-300:]))
    if got[0].groups() != got[1].groups():
        fail("timedemo: %s under wine, %s here" % (got[1].groups(), got[0].groups()))
    print(windows.stdout.strip())


def e2e(prefix, script, args):
    """Runs the script as it is, on the clock the program under wine reads."""
    os.environ.update(WINEPREFIX=prefix, WINEDEBUG="-all")
    time.monotonic = clock
    sys.argv = [script] + args
    runpy.run_path(os.path.join(E2E, script), run_name="__main__")


def start_in_console(prefix, exe, work, display, extra=()):
    """talux.exe with a terminal of its own for standard input and output, so that wine
    gives it a console: wine turns SIGINT into that console's Ctrl-C."""
    master, slave = pty.openpty()
    env = wine_env(prefix, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    proc = subprocess.Popen([WINE, exe, "--seed", "7", "--card", "gus", "--scale", "1"] +
                            list(extra), cwd=work, env=env, stdin=slave, stdout=slave,
                            stderr=slave, start_new_session=True)
    os.close(slave)
    return proc, master


def read_all(master, proc, until):
    """What the console shows until until() or the program's end."""
    out = b""
    deadline = clock() + HANG
    while clock() < deadline and not until(out):
        if select.select([master], [], [], 0.1)[0]:
            try:
                out += os.read(master, 4096)
            except OSError:
                break
        elif proc.poll() is not None:
            break
    # Wine's console draws with terminal codes; the text is what is left.
    return re.sub(rb"\x1b\[[0-9;?]*[a-zA-Z]", b"", out).decode(errors="replace")


def wait_for_module(work, proc):
    wait_for(lambda: "the music's file never came: status %s" % proc.poll(),
             lambda: os.path.exists(os.path.join(work, MODULE)), HANG, proc, step=0.05)


def endings(prefix, exe):
    xvfb = Xvfb()
    try:
        # Ctrl-C once ends the show as a key does, twice at once; either way nothing is
        # left behind and the status is 0.
        for presses in (1, 2):
            with tempfile.TemporaryDirectory() as work:
                proc, master = start_in_console(prefix, exe, work, xvfb.display)
                try:
                    wait_for_module(work, proc)
                    time.sleep(1)
                    for _ in range(presses):
                        proc.send_signal(signal.SIGINT)
                        time.sleep(0.1)
                    out = read_all(master, proc, lambda out: b"home page" in out)
                    status = proc.wait(timeout=HANG)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                    os.close(master)
                if status != 0:
                    fail("Ctrl-C x%d: status %d: %r" % (presses, status, out[-300:]))
                if (END_LINE2 in out) != (presses == 1):
                    fail("Ctrl-C x%d: the end message %s: %r" % (
                        presses, "is missing" if presses == 1 else "came", out[-300:]))
                if os.path.exists(os.path.join(work, MODULE)):
                    fail("Ctrl-C x%d: the temporary module file was left behind" % presses)
                print("Ctrl-C x%d: status 0, %s" % (
                    presses, "the end message" if presses == 1 else "no end message"))
        # The key wait reads the console: with a talux.mod already there the music's file
        # cannot be made, and a key typed in the console ends the wait, unseen.
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, MODULE), "w") as mine:
                mine.write("someone else's")
            proc, master = start_in_console(prefix, exe, work, xvfb.display,
                                            ["--key-at", "5"])
            try:
                out = read_all(master, proc, lambda out: b"Press any key." in out)
                time.sleep(0.5)
                if "Press any key." not in out or proc.poll() is not None:
                    fail("no key wait in the console: %r" % out[-300:])
                os.write(master, b"q")
                out += read_all(master, proc, lambda out: b"home page" in out)
                status = proc.wait(timeout=HANG)
            finally:
                if proc.poll() is None:
                    proc.kill()
                os.close(master)
            if status != 0 or END_LINE2 not in out or "q" in out:
                fail("the console's key: status %d: %r" % (status, out[-400:]))
            if open(os.path.join(work, MODULE)).read() != "someone else's":
                fail("the talux.mod that was there was touched")
            print("the console's key: the wait ended, the key unseen, status 0")
        # The session's end (wineboot's, as at logoff): wine ends every process of the
        # case's prefix after telling its windows; the file goes as they are told.
        with tempfile.TemporaryDirectory() as work:
            proc = subprocess.Popen([WINE, exe, "--seed", "7", "--card", "gus"], cwd=work,
                                    env=wine_env(prefix, DISPLAY=xvfb.display,
                                                 SDL_AUDIODRIVER="dummy"),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            try:
                wait_for_module(work, proc)
                time.sleep(1)
                subprocess.run([WINE, "wineboot", "--end-session"], env=wine_env(prefix),
                               timeout=HANG, capture_output=True)
                proc.wait(timeout=HANG)
            finally:
                if proc.poll() is None:
                    proc.kill()
            if os.path.exists(os.path.join(work, MODULE)):
                fail("the session's end left the temporary module file behind")
            print("the session's end: the process ended (status %d), nothing left behind"
                  % proc.returncode)
    finally:
        xvfb.close()


def sound(prefix, exe):
    """SDL's own device (WASAPI) through wine's PulseAudio driver to a private server:
    the server plays a stream of wine's with the music in it."""
    with tempfile.TemporaryDirectory() as work, tempfile.TemporaryDirectory() as home:
        server = SoundServer(os.path.join(home, "pulse"))
        xvfb = Xvfb()
        proc = None
        try:
            env = wine_env(prefix, DISPLAY=xvfb.display, PULSE_SERVER=server.address)
            env.pop("SDL_AUDIODRIVER", None)
            proc = subprocess.Popen([WINE, exe, "--seed", "7", "--card", "gus", "--scale", "1"],
                                    cwd=work, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            wait_for("wine's driver never played a stream to the server", server.streams, HANG,
                     proc, step=0.2)
            time.sleep(3)
            loudest = server.loudest(2)
            streams = server.streams()
            if loudest < 1000:
                fail("no music reached the server (loudest sample %d)" % loudest)
            print("the server played %s, loudest sample %d" % (streams, loudest))
        finally:
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait(timeout=60)
            xvfb.close()
            server.close()


def main():
    folder, case, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    template = template_prefix(folder)
    make_prefix(template)
    own = OwnPrefix(template)
    try:
        run_case(own.path, case, args)
    finally:
        own.close()
    print("ok: " + case)


def run_case(prefix, case, args):
    if case == "unit":
        unit(prefix, *args)
    elif case == "records":
        records(prefix, *args)
    elif case == "timedemo":
        timedemo(prefix, *args)
    elif case == "e2e":
        e2e(prefix, args[0], args[1:])
    elif case == "endings":
        endings(prefix, *args)
    elif case == "sound":
        sound(prefix, *args)
    else:
        fail("no case " + case)


if __name__ == "__main__":
    main()

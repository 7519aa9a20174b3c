#!/usr/bin/env python3
"""Faults a careless or hostile user causes, tried on the real binary.

usage: faults.py TALUX files        descriptors, links, FIFOs, old recordings, a full disk
       faults.py TALUX module       a talux.mod of the user's; copies started at once in one
                                    folder; two recordings into one folder
       faults.py TALUX output       standard output broken; options a run cannot honour
       faults.py TALUX table        one run each with a fault set up around it (FAULTS):
                                    limits, ignored signals, the environment
       faults.py TALUX memory LIB   out of memory (LIB: the preload that fails operator new);
                                    --video under limits on the address space
       faults.py TALUX video        --video ended by signals at any moment, killed, or beside
                                    another run to the same file

Each case runs TALUX headless in a fresh directory and checks that the fault gets one
clear line and the right status, and that nothing is lost or left: files outside the
recording untouched, no temporary module file behind, no crash report.
"""
import hashlib
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from harness import (CRASH_SIGNS, END_LINE2, MODULE, Xvfb, crash_sign, fail, headless_env,
                     timeline, wait_for)

TIMEOUT = 120
HEADLESS_ENV = headless_env()


class Case:
    """A fresh working directory; runs of TALUX in it and checks of what they leave."""

    def __init__(self, talux, name):
        self.talux, self.name = talux, name
        self.dir = tempfile.mkdtemp(prefix="talux-fault-")

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)

    def read(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def run(self, args, shell=None, env=None, preexec=None, stdout=subprocess.PIPE,
            timeout=TIMEOUT):
        """Runs TALUX args; shell, when given, is a sh command line run with the talux
        command as "$@" (for closing descriptors or mounting first)."""
        command = [self.talux] + args
        if shell:
            command = ["sh", "-c", shell, "sh"] + command
        try:
            run = subprocess.run(command, cwd=self.dir, env=env or HEADLESS_ENV,
                                 stdin=subprocess.DEVNULL, stdout=stdout,
                                 stderr=subprocess.PIPE, preexec_fn=preexec, timeout=timeout)
        except subprocess.TimeoutExpired:
            fail("%s: no end within %d s" % (self.name, timeout))
        run.out = run.stdout.decode(errors="replace") if run.stdout else ""
        run.err = run.stderr.decode(errors="replace")
        sign = crash_sign(run.err, CRASH_SIGNS)
        if sign:
            fail("%s: %r on standard error: %s" % (self.name, sign, run.err[-400:]))
        if os.path.lexists(self.path(MODULE)):
            fail("%s: the temporary module file was left behind" % self.name)
        return run

    def expect(self, run, status, *named):
        """An exit status, and standard error one line that says each of named."""
        lines = run.err.splitlines()
        if (status == 0) != (run.returncode == 0) or (status and run.returncode != status):
            fail("%s: exit status %d, wanted %s; stderr: %s"
                 % (self.name, run.returncode, status or 0, run.err[-400:]))
        if named and (len(lines) != 1 or not all(n in lines[0] for n in named)):
            fail("%s: wanted one line on standard error saying %s, got %r"
                 % (self.name, " and ".join(map(repr, named)), run.err[-600:]))

    def timeline(self, rec):
        """The number of frames in rec's timeline, whose header and rows are checked."""
        return len(timeline(self.path(rec)))

    def frame_files(self, rec):
        return sorted(os.listdir(self.path(rec, "frames")))

    def done(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def ended_well(case, run):
    case.expect(run, 0)
    if END_LINE2 not in run.out:
        fail("%s: no end message: %r" % (case.name, run.out[-300:]))


# --- files ---

def closed_descriptors(case):
    # Whatever talux opens first must not become its standard output or input.
    for shell in ['exec "$@" >&-', 'exec "$@" <&- >&- 2>&-', 'exec "$@" 2>&-']:
        shutil.rmtree(case.path("rec"), ignore_errors=True)
        run = case.run(["--record", "rec", "--frames", "1"], shell=shell)
        case.expect(run, 0)
        if case.timeline("rec") < 7000 or case.frame_files("rec") != ["000001.png"]:
            fail("%s (%s): the recording is not whole" % (case.name, shell))


def closed_stdout_window(case):
    # In the window the X connection is what would take descriptor 1.
    xvfb = Xvfb()
    try:
        env = dict(xvfb.env, SDL_AUDIODRIVER="dummy")
        env.pop("SDL_VIDEODRIVER", None)
        run = case.run(["--key-at", "1"], shell='exec "$@" >&-', env=env)
        case.expect(run, 0)
    finally:
        xvfb.close()


def planted_entries(case):
    # A link, FIFO or directory under a recording's names is refused and named; what a
    # link leads to stays as it was.
    outside = case.path("victim")
    plantings = [
        ("timeline.tsv", "link"), ("audio.wav", "link"), ("frames", "link"),
        ("frames/000001.png", "link"), ("frames/000005.png", "fifo"), ("timeline.tsv", "fifo"),
        ("audio.wav", "fifo"), ("timeline.tsv", "dir"), ("frames", "file"),
    ]
    for name, kind in plantings:
        rec = case.path("rec")
        shutil.rmtree(rec, ignore_errors=True)
        os.makedirs(rec)
        if "/" in name:
            os.makedirs(os.path.join(rec, "frames"))
        case.write("victim", "the user's own\n")
        target = os.path.join(rec, name)
        if kind == "link":
            os.symlink(outside, target)
        elif kind == "fifo":
            os.mkfifo(target)
        elif kind == "dir":
            os.makedirs(target)
        else:
            open(target, "w").close()
        # An earlier recording beside it, so that only the planting is at fault.
        if name != "timeline.tsv":
            with open(os.path.join(rec, "timeline.tsv"), "w") as f:
                f.write("frame\ttime_us\tscene\n")
        run = case.run(["--record", "rec", "--frames", "1-10"], timeout=20)
        case.expect(run, 1, "rec/" + name)
        if case.read("victim") != "the user's own\n":
            fail("%s: written through a link at %s" % (case.name, name))


def not_a_directory(case):
    # DIR that is a file, a FIFO, or lies under a file: refused at once, named, untouched.
    case.write("plain", "mine\n")
    os.mkfifo(case.path("fifo"))
    for rec in ["plain", "fifo", "plain/rec"]:
        run = case.run(["--record", rec, "--frames", "1"], timeout=20)
        case.expect(run, 1, rec, os.strerror(20))  # ENOTDIR
    if case.read("plain") != "mine\n":
        fail("%s: the file given as DIR was touched" % case.name)


def earlier_recordings(case):
    # A longer recording, then a shorter one into the same directory: nothing of the first
    # stays. Anything that is not a recording is refused and kept.
    run = case.run(["--record", "rec", "--frames", "1-600", "--seed", "1"])
    ended_well(case, run)
    if len(case.frame_files("rec")) != 600:
        fail("%s: the first recording has %d frames" % (case.name, len(case.frame_files("rec"))))
    run = case.run(["--record", "rec", "--frames", "1-600", "--seed", "1", "--key-at", "20"])
    ended_well(case, run)
    rows = case.timeline("rec")
    frames = case.frame_files("rec")
    if rows >= 600 or frames != ["%06d.png" % n for n in range(1, rows + 1)]:
        fail("%s: %d frame files after a recording of %d frames" % (case.name, len(frames), rows))
    if not os.path.exists(case.path("rec", "audio.wav")):
        fail("%s: the new recording has no audio" % case.name)
    foreign = [("notes.txt", None), ("frames/cover.jpg", None), ("timeline.tsv", "x\ty\n")]
    for name, planted in foreign:
        shutil.rmtree(case.path("rec"), ignore_errors=True)
        os.makedirs(case.path("rec", "frames"))
        case.write("rec/timeline.tsv", planted or "frame\ttime_us\tscene\n1\t0\tStartup\n")
        if name != "timeline.tsv":
            case.write("rec/" + name, "mine\n")
        run = case.run(["--record", "rec", "--frames", "1"])
        case.expect(run, 1, "rec")
        if name != "timeline.tsv" and case.read("rec/" + name) != "mine\n":
            fail("%s: %s was touched" % (case.name, name))
        if case.read("rec/timeline.tsv") != (planted or "frame\ttime_us\tscene\n1\t0\tStartup\n"):
            fail("%s: the refused directory's timeline was touched" % case.name)


def full_disk(case):
    # A small file system of its own, full in the middle of the show. A mount namespace
    # keeps the mount to this run (as root, or as a user where user namespaces are allowed).
    mnt = case.path("disk")
    os.makedirs(mnt)
    unshare = ["unshare", "--mount"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
    mount = 'mount -t tmpfs -o size=2m tmpfs "$0" && cd "$0" && exec "$@"'
    probe = subprocess.run(unshare + ["sh", "-c", mount, mnt, "true"], capture_output=True)
    if probe.returncode != 0:
        print("note: no tmpfs may be mounted here (%s); a file size limit stands in"
              % probe.stderr.decode().strip())
        return run_fault(case, FILE_SIZE_LIMIT)
    # What the run left on the disk is looked at before the mount goes with the namespace.
    after = ('; s=$?; ls rec/frames | wc -l >"$0.frames"; ls >"$0.files"; exit $s')
    command = unshare + ["sh", "-c", mount.replace("exec ", "") + after, mnt]
    run = subprocess.run(command + [case.talux, "--record", "rec", "--seed", "1"], cwd=case.dir,
                         env=HEADLESS_ENV, stdin=subprocess.DEVNULL, capture_output=True,
                         timeout=TIMEOUT)
    run.err = run.stderr.decode(errors="replace")
    case.expect(run, 1, "cannot write rec/", os.strerror(28))  # ENOSPC
    frames = int(open(mnt + ".frames").read())
    if not 0 < frames < 7000:
        fail("%s: %d frames written on a 2 MB disk" % (case.name, frames))
    if MODULE in open(mnt + ".files").read().split():
        fail("%s: the temporary module file was left on the full disk" % case.name)


# --- output ---

def broken_stdout(case):
    # /dev/full and a pipe nobody reads: one line, then the run-time error report.
    read_end, write_end = os.pipe()
    os.close(read_end)
    for what, stdout in [("/dev/full", open("/dev/full", "w")), ("a closed pipe", write_end)]:
        run = case.run(["--record", "rec", "--frames", "1"], stdout=stdout)
        lines = run.err.splitlines()
        if run.returncode == 0 or len(lines) != 2 or "cannot write standard output" not in lines[0] \
                or lines[1] != "Runtime error 101.":
            fail("%s (%s): status %d, stderr %r" % (case.name, what, run.returncode, run.err))
        shutil.rmtree(case.path("rec"), ignore_errors=True)
    os.close(write_end)
    for args in [["--timedemo"], ["--help"], ["--version"]]:
        run = case.run(args, stdout=open("/dev/full", "w"))
        case.expect(run, 1, "cannot write standard output", os.strerror(28))


def option_faults(case):
    # Wrong command lines: status 2, the first line names what is wrong.
    for args, named in [
        (["--seed", "8640000"], "8640000"), (["--help=x"], "--help"),
        (["--record", "a", "--record", "b"], "--record"), (["--record", "a", "--scale", "2"], "--scale"),
        (["--timedemo", "--fullscreen"], "--fullscreen"), (["--record", "a", "--frames", "1,"], "'1,'"),
    ]:
        run = case.run(args)
        first = run.err.splitlines()[0] if run.err else ""
        if run.returncode != 2 or named not in first or os.path.exists(case.path("a")):
            fail("%s: %s gave status %d, %r" % (case.name, " ".join(args), run.returncode, first))
    # Frames past the end: written is nothing, said is one warning.
    run = case.run(["--record", "rec", "--frames", "7600-7700,9000-9999", "--seed", "1"])
    ended_well(case, run)
    case.expect(run, 0, "warning", "9000-9999")
    if case.frame_files("rec") != ["%06d.png" % n for n in range(7600, case.timeline("rec") + 1)]:
        fail("%s: frames written past the end: %s" % (case.name, case.frame_files("rec")[-3:]))


# --- the temporary module file ---

ERROR_BLOCK = ("\nError creating temporary file !\nTry run this intro on non-readonly drive.\n"
               "Intro will continue, but only without sound.\n\nPress any key.\n")


def start(case, rec):
    return subprocess.Popen([case.talux, "--record", rec, "--frames", "1", "--card", "gus"],
                            cwd=case.dir, env=HEADLESS_ENV, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def finish(case, proc, what):
    """Waits for a run started by start; checks it ended well, silent or with its music."""
    try:
        out, err = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("%s: %s: no end within %d s" % (case.name, what, TIMEOUT))
    out, err = out.decode(errors="replace"), err.decode(errors="replace")
    sign = crash_sign(out + err, CRASH_SIGNS + ("Runtime error",))
    if sign:
        fail("%s: %s: %r: %s" % (case.name, what, sign, (out + err)[-400:]))
    if proc.returncode != 0 or END_LINE2 not in out or err:
        fail("%s: %s: status %d, stdout %r, stderr %r"
             % (case.name, what, proc.returncode, out[-300:], err[-300:]))
    lines = out.split("Sound card detected successfully.\n", 1)
    if len(lines) != 2:
        fail("%s: %s: no card line: %r" % (case.name, what, out[:300]))
    return lines[1].startswith(ERROR_BLOCK)  # silent: the name was taken


def users_module_file(case):
    # A talux.mod that was there before is never written or deleted: the show runs silent
    # after the error block, whatever the file is.
    for content in [b"DATA\n", b"", bytes(range(256)) * 100]:
        with open(case.path(MODULE), "wb") as f:
            f.write(content)
        before = os.stat(case.path(MODULE))
        silent = finish(case, start(case, "rec"), "%d bytes there before" % len(content))
        if not silent:
            fail("%s: the show played with the name taken" % case.name)
        after = os.stat(case.path(MODULE)) if os.path.exists(case.path(MODULE)) else None
        if not after or open(case.path(MODULE), "rb").read() != content or \
                (after.st_ino, after.st_mtime_ns) != (before.st_ino, before.st_mtime_ns):
            fail("%s: the user's talux.mod of %d bytes was touched" % (case.name, len(content)))
        shutil.rmtree(case.path("rec"))
    os.unlink(case.path(MODULE))


def copies_at_once(case):
    # Eight copies started together in one folder: each owns the module file or runs
    # silent; all end well, and none leaves the file behind or takes another's away.
    for attempt in range(3):
        procs = [start(case, "rec%d" % i) for i in range(8)]
        silent = [finish(case, p, "copy %d of round %d" % (i + 1, attempt + 1))
                  for i, p in enumerate(procs)]
        if all(silent):
            fail("%s: no copy played its music" % case.name)
        if os.path.lexists(case.path(MODULE)):
            fail("%s: the temporary module file was left behind" % case.name)
        print("round %d: %d of 8 played silent" % (attempt + 1, sum(silent)))
        for i in range(8):
            shutil.rmtree(case.path("rec%d" % i))


def recording_digest(path):
    """Every file of a recording, names and bytes, in one hash."""
    digest = hashlib.sha256()
    for folder, dirs, files in sorted(os.walk(path)):
        dirs.sort()
        for name in sorted(files):
            digest.update(os.path.relpath(os.path.join(folder, name), path).encode() + b"\0")
            with open(os.path.join(folder, name), "rb") as f:
                digest.update(hashlib.sha256(f.read()).digest())
    return digest.hexdigest()


def two_recordings_in_one_folder(case):
    # A second --record into a folder that a running one records into is refused, whichever
    # of two shows starts first and 5 ms to 2 s after the other; the folder then holds one
    # whole recording, the same as a clean run of the show that got it last.
    shows = {"long": ["--seed", "1"], "short": ["--seed", "2", "--key-at", "600"]}
    clean = {}
    for name, args in shows.items():
        ended_well(case, case.run(["--record", "clean-" + name] + args))
        clean[name] = recording_digest(case.path("clean-" + name))
    refusal = "rec is being recorded into by another run"
    for first, second in [("long", "short"), ("short", "long")]:
        for delay in [0.005, 0.05, 0.5, 1.0, 2.0]:
            what = "%s, then %s %g s later" % (first, second, delay)
            shutil.rmtree(case.path("rec"), ignore_errors=True)
            procs = {}
            for name in (first, second):
                procs[name] = subprocess.Popen(
                    [case.talux, "--record", "rec"] + shows[name], cwd=case.dir, env=HEADLESS_ENV,
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                if name == first:
                    time.sleep(delay)
            ended = []  # the order they ended in
            deadline = time.monotonic() + TIMEOUT
            while len(ended) < 2:
                for name, proc in procs.items():
                    if name not in ended and proc.poll() is not None:
                        ended.append(name)
                if time.monotonic() > deadline:
                    for proc in procs.values():
                        proc.kill()
                    fail("%s: %s: no end within %d s" % (case.name, what, TIMEOUT))
                time.sleep(0.005)
            recorded = []
            for name, proc in procs.items():
                err = proc.stderr.read().decode(errors="replace")
                if proc.returncode == 0 and not err:
                    recorded.append(name)
                elif proc.returncode != 1 or err.splitlines() != ["talux: " + refusal]:
                    fail("%s: %s: %s ended with status %d, %r"
                         % (case.name, what, name, proc.returncode, err[-300:]))
            if not recorded:
                fail("%s: %s: both were refused" % (case.name, what))
            last = [name for name in ended if name in recorded][-1]
            if recording_digest(case.path("rec")) != clean[last]:
                fail("%s: %s: the folder does not hold %s's recording whole" % (case.name, what, last))
            print("%s: %s" % (what, "both recorded, one after the other" if len(recorded) == 2
                              else "%s refused" % next(n for n in shows if n not in recorded)))


# --- memory ---

def out_of_memory_mid_show(case, preload):
    # Every allocation fails from the moment the module file exists: headless and in the
    # window (the machine's thread), one line, the file removed.
    env = dict(HEADLESS_ENV, LD_PRELOAD=preload)
    for args in [["--record", "rec"], ["--seed", "1"]]:
        run = case.run(args, env=env)
        case.expect(run, 1, "out of memory")
        if "Sound card detected successfully." not in run.out:
            fail("%s: the show did not get as far as its music: %r" % (case.name, run.out))


def growing_address_space(case, args, megabytes, what):
    """Runs of args under growing limits on the address space (megabytes, in order), from one
    too small to load the program to one enough for what it does: each says out of memory
    in one line or does it; none crashes or leaves a .part. Returns the limit it did it at."""
    handled = 0
    name = case.name
    for size in megabytes:
        def limit(size=size << 20):
            resource.setrlimit(resource.RLIMIT_AS, (size, size))
        run = case.run(args, preexec=limit, timeout=60)
        run.err = without_progress(run.err)
        if run.returncode == 127 and "error while loading shared libraries" in run.err:
            continue  # the loader's own failure, before talux runs
        parts = [f for f in os.listdir(case.dir) if f.endswith(".part")]
        if parts:
            fail("%s: %d MB left %s" % (name, size, parts))
        if run.returncode == 0:
            ended_well(case, run)
            break
        case.name = "%s at %d MB" % (name, size)
        case.expect(run, 1, "talux: out of memory")
        handled += 1
    else:
        fail("%s: %s never within %d MB" % (name, what, megabytes[-1]))
    if handled == 0:
        fail("%s: no limit was met between loading and %s" % (name, what))
    print("%d limits ended in an out-of-memory line, %s at %d MB" % (handled, what, size))


def address_space_limits(case):
    # The show itself.
    growing_address_space(case, ["--seed", "1", "--key-at", "1"], range(16, 96, 2),
                          "the show played")


def video_address_space_limits(case):
    # --video, whose FFmpeg libraries are loaded and whose encoders run on threads: out of
    # memory, never that the libraries are missing.
    growing_address_space(case, ["--video", "show.nut"] + SHORT_SHOW, range(32, 1024, 32),
                          "the file was written")


# --- --video's endings ---

def video_run(case, args):
    """A --video run in the background, its standard error read as it comes."""
    import threading
    proc = subprocess.Popen([case.talux, "--video"] + args, cwd=case.dir, env=HEADLESS_ENV,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    proc.lines = []
    proc.reader = threading.Thread(target=lambda: proc.lines.extend(
        line.decode(errors="replace") for line in proc.stderr), daemon=True)
    proc.reader.start()
    return proc


def wait_in_run(case, proc, what, condition, limit=TIMEOUT):
    wait_for(lambda: "%s: the run ended (status %s) before %s" % (case.name, proc.returncode,
                                                                  what),
             condition, limit, proc, step=0.001)


def ended(case, proc):
    try:
        proc.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("%s: no end within %d s" % (case.name, TIMEOUT))
    proc.reader.join()
    err = without_progress("".join(proc.lines))
    sign = crash_sign(err, CRASH_SIGNS)
    if sign:
        fail("%s: %r on standard error: %s" % (case.name, sign, err[-400:]))
    return err


def left_behind(case):
    return sorted(f for f in os.listdir(case.dir) if f.endswith(".part") or f == MODULE)


def video_endings(case):
    # The signals that end the process, mid-way: no .part, no file, no module file.
    big = ["--video", "show.nut", "--seed", "1", "--card", "gus", "--video-size", "1600x1200"]
    for sig in [signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU]:
        proc = video_run(case, big[1:])
        part = case.path("show.nut.part")
        wait_in_run(case, proc, "the file had begun",
                 lambda: os.path.exists(part) and os.path.getsize(part) > 1 << 20)
        proc.send_signal(sig)
        ended(case, proc)
        if proc.returncode != -sig or left_behind(case) or os.path.exists(case.path("show.nut")):
            fail("%s: %s: status %d, left %s" % (case.name, signal.Signals(sig).name,
                                                proc.returncode, os.listdir(case.dir)))
    # End requests as the show ends, from the last frame on into the file's completion (a
    # headless run gets there within milliseconds): the file whole, or no file, and never
    # a .part.
    outcomes = {}
    for sig in [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]:
        for delay in [0, 0.002, 0.005, 0.01, 0.02, 0.05]:
            proc = video_run(case, ["show.nut"] + SHORT_SHOW)
            wait_in_run(case, proc, "the progress line said 100 %",
                     lambda: any("video 100%" in line for line in proc.lines))
            time.sleep(delay)
            proc.send_signal(sig)
            err = ended(case, proc)
            what = "%s %d ms after 100 %%" % (signal.Signals(sig).name, delay * 1000)
            if left_behind(case):
                fail("%s: %s left %s" % (case.name, what, left_behind(case)))
            written = os.path.exists(case.path("show.nut"))
            # After the file is in place the signal may still end the process itself.
            if proc.returncode in (0, -sig) and written and "wrote show.nut" in err:
                outcomes["written"] = outcomes.get("written", 0) + 1
                os.unlink(case.path("show.nut"))
            elif proc.returncode == 128 + sig and not written and "not written" in err:
                outcomes["dropped"] = outcomes.get("dropped", 0) + 1
            else:
                fail("%s: %s: status %d, file %s, %r" % (case.name, what, proc.returncode,
                                                        "there" if written else "gone", err))
    print("late end requests: %s" % outcomes)
    # Killed (as by power loss): its .part stays; the next run to the name replaces it,
    # saying so, whether the header was written or not yet.
    for what, ready in [("at once", lambda p: os.path.exists(p)),
                        ("mid-way", lambda p: os.path.exists(p) and os.path.getsize(p) > 1 << 20)]:
        proc = video_run(case, big[1:])
        part = case.path("show.nut.part")
        wait_in_run(case, proc, "the file had begun", lambda: ready(part))
        proc.kill()
        ended(case, proc)
        if not os.path.exists(part):
            fail("%s: killed %s, no .part to find" % (case.name, what))
        # Nothing removes a killed run's module file.
        if os.path.exists(case.path(MODULE)):
            os.unlink(case.path(MODULE))
        run = case.run(["--video", "show.nut"] + SHORT_SHOW)
        run.err = without_progress(run.err)
        lines = run.err.splitlines()
        if run.returncode != 0 or len(lines) != 2 or "replaced show.nut.part" not in lines[0] \
                or "wrote show.nut" not in lines[1] or left_behind(case):
            fail("%s: after a run killed %s: status %d, %r, left %s" % (
                case.name, what, run.returncode, run.err, left_behind(case)))
        os.unlink(case.path("show.nut"))
    # Two runs to one file at once: the second is refused while the first writes, and the
    # first's file comes out whole. The first is held stopped while the second tries, so
    # that a short show is still writing however slow the machine.
    first = video_run(case, ["show.nut"] + SHORT_SHOW)
    part = case.path("show.nut.part")
    wait_in_run(case, first, "the file had begun", lambda: os.path.exists(part))
    first.send_signal(signal.SIGSTOP)
    try:
        # (case.run would find the first run's module file.)
        run = subprocess.run([case.talux, "--video", "show.nut"] + SHORT_SHOW, cwd=case.dir,
                             env=HEADLESS_ENV, capture_output=True, timeout=TIMEOUT)
    finally:
        first.send_signal(signal.SIGCONT)
    run.err = run.stderr.decode(errors="replace")
    case.expect(run, 1, "show.nut.part", "another run is writing it")
    err = ended(case, first)
    if first.returncode != 0 or "wrote show.nut" not in err or left_behind(case):
        fail("%s: the first run: status %d, %r" % (case.name, first.returncode, err))
    verify = subprocess.run([case.talux, "--verify", "show.nut"], cwd=case.dir,
                            capture_output=True, timeout=TIMEOUT)
    if verify.returncode != 0:
        fail("%s: the first run's file: %r" % (case.name, verify.stdout))


# --- one run each, with the fault set up around it ---

EFBIG = os.strerror(27)


def fifo(name):
    return lambda case: os.mkfifo(case.path(name))


def without_progress(err):
    """Standard error without --video's progress lines."""
    return "".join(line for line in err.splitlines(True)
                   if not line.startswith("talux: video ") or "%, frame " not in line)


def decodes_silently(name):
    """A check that ffmpeg decodes every packet of the file saying nothing at its error
    level."""
    def check(case):
        run = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", case.path(name),
                              "-f", "null", "-"], capture_output=True, timeout=TIMEOUT)
        if run.returncode != 0 or run.stderr:
            fail("%s: ffmpeg -v error says %r" % (name, run.stderr.decode()[-300:]))
    return check


class Fault:
    """A run of TALUX args with a fault set up around it: limits ({RLIMIT_...: bytes}),
    signals ignored as the run starts (trap ''), variables added to its environment, and
    plant(case) to make files first. It must end with status (0: it played), saying on
    standard error one line with each of says (none: nothing), and leave none of gone nor
    any .part or talux.mod; then check(case), when given, looks further at what it left."""

    def __init__(self, name, args, status, says=(), limits=None, ignore=(), env=None,
                 plant=None, gone=(), timeout=60, check=None):
        self.name, self.args, self.status, self.says = name, args, status, says
        self.limits, self.ignore, self.env = limits or {}, ignore, env or {}
        self.plant, self.gone, self.timeout, self.check = plant, gone, timeout, check


FILE_SIZE_LIMIT = Fault("a file size limit, its signal ignored", ["--record", "rec", "--frames", "1"],
                        1, ["rec/audio.wav", EFBIG], limits={resource.RLIMIT_FSIZE: 4 << 20},
                        ignore=[signal.SIGXFSZ])
SHORT_SHOW = ["--seed", "1", "--key-at", "300"]
# The window on SDL's dummy driver: the host, its threads and its files, with no display.
WINDOW = ["--card", "none", "--key-at", "100"]
FAULTS = [
    # The write past a file size limit fails (EFBIG) and is named, with the limit's signal
    # ignored or at its default, as a shell's `ulimit -f` leaves it.
    FILE_SIZE_LIMIT,
    Fault("a file size limit as a shell sets it", ["--record", "rec", "--frames", "1"], 1,
          ["rec/audio.wav", EFBIG], limits={resource.RLIMIT_FSIZE: 4 << 20}),
    Fault("--video past a file size limit as a shell sets it", ["--video", "show.nut"] + SHORT_SHOW,
          1, ["show.nut.part", EFBIG], limits={resource.RLIMIT_FSIZE: 1 << 20}, gone=["show.nut"]),
    # Every mode on a small stack (`ulimit -s 256`).
    Fault("--record on a 256 KiB stack", ["--record", "rec", "--frames", "1"], 0,
          limits={resource.RLIMIT_STACK: 256 << 10}),
    Fault("--timedemo on a 256 KiB stack", ["--timedemo"] + SHORT_SHOW, 0,
          limits={resource.RLIMIT_STACK: 256 << 10}),
    Fault("--video on a 256 KiB stack", ["--video", "show.nut"] + SHORT_SHOW, 0, ["wrote show.nut"],
          limits={resource.RLIMIT_STACK: 256 << 10}),
    Fault("the window on a 256 KiB stack", WINDOW, 0, limits={resource.RLIMIT_STACK: 256 << 10}),
    # The window's presentation log: a plain file only, never waited for, a failed write said
    # once and the show goes on.
    Fault("the presentation log a FIFO", WINDOW, 1, ["log", "a FIFO"], plant=fifo("log"),
          env={"TALUX_PRESENT_LOG": "log"}),
    Fault("the presentation log /dev/full", WINDOW, 1, ["/dev/full", "a device"],
          env={"TALUX_PRESENT_LOG": "/dev/full"}),
    Fault("the presentation log past a file size limit", WINDOW, 0, ["warning", "log", EFBIG],
          limits={resource.RLIMIT_FSIZE: 2048}, env={"TALUX_PRESENT_LOG": "log"}),
    # Video names as long as a name may be: the temporary beside them fits as well, and goes.
    Fault("--video to a name of 251 bytes", ["--video", "v" * 247 + ".nut"] + SHORT_SHOW, 0,
          ["wrote v"]),
    Fault("--video to a name of 255 bytes", ["--video", "v" * 251 + ".nut"] + SHORT_SHOW, 0,
          ["wrote v"]),
    Fault("--video to a name of 254 bytes in two-byte characters",
          ["--video", "\u00e9" * 125 + ".nut"] + SHORT_SHOW, 0, ["wrote \u00e9"]),
    # Every container with sound decodes to its end without an error.
    Fault("--video into .nut with sound", ["--video", "show.nut", "--card", "gus"] + SHORT_SHOW,
          0, ["wrote show.nut"], check=decodes_silently("show.nut")),
]


def run_fault(case, fault):
    if fault.plant:
        fault.plant(case)

    def setup():
        for sig in fault.ignore:
            signal.signal(sig, signal.SIG_IGN)
        for limit, value in fault.limits.items():
            resource.setrlimit(limit, (value, value))
    run = case.run(fault.args, env=dict(HEADLESS_ENV, **fault.env), preexec=setup,
                   timeout=fault.timeout)
    run.err = without_progress(run.err)
    case.name = fault.name
    case.expect(run, fault.status, *fault.says)
    if not fault.says and run.err:
        fail("%s: standard error says %r" % (fault.name, run.err[-400:]))
    if fault.status == 0 and "--timedemo" not in fault.args and END_LINE2 not in run.out:
        fail("%s: no end message: %r" % (fault.name, run.out[-300:]))
    left = [name for name in fault.gone if os.path.lexists(case.path(name))]
    left += [os.path.join(d, f) for d, _, files in os.walk(case.dir) for f in files
             if f.endswith(".part")]
    if left:
        fail("%s: left %s" % (fault.name, left))
    if fault.check:
        fault.check(case)


def table(case):
    # Every row, each failure said, then the case fails if one did.
    failed = []
    for fault in FAULTS:
        here = Case(case.talux, fault.name)
        try:
            run_fault(here, fault)
            print("ok: " + fault.name)
        except SystemExit:
            failed.append(fault.name)
        finally:
            here.done()
    if failed:
        fail("%d of %d rows: %s" % (len(failed), len(FAULTS), "; ".join(failed)))


SUITES = {
    "files": [closed_descriptors, closed_stdout_window, planted_entries, not_a_directory,
              earlier_recordings, full_disk],
    "table": [table],
    "module": [users_module_file, copies_at_once, two_recordings_in_one_folder],
    "output": [broken_stdout, option_faults],
    "memory": [out_of_memory_mid_show, address_space_limits, video_address_space_limits],
    "video": [video_endings],
}


def main():
    talux, suite = os.path.abspath(sys.argv[1]), sys.argv[2]
    extra = [os.path.abspath(a) for a in sys.argv[3:]]
    for check in SUITES[suite]:
        case = Case(talux, check.__name__)
        try:
            if check is out_of_memory_mid_show:
                check(case, *extra)
            else:
                check(case)
        finally:
            case.done()
        print("ok: " + check.__name__)


if __name__ == "__main__":
    main()

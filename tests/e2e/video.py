#!/usr/bin/env python3
"""End-to-end checks of --video, decoded with ffprobe and ffmpeg as a user's tools would.

usage: video.py TALUX containers   a short show into each container, against --record
       video.py TALUX full         the whole show into .avi, against --record
       video.py TALUX faults       bad names and targets, a file size limit, end signals
"""
import concurrent.futures
import fractions
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

from recording import END_MESSAGE_LINE2

RATE = fractions.Fraction(25175000, 359200)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run_in(cwd, args, timeout=900, **kwargs):
    return subprocess.run(args, cwd=cwd, capture_output=True, timeout=timeout, **kwargs)


def record(talux, work, name, options):
    """A recording of the same show: frame PNGs, timeline rows and the WAV's samples."""
    out = os.path.join(work, name + ".rec")
    os.makedirs(out + ".cwd")
    run = run_in(out + ".cwd", [talux, "--record", out] + options)
    if run.returncode != 0:
        fail("%s: --record failed: %s" % (name, run.stderr.decode()[-300:]))
    rows = len(open(os.path.join(out, "timeline.tsv")).read().splitlines()) - 1
    md5s = framemd5(work, ["-i", os.path.join(out, "frames", "%06d.png")])
    samples = None
    wav = os.path.join(out, "audio.wav")
    if os.path.exists(wav):
        data = open(wav, "rb").read()
        samples = data[44:]
    return rows, md5s, samples, run.stdout


def framemd5(cwd, inputs):
    run = run_in(cwd, ["ffmpeg", "-v", "error", "-nostdin"] + inputs +
                 ["-map", "0:v", "-pix_fmt", "rgb24", "-f", "framemd5", "-"])
    if run.returncode != 0:
        fail("ffmpeg could not decode %s: %s" % (inputs, run.stderr.decode()[-300:]))
    return [line.split(b",")[-1].strip() for line in run.stdout.splitlines()
            if line and not line.startswith(b"#")]


def probe(path, *entries, count=False):
    args = ["ffprobe", "-v", "error", "-of", "default=nw=1"]
    if count:
        args.append("-count_frames")
    run = run_in(None, args + ["-show_entries", "stream=" + ",".join(entries), path])
    if run.returncode != 0:
        fail("ffprobe could not read %s: %s" % (path, run.stderr.decode()[-300:]))
    streams, current = [], {}
    for line in run.stdout.decode().splitlines():
        key, value = line.split("=", 1)
        if key in current:
            streams.append(current)
            current = {}
        current[key] = value
    streams.append(current)
    return streams


def video(talux, cwd, name, options, env=None, preexec=None):
    return subprocess.run([talux, "--video", name] + options, cwd=cwd, capture_output=True,
                          timeout=900, env=env, preexec_fn=preexec)


def check_video(talux, work, name, options, reference):
    """One file against the recording of the same seed, card and keys."""
    rows, md5s, samples, stdout = reference
    cwd = os.path.join(work, name + ".cwd")
    os.makedirs(cwd)
    run = video(talux, cwd, name, options)
    err = run.stderr.decode()
    if run.returncode != 0:
        fail("%s: exit status %d: %s" % (name, run.returncode, err[-300:]))
    if run.stdout != stdout or END_MESSAGE_LINE2 not in run.stdout.decode():
        fail("%s: standard output differs from the recording's" % name)
    if sorted(os.listdir(cwd)) != [name]:
        fail("%s: left %s beside the file" % (name, sorted(os.listdir(cwd))))
    if "talux: wrote %s: %d frames" % (name, rows) not in err:
        fail("%s: no summary line: %r" % (name, err[-300:]))
    path = os.path.join(cwd, name)
    streams = probe(path, "codec_type", "codec_name", "r_frame_rate", "time_base",
                    "nb_read_frames", "sample_rate", "channels", count=True)
    v = [s for s in streams if s["codec_type"] == "video"][0]
    if v["codec_name"] != "ffv1":
        fail("%s: video coded as %s" % (name, v["codec_name"]))
    if name.endswith(".mkv"):
        if "milliseconds" not in err:
            fail("%s: no warning that the rate is rounded: %r" % (name, err))
    elif fractions.Fraction(v["r_frame_rate"]) != RATE:
        fail("%s: stored rate %s, not 25175000/359200" % (name, v["r_frame_rate"]))
    if name.endswith(".mov") and v["time_base"] != "1/25175000":
        fail("%s: time scale %s" % (name, v["time_base"]))
    if int(v["nb_read_frames"]) != rows:
        fail("%s: %s frames, the timeline has %d rows" % (name, v["nb_read_frames"], rows))
    got = framemd5(cwd, ["-i", path])
    if got != md5s:
        first = next(i for i, (a, b) in enumerate(zip(got + [b""] * len(md5s), md5s)) if a != b)
        fail("%s: picture of frame %d differs from the recording's PNG" % (name, first + 1))
    audio = [s for s in streams if s["codec_type"] == "audio"]
    if samples is None:
        if audio:
            fail("%s: an audio stream without a card" % name)
    else:
        pcm = run_in(cwd, ["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:a",
                           "-f", "s16le", "-"]).stdout
        if pcm != samples:
            fail("%s: audio differs from audio.wav (%d bytes, audio.wav %d)" %
                 (name, len(pcm), len(samples)))
    return "%s %s frames%s" % (name, rows, ", %s Hz x%s %s" % (
        audio[0]["sample_rate"], audio[0]["channels"], audio[0]["codec_name"]) if audio else "")


def containers(talux):
    """A short show (a key at frame 300) into each container, each with another card."""
    cases = [("show.avi", "gus"), ("show.mov", "sbpro"), ("show.nut", "sb"), ("show.mkv", "gus"),
             ("silent.nut", "none")]
    with tempfile.TemporaryDirectory() as work:
        cards = sorted(set(card for _, card in cases))
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            refs = dict(zip(cards, pool.map(lambda c: record(
                talux, work, c, ["--seed", "1", "--card", c, "--key-at", "300"]), cards)))
            done = list(pool.map(lambda case: check_video(
                talux, work, case[0], ["--seed", "1", "--card", case[1], "--key-at", "300"],
                refs[case[1]]), cases))
        print("ok: " + "; ".join(done))


def full(talux):
    """The whole show, every frame and sample, into .avi."""
    with tempfile.TemporaryDirectory() as work:
        options = ["--seed", "1", "--card", "gus"]
        ref = record(talux, work, "full", options)
        print("ok: " + check_video(talux, work, "whole.avi", options, ref))


def no_xfsz():
    # Writes past the limit fail with EFBIG instead of killing the process.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))


def faults(talux):
    short = ["--seed", "1", "--key-at", "300"]
    with tempfile.TemporaryDirectory() as work:
        def fresh(name):
            cwd = os.path.join(work, name)
            os.makedirs(cwd)
            return cwd

        # Refused before anything runs: status 2, no output, nothing made.
        for name in ["show.mp4", "show", "show.avi.part"]:
            cwd = fresh("name_" + name)
            run = video(talux, cwd, name, short)
            if run.returncode != 2 or b"--video" not in run.stderr or run.stdout or os.listdir(cwd):
                fail("%s: not refused as a name (status %d, %r)" % (name, run.returncode, run.stderr))

        # Targets that cannot be written: status 1, one line naming the file, nothing left.
        def unwritable(cwd):
            os.makedirs(os.path.join(cwd, "dir.avi"))
            os.symlink(os.path.join(cwd, "elsewhere"), os.path.join(cwd, "link.avi.part"))
            open(os.path.join(cwd, "taken.avi.part"), "w").write("a run in progress")
        cwd = fresh("unwritable")
        unwritable(cwd)
        before = sorted(os.listdir(cwd))
        for name, why in [("missing/show.avi", "No such file"), ("dir.avi", "a directory"),
                          ("link.avi", "a symbolic link"), ("taken.avi", "exists")]:
            run = video(talux, cwd, name, short)
            err = run.stderr.decode().splitlines()
            if run.returncode != 1 or len(err) != 1 or name not in err[0] or why not in err[0]:
                fail("%s: status %d, %r" % (name, run.returncode, err))
            if sorted(os.listdir(cwd)) != before or run.stdout:
                fail("%s: the run went ahead or left files: %s" % (name, sorted(os.listdir(cwd))))
        if open(os.path.join(cwd, "taken.avi.part")).read() != "a run in progress":
            fail("another run's .part file was touched")

        # The disk fills (a file size limit) half-way: the old file stays as it was.
        cwd = fresh("limit")
        open(os.path.join(cwd, "show.avi"), "w").write("the old video")
        run = video(talux, cwd, "show.avi", short, preexec=no_xfsz)
        err = run.stderr.decode().splitlines()
        if run.returncode != 1 or not err or "show.avi.part: File too large" not in err[-1]:
            fail("file size limit: status %d, %r" % (run.returncode, err[-3:]))
        if sorted(os.listdir(cwd)) != ["show.avi"] or \
                open(os.path.join(cwd, "show.avi")).read() != "the old video":
            fail("file size limit: left %s" % sorted(os.listdir(cwd)))
        # ... and a run that succeeds replaces it.
        run = video(talux, cwd, "show.avi", short)
        if run.returncode != 0 or os.path.getsize(os.path.join(cwd, "show.avi")) < 1 << 20:
            fail("an existing file was not replaced by a finished one")

        # End signals mid-way: the show ends as in --record, the file is dropped, and the
        # status is that of the signal.
        for name, sent in [("sigterm", [signal.SIGTERM]), ("sigint_twice", [signal.SIGINT] * 2)]:
            cwd = fresh(name)
            proc = subprocess.Popen([talux, "--video", "show.nut", "--seed", "1", "--card", "gus",
                                     "--video-size", "1600x1200"], cwd=cwd,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            part = os.path.join(cwd, "show.nut.part")
            deadline = time.monotonic() + 600
            while not (os.path.exists(part) and os.path.getsize(part) > 4 << 20):
                if proc.poll() is not None or time.monotonic() > deadline:
                    fail("%s: the run ended before the signal" % name)
                time.sleep(0.01)
            for s in sent:
                proc.send_signal(s)
                time.sleep(0.02)
            stdout, stderr = proc.communicate(timeout=600)
            if proc.returncode != 128 + sent[0]:
                fail("%s: exit status %d: %s" % (name, proc.returncode, stderr.decode()[-300:]))
            if b"interrupted: show.nut not written" not in stderr:
                fail("%s: no line saying so: %r" % (name, stderr[-300:]))
            if os.listdir(cwd):
                fail("%s: left %s" % (name, os.listdir(cwd)))
            ended_as_key = END_MESSAGE_LINE2.encode() in stdout
            if ended_as_key != (len(sent) == 1):
                fail("%s: the show did not end as %s" % (name, "a key ends it" if len(sent) == 1
                                                         else "at once"))
        print("ok: refused names, unwritable targets, a file size limit, end signals")


if __name__ == "__main__":
    {"containers": containers, "full": full, "faults": faults}[sys.argv[2]](sys.argv[1])

#!/usr/bin/env python3
"""End-to-end checks of --video and --verify, decoded with ffprobe and ffmpeg as a user's
tools would, and the sharing file played in Chromium as a web page would.

usage: video.py TALUX containers   a short show into each lossless container, against --record
       video.py TALUX sharing      a short show into .mp4 and .webm; the .mp4 in Chromium
       video.py TALUX full         the whole show into .avi, against --record; --verify on it
                                   and on copies that ffmpeg changed
       video.py TALUX faults       bad names and targets, a file size limit, end signals
"""
import concurrent.futures
import fractions
import hashlib
import json
import math
import os
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import time

import textscreen
from harness import END_LINE2, WebServer, chromium, fail, read_wav, run_record, timeline, wait_for

RATE = fractions.Fraction(25175000, 359200)
FRAME_S = 1 / float(RATE)
SHORT = ["--seed", "1", "--key-at", "300"]
# The card line stays a second before the show, the end message three after it.
CARD_LINE_FRAMES = math.ceil(1.0 / FRAME_S)
END_SCREEN_FRAMES = math.ceil(3.0 / FRAME_S)
GREY = (170, 170, 170)


def native_text(lines, cursor):
    """The framemd5 of a text screen in a 320x200 video: its 640x400 picture (grey on black,
    drawn here from the font's source), each pixel the mean of four."""
    pixels = textscreen.draw(lines, cursor)
    out = bytearray()
    for y in range(200):
        top, bottom = pixels[2 * y * 640:(2 * y + 1) * 640], pixels[(2 * y + 1) * 640:(2 * y + 2) * 640]
        for x in range(320):
            grey = sum(1 for p in (top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]) if p)
            level = (grey * GREY[0] + 2) // 4
            out += bytes((level, level, level))
    return hashlib.md5(bytes(out)).hexdigest().encode()


def check_text_frames(name, got, show, stdout, music):
    """The frames around the show's: the blank screen at the retraces before the card line
    came, the card line a second, the show, the blank screen of the music's fade-out at each
    of its retraces (none without music), the end message three seconds."""
    lines = stdout.decode().splitlines()
    card, end = lines[0], lines[-3:]
    at = next((k for k in range(len(got) - len(show) + 1) if got[k:k + len(show)] == show), None)
    if at is None:
        fail("%s: the recording's frames are not in the file, in order" % name)
    blank = native_text([], (0, 0))
    before = got[:at]
    after = got[at + len(show):]
    card_md5 = native_text([card], (1, 0))
    leading = len(before) - before[::-1].index(blank) if blank in before else 0
    if before[:leading] != [blank] * leading or before[leading:] != [card_md5] * CARD_LINE_FRAMES:
        fail("%s: before the show %d frames, not the blank screen then the card line %r for %d"
             % (name, len(before), card, CARD_LINE_FRAMES))
    end_md5 = native_text(end, (3, 0))
    fade = len(after) - END_SCREEN_FRAMES
    if fade < (1 if music else 0) or after != [blank] * fade + [end_md5] * END_SCREEN_FRAMES:
        fail("%s: after the show %d frames, not the blank screen of the fade-out then the end "
             "message for %d" % (name, len(after), END_SCREEN_FRAMES))
    return len(before), len(after)


def run_in(cwd, args, timeout=900, **kwargs):
    return subprocess.run(args, cwd=cwd, capture_output=True, timeout=timeout, **kwargs)


def version(talux):
    return run_in(None, [talux, "--version"]).stdout.decode().split()[1]


def record(talux, work, name, options):
    """A recording of the same show: frame PNGs, timeline rows and the WAV's samples."""
    out = os.path.join(work, name + ".rec")
    os.makedirs(out + ".cwd")
    run = run_record(talux, out, options, out + ".cwd", timeout=900, text=False)
    md5s = framemd5(work, ["-i", os.path.join(out, "frames", "%06d.png")])
    wav = os.path.join(out, "audio.wav")
    samples = read_wav(wav)[2] if os.path.exists(wav) else None
    return timeline(out), md5s, samples, run.stdout


def scene_starts(rows):
    """(scene, start in seconds) of each scene, from the timeline's rows."""
    starts = []
    for frame, time_us, scene in rows:
        if not starts or starts[-1][0] != scene:
            starts.append((scene, int(time_us) / 1e6))
    return starts


def framemd5(cwd, inputs):
    run = run_in(cwd, ["ffmpeg", "-v", "error", "-nostdin"] + inputs +
                 ["-map", "0:v", "-pix_fmt", "rgb24", "-f", "framemd5", "-"])
    if run.returncode != 0 or run.stderr:
        fail("ffmpeg could not decode %s cleanly: %s" % (inputs, run.stderr.decode()[-300:]))
    return [line.split(b",")[-1].strip() for line in run.stdout.splitlines()
            if line and not line.startswith(b"#")]


def ffprobe(path, *args):
    run = run_in(None, ["ffprobe", "-v", "error", "-of", "json"] + list(args) + [path])
    if run.returncode != 0:
        fail("ffprobe could not read %s: %s" % (path, run.stderr.decode()[-300:]))
    return json.loads(run.stdout)


def streams(path, count=False):
    info = ffprobe(path, "-show_streams", *(["-count_frames"] if count else []))
    return info["streams"]


def decodes_silently(path):
    # Every packet of every stream, with ffmpeg saying nothing at its error level.
    run = run_in(None, ["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "null", "-"])
    if run.returncode != 0 or run.stderr:
        fail("%s: ffmpeg -v error says %r" % (path, run.stderr.decode()[-300:]))


def check_shape(name, v, width, height, sar):
    got = (v["width"], v["height"], v.get("sample_aspect_ratio"), v.get("display_aspect_ratio"))
    if got != (width, height, sar, "4:3"):
        fail("%s: %sx%s, sample aspect %s, display aspect %s; wanted %dx%d, %s, 4:3"
             % ((name,) + got + (width, height, sar)))


def check_tags(talux, path, card, keys):
    """The show's title, group, year, licence and how it was made, in the file's tags."""
    name = os.path.basename(path)
    tags = {k.lower(): v for k, v in ffprobe(path, "-show_format")["format"].get("tags", {}).items()}
    want = {"title": "TALUX", "artist": "DEMO TEAM", "date": "1995",
            "comment": "talux %s: --card %s --seed 1%s" % (
                version(talux), card, "".join(" --key-at %d:a" % k for k in keys))}
    for key, value in want.items():
        if tags.get(key) != value:
            fail("%s: tag %s is %r, wanted %r" % (name, key, tags.get(key), value))
    if "CC BY 4.0" not in tags.get("copyright", ""):
        fail("%s: no licence in the copyright tag: %r" % (name, tags.get("copyright")))
    # AVI calls it the software; the MP4 muxer puts its own name there.
    encoder = tags.get("encoder", tags.get("software", ""))
    if not encoder or (not name.endswith(".mp4") and "talux " + version(talux) not in encoder):
        fail("%s: encoder tag %r" % (name, encoder))


def check_chapters(path, rows):
    """One chapter a scene, named for it, starting within a frame of its first frame."""
    name = os.path.basename(path)
    chapters = ffprobe(path, "-show_chapters")["chapters"]
    if name.endswith(".avi"):
        if chapters:
            fail("%s: AVI holds no chapters, yet ffprobe found %d" % (name, len(chapters)))
        return
    starts = scene_starts(rows)
    got = [(c["tags"].get("title"), float(c["start_time"])) for c in chapters]
    if [g[0] for g in got] != [s[0] for s in starts]:
        fail("%s: chapters %s, scenes %s" % (name, [g[0] for g in got], [s[0] for s in starts]))
    # The show comes the card line's second later in the file than on the machine.
    hold = CARD_LINE_FRAMES * FRAME_S
    for i, ((scene, at), (_, due)) in enumerate(zip(got, starts)):
        # QuickTime's chapter track runs from the start of the file: its first chapter too.
        if i == 0 and name[-4:] in (".mov", ".mp4") and at == 0:
            continue
        if abs(at - due - hold) > FRAME_S:
            fail("%s: chapter %s starts at %.4f s, the scene at %.4f s of the show, which the "
                 "file holds %.4f s later" % (name, scene, at, due, hold))


def check_verify(talux, path, frames, show, sound):
    run = run_in(None, [talux, "--verify", path])
    want = "verified: %d of %d frames (%d of the show, %d of text screens)" % (
        frames, frames, show, frames - show)
    out = run.stdout.decode()
    if run.returncode != 0 or not out.startswith(want) or not out.rstrip().endswith(sound) \
            or out.count("\n") != 1 or run.stderr:
        fail("%s: --verify said %r (status %d), %r" % (path, out, run.returncode, run.stderr))
    return out.strip()


def video(talux, cwd, name, options, env=None, preexec=None):
    return subprocess.run([talux, "--video", name] + options, cwd=cwd, capture_output=True,
                          timeout=900, env=env, preexec_fn=preexec)


def make(talux, work, name, options):
    cwd = os.path.join(work, name + ".cwd")
    os.makedirs(cwd)
    run = video(talux, cwd, name, options)
    if run.returncode != 0:
        fail("%s: exit status %d: %s" % (name, run.returncode, run.stderr.decode()[-300:]))
    if sorted(os.listdir(cwd)) != [name]:
        fail("%s: left %s beside the file" % (name, sorted(os.listdir(cwd))))
    return os.path.join(cwd, name), run


def check_video(talux, work, name, options, reference, card, keys):
    """One lossless file against the recording of the same seed, card and keys."""
    rows, md5s, samples, stdout = reference
    path, run = make(talux, work, name, options)
    err = run.stderr.decode()
    if run.stdout != stdout or END_LINE2 not in run.stdout.decode():
        fail("%s: standard output differs from the recording's" % name)
    summary = [line for line in err.splitlines() if line.startswith("talux: wrote %s: " % name)]
    if len(summary) != 1 or "frames (%d of the show," % len(rows) not in summary[0]:
        fail("%s: no summary line: %r" % (name, err[-300:]))
    frames = int(summary[0].split(": ")[2].split()[0])
    found = streams(path, count=True)
    v = [s for s in found if s["codec_type"] == "video"][0]
    if v["codec_name"] != "ffv1":
        fail("%s: video coded as %s" % (name, v["codec_name"]))
    check_shape(name, v, 320, 200, "5:6")
    if name.endswith(".mkv"):
        if "milliseconds" not in err:
            fail("%s: no warning that the rate is rounded: %r" % (name, err))
    elif fractions.Fraction(v["r_frame_rate"]) != RATE:
        fail("%s: stored rate %s, not 25175000/359200" % (name, v["r_frame_rate"]))
    if name.endswith(".mov") and v["time_base"] != "1/25175000":
        fail("%s: time scale %s" % (name, v["time_base"]))
    if int(v["nb_read_frames"]) != frames:
        fail("%s: %s frames, the summary says %d" % (name, v["nb_read_frames"], frames))
    check_text_frames(name, framemd5(None, ["-i", path]), md5s, stdout, samples is not None)
    audio = [s for s in found if s["codec_type"] == "audio"]
    if samples is None:
        if audio:
            fail("%s: an audio stream without a card" % name)
    else:
        pcm = run_in(None, ["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:a",
                            "-f", "s16le", "-"]).stdout
        if pcm != samples:
            fail("%s: audio differs from audio.wav (%d bytes, audio.wav %d)" %
                 (name, len(pcm), len(samples)))
    decodes_silently(path)
    check_tags(talux, path, card, keys)
    check_chapters(path, rows)
    check_verify(talux, path, frames, len(rows), "audio exact" if samples else "no sound card")
    return "%s %d frames, %d of the show%s" % (name, frames, len(rows), ", %s Hz x%s %s" % (
        audio[0]["sample_rate"], audio[0]["channels"], audio[0]["codec_name"]) if audio else "")


def containers(talux):
    """A short show (a key at frame 300) into each container, each with another card."""
    cases = [("show.avi", "gus"), ("show.mov", "sbpro"), ("show.nut", "sb"), ("show.mkv", "gus"),
             ("silent.nut", "none")]
    with tempfile.TemporaryDirectory() as work:
        cards = sorted(set(card for _, card in cases))
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            refs = dict(zip(cards, pool.map(lambda c: record(
                talux, work, c, SHORT + ["--card", c]), cards)))
            done = list(pool.map(lambda case: check_video(
                talux, work, case[0], SHORT + ["--card", case[1]], refs[case[1]], case[1], [300]),
                cases))
        print("ok: " + "; ".join(done))


def top_boxes(path):
    """The kinds of an MP4's top-level boxes, in order."""
    kinds, data = [], open(path, "rb").read()
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
        kinds.append(kind.decode())
        if size < 8:
            break
        at += size
    return kinds


def plays_in_chromium(path, duration):
    """The page's <video> plays the file to its end, at its length."""
    server = WebServer(os.path.dirname(path))
    driver = chromium("--mute-audio", "--autoplay-policy=no-user-gesture-required")
    try:
        driver.get(server.url)
        driver.execute_script("""
            const v = document.createElement('video');
            v.muted = true;
            window.seen = [];
            for (const e of ['loadedmetadata', 'ended', 'error'])
              v.addEventListener(e, () => window.seen.push(e));
            v.src = arguments[0];
            document.body.appendChild(v);
            window.played = v.play().then(() => 'playing', e => 'refused: ' + e);
            window.v = v;""", os.path.basename(path))
        deadline = time.monotonic() + duration + 60
        while time.monotonic() < deadline:
            seen = driver.execute_script("return window.seen")
            if "ended" in seen or "error" in seen:
                break
            time.sleep(0.2)
        state = driver.execute_script(
            "return [window.seen, v.duration, v.videoWidth, v.videoHeight,"
            " v.error && v.error.message]")
    finally:
        driver.quit()
        server.close()
    seen, length, width, height, error = state
    if "ended" not in seen or error:
        fail("%s: Chromium's <video> saw %s, error %r" % (path, seen, error))
    if abs(length - duration) > 0.05 or (width, height) != (1440, 1080):
        fail("%s: Chromium says %.3f s at %dx%d; the file holds %.3f s at 1440x1080"
             % (path, length, width, height, duration))
    return "Chromium played it to its end (%.3f s)" % length


def sharing(talux):
    """The sharing presets, each with its own card: codecs, shape, rate, fast start, tags,
    chapters, --verify; the .mp4 in Chromium."""
    cases = [("share.mp4", "gus", "h264", "aac"), ("share.webm", "sb", "vp9", "opus")]
    with tempfile.TemporaryDirectory() as work:
        said = []
        for name, card, vcodec, acodec in cases:
            options = SHORT + ["--card", card]
            rows = record(talux, work, name, options)[0]
            path, run = make(talux, work, name, options)
            found = streams(path, count=True)
            v = [s for s in found if s["codec_type"] == "video"][0]
            a = [s for s in found if s["codec_type"] == "audio"][0]
            if (v["codec_name"], v["pix_fmt"], a["codec_name"]) != (vcodec, "yuv420p", acodec):
                fail("%s: %s %s and %s" % (name, v["codec_name"], v["pix_fmt"], a["codec_name"]))
            check_shape(name, v, 1440, 1080, "1:1")
            err = run.stderr.decode()
            summary = [line for line in err.splitlines() if line.startswith("talux: wrote ")]
            frames = int(summary[0].split(": ")[2].split()[0]) if summary else -1
            if int(v["nb_read_frames"]) != frames or "(%d of the show," % len(rows) not in summary[0]:
                fail("%s: %s frames, the summary says %r" % (name, v["nb_read_frames"], summary))
            if name.endswith(".mp4"):
                if fractions.Fraction(v["r_frame_rate"]) != RATE or v["time_base"] != "1/25175000":
                    fail("%s: rate %s, time base %s" % (name, v["r_frame_rate"], v["time_base"]))
                boxes = top_boxes(path)
                if "moov" not in boxes or boxes.index("moov") > boxes.index("mdat"):
                    fail("%s: the index is not at the front: %s" % (name, boxes))
            elif "milliseconds" not in err:
                fail("%s: no warning that the rate is rounded: %r" % (name, err))
            decodes_silently(path)
            check_tags(talux, path, card, [300])
            check_chapters(path, rows)
            said.append(check_verify(talux, path, frames, len(rows), "at its worst tenth)"))
            if name.endswith(".mp4"):
                duration = float(ffprobe(path, "-show_format")["format"]["duration"])
                said.append(plays_in_chromium(path, duration))
        print("ok: " + "; ".join(said))


def fails_verify(talux, path, first, why):
    run = run_in(None, [talux, "--verify", path])
    out = run.stdout.decode()
    if run.returncode != 1 or not out.startswith("differs: frame %d" % first) or \
            out.count("\n") != 1:
        fail("%s (%s): --verify said %r, status %d" % (path, why, out, run.returncode))
    return out.strip()


def full(talux):
    """The whole show, every frame and sample, into .avi; then what --verify says of copies
    that ffmpeg changed: frame 4000 made black, and another seed's show under this one's
    comment."""
    with tempfile.TemporaryDirectory() as work:
        options = ["--seed", "1", "--card", "gus"]
        ref = record(talux, work, "full", options)
        said = [check_video(talux, work, "whole.avi", options, ref, "gus", [])]
        whole = os.path.join(work, "whole.avi.cwd", "whole.avi")
        black = os.path.join(work, "black.avi")
        run = run_in(None, ["ffmpeg", "-v", "error", "-nostdin", "-copyts", "-i", whole, "-map", "0",
                            "-c:a", "copy", "-c:v", "ffv1", "-level", "3", "-slices", "4", "-threads", "4", "-g", "1",
                            "-coder", "0", "-vf",
                            "drawbox=c=black:t=fill:enable='eq(n,3999)'", black])
        if run.returncode != 0:
            fail("ffmpeg could not make the changed copy: %s" % run.stderr.decode()[-300:])
        said.append(fails_verify(talux, black, 4000, "frame 4000 made black"))
        # Seed 2 under seed 1's comment: the first frame that the seeds' shows differ in.
        short = ["--card", "gus", "--key-at", "1000"]
        one, _ = make(talux, work, "one.nut", ["--seed", "1"] + short)
        two, _ = make(talux, work, "two.nut", ["--seed", "2"] + short)
        a, b = framemd5(None, ["-i", one]), framemd5(None, ["-i", two])
        first = next(i for i, (x, y) in enumerate(zip(a, b)) if x != y) + 1
        comment = "talux %s: --card gus --seed 1 --key-at 1000:a" % version(talux)
        relabelled = os.path.join(work, "relabelled.nut")
        run = run_in(None, ["ffmpeg", "-v", "error", "-nostdin", "-copyts", "-i", two, "-map", "0",
                            "-c", "copy", "-metadata", "comment=" + comment, relabelled])
        if run.returncode != 0:
            fail("ffmpeg could not relabel: %s" % run.stderr.decode()[-300:])
        said.append(fails_verify(talux, relabelled, first, "seed 2 said to be seed 1"))
        print("ok: " + "; ".join(said))


def no_xfsz():
    # Writes past the limit fail with EFBIG instead of killing the process.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))


def faults(talux):
    with tempfile.TemporaryDirectory() as work:
        def fresh(name):
            cwd = os.path.join(work, name)
            os.makedirs(cwd)
            return cwd

        # Refused before anything runs: status 2, no output, nothing made.
        for name, more in [("show.ogv", []), ("show", []), ("show.avi.part", []),
                           ("show.mp4", ["--video-size", "native"]),
                           ("show.webm", ["--video-size", "2880x2160"]),
                           ("show.avi", ["--video-quality", "20"]),
                           ("show.mp4", ["--video-quality", "52"])]:
            cwd = fresh("name_%s_%d" % (name, len(os.listdir(work))))
            run = video(talux, cwd, name, SHORT + more)
            if run.returncode != 2 or b"--video" not in run.stderr or run.stdout or os.listdir(cwd):
                fail("%s %s: not refused (status %d, %r)" % (name, more, run.returncode, run.stderr))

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
            run = video(talux, cwd, name, SHORT)
            err = run.stderr.decode().splitlines()
            if run.returncode != 1 or len(err) != 1 or name not in err[0] or why not in err[0]:
                fail("%s: status %d, %r" % (name, run.returncode, err))
            if sorted(os.listdir(cwd)) != before or run.stdout:
                fail("%s: the run went ahead or left files: %s" % (name, sorted(os.listdir(cwd))))
        if open(os.path.join(cwd, "taken.avi.part")).read() != "a run in progress":
            fail("another run's .part file was touched")

        # --verify of what talux did not write, or cannot read: one line, status 1.
        cwd = fresh("verify")
        open(os.path.join(cwd, "text.avi"), "w").write("not a video")
        plain = os.path.join(cwd, "plain.nut")
        run_in(cwd, ["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                     "testsrc=size=320x200:duration=1", "-c:v", "ffv1", plain])
        for name, why in [("missing.avi", "No such file"), ("text.avi", "cannot read"),
                          ("plain.nut", "not a video talux wrote")]:
            run = run_in(cwd, [talux, "--verify", name])
            err = run.stderr.decode().splitlines()
            if run.returncode != 1 or len(err) != 1 or name not in err[0] or why not in err[0] \
                    or run.stdout:
                fail("--verify %s: status %d, %r, %r" % (name, run.returncode, err, run.stdout))

        # The disk fills (a file size limit) half-way: the old file stays as it was.
        cwd = fresh("limit")
        open(os.path.join(cwd, "show.avi"), "w").write("the old video")
        run = video(talux, cwd, "show.avi", SHORT, preexec=no_xfsz)
        err = run.stderr.decode().splitlines()
        if run.returncode != 1 or not err or "show.avi.part: File too large" not in err[-1]:
            fail("file size limit: status %d, %r" % (run.returncode, err[-3:]))
        if sorted(os.listdir(cwd)) != ["show.avi"] or \
                open(os.path.join(cwd, "show.avi")).read() != "the old video":
            fail("file size limit: left %s" % sorted(os.listdir(cwd)))
        # ... and a run that succeeds replaces it.
        run = video(talux, cwd, "show.avi", SHORT)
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
            wait_for("%s: the run ended before the signal" % name, lambda: os.path.exists(part)
                     and os.path.getsize(part) > 4 << 20, seconds=600, proc=proc)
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
            ended_as_key = END_LINE2.encode() in stdout
            if ended_as_key != (len(sent) == 1):
                fail("%s: the show did not end as %s" % (name, "a key ends it" if len(sent) == 1
                                                         else "at once"))
        print("ok: refused names, unwritable targets, what --verify refuses, a file size limit, "
              "end signals")


if __name__ == "__main__":
    {"containers": containers, "sharing": sharing, "full": full,
     "faults": faults}[sys.argv[2]](sys.argv[1])

"""What the end-to-end scripts share (tests/e2e, and tests/web, tests/wine and tools/measure
too): how a case fails, waits with a bound, how a run must end (the end message, no music
file left, no sanitizer report), the recorder's runs and the files they leave, an X server,
a window manager and a sound server of a case's own, the real window driven and its
screenshots matched to the recorder's frames, and Chromium on a web server of its own.
"""
import array
import os
import select
import struct
import subprocess
import sys
import tempfile
import threading
import time

import pngs

# The second of the end message's three lines: the last but one a run prints.
END_LINE2 = "This is the first bugfix version (and I hope it is last too :)"
# The music's file, in the directory the show runs in while the music plays.
MODULE = "talux.mod"
# Generous limits against a hang; nothing here measures speed.
HANG = 120
# What the sanitizers write when they find a fault; and with them what a crash leaves.
SANITIZER_REPORTS = ("AddressSanitizer", "LeakSanitizer", "ThreadSanitizer", "runtime error:")
CRASH_SIGNS = SANITIZER_REPORTS + ("terminate called", "Aborted", "libpng")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def wait_for(what, condition, seconds=HANG, proc=None, step=0.01):
    """Waits until condition() is true and returns its value; fails saying what was waited
    for (a text, or a function that says it then) once seconds have passed or proc, when
    given, has ended."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline or (proc is not None and proc.poll() is not None):
            fail(what() if callable(what) else what)
        time.sleep(step)


def headless_env(**extra):
    """This environment for a run with no window and no sound device."""
    return dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", **extra)


def crash_sign(text, signs=SANITIZER_REPORTS):
    """The first of signs found in text, or None."""
    return next((sign for sign in signs if sign in text), None)


def has_end_message(out):
    """Whether standard output ends with the end message."""
    lines = out.splitlines()
    return len(lines) >= 3 and lines[-2] == END_LINE2


def check_ended(code, out, err, folder, what=None):
    """The show ended as a key or its end ends it: status 0, the end message last on
    standard output, and no music file left in folder, where it ran."""
    say = what + ": " if what else ""
    if code != 0:
        fail("%sexit status %d: %s" % (say, code, err[-1000:]))
    if not has_end_message(out):
        fail("%sthe end message is missing: %r" % (say, out[-300:]))
    if os.path.lexists(os.path.join(folder, MODULE)):
        fail("%sthe temporary module file was left behind" % say)


# --- the recorder ---

def frame_list(frames):
    """1,2,3,7 as 1-3,7."""
    runs = []
    for n in sorted(frames):
        if runs and runs[-1][1] == n - 1:
            runs[-1][1] = n
        else:
            runs.append([n, n])
    return ",".join("%d-%d" % (a, b) if a != b else str(a) for a, b in runs)


def run_record(talux, out, args, cwd, frames=None, check=True, timeout=HANG, env=None,
               text=True):
    """talux --record OUT [--frames FRAMES] ARGS run in cwd (frames: numbers, or a list as
    --frames takes it); with check, it must end with status 0. Returns the run, its output
    as text (or, without text, as bytes)."""
    if frames is not None and not isinstance(frames, str):
        frames = frame_list(frames)
    command = [talux, "--record", out] + (["--frames", frames] if frames else []) + list(args)
    run = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=text,
                         timeout=timeout)
    if check and run.returncode != 0:
        err = run.stderr if text else run.stderr.decode(errors="replace")
        fail("recording failed (status %d): %s" % (run.returncode, err[-1000:]))
    return run


def timeline(folder):
    """A recording's timeline.tsv, its header and the shape of each row checked: (frame,
    time_us, scene) for the frames numbered from 1."""
    path = os.path.join(folder, "timeline.tsv")
    rows = open(path).read().splitlines()
    if not rows or rows[0] != "frame\ttime_us\tscene":
        fail("%s does not start with its header: %r" % (path, rows[:2]))
    frames = []
    for i, row in enumerate(rows[1:]):
        cells = row.split("\t")
        if len(cells) != 3 or cells[0] != str(i + 1) or not cells[1].isdigit():
            fail("%s: row %d is %r" % (path, i + 1, row))
        frames.append((i + 1, int(cells[1]), cells[2]))
    return frames


def text_screens(folder):
    """A recording's text.tsv: (number, time_us, after_frame) of each text screen."""
    rows = open(os.path.join(folder, "text.tsv")).read().splitlines()[1:]
    return [tuple(int(v) for v in row.split("\t")) for row in rows]


def read_png(path):
    """pngs.decode_png of a file."""
    with open(path, "rb") as f:
        return pngs.decode_png(f.read())


def read_png_rgb(path):
    return read_png(path)[2]


def frame_pictures(folder):
    """{frame: RGB} of the frame files of a recording."""
    return {int(name[:6]): read_png_rgb(os.path.join(folder, "frames", name))
            for name in os.listdir(os.path.join(folder, "frames"))}


def read_wav(path):
    """(channels, rate, samples) of the recorder's WAV file: 16-bit PCM, the samples as
    bytes after the plain 44-byte header."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:16] != b"WAVEfmt ":
        fail("%s is not a WAV file" % path)
    fmt, channels, rate, _, _, bits = struct.unpack("<HHIIHH", data[20:36])
    if fmt != 1 or bits != 16 or data[36:40] != b"data":
        fail("%s is not 16-bit PCM" % path)
    size = struct.unpack("<I", data[40:44])[0]
    return channels, rate, data[44:44 + size]


def record(talux, work, args, frames):
    """The recorder's run in work: {frame: scene} for every frame, and the RGB pictures of
    frames."""
    out = tempfile.mkdtemp(prefix="rec", dir=work)
    os.rmdir(out)
    run_record(talux, out, args, work, frames)
    return {n: scene for n, _, scene in timeline(out)}, frame_pictures(out)


def record_texts(talux, work, args):
    """The recorder's text screens of a run in work (the recording goes elsewhere, so work
    may be read-only): {number: (after_frame, RGB picture)}."""
    with tempfile.TemporaryDirectory() as where:
        out = os.path.join(where, "rec")
        run_record(talux, out, args, work, "1")
        return {number: (after, read_png_rgb(os.path.join(out, "text", "%06d.png" % number)))
                for number, _, after in text_screens(out)}


# --- servers of a case's own ---

class Xvfb:
    """An X server of its own, on the display it chose; env is this environment with its
    DISPLAY, for the programs run on it."""
    def __init__(self, width=1920, height=1080):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-noreset"], pass_fds=[write],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read], [], [], 30)
            if not ready:
                fail("Xvfb did not start")
            chunk = os.read(read, 16)
            if not chunk:
                fail("Xvfb did not start")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        # No sound device here: the tests that need the music's file choose a card.
        self.env["SDL_AUDIODRIVER"] = "dummy"
        # SDL and the libraries it loads (D-Bus, GL drivers) keep memory to the end; leaks
        # of our own show in the headless runs.
        options = self.env.get("ASAN_OPTIONS", "")
        self.env["ASAN_OPTIONS"] = (options + ":" if options else "") + "detect_leaks=0"

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)

    def x(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, timeout=60)


class WindowManager:
    """A window manager on the Xvfb, for what only one gives: fullscreen."""
    def __init__(self, xvfb):
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], env=xvfb.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Running once it has claimed the screen.
        wait_for("the window manager did not start", lambda: b"_NET_SUPPORTING_WM_CHECK(WINDOW)"
                 in xvfb.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout,
                 proc=self.proc, step=0.05)

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


class SoundServer:
    """A PulseAudio of its own (no configuration of the user's, no other clients) playing
    into a null sink, listening on a socket in folder (made here); address is the server's
    for PULSE_SERVER."""

    def __init__(self, folder, sink="talux_test"):
        os.makedirs(folder)
        self.sink = sink
        self.address = "unix:" + os.path.join(folder, "native")
        env = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=folder, XDG_RUNTIME_DIR=folder,
                   PULSE_RUNTIME_PATH=os.path.join(folder, "run"),
                   PULSE_STATE_PATH=os.path.join(folder, "state"))
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr", "--log-level=error", "-L", "module-null-sink sink_name=" + sink,
             "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + self.address[5:]],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + HANG
        while not os.path.exists(self.address[5:]):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.proc.kill()
                fail("the sound server did not start: %s"
                     % self.proc.communicate()[1].decode(errors="replace")[-300:])
            time.sleep(0.05)

    def sink_inputs(self):
        return subprocess.run(["pactl", "-s", self.address, "list", "sink-inputs"],
                              capture_output=True, text=True, timeout=60).stdout

    def streams(self):
        """The (application, stream) names of the streams playing now."""
        names = []
        for line in self.sink_inputs().splitlines():
            key, _, value = line.strip().partition(" = ")
            if key == "media.name":
                names.append([None, value.strip('"')])
            elif key == "application.name" and names:
                names[-1][0] = value.strip('"')
        return [tuple(pair) for pair in names]

    def corked(self):
        """Whether each stream playing now is held still (corked) by its client."""
        return [line.split(":")[1].strip() == "yes" for line in self.sink_inputs().splitlines()
                if line.strip().startswith("Corked:")]

    def loudest(self, seconds):
        """The loudest sample heard on the sink in the next seconds."""
        capture = subprocess.Popen(
            ["parec", "-s", self.address, "-d", self.sink + ".monitor", "--raw",
             "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=20"],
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


# --- the real window ---

class Talux:
    """talux in the window on an Xvfb, run in work, its presentation log and pacing figures
    on, its standard output and error read as it runs or at its end."""
    def __init__(self, xvfb, talux, work, args, stdin=subprocess.DEVNULL, preexec_fn=None):
        self.xvfb = xvfb
        self.work = work
        self.started = time.monotonic()
        # Beside the directory the show runs in, which the cases check.
        self.logs = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.logs.name, "presented.log")
        env = dict(xvfb.env, TALUX_PRESENT_LOG=self.log, TALUX_HOST_STATS="1")
        self.out = ""  # standard output read before finish
        self.proc = subprocess.Popen([talux] + args, cwd=work, env=env, stdin=stdin,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     preexec_fn=preexec_fn)

    def window(self, show=True):
        """Waits for the visible window, and with show until it has put the show's first
        frame on the screen; returns its id and when it was first seen."""
        deadline = time.monotonic() + HANG
        while time.monotonic() < deadline:
            found = self.xvfb.x("xdotool", "search", "--onlyvisible", "--name", "^talux$")
            ids = found.stdout.split()
            if ids:
                seen = time.monotonic()
                while show and not self.presented():
                    if time.monotonic() > deadline or self.proc.poll() is not None:
                        fail("the window showed no frame of the show")
                    time.sleep(0.01)
                return ids[0].decode(), seen
            if self.proc.poll() is not None:
                fail("talux ended before its window showed: %s" % self.proc.stderr.read())
            time.sleep(0.01)
        fail("no window")

    def read_line(self):
        """One line of standard output, kept for finish; empty at its end. Read a byte at a
        time, so that nothing waits in a buffer that finish would not see."""
        line = b""
        while not line.endswith(b"\n"):
            byte = os.read(self.proc.stdout.fileno(), 1)
            if not byte:
                break
            line += byte
        self.out += line.decode()
        return line.decode()

    def finish(self, dismiss=None):
        """Waits for talux to end; with dismiss, a window's id, first waits for the end
        message and presses a key, as a person ends the end screen."""
        if dismiss:
            while self.out.splitlines()[-2:-1] != [END_LINE2]:
                if not self.read_line():
                    break
            self.key(dismiss, "space")
        try:
            out, err = self.proc.communicate(timeout=HANG)
            out = self.out + out
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("talux did not end")
        if crash_sign(err):
            fail("a sanitizer report:\n" + err)
        renderer = os.environ.get("SDL_RENDER_DRIVER")
        drawn = [line for line in err.splitlines() if line.startswith("host: drawn by")]
        if renderer and self.proc.returncode == 0 and not (
                drawn and drawn[0].startswith("host: drawn by " + renderer + " ")):
            fail("SDL_RENDER_DRIVER=%s, yet %r" % (renderer, drawn))
        return self.proc.returncode, out, err

    def wait_presented_after(self, moment, size):
        """Waits until the host began to put a picture of that size on the screen after
        moment."""
        wait_for("nothing was put on the screen after %.2f s" % (moment - self.started),
                 lambda: any(began > moment and (w, h) == size
                             for _, began, _, w, h in self.presented()), proc=self.proc, step=0.02)

    def presented(self, text=False):
        """The frames of the show the host put on the screen: (frame, began, returned,
        width, height), the times in seconds of time.monotonic(), the clock the host writes;
        with text, the text screens (numbered as the recorder numbers them) instead."""
        rows = []
        # The last line may be still being written.
        for line in open(self.log).read().split("\n")[:-1]:
            frame, began, returned, size = line.split()
            if frame.startswith("t") != text:
                continue
            width, height = size.split("x")
            rows.append((int(frame.lstrip("t")), int(began) / 1e9, int(returned) / 1e9,
                         int(width), int(height)))
        return rows

    def texts(self):
        return self.presented(text=True)

    def key(self, window, *keys):
        self.xvfb.x("xdotool", "windowfocus", "--sync", window)
        self.xvfb.x("xdotool", "key", "--delay", "30", *keys)


def geometry(xvfb, window):
    info = xvfb.x("xwininfo", "-id", window).stdout.decode()
    values = {}
    for line in info.splitlines():
        name, _, value = line.strip().partition(":")
        values[name] = value.strip()
    return int(values["Width"]), int(values["Height"]), values["Map State"]


def screenshot(xvfb, window):
    shot = xvfb.x("import", "-window", window, "-depth", "8", "ppm:-").stdout
    # P6, width, height, maximum, then the bytes.
    fields, pos = [], 0
    while len(fields) < 4:
        while shot[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not shot[end:end + 1].isspace():
            end += 1
        fields.append(shot[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        fail("unexpected screenshot format %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    return width, height, shot[pos + 1:pos + 1 + width * height * 3]


def picture_area(width, height):
    """The 4:3 area the host gives the picture (as it computes it)."""
    if width * 3 >= height * 4:
        w, h = min(width, (8 * height + 3) // 6), height
    else:
        w, h = width, min(height, (6 * width + 4) // 8)
    return (width - w) // 2, (height - h) // 2, w, h


def sample(shot, area, size=(320, 200)):
    """The screenshot at the centre of each of the picture's pixels' areas (320x200, or
    size), as RGB (where the area is no whole multiple of the picture, some of those show a
    mix)."""
    width, _, rgb = shot
    ax, ay, aw, ah = area
    xs = [3 * (ax + int((sx + 0.5) * aw / size[0])) for sx in range(size[0])]
    out = bytearray()
    for sy in range(size[1]):
        row = 3 * width * (ay + int((sy + 0.5) * ah / size[1]))
        for x in xs:
            out += rgb[row + x:row + x + 3]
    return bytes(out)


def taps(size, count):
    """For each of count source pixels along an axis, what the window's two steps (the
    least whole upscale that reaches the area's size, then linear filtering, as the host
    computes them) give the output pixel that sample() reads for it: the two source pixels
    mixed there and the second one's share."""
    factor = max(1, -(-size // count))
    upscaled = count * factor
    found = []
    for s in range(count):
        at = max((int((s + 0.5) * size / count) + 0.5) * upscaled / size - 0.5, 0.0)
        first, share = int(at), at - int(at)
        second = min(first + 1, upscaled - 1) if share else first
        found.append((first // factor, second // factor, share))
    return found


def likeness(sampled, picture, area, floor=0.0, size=(320, 200)):
    """Share of the picture's pixels (320x200, or size) the sampled screenshot shows as the
    window's two steps draw them: each component within 1 of the picture's colour where one
    source pixel is shown, within 3 of the mix where two or four are mixed (rounded at each
    step). Once the share is sure to be below floor, what it has counted so far."""
    if sampled == picture:
        return 1.0
    width, total = size[0], size[0] * size[1]
    columns, rows = taps(area[2], size[0]), taps(area[3], size[1])
    bad, most = 0, (1 - floor) * total
    for sy, (top, bottom, down) in enumerate(rows):
        for sx, (left, right, across) in enumerate(columns):
            i, a = 3 * (width * sy + sx), 3 * (width * top + left)
            got = sampled[i:i + 3]
            if got == picture[a:a + 3] and top == bottom and left == right:
                continue
            b, c = 3 * (width * top + right), 3 * (width * bottom + left)
            d = 3 * (width * bottom + right)
            one = picture[a:a + 3] == picture[b:b + 3] == picture[c:c + 3] == picture[d:d + 3]
            for k in range(3):
                want = ((picture[a + k] * (1 - across) + picture[b + k] * across) * (1 - down) +
                        (picture[c + k] * (1 - across) + picture[d + k] * across) * down)
                if abs(got[k] - want) > (1 if one else 3):
                    bad += 1
                    break
        if bad > most:
            break
    return 1 - bad / total


def check_bars_black(shot, area):
    width, height, rgb = shot
    ax, ay, aw, ah = area
    for y in range(0, height, 3):
        for x in range(0, width, 3):
            inside = ax <= x < ax + aw and ay <= y < ay + ah
            if not inside and rgb[3 * (y * width + x):3 * (y * width + x) + 3] != b"\0\0\0":
                fail("bar pixel (%d, %d) is not black" % (x, y))


def on_screen(presented, before, after, slack=0.1):
    """The frames that may have been on the screen for a screenshot taken between before
    and after: the last one put there before it began, and any put there meanwhile (with
    slack for a display that shows a presentation a little after it returned)."""
    frames = {f for f, _, returned, _, _ in presented if returned <= before - slack}
    frames = {max(frames)} if frames else set()
    frames.update(f for f, began, returned, _, _ in presented
                  if returned > before - slack and began <= after + slack)
    return frames - {0}


class Shot:
    """A screenshot and the frames that may be in it, to be checked once the show is over."""
    def __init__(self, xvfb, window):
        self.before = time.monotonic()
        self.image = screenshot(xvfb, window)
        self.after = time.monotonic()
        self.frames = set()

    def check(self, pictures):
        """The screenshot shows one of its frames, scaled into its 4:3 area with black
        bars; returns that frame."""
        width, height, rgb = self.image
        area = picture_area(width, height)
        check_bars_black(self.image, area)
        sampled = sample(self.image, area)
        best = (0, 0)
        for n in sorted(self.frames & pictures.keys(), reverse=True):
            best = max(best, (likeness(sampled, pictures[n], area, best[0]), n))
        if best[0] < 0.99:
            keep = os.environ.get("TALUX_KEEP_SHOT")
            if keep:
                with open(keep, "wb") as f:
                    f.write(b"P6 %d %d 255\n" % (width, height) + rgb)
                if best[1]:
                    with open(keep + ".frame.ppm", "wb") as f:
                        f.write(b"P6 320 200 255\n" + pictures[best[1]])
            fail("the %dx%d screenshot shows none of the frames %s on the screen then "
                 "(best: frame %d, %.3f)" % (width, height, sorted(self.frames), best[1], best[0]))
        return best[1]


def check_shots(talux, work, args, run, shots):
    """After the show: each screenshot against the recorder's frames that the host said
    were on the screen then."""
    presented = run.presented()
    for shot in shots:
        shot.frames = on_screen(presented, shot.before, shot.after)
        if not shot.frames:
            fail("no frame was on the screen for a screenshot")
    scenes, pictures = record(talux, work, args, set().union(*(s.frames for s in shots)))
    return scenes, [shot.check(pictures) for shot in shots]


# --- Chromium ---

class WebServer:
    """Python's http.server on 127.0.0.1, on a free port, serving folder, quietly."""

    def __init__(self, folder):
        import functools
        import http.server

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass
        self.httpd = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.folder = folder
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def chromium(*arguments, logging=False):
    """Debian's Chromium, headless, under selenium (Debian's python has it), with these
    arguments too; with logging, its console kept for get_log("browser")."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu"] + list(arguments):
        options.add_argument(argument)
    if logging:
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)

#!/usr/bin/env python3
"""The real window in a real X server (Xvfb), driven as a person would.

usage: window.py TALUX XCLOSE CASE
Each CASE starts its own Xvfb, runs TALUX in a fresh directory and checks what a person
would see: the picture against the recorder's frames, the window's shape, and how the
show ends on a key, the close button, signals and in the terminal's key wait.
With SDL_RENDER_DRIVER set the window must be drawn by that renderer. Any sanitizer
report on standard error fails the case.
"""
import fcntl
import os
import pty
import re
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import termios
import time

import pngs

END_LINE2 = "This is the first bugfix version (and I hope it is last too :)"
MODULE = "talux.mod"
SEED = "7"
# Generous limits against a hang; nothing here measures speed.
HANG = 120
SANITIZER_REPORTS = ("WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "runtime error:",
                     "ERROR: LeakSanitizer")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


class Xvfb:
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
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip())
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
        deadline = time.monotonic() + HANG
        # Running once it has claimed the screen.
        while b"_NET_SUPPORTING_WM_CHECK(WINDOW)" not in xvfb.x(
                "xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                fail("the window manager did not start")
            time.sleep(0.05)

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)


class Talux:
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
        for report in SANITIZER_REPORTS:
            if report in err:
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
        deadline = time.monotonic() + HANG
        while not any(began > moment and (w, h) == size
                      for _, began, _, w, h in self.presented()):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                fail("nothing was put on the screen after %.2f s" % (moment - self.started))
            time.sleep(0.02)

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


def read_png_rgb(path):
    with open(path, "rb") as f:
        return pngs.decode_png(f.read())[2]


def frame_list(frames):
    """1,2,3,7 as 1-3,7."""
    runs = []
    for n in sorted(frames):
        if runs and runs[-1][1] == n - 1:
            runs[-1][1] = n
        else:
            runs.append([n, n])
    return ",".join("%d-%d" % (a, b) if a != b else str(a) for a, b in runs)


def record(talux, work, args, frames):
    """The recorder's run: {frame: scene} for every frame, and the RGB pictures of frames."""
    out = tempfile.mkdtemp(prefix="rec", dir=work)
    os.rmdir(out)
    run = subprocess.run([talux, "--record", out, "--frames", frame_list(frames)] + args,
                         cwd=work, capture_output=True, text=True, timeout=HANG)
    if run.returncode != 0:
        fail("recording failed: %s" % run.stderr)
    scenes = {}
    for row in open(os.path.join(out, "timeline.tsv")).read().splitlines()[1:]:
        number, _, scene = row.split("\t")
        scenes[int(number)] = scene
    pictures = {}
    for name in os.listdir(os.path.join(out, "frames")):
        pictures[int(name[:6])] = read_png_rgb(os.path.join(out, "frames", name))
    return scenes, pictures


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


def check_ended_by_key(code, out, err, work):
    if code != 0:
        fail("exit status %d: %s" % (code, err))
    lines = out.splitlines()
    if len(lines) < 3 or lines[-2] != END_LINE2:
        fail("the end message is missing: %r" % out[-300:])
    if os.path.exists(os.path.join(work, MODULE)):
        fail("the temporary module file was left behind")


def case_picture(talux, xclose, work):
    """Screenshots at the window's first size and after resizes to a wide and a tall one and
    to the picture's own width: each the recorded frame the host said was on the screen, at
    4:3 with black bars."""
    args = ["--seed", SEED, "--card", "none"]
    xvfb = Xvfb()
    try:
        run = Talux(xvfb, talux, work, args + ["--scale", "2"])
        window, _ = run.window()
        time.sleep(1.5)  # into the opening's pictures
        shots = []
        for size in [None, (900, 500), (660, 900), (400, 240)]:
            if size:
                # All of it on the screen, or the screenshot would lose the rest.
                xvfb.x("xdotool", "windowmove", "--sync", window, "0", "0")
                xvfb.x("xdotool", "windowsize", "--sync", window, str(size[0]), str(size[1]))
                run.wait_presented_after(time.monotonic(), size)
            width, height, _ = geometry(xvfb, window)
            if size and (width, height) != size:
                fail("the window is %dx%d after a resize to %dx%d" % (width, height, *size))
            if not size and (width, height) != (640, 480):
                fail("--scale 2 gave a %dx%d window" % (width, height))
            shots.append(Shot(xvfb, window))
        run.proc.send_signal(signal.SIGTERM)
        run.proc.send_signal(signal.SIGTERM)
        run.finish()
    finally:
        xvfb.close()
    _, frames = check_shots(talux, work, args, run, shots)
    for shot, frame in zip(shots, frames):
        print("%dx%d: frame %d" % (shot.image[0], shot.image[1], frame))


def case_fullscreen(talux, xclose, work):
    """F11 and Alt+Enter put the window to fullscreen and back (under a window manager):
    the picture fills the screen's 4:3 area, then the window's again; a key ends the show
    from fullscreen."""
    args = ["--seed", SEED, "--card", "none"]
    xvfb = Xvfb(1920, 1080)
    manager = WindowManager(xvfb)
    try:
        run = Talux(xvfb, talux, work, args + ["--scale", "2"])
        window, _ = run.window()
        time.sleep(1.0)
        shots = []
        # Ending while fullscreen: the window manager takes its frame away as the window
        # is hidden.
        for key, size in [(None, (640, 480)), ("F11", (1920, 1080)), ("F11", (640, 480)),
                          ("alt+Return", (1920, 1080)), ("alt+Return", (640, 480)),
                          ("F11", (1920, 1080))]:
            if key:
                run.key(window, key)
            deadline = time.monotonic() + HANG
            while geometry(xvfb, window)[:2] != size:
                if time.monotonic() > deadline:
                    fail("after %s the window is %dx%d, not %dx%d" %
                         (key, *geometry(xvfb, window)[:2], *size))
                time.sleep(0.05)
            run.wait_presented_after(time.monotonic(), size)
            shots.append(Shot(xvfb, window))
        run.key(window, "space")
        code, out, err = run.finish(dismiss=window)
        check_ended_by_key(code, out, err, work)
    finally:
        manager.close()
        xvfb.close()
    _, frames = check_shots(talux, work, args, run, shots)
    for shot, frame in zip(shots, frames):
        print("%dx%d: frame %d" % (shot.image[0], shot.image[1], frame))


def case_key(talux, xclose, work):
    """A key pressed in the window ends the show through the switch-off ending; the default
    window on a 1920x1080 desktop is 1280x960."""
    xvfb = Xvfb(1920, 1080)
    try:
        run = Talux(xvfb, talux, work, ["--seed", SEED, "--card", "gus"])
        window, _ = run.window()
        if geometry(xvfb, window)[:2] != (1280, 960):
            fail("default window %dx%d on 1920x1080" % geometry(xvfb, window)[:2])
        if not os.path.exists(os.path.join(work, MODULE)):
            fail("the music's file is not there while it plays")
        time.sleep(0.5)
        run.key(window, "space")
        switched_off = False
        deadline = time.monotonic() + HANG
        while run.proc.poll() is None and time.monotonic() < deadline and not switched_off:
            width, height, rgb = screenshot(xvfb, window)
            # The switch-off's white lines run the whole width.
            for y in range(height):
                row = rgb[3 * y * width:3 * (y + 1) * width]
                if row and row == b"\xff" * len(row):
                    switched_off = True
                    break
        if not switched_off:
            fail("no switch-off ending was seen")
        check_ended_by_key(*run.finish(dismiss=window), work)
    finally:
        xvfb.close()


def ending_case(how):
    def case(talux, xclose, work):
        xvfb = Xvfb()
        try:
            run = Talux(xvfb, talux, work, ["--seed", SEED, "--card", "gus", "--scale", "1"])
            window, _ = run.window()
            time.sleep(0.3)
            how(run, xvfb, xclose, window)
            code, out, err = run.finish()
            check_ended_by_key(code, out, err, work)
        finally:
            xvfb.close()
    return case


def close_button(run, xvfb, xclose, window):
    if xvfb.x(xclose, window).returncode != 0:
        fail("could not send the close request")


def sigterm(run, xvfb, xclose, window):
    run.proc.send_signal(signal.SIGTERM)


def case_interrupt_twice(talux, xclose, work):
    """Ctrl-C twice: the show ends at once, without its shutdown, yet cleanly."""
    xvfb = Xvfb()
    try:
        run = Talux(xvfb, talux, work, ["--seed", SEED, "--card", "gus", "--scale", "1"])
        run.window()
        run.proc.send_signal(signal.SIGINT)
        time.sleep(0.1)
        run.proc.send_signal(signal.SIGINT)
        code, out, err = run.finish()
        if code != 0:
            fail("exit status %d: %s" % (code, err))
        if END_LINE2 in out:
            fail("the second Ctrl-C let the show run to its end message")
        if os.path.exists(os.path.join(work, MODULE)):
            fail("the temporary module file was left behind")
    finally:
        xvfb.close()


def case_host_keys(talux, xclose, work):
    """Shift, Ctrl and Alt alone, F11 and Alt+Enter never reach the intro: the show plays on
    (a key would have ended it within the switch-off's few seconds)."""
    xvfb = Xvfb()
    try:
        run = Talux(xvfb, talux, work, ["--seed", SEED, "--card", "none", "--scale", "1"])
        window, _ = run.window()
        run.key(window, "Shift_L", "Control_L", "Alt_L", "Shift_R", "Control_R", "F11", "F11",
                "alt+Return", "alt+Return")
        time.sleep(7)
        if run.proc.poll() is not None:
            fail("the show ended after modifier and host keys: %r" % run.proc.stdout.read())
        run.key(window, "Escape")
        code, out, err = run.finish(dismiss=window)
        check_ended_by_key(code, out, err, work)
    finally:
        xvfb.close()


def case_no_display(talux, xclose, work):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    run = subprocess.run([talux, "--card", "gus"], cwd=work, env=env, capture_output=True,
                         text=True, timeout=HANG)
    if run.returncode == 0:
        fail("no display, yet status 0")
    lines = run.stderr.splitlines()
    if len(lines) != 1 or "display" not in lines[0]:
        fail("want one line on standard error about the display, got %r" % run.stderr)
    if os.listdir(work):
        fail("left behind: %s" % os.listdir(work))


def key_wait(talux, work, xvfb, stdin, extra=(), preexec_fn=None):
    """talux in a read-only directory: the music's file cannot be made, so it waits for a
    key in text mode."""
    os.chmod(work, 0o555)
    return Talux(xvfb, talux, work, ["--seed", SEED, "--card", "gus", "--scale", "1"] + list(extra),
                 stdin=stdin, preexec_fn=preexec_fn)


def wait_for_line(run, text):
    line = ""
    while text not in line:
        line = run.read_line()
        if not line:
            fail("no %r on standard output" % text)


def case_terminal_key(talux, xclose, work):
    """The key wait takes one key from the terminal, unseen, or from the window, which shows
    the error text and "Press any key." as the recorder writes that screen; either way the
    terminal is put back as it was."""
    args = ["--seed", SEED, "--card", "gus", "--key-at", "5"]
    shot = number = None
    for where in ("terminal", "window"):
        xvfb = Xvfb()
        master, slave = pty.openpty()
        try:
            before = termios.tcgetattr(slave)
            os.chmod(work, 0o555)
            # Large enough for the text's pixels to be matched.
            run = Talux(xvfb, talux, work, args + ["--scale", "2"], stdin=slave)
            window, _ = run.window(show=False)
            wait_for_line(run, "Press any key.")
            # The screen in view while the program waits.
            deadline = time.monotonic() + HANG
            while not run.texts() or time.monotonic() - run.texts()[-1][2] < 0.3:
                if time.monotonic() > deadline:
                    fail("no text screen stayed while the program waited")
                time.sleep(0.05)
            if run.presented() or run.proc.poll() is not None:
                fail("talux did not wait for the key")
            if where == "terminal":
                os.write(master, b"q")
            else:
                number = run.texts()[-1][0]
                shot = Shot(xvfb, window)
                run.key(window, "q")
            window, _ = run.window()
            code, out, err = run.finish(dismiss=window)
            os.chmod(work, 0o755)
            check_ended_by_key(code, out, err, work)
            echoed = b""
            while select.select([master], [], [], 0)[0]:
                echoed += os.read(master, 100)
            if b"q" in echoed:
                fail("%s: the key was echoed" % where)
            if termios.tcgetattr(slave) != before:
                fail("%s: the terminal was not put back" % where)
        finally:
            os.chmod(work, 0o755)
            os.close(master)
            os.close(slave)
            xvfb.close()
    # The same run recorded, in a folder it cannot write its file in either.
    os.chmod(work, 0o555)
    try:
        texts = record_texts(talux, work, args)
    finally:
        os.chmod(work, 0o755)
    after, picture = texts[number]
    if after != 0 or number != max(n for n, (a, _) in texts.items() if a == 0):
        fail("screen %d is not the last before the show: %s" % (number, sorted(texts)))
    print("key wait: screen %d, %.3f alike" % (number, check_text_shot(shot, picture, "key wait")))


def controlling_terminal():
    """In the child: the terminal on standard input becomes its controlling terminal, so
    that Ctrl-C and Ctrl-\\ typed there signal it."""
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def case_terminal_signals(talux, xclose, work):
    """Signals in the key wait: Ctrl-C ends the wait and the show, twice or Ctrl-\\ ends it
    at once, SIGUSR1 still ends the process; the terminal is put back every time."""
    def interrupts(count):
        def send(run, master):
            for _ in range(count):
                run.proc.send_signal(signal.SIGINT)
                time.sleep(0.05)
        return send

    def typed(byte):
        return lambda run, master: os.write(master, byte)


    # what happens, the exit status, whether the end message comes
    for name, how, status, end_message in [
            ("one Ctrl-C", interrupts(1), 0, True),
            ("two Ctrl-C", interrupts(2), 0, False),
            ("Ctrl-C typed", typed(b"\x03"), 0, True),
            ("Ctrl-\\ typed", typed(b"\x1c"), 0, False),
            ("SIGQUIT", lambda run, master: run.proc.send_signal(signal.SIGQUIT), 0, False),
            ("SIGUSR1", lambda run, master: run.proc.send_signal(signal.SIGUSR1),
             -signal.SIGUSR1, False)]:
        xvfb = Xvfb()
        master, slave = pty.openpty()
        try:
            before = termios.tcgetattr(slave)
            os.chmod(work, 0o555)
            run = Talux(xvfb, talux, work, ["--seed", SEED, "--card", "gus", "--scale", "1"],
                        stdin=slave, preexec_fn=controlling_terminal)
            wait_for_line(run, "Press any key.")
            # The line comes before the wait makes the terminal raw.
            deadline = time.monotonic() + 10
            while termios.tcgetattr(slave) == before:
                if time.monotonic() > deadline:
                    fail("%s: the terminal is not raw in the key wait" % name)
                time.sleep(0.01)
            how(run, master)
            code, out, err = run.finish()
            if code != status:
                fail("%s: exit status %d, not %d: %s" % (name, code, status, err))
            if (END_LINE2 in out) != end_message:
                fail("%s: the end message is %s" % (name, "missing" if end_message else "there"))
            if termios.tcgetattr(slave) != before:
                fail("%s: the terminal was not put back" % name)
        finally:
            os.chmod(work, 0o755)
            os.close(master)
            os.close(slave)
            xvfb.close()


def case_terminal_stop(talux, xclose, work):
    """Ctrl-Z in the key wait, then fg, in a shell with job control on the terminal: the
    terminal is as it was while talux is stopped, raw again once it goes on, and one key
    ends the wait."""
    xvfb = Xvfb()
    master, slave = pty.openpty()
    logs = tempfile.TemporaryDirectory()
    out = os.path.join(logs.name, "out")
    typed = []

    def shell_said():
        while select.select([master], [], [], 0)[0]:
            typed.append(os.read(master, 4096))
        return b"".join(typed)

    def wait(what, done, seconds=HANG):
        deadline = time.monotonic() + seconds
        while not done():
            shell_said()
            if time.monotonic() > deadline:
                fail("%s; the shell said %r" % (what, shell_said()[-300:]))
            time.sleep(0.01)

    def talux_pid():
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rpartition(")")[2].split()
            except OSError:
                continue
            if int(fields[1]) == shell.pid:
                return int(entry), fields[0]
        return None, None

    shell = None
    try:
        os.chmod(work, 0o555)
        shell = subprocess.Popen(["bash", "--norc", "--noprofile", "--noediting", "-i"], cwd=work,
                                 env=dict(xvfb.env, PS1="$ "), stdin=slave, stdout=slave,
                                 stderr=slave, preexec_fn=controlling_terminal)
        os.write(master, ("%s --seed %s --card gus --scale 1 >%s 2>&1\n"
                          % (shlex.quote(os.path.abspath(talux)), SEED, out)).encode())
        wait("no key wait", lambda: os.path.exists(out) and "Press any key." in open(out).read())
        # The line comes before the wait makes the terminal raw.
        wait("the terminal is not raw in the key wait",
             lambda: not termios.tcgetattr(slave)[3] & termios.ICANON, seconds=10)
        os.write(master, b"\x1a")
        wait("Ctrl-Z did not stop talux", lambda: talux_pid()[1] == "T")
        time.sleep(0.2)
        stopped = termios.tcgetattr(slave)
        if not stopped[3] & termios.ICANON:
            fail("the terminal is left raw while talux is stopped")
        os.write(master, b"fg\n")
        wait("after fg the terminal is not raw again", lambda: not termios.tcgetattr(slave)[3]
             & termios.ICANON and talux_pid()[1] not in (None, "T"), seconds=10)
        os.write(master, b"x")
        wait("one key did not end the wait", lambda: xvfb.x(
            "xdotool", "search", "--onlyvisible", "--name", "^talux$").stdout.strip())
        os.kill(talux_pid()[0], signal.SIGTERM)
        wait("talux did not end", lambda: talux_pid()[0] is None)
        os.write(master, b"echo ended $?\n")
        wait("the shell did not answer", lambda: re.search(rb"ended \d", shell_said()))
        said = shell_said().decode(errors="replace")
        if "ended 0" not in said:
            fail("talux ended badly: %r, %r" % (said[-200:], open(out).read()[-300:]))
        if END_LINE2 not in open(out).read():
            fail("no end message after the key: %r" % open(out).read()[-300:])
        os.write(master, b"exit\n")
        shell.wait(timeout=HANG)
    finally:
        os.chmod(work, 0o755)
        if shell and shell.poll() is None:
            shell.kill()
        os.close(master)
        os.close(slave)
        logs.cleanup()
        xvfb.close()


def case_signals(talux, xclose, work):
    """While the show plays with its module file: the signals that would end the process
    end it, by that signal, and leave no file behind; SIGQUIT ends the show at once, with
    status 0; a hang-up ignored (as nohup does) stays ignored, and SIGXFSZ is ignored (a
    file size limit fails the write instead)."""
    def ignore_hangup():
        signal.signal(signal.SIGHUP, signal.SIG_IGN)

    xvfb = Xvfb()
    try:
        for sig, status, preexec_fn in [
                (signal.SIGUSR1, -signal.SIGUSR1, None), (signal.SIGUSR2, -signal.SIGUSR2, None),
                (signal.SIGALRM, -signal.SIGALRM, None), (signal.SIGXFSZ, None, None),
                (signal.SIGRTMIN + 2, -(signal.SIGRTMIN + 2), None),
                (signal.SIGQUIT, 0, None), (signal.SIGHUP, None, ignore_hangup)]:
            name = signal.Signals(sig).name if sig in signal.Signals._value2member_map_ else str(sig)
            here = os.path.join(work, name)
            os.mkdir(here)
            run = Talux(xvfb, talux, here, ["--seed", SEED, "--card", "gus", "--scale", "1"],
                        preexec_fn=preexec_fn)
            window, _ = run.window()
            if not os.path.exists(os.path.join(here, MODULE)):
                fail("%s: the music's file is not there while it plays" % name)
            run.proc.send_signal(sig)
            if status is None:
                time.sleep(1.0)
                if run.proc.poll() is not None:
                    fail("%s: an ignored signal ended the show" % name)
                run.key(window, "space")
                check_ended_by_key(*run.finish(dismiss=window), here)
                continue
            code, out, err = run.finish()
            if code != status:
                fail("%s: exit status %d, not %d: %s" % (name, code, status, err))
            if END_LINE2 in out:
                fail("%s: the show ran on to its end message" % name)
            if os.listdir(here):
                fail("%s: left behind: %s" % (name, os.listdir(here)))
    finally:
        xvfb.close()


def case_closed_input(talux, xclose, work):
    """Standard input closed (<&-): the key wait takes it as a key, as the end of input."""
    xvfb = Xvfb()
    try:
        run = key_wait(talux, work, xvfb, subprocess.DEVNULL, ["--key-at", "5"],
                       preexec_fn=lambda: os.close(0))
        window, _ = run.window()
        code, out, err = run.finish(dismiss=window)
        os.chmod(work, 0o755)
        check_ended_by_key(code, out, err, work)
        if "Press any key." not in out:
            fail("no key wait")
    finally:
        os.chmod(work, 0o755)
        xvfb.close()


def case_end_of_input(talux, xclose, work):
    """Standard input that is not a terminal: one byte, and its end, each count as a key."""
    for data in (b"x", b""):
        xvfb = Xvfb()
        try:
            run = key_wait(talux, work, xvfb, subprocess.PIPE, ["--key-at", "5"])
            run.proc.stdin.write(data.decode())
            run.proc.stdin.close()
            run.proc.stdin = None
            window, _ = run.window()
            code, out, err = run.finish(dismiss=window)
            os.chmod(work, 0o755)
            check_ended_by_key(code, out, err, work)
            if "Press any key." not in out:
                fail("no key wait")
        finally:
            os.chmod(work, 0o755)
            xvfb.close()


def record_texts(talux, work, args):
    """The recorder's text screens of a run in work (the recording goes elsewhere, so work
    may be read-only): {number: (after_frame, RGB picture)}."""
    with tempfile.TemporaryDirectory() as where:
        return read_texts(talux, work, args, os.path.join(where, "rec"))


def read_texts(talux, work, args, out):
    run = subprocess.run([talux, "--record", out, "--frames", "1"] + args, cwd=work,
                         capture_output=True, text=True, timeout=HANG)
    if run.returncode != 0:
        fail("recording failed: %s" % run.stderr)
    texts = {}
    for row in open(os.path.join(out, "text.tsv")).read().splitlines()[1:]:
        number, _, after = (int(v) for v in row.split("\t"))
        texts[number] = (after, read_png_rgb(os.path.join(out, "text", "%06d.png" % number)))
    return texts


def wait_for_text(run, number):
    """Waits until the host has put text screen number on the screen; returns when."""
    deadline = time.monotonic() + HANG
    while True:
        shown = [returned for n, _, returned, _, _ in run.texts() if n == number]
        if shown:
            return shown[0]
        if time.monotonic() > deadline or run.proc.poll() is not None:
            fail("text screen %d was never put on the screen" % number)
        time.sleep(0.01)


def check_text_shot(shot, picture, what):
    width, height, _ = shot.image
    area = picture_area(width, height)
    check_bars_black(shot.image, area)
    seen = likeness(sample(shot.image, area, (640, 400)), picture, area, size=(640, 400))
    if seen < 0.99:
        fail("the %s screenshot is not the recorder's text screen (%.3f)" % (what, seen))
    return seen


def case_text_screens(talux, xclose, work):
    """The PC's text screens in the window, as the recorder writes them for the same run:
    the card line before the show's first frame, on the screen at least a second, and after
    the show the end message, which stays until a key."""
    args = ["--seed", SEED, "--card", "none", "--key-at", "100"]
    texts = record_texts(talux, work, args)
    card = max(n for n, (after, _) in texts.items() if after == 0)
    end = max(texts)
    xvfb = Xvfb()
    try:
        run = Talux(xvfb, talux, work, args + ["--scale", "2"])
        window, _ = run.window(show=False)
        wait_for_text(run, card)
        card_shot = Shot(xvfb, window)
        wait_for_line(run, END_LINE2)
        wait_for_text(run, end)
        end_shot = Shot(xvfb, window)
        time.sleep(1)
        if run.proc.poll() is not None:
            fail("the end screen did not wait for a key")
        pressed = time.monotonic()
        run.key(window, "space")
        code, out, err = run.finish()
        waited = time.monotonic() - pressed
    finally:
        xvfb.close()
    check_ended_by_key(code, out, err, work)
    if waited > 5:
        fail("the key ended the end screen only after %.1f s" % waited)
    first = min(began for _, began, _, _, _ in run.presented())
    card_shown = min(returned for n, _, returned, _, _ in run.texts() if n == card)
    if not card_shot.after < first:
        fail("the show's first frame came before the card line's screenshot")
    if first - card_shown < 1.0:
        fail("the card line was on the screen only %.2f s before the show" % (first - card_shown))
    seen = [check_text_shot(card_shot, texts[card][1], "card line"),
            check_text_shot(end_shot, texts[end][1], "end message")]
    print("card line (screen %d) %.2f s before the show, %.3f alike; end message (screen %d) "
          "%.3f alike; the key ended it %.2f s after" % (card, first - card_shown, seen[0], end,
                                                          seen[1], waited))


def case_end_screen(talux, xclose, work):
    """The end screen stays until a click, the window's closing, or ten seconds."""
    def click(run, window):
        run.xvfb.x("xdotool", "mousemove", "--window", window, "100", "100", "click", "1")

    def close(run, window):
        run.xvfb.x(xclose, window)

    for name, how, lasts in (("click", click, (0, 5)), ("close", close, (0, 5)),
                             ("nothing", None, (9.5, 13))):
        xvfb = Xvfb()
        try:
            run = Talux(xvfb, talux, work, ["--seed", SEED, "--card", "none", "--key-at", "50",
                                            "--scale", "1"])
            window, _ = run.window()
            wait_for_line(run, END_LINE2)
            run.read_line()
            shown = time.monotonic()
            if how:
                time.sleep(0.5)
                how(run, window)
            code, out, err = run.finish()
            held = time.monotonic() - shown
        finally:
            xvfb.close()
        check_ended_by_key(code, out, err, work)
        if not lasts[0] <= held <= lasts[1] + (0.5 if how else 0):
            fail("%s: the end screen stayed %.1f s" % (name, held))
        print("%s: the end screen stayed %.1f s" % (name, held))


def case_window_destroyed(talux, xclose, work):
    """The window destroyed by another client (xdotool windowclose), with and without a
    window manager: the show ends as a key ends it, and the window closes without waiting
    on the server."""
    for managed in (False, True):
        name = "with a window manager" if managed else "without a window manager"
        xvfb = Xvfb()
        manager = WindowManager(xvfb) if managed else None
        try:
            run = Talux(xvfb, talux, work, ["--seed", SEED, "--card", "gus", "--scale", "1"])
            window, _ = run.window()
            time.sleep(0.3)
            if xvfb.x("xdotool", "windowclose", window).returncode != 0:
                fail("%s: could not destroy the window" % name)
            destroyed = time.monotonic()
            code, out, err = run.finish()
            check_ended_by_key(code, out, err, work)
            # The show lasts well over a minute; its ending a few seconds.
            if time.monotonic() - destroyed > 60:
                fail("%s: the show played on after its window was destroyed" % name)
            if "talux:" in err:
                fail("%s: %r" % (name, err))
        finally:
            if manager:
                manager.close()
            xvfb.close()


def case_display_stopped(talux, xclose, work):
    """The X server stops answering (SIGSTOP), in the show (which SIGTERM then ends) or at
    the end screen: what is left of the window's part after the program (the end screen,
    closing the window) ends the process within its bound, with the show's status and a
    line saying so."""
    def in_show(run):
        run.window()
        time.sleep(0.5)
        run.xvfb.proc.send_signal(signal.SIGSTOP)
        run.proc.send_signal(signal.SIGTERM)

    def at_end_screen(run):
        wait_for_line(run, END_LINE2)
        run.xvfb.proc.send_signal(signal.SIGSTOP)

    for name, how, extra in [("stopped in the show", in_show, []),
                             ("stopped at the end screen", at_end_screen, ["--key-at", "50"])]:
        xvfb = Xvfb()
        # Ended from its bound, the process leaves the thread that is stuck, and the
        # machine's, which it never joined, by design.
        options = xvfb.env.get("TSAN_OPTIONS", "")
        xvfb.env["TSAN_OPTIONS"] = (options + ":" if options else "") + "report_thread_leaks=0"
        try:
            run = Talux(xvfb, talux, work, ["--seed", SEED, "--card", "gus", "--scale", "1"] + extra)
            how(run)
            code, out, err = run.finish()
            if END_LINE2 not in out and how is in_show:
                fail("%s: no end message: %r" % (name, out[-300:]))
            if os.path.exists(os.path.join(work, MODULE)):
                fail("%s: the temporary module file was left behind" % name)
            said = [line for line in err.splitlines() if line.startswith("talux:")]
            if code != 0 or len(said) != 1 or "the display did not answer" not in said[0]:
                fail("%s: exit status %d, %r" % (name, code, err[-600:]))
        finally:
            xvfb.proc.send_signal(signal.SIGCONT)
            xvfb.close()


def case_display_lost(talux, xclose, work):
    """The X server goes away under the window: talux ends, and leaves no module file."""
    xvfb = Xvfb()
    run = Talux(xvfb, talux, work, ["--card", "gus"])
    run.window()
    time.sleep(1.0)
    if not os.path.exists(os.path.join(work, MODULE)):
        fail("the music's file was not there while playing")
    xvfb.proc.kill()
    xvfb.proc.wait(timeout=30)
    code, _, err = run.finish()
    if code == 0:
        fail("ended with status 0 although the display was lost")
    if os.path.exists(os.path.join(work, MODULE)):
        fail("the temporary module file was left behind: %s" % err)
    if "talux: the display was lost" not in err:
        fail("nothing said why the show ended: %r" % err)


CASES = {
    "picture": case_picture,
    "fullscreen": case_fullscreen,
    "display_lost": case_display_lost,
    "window_destroyed": case_window_destroyed,
    "display_stopped": case_display_stopped,
    "key": case_key,
    "close_button": ending_case(close_button),
    "sigterm": ending_case(sigterm),
    "interrupt_twice": case_interrupt_twice,
    "host_keys": case_host_keys,
    "no_display": case_no_display,
    "terminal_key": case_terminal_key,
    "terminal_signals": case_terminal_signals,
    "terminal_stop": case_terminal_stop,
    "signals": case_signals,
    "closed_input": case_closed_input,
    "end_of_input": case_end_of_input,
    "text_screens": case_text_screens,
    "end_screen": case_end_screen,
}


def main():
    talux, xclose, name = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as work:
        CASES[name](talux, xclose, work)
    print("ok: " + name)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The real window in a real X server (Xvfb), driven as a person would.

usage: window.py TALUX XCLOSE CASE
Each CASE starts its own Xvfb, runs TALUX in a fresh directory and checks what a person
would see: the picture against the recorder's frames, the window's shape, and how the
show ends on a key, the close button, signals and in the terminal's key wait.
"""
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import zlib

END_LINE2 = "This is the first bugfix version (and I hope it is last too :)"
MODULE = "talux.mod"
SEED = "7"
# Generous limits against a hang; nothing here measures speed.
HANG = 120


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


class Talux:
    def __init__(self, xvfb, talux, work, args, stdin=subprocess.DEVNULL):
        self.xvfb = xvfb
        self.started = time.monotonic()
        self.proc = subprocess.Popen([talux] + args, cwd=work, env=xvfb.env, stdin=stdin,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def window(self):
        """Waits for the visible window; returns its id and when it was first seen."""
        deadline = time.monotonic() + HANG
        while time.monotonic() < deadline:
            found = self.xvfb.x("xdotool", "search", "--onlyvisible", "--name", "^talux$")
            ids = found.stdout.split()
            if ids:
                return ids[0].decode(), time.monotonic()
            if self.proc.poll() is not None:
                fail("talux ended before its window showed: %s" % self.proc.stderr.read())
            time.sleep(0.01)
        fail("no window")

    def finish(self):
        try:
            out, err = self.proc.communicate(timeout=HANG)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            fail("talux did not end")
        return self.proc.returncode, out, err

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
    data = open(path, "rb").read()
    pos, idat, palette = 8, b"", b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IDAT":
            idat += body
        elif kind == b"PLTE":
            palette = body
        pos += 12 + length
    raw = zlib.decompress(idat)
    rows = []
    previous = bytearray(320)
    for y in range(200):
        kind, line = raw[y * 321], bytearray(raw[y * 321 + 1:(y + 1) * 321])
        # The PNG filters, for an 8-bit indexed image (one byte a pixel).
        for x in range(320):
            left = line[x - 1] if x else 0
            up, corner = previous[x], previous[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[x] = (line[x] + pred) & 255
        rows.append(bytes(line))
        previous = line
    return b"".join(palette[3 * i:3 * i + 3] for i in b"".join(rows))


def record(talux, work, args, frames):
    out = os.path.join(work, "rec")
    run = subprocess.run([talux, "--record", out, "--frames", frames] + args, cwd=work,
                         capture_output=True, text=True, timeout=HANG)
    if run.returncode != 0:
        fail("recording failed: %s" % run.stderr)
    times = {}
    for row in open(os.path.join(out, "timeline.tsv")).read().splitlines()[1:]:
        number, time_us, _ = row.split("\t")
        times[int(number)] = int(time_us)
    pictures = {}
    for name in os.listdir(os.path.join(out, "frames")):
        pictures[int(name[:6])] = read_png_rgb(os.path.join(out, "frames", name))
    return times, pictures


def picture_area(width, height):
    """The 4:3 area the host gives the picture (as it computes it)."""
    if width * 3 >= height * 4:
        w, h = min(width, (8 * height + 3) // 6), height
    else:
        w, h = width, min(height, (6 * width + 4) // 8)
    return (width - w) // 2, (height - h) // 2, w, h


def likeness(shot, area, picture):
    """Share of the frame's pixels whose colour the screenshot shows at the centre of the
    pixel's area (the smoothing only touches the pixels' edges)."""
    width, _, rgb = shot
    ax, ay, aw, ah = area
    same = 0
    for sy in range(200):
        y = ay + int((sy + 0.5) * ah / 200)
        for sx in range(320):
            x = ax + int((sx + 0.5) * aw / 320)
            at, want = 3 * (y * width + x), 3 * (sy * 320 + sx)
            if all(abs(rgb[at + c] - picture[want + c]) <= 1 for c in range(3)):
                same += 1
    return same / 64000


def check_bars_black(shot, area):
    width, height, rgb = shot
    ax, ay, aw, ah = area
    for y in range(0, height, 3):
        for x in range(0, width, 3):
            inside = ax <= x < ax + aw and ay <= y < ay + ah
            if not inside and rgb[3 * (y * width + x):3 * (y * width + x) + 3] != b"\0\0\0":
                fail("bar pixel (%d, %d) is not black" % (x, y))


def check_picture(shot, times, pictures, since_first_frame_us):
    """The screenshot shows a recorded frame of about that moment, scaled into its area."""
    width, height, _ = shot
    area = picture_area(width, height)
    check_bars_black(shot, area)
    first = min(times.values())
    # The frames of that moment give or take a quarter of a second (the screenshot's own
    # delay and when the window was seen).
    low, high = since_first_frame_us - 250000, since_first_frame_us + 400000
    best = max(((likeness(shot, area, pictures[n]), n) for n in pictures
                if low <= times[n] - first <= high), default=(0, 0))
    if best[0] < 0.99:
        keep = os.environ.get("TALUX_KEEP_SHOT")
        if keep:
            with open(keep, "wb") as f:
                f.write(b"P6 %d %d 255\n" % (width, height) + shot[2])
            if best[1]:
                with open(keep + ".frame.ppm", "wb") as f:
                    f.write(b"P6 320 200 255\n" + pictures[best[1]])
        fail("the screenshot matches no frame of its moment (best: frame %d, %.3f)" % (best[1], best[0]))
    return best[1]


def check_ended_by_key(code, out, err, work):
    if code != 0:
        fail("exit status %d: %s" % (code, err))
    lines = out.splitlines()
    if len(lines) < 3 or lines[-2] != END_LINE2:
        fail("the end message is missing: %r" % out[-300:])
    if os.path.exists(os.path.join(work, MODULE)):
        fail("the temporary module file was left behind")


def case_picture(talux, xclose, work):
    """A screenshot, then another after a resize to a wide window: both a recorded frame
    of their moment, at 4:3 with black bars."""
    times, pictures = record(talux, work, ["--seed", SEED, "--card", "none"], "1-900")
    xvfb = Xvfb()
    try:
        run = Talux(xvfb, talux, work, ["--seed", SEED, "--card", "none", "--scale", "2"])
        window, seen = run.window()
        time.sleep(1.5)  # into the opening's pictures
        for size in [None, (900, 500), (660, 900)]:
            if size:
                # All of it on the screen, or the screenshot would lose the rest.
                xvfb.x("xdotool", "windowmove", "--sync", window, "0", "0")
                xvfb.x("xdotool", "windowsize", "--sync", window, str(size[0]), str(size[1]))
                time.sleep(0.3)
            width, height, _ = geometry(xvfb, window)
            if size and (width, height) != size:
                fail("the window is %dx%d after a resize to %dx%d" % (width, height, *size))
            if not size and (width, height) != (640, 480):
                fail("--scale 2 gave a %dx%d window" % (width, height))
            before = time.monotonic()
            shot = screenshot(xvfb, window)
            after = time.monotonic()
            moment = int(((before + after) / 2 - seen) * 1e6)
            frame = check_picture(shot, times, pictures, moment)
            print("%dx%d: frame %d at %.2f s" % (width, height, frame, moment / 1e6))
        run.proc.send_signal(signal.SIGTERM)
        run.proc.send_signal(signal.SIGTERM)
        run.finish()
    finally:
        xvfb.close()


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
        check_ended_by_key(*run.finish(), work)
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
        code, out, err = run.finish()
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


def key_wait(talux, work, xvfb, stdin, extra=()):
    """talux in a read-only directory: the music's file cannot be made, so it waits for a
    key in text mode."""
    os.chmod(work, 0o555)
    return Talux(xvfb, talux, work, ["--seed", SEED, "--card", "gus", "--scale", "1"] + list(extra),
                 stdin=stdin)


def wait_for_line(run, text):
    line = ""
    while text not in line:
        line = run.proc.stdout.readline()
        if not line:
            fail("no %r on standard output" % text)


def case_terminal_key(talux, xclose, work):
    """The key wait reads one key from the terminal, unseen, and puts the terminal back."""
    xvfb = Xvfb()
    master, slave = pty.openpty()
    try:
        before = termios.tcgetattr(slave)
        run = key_wait(talux, work, xvfb, slave, ["--key-at", "5"])
        wait_for_line(run, "Press any key.")
        time.sleep(0.2)
        if run.proc.poll() is not None:
            fail("talux did not wait for the key")
        os.write(master, b"q")
        run.window()
        code, out, err = run.finish()
        os.chmod(work, 0o755)
        check_ended_by_key(code, out, err, work)
        echoed = b""
        while select.select([master], [], [], 0)[0]:
            echoed += os.read(master, 100)
        if b"q" in echoed:
            fail("the key was echoed")
        if termios.tcgetattr(slave) != before:
            fail("the terminal was not put back")
    finally:
        os.chmod(work, 0o755)
        os.close(master)
        os.close(slave)
        xvfb.close()


def case_terminal_interrupts(talux, xclose, work):
    """Ctrl-C in the key wait ends the wait and the show; twice ends it at once; either
    way the terminal is put back."""
    for count in (1, 2):
        xvfb = Xvfb()
        master, slave = pty.openpty()
        try:
            before = termios.tcgetattr(slave)
            run = key_wait(talux, work, xvfb, slave)
            wait_for_line(run, "Press any key.")
            time.sleep(0.2)
            for _ in range(count):
                run.proc.send_signal(signal.SIGINT)
                time.sleep(0.05)
            code, out, err = run.finish()
            if code != 0:
                fail("exit status %d after %d Ctrl-C: %s" % (code, count, err))
            if (END_LINE2 in out) != (count == 1):
                fail("after %d Ctrl-C the end message is %s" % (count, "missing" if count == 1 else "there"))
            if termios.tcgetattr(slave) != before:
                fail("the terminal was not put back after %d Ctrl-C" % count)
        finally:
            os.chmod(work, 0o755)
            os.close(master)
            os.close(slave)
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
            code, out, err = run.finish()
            os.chmod(work, 0o755)
            check_ended_by_key(code, out, err, work)
            if "Press any key." not in out:
                fail("no key wait")
        finally:
            os.chmod(work, 0o755)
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


CASES = {
    "picture": case_picture,
    "display_lost": case_display_lost,
    "key": case_key,
    "close_button": ending_case(close_button),
    "sigterm": ending_case(sigterm),
    "interrupt_twice": case_interrupt_twice,
    "host_keys": case_host_keys,
    "no_display": case_no_display,
    "terminal_key": case_terminal_key,
    "terminal_interrupts": case_terminal_interrupts,
    "end_of_input": case_end_of_input,
}


def main():
    talux, xclose, name = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as work:
        CASES[name](talux, xclose, work)
    print("ok: " + name)


if __name__ == "__main__":
    main()

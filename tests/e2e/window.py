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

from harness import (END_LINE2, HANG, MODULE, Shot, Talux, WindowManager, Xvfb,
                     check_bars_black, check_ended, check_shots, fail, geometry, likeness,
                     picture_area, record_texts, sample, screenshot, wait_for)

SEED = "7"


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
            wait_for(lambda: "after %s the window is %dx%d, not %dx%d" %
                     (key, *geometry(xvfb, window)[:2], *size),
                     lambda: geometry(xvfb, window)[:2] == size, step=0.05)
            run.wait_presented_after(time.monotonic(), size)
            shots.append(Shot(xvfb, window))
        run.key(window, "space")
        code, out, err = run.finish(dismiss=window)
        check_ended(code, out, err, work)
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
        check_ended(*run.finish(dismiss=window), work)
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
            check_ended(code, out, err, work)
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
        check_ended(code, out, err, work)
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
            wait_for("no text screen stayed while the program waited", lambda: run.texts()
                     and time.monotonic() - run.texts()[-1][2] >= 0.3, step=0.05)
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
            check_ended(code, out, err, work)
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
            wait_for("%s: the terminal is not raw in the key wait" % name,
                     lambda: termios.tcgetattr(slave) != before, seconds=10)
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
        # Whatever the shell says is read meanwhile, so that it never waits on the terminal.
        wait_for(lambda: "%s; the shell said %r" % (what, shell_said()[-300:]),
                 lambda: shell_said() is not None and done(), seconds)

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
                check_ended(*run.finish(dismiss=window), here)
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
        check_ended(code, out, err, work)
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
            check_ended(code, out, err, work)
            if "Press any key." not in out:
                fail("no key wait")
        finally:
            os.chmod(work, 0o755)
            xvfb.close()


def wait_for_text(run, number):
    """Waits until the host has put text screen number on the screen; returns when."""
    return wait_for("text screen %d was never put on the screen" % number, lambda: next(
        (returned for n, _, returned, _, _ in run.texts() if n == number), None), proc=run.proc)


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
    check_ended(code, out, err, work)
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
        check_ended(code, out, err, work)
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
            check_ended(code, out, err, work)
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

#!/usr/bin/env python3
"""The show in a web page: the built page served on 127.0.0.1 by Python's http.server and
driven in headless Chromium under selenium, checked against the native recorder.

usage: page.py TALUX PAGE_DIR [CASE...]
TALUX is the native binary (its recordings are the reference), PAGE_DIR the output of
tools/build-web.sh. Set TALUX_WEB_SHOTS=DIR to keep a screenshot of each held frame.
"""
import functools
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import pngs  # noqa: E402  (the end-to-end tests' PNG reader)

END_LINE2 = "This is the first bugfix version (and I hope it is last too :)"
# Generous limits against a hang; nothing here measures speed.
HANG = 120


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def record(talux, work, args, frames):
    """The native recorder's frames: {frame: (RGB, indices, 6-bit colour table)}."""
    out = os.path.join(work, "rec")
    run = subprocess.run([talux, "--record", out, "--frames", frames] + args, cwd=work,
                         capture_output=True, text=True, timeout=HANG,
                         env=dict(os.environ, SDL_AUDIODRIVER="dummy"))
    if run.returncode != 0:
        fail("recording failed: %s" % run.stderr)
    pictures = {}
    for name in os.listdir(os.path.join(out, "frames")):
        with open(os.path.join(out, "frames", name), "rb") as f:
            _, _, rgb, indices, palette = pngs.decode_png(f.read())
        # The recorder writes each 6-bit component v as v << 2 | v >> 4.
        dac = bytes(v >> 2 for v in palette[:768])
        pictures[int(name[:6])] = (rgb, indices, dac)
    return pictures


def frame_hash(indices, dac):
    """The page's hash of a retrace: FNV-1a, 64 bits, display memory then colour table."""
    h = 14695981039346656037
    for b in indices + dac:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def likeness(shot, picture):
    """Share of the frame's pixels whose colour the screenshot shows at the centre of the
    pixel's area (the smoothing only touches the pixels' edges), as the window tests count."""
    width, height, rgb = shot
    same = 0
    for sy in range(200):
        y = int((sy + 0.5) * height / 200)
        for sx in range(320):
            x = int((sx + 0.5) * width / 320)
            at, want = 3 * (y * width + x), 3 * (sy * 320 + sx)
            if all(abs(rgb[at + c] - picture[want + c]) <= 1 for c in range(3)):
                same += 1
    return same / 64000


class Server:
    """Python's http.server on 127.0.0.1, on a free port, serving the page's folder."""

    def __init__(self, folder):
        handler = functools.partial(Quiet, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Page:
    def __init__(self, server):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for arg in ["--headless=new", "--no-sandbox", "--window-size=1024,768",
                    "--disable-gpu", "--mute-audio"]:
            options.add_argument(arg)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.server = server
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"),
                                       options=options)
        self.log = []

    def open(self, query):
        self.driver.get_log("browser")  # what earlier pages said
        self.log = []
        self.driver.get(self.server.url + "index.html?" + query)
        self.wait("the page to load", lambda: self.js(
            "return document.getElementById('start').textContent.indexOf('click') >= 0"))

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def start(self, key=None):
        """Starts the show with a click, or with a key, which the show never sees."""
        if key:
            self.driver.find_element(By.TAG_NAME, "body").send_keys(key)
        else:
            self.driver.find_element(By.ID, "start").click()
        return time.monotonic()

    def wait(self, what, condition, limit=HANG):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.02)
        fail("waited %d s for %s" % (limit, what))

    def console(self):
        """Every console entry since the page was opened: (level, message)."""
        self.log += [(e["level"], e["message"]) for e in self.driver.get_log("browser")]
        return self.log

    def canvas_shot(self):
        return pngs.decode_png(self.driver.find_element(By.ID, "canvas").screenshot_as_png)[:3]

    def close(self):
        self.driver.quit()


def check_clean_console(page):
    for level, message in page.console():
        # Chromium's note that SDL's audio uses the older WebAudio node is no fault of ours.
        underruns = "audio underruns:" in message and not message.strip('"').endswith(": 0")
        if level == "SEVERE" or underruns:
            fail("console: %s %s" % (level, message))


def case_picture(page, talux, work):
    """The opening within a second of the click; the canvas at held retraces of three scenes
    is the native recorder's frame of that retrace."""
    held = [300, 1000, 1750]
    listed = ",".join(map(str, held))
    pictures = record(talux, work, ["--seed", "7", "--card", "none"], listed)
    page.open("card=none&seed=7&hold=" + listed)
    clicked = page.start()
    page.wait("the first frame", lambda: page.js("return talux.retrace()") > 0, 1.0)
    if not any(page.canvas_shot()[2]):
        fail("the canvas is black a second after the click")
    print("first frame %.2f s after the click" % (time.monotonic() - clicked))
    for frame in held:
        page.wait("retrace %d" % frame, lambda: page.js("return talux.held"))
        if page.js("return talux.retrace()") != frame:
            fail("held at %d, the canvas shows %d" % (frame, page.js("return talux.retrace()")))
        shot = page.canvas_shot()
        keep = os.environ.get("TALUX_WEB_SHOTS")
        if keep:
            os.makedirs(keep, exist_ok=True)
            page.driver.save_screenshot(os.path.join(keep, "page-%d.png" % frame))
        match = likeness(shot, pictures[frame][0])
        print("retrace %d: canvas %dx%d, %.4f of the pixels as recorded" % (frame, shot[0],
                                                                           shot[1], match))
        if match < 0.99:
            fail("the canvas at retrace %d is not the recorded frame (%.3f)" % (frame, match))
        page.js("talux.release()")
        page.wait("the show to go on", lambda: page.js("return talux.retrace()") > frame)
        check_clean_console(page)


def case_show(page, talux, work):
    """The show with the GUS: the start-up line, the same frames as the native recorder at
    chosen retraces, 20 s without console errors or underruns, host keys kept from the show,
    then a key ends it through the switch-off ending and the end message is the text screen."""
    hashed = [1, 150, 600, 1100, 1300]
    pictures = record(talux, work, ["--seed", "1", "--card", "gus"], ",".join(map(str, hashed)))
    page.open("card=gus&seed=1&hash=" + ",".join(map(str, hashed)))
    clicked = page.start()
    if "Sound card detected successfully." not in page.wait(
            "the start-up line", lambda: page.js("return talux.transcript()")):
        fail("no start-up line: %r" % page.js("return talux.transcript()"))
    page.wait("20 s of the show", lambda: time.monotonic() - clicked >= 20, 30)
    check_clean_console(page)
    seen = {}
    for _, message in page.console():
        words = message.strip('"').split()
        if "hash" in words:
            at = words.index("hash")
            seen[int(words[at - 1])] = words[at + 1]
    for frame in hashed:
        want = frame_hash(*pictures[frame][1:])
        if seen.get(frame) != want:
            fail("retrace %d: the page's hash %s, the recorder's %s" % (frame, seen.get(frame),
                                                                          want))
    print("retraces %s: the page's frames are the recorder's" % hashed)

    # F11 and Alt+Enter belong to the page; the show plays on.
    body = page.driver.find_element(By.TAG_NAME, "body")
    ActionChains(page.driver).send_keys(Keys.F11).key_down(Keys.ALT).send_keys(
        Keys.ENTER).key_up(Keys.ALT).perform()
    time.sleep(3)
    if page.js("return talux.transcript()").find(END_LINE2) >= 0:
        fail("a host key ended the show")
    before = page.js("return talux.retrace()")
    body.send_keys("x")
    page.wait("the switch-off ending",
              lambda: page.js("return talux.retrace()") >= before + 99 + 160, 30)
    page.wait("the end message", lambda: END_LINE2 in page.js(
        "return document.getElementById('text').textContent"), 30)
    text = page.js("return document.getElementById('text').textContent").splitlines()
    if len(text) < 3 or text[-2] != END_LINE2 and text[-3] != END_LINE2:
        fail("the text screen is not the end message: %r" % text)
    if not page.js("return document.getElementById('text').offsetWidth > 0"):
        fail("the text screen is not shown at the end")
    check_clean_console(page)
    for _, message in page.console():
        if "ended with status" in message and not message.strip('"').endswith("status 0"):
            fail(message)


def case_no_card(page, talux, work):
    """?card=none: the intro says so on its text screen, and the show runs silent. Started by
    a key, which does not end it: the switch-off ending would be over in four seconds."""
    page.open("card=none&seed=3")
    page.start(" ")
    page.wait("the first frame", lambda: page.js("return talux.retrace()") > 0)
    if "No sound card detected." not in page.js("return talux.transcript()"):
        fail("no 'No sound card detected.': %r" % page.js("return talux.transcript()"))
    time.sleep(5)
    if END_LINE2 in page.js("return talux.transcript()"):
        fail("the key that started the page reached the show")
    check_clean_console(page)


def case_wrong_option(page, talux, work):
    """A wrong value in the address: one clear line on the text screen, no show."""
    page.open("card=adlib")
    page.start()
    page.wait("the error line", lambda: "adlib" in page.js("return talux.transcript()"), 10)
    time.sleep(0.5)
    if page.js("return talux.retrace()") != 0:
        fail("the show started with a wrong card")
    text = page.js("return document.getElementById('text').textContent")
    if "invalid value 'adlib' for --card" not in text:
        fail("the text screen does not name the wrong value: %r" % text)


CASES = {"picture": case_picture, "show": case_show, "no_card": case_no_card,
         "wrong_option": case_wrong_option}


def main():
    talux, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
    names = sys.argv[3:] or list(CASES)
    for name in ("index.html", "talux.js", "talux.wasm"):
        if not os.path.isfile(os.path.join(folder, name)):
            fail("%s is missing from %s" % (name, folder))
    server = Server(folder)
    page = Page(server)
    try:
        for name in names:
            with tempfile.TemporaryDirectory() as work:
                print("== " + name)
                CASES[name](page, talux, work)
    finally:
        page.close()
        server.close()
    print("ok")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The show in a web page: the built page served on 127.0.0.1 by Python's http.server and
driven in headless Chromium under selenium, checked against the native recorder. Chromium
plays the sound (it is not muted), and every audio node that feeds the speakers feeds an
analyser of the test's too, set up before the page's own code runs: the test hears what a
person would.

usage: page.py TALUX PAGE_DIR [CASE...]
TALUX is the native binary (its recordings are the reference), PAGE_DIR the output of
tools/scripts/build-web.sh. Set TALUX_WEB_SHOTS=DIR to keep a screenshot of each held frame.
"""
import os
import sys
import tempfile
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import pngs  # noqa: E402  (the end-to-end tests' PNG reader and harness)
from harness import (END_LINE2, HANG, WebServer, chromium, fail, headless_env,  # noqa: E402
                     read_png, run_record, text_screens, wait_for)

# Before the page's scripts: whatever feeds an audio context's destination also feeds an
# analyser, read every 20 ms into (time, peak, mean absolute level) rows.
EAR = """
(function () {
  var connect = AudioNode.prototype.connect, ears = new Map();
  window.taluxHeard = [];
  function ear(context) {
    if (ears.has(context)) return ears.get(context);
    var analyser = context.createAnalyser();
    analyser.fftSize = 1024;
    var samples = new Float32Array(analyser.fftSize);
    setInterval(function () {
      if (context.state === 'closed') return;
      analyser.getFloatTimeDomainData(samples);
      var peak = 0, sum = 0;
      for (var i = 0; i < samples.length; ++i) {
        var a = Math.abs(samples[i]);
        peak = Math.max(peak, a);
        sum += a;
      }
      window.taluxHeard.push([performance.now(), peak, sum / samples.length, context.state]);
    }, 20);
    ears.set(context, analyser);
    return analyser;
  }
  AudioNode.prototype.connect = function (target) {
    var result = connect.apply(this, arguments);
    if (target instanceof AudioDestinationNode) connect.call(this, ear(this.context));
    return result;
  };
})();
"""


def record(talux, work, args, frames):
    """The native recorder's frames: {frame: (RGB, indices, 6-bit colour table)}."""
    out = os.path.join(work, "rec")
    run_record(talux, out, args, work, frames, env=headless_env())
    pictures = {}
    for name in os.listdir(os.path.join(out, "frames")):
        _, _, rgb, indices, palette = read_png(os.path.join(out, "frames", name))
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


def record_text_screens(talux, work, args):
    """The native recorder's text screens of a whole run: [(RGB bytes 640x400)] in order."""
    out = os.path.join(work, "text-rec")
    run_record(talux, out, args, work, "1", env=headless_env())
    return [read_png(os.path.join(out, "text", "%06d.png" % number))[2]
            for number, _, _ in text_screens(out)]


def rgb_hash(rgb):
    """FNV-1a, 32 bits, over RGB bytes: as the page's text screens are hashed (TEXT_HOOK)."""
    h = 2166136261
    for b in rgb:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


# After the page has loaded: each text screen the canvas is given is hashed (its RGB bytes,
# as rgb_hash does), with the retrace of the show the canvas showed then; and the canvas's
# own pixels, one per text pixel, are hashed alike on demand.
TEXT_HOOK = """
window.taluxScreens = [];
function taluxRgbHash(rgba, width, height, fx, fy) {
  var h = 2166136261 >>> 0;
  for (var y = 0; y < height; ++y)
    for (var x = 0; x < width; ++x) {
      var at = 4 * ((y * fy) * width * fx + x * fx);
      for (var c = 0; c < 3; ++c) h = Math.imul(h ^ rgba[at + c], 16777619) >>> 0;
    }
  return h;
}
var taluxText = talux.text;
talux.text = function (rgba, number) {
  taluxScreens.push([number, talux.retrace(), taluxRgbHash(rgba, 640, 400, 1, 1)]);
  taluxText(rgba, number);
};
window.taluxCanvasHash = function () {
  var c = document.getElementById('canvas'), fx = c.width / 640, fy = c.height / 400;
  return taluxRgbHash(c.getContext('2d').getImageData(0, 0, c.width, c.height).data,
                      640, 400, fx, fy);
};
"""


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


class Page:
    def __init__(self, server):
        self.server = server
        self.driver = chromium("--window-size=1024,768", logging=True)
        self.log = []
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": EAR})

    def open(self, query):
        self.driver.get_log("browser")  # what earlier pages said
        self.log = []
        self.driver.get(self.server.url + "index.html?" + query)
        self.wait("the page to load", lambda: self.js(
            "var p = document.getElementById('prompt') || document.getElementById('start');"
            "return /click|tap/.test(p.textContent)"))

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
        return wait_for("waited %d s for %s" % (limit, what), condition, limit, step=0.02)

    def console(self):
        """Every console entry since the page was opened: (level, message)."""
        self.log += [(e["level"], e["message"]) for e in self.driver.get_log("browser")]
        return self.log

    def now(self):
        """The page's clock, in milliseconds."""
        return self.js("return performance.now()")

    def heard(self, since, until):
        """The loudest sample and the mean absolute level the test's analyser heard between
        two times of the page's clock; (0, 0) when nothing played."""
        rows = [r for r in self.js("return window.taluxHeard") if since <= r[0] <= until]
        if not rows:
            return 0.0, 0.0
        return max(r[1] for r in rows), sum(r[2] for r in rows) / len(rows)

    def canvas_shot(self):
        return pngs.decode_png(self.driver.find_element(By.ID, "canvas").screenshot_as_png)[:3]

    def close(self):
        self.driver.quit()


def logged_hashes(page):
    """{retrace: hash} of the hashes the page logged (?hash=LIST)."""
    seen = {}
    for _, message in page.console():
        words = message.strip('"').split()
        if "hash" in words:
            at = words.index("hash")
            seen[int(words[at - 1])] = words[at + 1]
    return seen


def check_clean_console(page, excused=()):
    """No error in the console, and the sound never ran dry but within the excused spans of
    the page's clock: a page being hidden stops the machine before the page is told (its
    animation frames stop first), and starts it again a little after."""
    dry = page.js("return typeof TaluxAudio == 'undefined' ? [] : TaluxAudio.dry")
    unexcused = [t for t in dry if not any(a <= t <= b for a, b in excused)]
    for level, message in page.console():
        if level == "SEVERE":
            fail("console: %s %s" % (level, message))
    if unexcused:
        fail("the sound ran dry at %s ms of the page's clock (now %d)"
             % (", ".join("%d" % t for t in unexcused), page.now()))


def case_picture(page, talux, work):
    """The opening within a second of the click; the canvas at held retraces of three scenes
    is the native recorder's frame of that retrace."""
    held = [300, 1000, 1750]
    listed = ",".join(map(str, held))
    pictures = record(talux, work, ["--seed", "7", "--card", "none"], listed)
    page.open("card=none&seed=7&hold=" + listed)
    clicked = page.start()
    # The card line stays a second, as in the window.
    page.wait("the first frame", lambda: page.js("return talux.retrace()") > 0, 2.0)
    if not any(page.canvas_shot()[2]):
        fail("the canvas is black two seconds after the click")
    print("first frame %.2f s after the click" % (time.monotonic() - clicked))
    for frame in held:
        page.wait("retrace %d" % frame, lambda: page.js("return talux.held"))
        if page.js("return talux.retrace()") != frame:
            fail("held at %d, the canvas shows %d" % (frame, page.js("return talux.retrace()")))
        shot = page.canvas_shot()
        shoot(page, str(frame))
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
    texts = [rgb_hash(t) for t in record_text_screens(talux, work, ["--seed", "1", "--card", "gus"])]
    page.open("card=gus&seed=1&hash=" + ",".join(map(str, hashed)))
    page.js(TEXT_HOOK)
    clicked = page.start()
    if "Sound card detected successfully." not in page.wait(
            "the start-up line", lambda: page.js("return talux.transcript()")):
        fail("no start-up line: %r" % page.js("return talux.transcript()"))
    page.wait("20 s of the show", lambda: time.monotonic() - clicked >= 20, 30)
    check_clean_console(page)
    seen = logged_hashes(page)
    for frame in hashed:
        want = frame_hash(*pictures[frame][1:])
        if seen.get(frame) != want:
            fail("retrace %d: the page's hash %s, the recorder's %s" % (frame, seen.get(frame),
                                                                          want))
    print("retraces %s: the page's frames are the recorder's" % hashed)
    # The card line, the recorder's second screen, on the canvas before the first frame.
    shown = page.js("return taluxScreens")
    if not any(h == texts[1] and retrace == 0 for _, retrace, h in shown):
        fail("the card line screen was not on the canvas before the show: %r" % shown)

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
    page.wait("the end message", lambda: END_LINE2 in page.js("return talux.transcript()"), 30)
    # The end message is the PC's text screen, as the recorder wrote it, on the canvas.
    page.wait("the end screen", lambda: page.js("return talux.textScreens()") == len(texts), 10)
    if page.js("return taluxScreens")[-1][2] != texts[-1]:
        fail("the page's end screen is not the recorder's")
    if page.js("return taluxCanvasHash()") != texts[-1]:
        fail("the canvas does not show the end screen")
    check_clean_console(page)
    for _, message in page.console():
        if "ended with status" in message and not message.strip('"').endswith("status 0"):
            fail(message)
    # After the end: the end message's address as a link, and playing again with the same
    # options.
    page.wait("the end screen's buttons",
              lambda: page.js("return document.getElementById('end').offsetWidth > 0"), 10)
    link = page.js("return document.getElementById('address').href")
    if link != "http://demoteam.example.org/":
        fail("the end screen's link is %r" % link)
    shoot(page, "end")
    query = page.js("return location.search")
    page.driver.find_element(By.ID, "again").click()
    page.wait("the page again", lambda: page.js(
        "return document.readyState == 'complete' && !!window.talux && "
        "/click/.test(document.getElementById('prompt').textContent)"), 30)
    if page.js("return location.search") != query:
        fail("played again as %r, not %r" % (page.js("return location.search"), query))


def shoot(page, name):
    """Keeps a screenshot of the page where TALUX_WEB_SHOTS says."""
    keep = os.environ.get("TALUX_WEB_SHOTS")
    if keep:
        os.makedirs(keep, exist_ok=True)
        page.driver.save_screenshot(os.path.join(keep, "page-%s.png" % name))


def average_delay(page, samples=20):
    """The sound's delay in the page, in seconds, averaged over two seconds: the browser's
    base and output latencies and the frames held for the device; and the picture's, how
    long after their due times the frames were shown."""
    parts = []
    for _ in range(samples):
        part = page.js("return talux.audioDelay()")
        part["picture"] = page.js("return talux.pictureDelay()")
        parts.append(part)
        time.sleep(0.1)
    mean = {k: sum(p[k] for p in parts) / len(parts)
            for k in ("base", "output", "held", "picture")}
    mean["kind"], mean["rate"] = parts[-1]["kind"], parts[-1]["rate"]
    return mean


def case_sound(page, talux, work):
    """The default card's music reaches the speakers: over seconds 2 to 8 of the show the
    test's analyser hears a peak over 0.02 and a mean absolute level over 0.002, and the
    sound comes less than 60 ms after its picture."""
    page.open("seed=1")
    page.start()
    started = page.now()
    page.wait("8 s of the show", lambda: page.now() - started >= 8200, 30)
    peak, mean = page.heard(started + 2000, started + 8000)
    print("seconds 2-8 of the show: peak %.4f, mean absolute level %.4f" % (peak, mean))
    if peak <= 0.02 or mean <= 0.002:
        fail("the page's music is not heard (peak %.4f, mean %.4f)" % (peak, mean))
    delay = average_delay(page)
    sound = delay["base"] + delay["output"] + delay["held"]
    behind = sound - delay["picture"]
    print("sound %.1f ms after its time (%s at %d Hz: base %.1f, output %.1f, held %.1f), "
          "picture %.1f ms: the sound %.1f ms behind the picture"
          % (1000 * sound, delay["kind"], delay["rate"], 1000 * delay["base"],
             1000 * delay["output"], 1000 * delay["held"], 1000 * delay["picture"],
             1000 * behind))
    if abs(behind) >= 0.060:
        fail("the sound is %.1f ms behind the picture" % (1000 * behind))
    check_clean_console(page)


def case_pause(page, talux, work):
    """Pause (its key, then the button) and a hidden page stand the machine still for 3 s:
    the picture and the retrace stay, no sound plays, and afterwards the show goes on from
    the same retrace with the recorder's frames."""
    hashed = [900, 1400]
    pictures = record(talux, work, ["--seed", "2", "--card", "sbpro"], ",".join(map(str, hashed)))
    page.open("card=sbpro&seed=2&hash=" + ",".join(map(str, hashed)))
    page.start()
    page.wait("retrace 400", lambda: page.js("return talux.retrace()") >= 400, 30)
    body = page.driver.find_element(By.TAG_NAME, "body")
    print("before pausing: %s" % (page.js("return TaluxAudio.underruns") or "no underrun"))
    for how in ("the Pause key", "the button", "a hidden page"):
        if how == "the Pause key":
            body.send_keys(Keys.PAUSE)
        elif how == "the button":
            page.driver.find_element(By.ID, "pause").click()
        else:
            page.driver.minimize_window()
            if page.js("return document.visibilityState") != "hidden":
                fail("the minimized page is not hidden")
        if how == "a hidden page":
            hidden = page.now()
        time.sleep(0.3)
        if not page.js("return talux.paused()"):
            fail("%s did not pause the page" % how)
        stopped, since = page.js("return talux.retrace()"), page.now()
        picture = page.canvas_shot() if how != "a hidden page" else None
        if how == "the button":
            shoot(page, "paused")
            if not page.js("return document.getElementById('paused').offsetWidth > 0"):
                fail("the page does not say it is paused")
        time.sleep(3)
        if page.js("return talux.retrace()") != stopped:
            fail("the show went on while paused by %s" % how)
        if picture and page.canvas_shot() != picture:
            fail("the picture changed while paused by %s" % how)
        rows = [r for r in page.js("return window.taluxHeard")
                if since + 100 <= r[0] <= page.now() and r[3] == "running"]
        if any(r[1] > 1e-4 for r in rows):
            fail("sound played while paused by %s" % how)
        if how == "the Pause key":
            page.driver.find_element(By.ID, "pause").click()
        elif how == "the button":
            body.send_keys(Keys.PAUSE)
        else:
            page.driver.set_window_rect(width=1024, height=768)
        resumed = time.monotonic()
        if how == "a hidden page":
            excused = [(hidden - 500, hidden + 500), (page.now() - 500, page.now() + 1500)]
        time.sleep(1)
        went = page.js("return talux.retrace()") - stopped
        seconds = time.monotonic() - resumed
        print("paused by %s at retrace %d: went on by %d retraces in %.1f s (%s)" % (
            how, stopped, went, seconds, page.js("return TaluxAudio.underruns") or "no underrun"))
        # At 70 retraces a second from where it stopped, not catching up the 3 s.
        if not 0 < went < 70 * seconds + 40:
            fail("after %s the show went on by %d retraces in %.1f s" % (how, went, seconds))
    page.wait("retrace %d" % hashed[-1], lambda: page.js("return talux.retrace()") > hashed[-1])
    seen = logged_hashes(page)
    for frame in hashed:
        if seen.get(frame) != frame_hash(*pictures[frame][1:]):
            fail("after the pauses, retrace %d is not the recorder's" % frame)
    check_clean_console(page, excused)


def case_loading(page, talux, work):
    """On a slow line the page says how much of talux.wasm has come, of its whole size."""
    size = os.path.getsize(os.path.join(page.server.folder, "talux.wasm"))
    page.driver.execute_cdp_cmd("Network.enable", {})
    page.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    page.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
        "offline": False, "latency": 20, "downloadThroughput": 500000 / 8 * 4,
        "uploadThroughput": 500000})
    try:
        page.driver.get(page.server.url + "index.html?card=none")
        seen = set()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            text = page.js("return document.getElementById('prompt').textContent")
            if "start" in text:
                break
            seen.add(text)
            time.sleep(0.05)
    finally:
        page.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": False, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})
        page.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": False})
    whole = " of {:,} bytes".format(size)
    partial = [t for t in seen if t.endswith(whole) and not t.endswith(": {:,}{}".format(size, whole))]
    print("while loading: %d lines such as %r" % (len(partial), sorted(partial)[:1]))
    if not partial:
        fail("no progress of talux.wasm's %d bytes was shown: %r" % (size, sorted(seen)))


def case_phone(page, talux, work):
    """On a phone-sized touch screen: "tap to start", a tap starts the show, a second tap
    ends it as a key does, and the end screen fits."""
    driver = page.driver
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True})
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True,
                                                                   "maxTouchPoints": 1})
    driver.execute_cdp_cmd("Emulation.setEmitTouchEventsForMouse", {"enabled": True})

    def tap():
        for kind in ("touchStart", "touchEnd"):
            driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
                "type": kind, "touchPoints": [] if kind == "touchEnd" else [{"x": 195, "y": 422}]})

    try:
        page.open("card=none&seed=5")
        prompt = page.js("return document.getElementById('prompt').textContent")
        if prompt != "tap to start":
            fail("a touch screen is told %r" % prompt)
        shoot(page, "phone-start")
        tap()
        page.wait("the first frame", lambda: page.js("return talux.retrace()") > 0, 10)
        time.sleep(2)
        shoot(page, "phone-show")
        if END_LINE2 in page.js("return talux.transcript()"):
            fail("the starting tap reached the show")
        tap()
        page.wait("the end message", lambda: END_LINE2 in page.js("return talux.transcript()"), 30)
        page.wait("the end screen's buttons",
                  lambda: page.js("return document.getElementById('end').offsetWidth > 0"), 10)
        box = page.js("var r = document.getElementById('end').getBoundingClientRect();"
                      "return [r.left, r.right, r.bottom, innerWidth, innerHeight]")
        if box[0] < 0 or box[1] > box[3] or box[2] > box[4]:
            fail("the end screen's buttons do not fit the phone: %r" % box)
        shoot(page, "phone-end")
    finally:
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
        driver.execute_cdp_cmd("Emulation.setEmitTouchEventsForMouse", {"enabled": False})
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def case_no_card(page, talux, work):
    """?card=none: the intro says so on its text screen, and the show runs silent. Started by
    a key, which does not end it: the switch-off ending would be over in four seconds."""
    page.open("card=none&seed=3")
    page.start(" ")
    page.wait("the first frame", lambda: page.js("return talux.retrace()") > 0)
    if "No sound card detected." not in page.js("return talux.transcript()"):
        fail("no 'No sound card detected.': %r" % page.js("return talux.transcript()"))
    started = page.now()
    time.sleep(5)
    if END_LINE2 in page.js("return talux.transcript()"):
        fail("the key that started the page reached the show")
    peak, _ = page.heard(started, page.now())
    if peak > 0:
        fail("the page without a card played sound (peak %.4f)" % peak)
    check_clean_console(page)


def case_wrong_option(page, talux, work):
    """A wrong value in the address: one line on the text screen naming the values it takes,
    no show."""
    for query, value, line in [
            ("card=adlib", "adlib", "card=adlib is not a card: card: none, sb, sbpro or gus"),
            ("seed=8640000", "8640000",
             "seed=8640000 is not a seed: seed: a number 0..8639999")]:
        page.open(query)
        page.start()
        page.wait("the error line", lambda: value in page.js("return talux.transcript()"), 10)
        time.sleep(0.5)
        if page.js("return talux.retrace()") != 0:
            fail("the show started with %s" % query)
        text = page.js("return document.getElementById('prompt').textContent")
        if text != "talux: " + line:
            fail("the page says %r for %s" % (text, query))


CASES = {"picture": case_picture, "sound": case_sound, "show": case_show,
         "pause": case_pause, "no_card": case_no_card, "wrong_option": case_wrong_option,
         "loading": case_loading, "phone": case_phone}


def main():
    talux, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
    names = sys.argv[3:] or list(CASES)
    for name in ("index.html", "talux.js", "talux.wasm"):
        if not os.path.isfile(os.path.join(folder, name)):
            fail("%s is missing from %s" % (name, folder))
    server = WebServer(folder)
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

#!/usr/bin/env python3
"""Plays a page of the browser player in headless Chromium as a user would: clicks, keys and a
reload, through Chromium's DevTools protocol over its pipe (no network port, no packages beyond
Python's own). The page's "kmr: " console lines go to the output file as they come.

  drive.py sound URL PROFILE OUT     the stand-in sound player (sound.cpp): the audio context waits
                                     for the first click, and the sound's position advances after it
  drive.py sample URL PROFILE OUT    the sample novel at a device pixel ratio of 2 in a window
                                     smaller than its picture: dialogue, a refused load on the page,
                                     menu, slider and save, film, voices with music; then a reload
                                     and a load that must bring the slider's value back
  drive.py project URL PROFILE OUT   a new project as File > New Project makes it: it starts with
                                     no error or warning and shows its picture, and its canvas keeps
                                     the novel's aspect at pixel ratios 1, 2 and 3, small and large
  drive.py missing URL PROFILE OUT NAME...
                                     a page whose listed files NAME... are missing on the server: the
                                     first one stays named on the page with its HTTP status
  drive.py nowebgl URL PROFILE OUT   a browser without WebGL 2: the page says so and nothing else
  drive.py idle URL PROFILE OUT      measures (not a check) what a novel waiting at its first line
                                     costs the browser, beside an empty page with an animation loop

Prints one "ok   ..." line per check passed and "FAIL ..." for the first that fails (exit 1)."""

import json
import os
import re
import select
import struct
import subprocess
import sys
import time
import zlib

# A check that fails ends the run; the caller prints the page's lines.
class Failed(Exception):
    pass


class Browser:
    def __init__(self, profile, log_path, extra_flags=()):
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        # Chromium reads commands from fd 3 and writes replies to fd 4. Copied out of the way
        # first, since a pipe may itself be fd 3 or 4.
        def child_fds():
            reads, writes = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(reads, 3)
            os.dup2(writes, 4)
        self._log = open(log_path, "ab")
        self._process = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
             "--remote-debugging-pipe", "--user-data-dir=" + profile, "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             # As a desktop browser: sound waits for a gesture on the page.
             "--autoplay-policy=document-user-activation-required", "--window-size=1280,800", *extra_flags,
             "about:blank"],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log, preexec_fn=child_fds,
            close_fds=False, start_new_session=True)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._buffer = b""
        self._next_id = 0
        self._events = []
        self._session = None
        self.lines = []
        # The page's lines that reached the console's error or warning channel.
        self.complaints = []
        self._out = None

    # Seconds of processor time the browser's processes (its own session) have used so far.
    def cpu_seconds(self):
        ticks = os.sysconf("SC_CLK_TCK")
        total = 0
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open(f"/proc/{name}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            # After the name: state, parent, group, session, ...; user and system time are the
            # 12th and 13th of them.
            if int(fields[3]) == self._process.pid:
                total += (int(fields[11]) + int(fields[12])) / ticks
        return total

    # The share of one core the browser uses over `seconds`.
    def load(self, seconds):
        start_cpu, start = self.cpu_seconds(), time.monotonic()
        self.pump(seconds)
        return (self.cpu_seconds() - start_cpu) / (time.monotonic() - start)

    def close(self):
        try:
            self._send("Browser.close", session=False, wait=False)
        except OSError:
            pass
        try:
            self._process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self._process.pid, 9)
            self._process.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)
        self._log.close()

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            if time.monotonic() > deadline:
                return None
            ready, _, _ = select.select([self._from_browser], [], [], 0.2)
            if not ready:
                continue
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise Failed("the browser went away")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def _note(self, message):
        if message.get("method") == "Runtime.consoleAPICalled":
            args = message["params"].get("args", [])
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in args)
            if text.startswith("kmr: "):
                line = text[5:]
                self.lines.append(line)
                if message["params"].get("type") in ("error", "warning"):
                    self.complaints.append(line)
                if self._out:
                    self._out.write(line + "\n")
                    self._out.flush()
        elif message.get("method") == "Runtime.exceptionThrown":
            details = message["params"]["exceptionDetails"]
            line = "page exception: " + details.get("exception", {}).get("description", details.get("text", ""))
            self.lines.append(line)
            if self._out:
                self._out.write(line + "\n")

    def _send(self, method, params=None, session=None, wait=True, timeout=60):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session is None:
            session = self._session
        if session:
            message["sessionId"] = session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        if not wait:
            return None
        deadline = time.monotonic() + timeout
        while True:
            reply = self._read_message(deadline)
            if reply is None:
                raise Failed(f"no reply to {method} in {timeout} s")
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise Failed(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self._note(reply)

    def open(self, url, out_path):
        self._out = open(out_path, "w")
        target = self._send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self._session = self._send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                   session=False)["sessionId"]
        self._send("Runtime.enable")
        self._send("Page.enable")
        self._send("Page.navigate", {"url": url})

    def reload(self):
        self.lines = []
        self._send("Page.reload", {"ignoreCache": True})

    # Waits for a page line holding `text` (counting from the index `since` of self.lines).
    def wait_line(self, text, timeout, since=0):
        deadline = time.monotonic() + timeout
        while True:
            for line in self.lines[since:]:
                if text in line:
                    return line
            message = self._read_message(min(deadline, time.monotonic() + 0.5))
            if message is not None:
                self._note(message)
            elif time.monotonic() > deadline:
                raise Failed(f"no page line with '{text}' in {timeout} s")

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            message = self._read_message(deadline)
            if message is not None:
                self._note(message)

    def evaluate(self, expression):
        result = self._send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise Failed(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    # Where a point of the novel's screen (its own pixels, as in scripts) is on the page: the
    # canvas shows the whole screen, whatever its size on the page and its own pixels.
    def page_point(self, x, y):
        left, top, width, height = self.evaluate(
            "(function () { var r = document.getElementById('canvas').getBoundingClientRect();"
            " return [r.left, r.top, r.width, r.height]; })()")
        return left + x * width / NOVEL_SIZE[0], top + y * height / NOVEL_SIZE[1]

    # A left click at a point of the novel's screen.
    def click_picture(self, x, y):
        self.click(*self.page_point(x, y))

    def click(self, x, y):
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            params = {"type": kind, "x": x, "y": y}
            if kind != "mouseMoved":
                params.update(button="left", clickCount=1)
            self._send("Input.dispatchMouseEvent", params)
            self.pump(0.05)

    # Holds the left button down at one point of the novel's screen and lets it go at another.
    def drag_picture(self, start, end, steps=8):
        x0, y0 = self.page_point(*start)
        x1, y1 = self.page_point(*end)
        self._send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x0, "y": y0})
        self.pump(0.1)
        self._send("Input.dispatchMouseEvent",
                   {"type": "mousePressed", "x": x0, "y": y0, "button": "left", "buttons": 1, "clickCount": 1})
        self.pump(0.1)
        for i in range(1, steps + 1):
            x, y = x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps
            self._send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y, "button": "left", "buttons": 1})
            self.pump(0.05)
        self._send("Input.dispatchMouseEvent",
                   {"type": "mouseReleased", "x": x1, "y": y1, "button": "left", "buttons": 0, "clickCount": 1})
        self.pump(0.2)

    # The page's viewport as a device of that size and pixel ratio shows it.
    def set_screen(self, width, height, ratio):
        self._send("Emulation.setDeviceMetricsOverride",
                   {"width": width, "height": height, "deviceScaleFactor": ratio, "mobile": False})

    # The page as it shows now, as rows of (r, g, b) tuples.
    def screenshot(self):
        import base64
        # A quarter of the size is plenty to tell a picture from an empty page, and quick to read.
        width, height = self.evaluate("[window.innerWidth, window.innerHeight]")
        clip = {"x": 0, "y": 0, "width": width, "height": height, "scale": 0.25}
        data = base64.b64decode(self._send("Page.captureScreenshot", {"format": "png", "clip": clip})["data"])
        return decode_png(data)

    def key(self, name, code):
        for kind in ("keyDown", "keyUp"):
            self._send("Input.dispatchKeyEvent",
                       {"type": kind, "key": name, "code": name, "windowsVirtualKeyCode": code})
        self.pump(0.05)


# The sample's and a new project's screen (settings.xml: Width and Height).
NOVEL_SIZE = (1280, 720)


def decode_png(data):
    """The pixels of an 8-bit, non-interlaced RGB or RGBA PNG (what Chromium writes), as rows of
    (r, g, b)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failed("the screenshot is no PNG")
    at, chunks, width, height, kind = 8, b"", 0, 0, 0
    while at < len(data):
        length, name = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if name == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or kind not in (2, 6) or interlace:
                raise Failed(f"a screenshot this reader cannot read (depth {depth}, kind {kind})")
        elif name == b"IDAT":
            chunks += body
    size = 3 if kind == 2 else 4
    raw = zlib.decompress(chunks)
    stride = width * size
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind_of_filter, row = line[0], bytearray(line[1:])
        for i in range(stride):
            a = row[i - size] if i >= size else 0
            b = previous[i]
            c = previous[i - size] if i >= size else 0
            if kind_of_filter == 1:
                row[i] = (row[i] + a) & 255
            elif kind_of_filter == 2:
                row[i] = (row[i] + b) & 255
            elif kind_of_filter == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(row[x * size:x * size + 3]) for x in range(width)])
        previous = row
    return rows


def ok(text):
    print("ok   " + text, flush=True)


def expect(condition, text):
    if not condition:
        raise Failed(text)


# The stand-in logs "check: sound: offset <seconds>" four times a second once its sound plays.
def offsets(browser, since):
    found = []
    for line in browser.lines[since:]:
        if line.startswith("check: sound: offset "):
            found.append(float(line.rsplit(" ", 1)[1]))
    return found


def run_sound(browser, url):
    browser.wait_line("check: sound: playing", 60)
    browser.pump(1.5)
    state = browser.evaluate("kmrAudioState()")
    expect(state == "suspended", f"before any click the audio context is '{state}', not 'suspended'")
    before = offsets(browser, 0)
    expect(before and max(before) == 0, f"before the click the sound already moved: {before}")
    ok("before the first click the audio context waits and the sound stays at its start")
    mark = len(browser.lines)
    browser.click_picture(10, 10)
    browser.pump(2.0)
    state = browser.evaluate("kmrAudioState()")
    expect(state == "running", f"after a click the audio context is '{state}', not 'running'")
    after = offsets(browser, mark)
    expect(len(after) >= 2 and after[-1] > after[0],
           f"after the click the sound's position does not advance: {after}")
    ok(f"after a click the audio context runs and the sound advances ({after[0]:.2f} s to {after[-1]:.2f} s)")


# The middles of the sample's menu buttons (menu.txt places their 240 x 60 pictures by the
# top-left corner).
MENU_STAY = (340 + 120, 300 + 30)
MENU_SAVE = (340 + 120, 600 + 30)
MENU_LOAD = (700 + 120, 600 + 30)
# Inside the dialogue window, away from any button.
TEXT_WINDOW = (640, 600)
# The reading-speed slider's ball at 40 %, and where 75 % of its track is.
SLIDER_BALL = (600, 500)
SLIDER_AT_75 = (740, 500)


def page_message(browser):
    return browser.evaluate("(function () { var m = document.getElementById('message');"
                            " return m.hidden ? '' : m.textContent; })()")


def read_on(browser, until, timeout, by_key):
    """Presses Enter (or clicks the text window) until a page line holds `until`: every dialogue
    line waits for the reader."""
    deadline = time.monotonic() + timeout
    since = len(browser.lines)
    while time.monotonic() < deadline:
        if any(until in line for line in browser.lines[since:]):
            return
        if by_key:
            browser.key("Enter", 13)
        else:
            browser.click_picture(*TEXT_WINDOW)
        browser.pump(0.7)
    raise Failed(f"reading on never reached '{until}'")


def reach_menu(browser, timeout):
    browser.wait_line("check: camera: after clear box exists", timeout)
    # The menu's buttons are made a moment after the camera's last line.
    browser.pump(3.0)


# What the page shows: the canvas's box on the page, its own pixels, the window's size and the
# device pixel ratio, the status line and whether it reports a failure.
def page_state(browser):
    return browser.evaluate(
        "(function () { var c = document.getElementById('canvas'); var r = c.getBoundingClientRect();"
        " var s = document.getElementById('status');"
        " return { left: r.left, top: r.top, width: r.width, height: r.height, pixelsX: c.width,"
        " pixelsY: c.height, windowX: window.innerWidth, windowY: window.innerHeight,"
        " ratio: window.devicePixelRatio, status: s.textContent, failed: s.className === 'failed' }; })()")


# The canvas shows the novel's whole screen in its aspect, as large as the window allows, and
# has no more pixels than the window has device pixels.
def check_canvas_fits(browser, label):
    state = page_state(browser)
    aspect = NOVEL_SIZE[0] / NOVEL_SIZE[1]
    width, height, ratio = state["width"], state["height"], state["ratio"]
    expect(height > 0 and abs(width / height - aspect) < 0.02 * aspect,
           f"{label}: the canvas shows {width} x {height}, not the novel's aspect ({state})")
    expect(width <= state["windowX"] + 0.5 and state["top"] + height <= state["windowY"] + 0.5,
           f"{label}: the canvas ({width} x {height}) leaves the window ({state})")
    expect(width >= state["windowX"] - 2 or height >= state["windowY"] - 40,
           f"{label}: the canvas ({width} x {height}) does not fill the window on either side ({state})")
    pixels_x, pixels_y = state["pixelsX"], state["pixelsY"]
    expect(pixels_x <= state["windowX"] * ratio + 1 and pixels_y <= state["windowY"] * ratio + 1,
           f"{label}: the canvas has {pixels_x} x {pixels_y} pixels, more than the window's device pixels ({state})")
    expect(pixels_y > 0 and abs(pixels_x / pixels_y - aspect) < 0.02 * aspect,
           f"{label}: the canvas's pixels ({pixels_x} x {pixels_y}) are not in the novel's aspect ({state})")
    return state


def run_sample(browser, url):
    # A window smaller than the novel's screen at twice the pixels: the picture is scaled down in
    # its aspect, and every click below goes through that scale.
    browser.set_screen(800, 520, 2)
    browser.wait_line("check: tiles: taken down", 300)
    state = check_canvas_fits(browser, "the sample at pixel ratio 2")
    ok(f"the sample reaches its dialogue, its canvas {state['width']:.0f} x {state['height']:.0f} on the page "
       f"with {state['pixelsX']} x {state['pixelsY']} pixels")
    early = [line for line in browser.complaints if "extern compiled" in line or "system RAM" in line]
    expect(not early, f"start-up information reached the console's error channel: {early}")
    read_on(browser, "check: scene: the reader reached the end", 120, by_key=True)
    state = browser.evaluate("kmrAudioState()")
    expect(state == "running", f"after the reader's keys the audio context is '{state}'")
    ok("the dialogue was read to its end, and the audio context runs after the first key")

    reach_menu(browser, 120)
    # A slot that is not a save: the load is refused with its reason and the novel goes on. (A
    # slot that does not exist is no refusal: the menu's load then does nothing, on the desktop
    # too.) A published browser folder sets "disallowPopups", so the reason goes to the console
    # as an error and no panel opens.
    browser.evaluate("FS.writeFile('/SaveData/saveslot1.mcdat', 'not a save'), 1")
    mark = len(browser.lines)
    browser.click_picture(*MENU_LOAD)
    browser.wait_line("load failed. slot: '/savedata/saveslot1.mcdat'", 30, mark)
    browser.pump(1.0)
    shown = page_message(browser)
    expect(shown == "", f"a message is shown although the published folder disallows them ({shown})")
    ok("a refused load names the slot and its reason, and the novel goes on")

    # The slider's ball sits at 40 % of its 400 pixels of track from x 440; dragged 140 pixels on
    # it sets 75, which only a load of the save can bring back after the reload.
    browser.drag_picture(SLIDER_BALL, SLIDER_AT_75)
    mark = len(browser.lines)
    browser.click_picture(*MENU_SAVE)
    browser.wait_line("saves stored", 60, mark)
    ok("the menu's save is stored in the browser")
    browser.click_picture(*MENU_STAY)
    browser.wait_line("check: menu: chose stay at reading speed 75", 30, mark)
    ok("the slider, dragged on the page, set the reading speed to 75")

    # The film is two seconds long: one that fails to open would end at once.
    mark = len(browser.lines)
    chosen = time.monotonic()
    browser.wait_line("check: movie: the film has ended", 60, mark)
    played = time.monotonic() - chosen
    errors = [line for line in browser.lines[mark:]
              if ("sunset.mpg" in line or "movie" in line.lower())
              and any(word in line.lower() for word in ("error", "fail", "cannot", "could not", "not available"))]
    expect(not errors, f"the film logged errors: {errors}")
    expect(played >= 1.5, f"the film ended after {played:.1f} s, before its two seconds")
    ok(f"the sample's film plays to its end ({played:.1f} s)")

    # Voices, with the music under them: a source of the page's OpenAL plays and moves on.
    browser.pump(1.5)
    position = ("(function () { var best = -1; var ctx = AL.currentCtx; if (!ctx) return -1;"
                " for (var id in ctx.sources) { var s = ctx.sources[id];"
                "   if (s.state === 0x1012) best = Math.max(best, AL.sourceTell(s)); }"
                " return best; })()")
    first = browser.evaluate(position)
    browser.pump(1.0)
    second = browser.evaluate(position)
    expect(first >= 0 and second > first, f"no sound plays on and advances in the voiced scene ({first}, {second})")
    ok(f"a voice or the music plays and advances ({first:.2f} s to {second:.2f} s)")
    read_on(browser, "check: voices: the reader went on", 60, by_key=False)
    ok("the voiced lines were read")

    # The slot saved before outlives a reload.
    browser.reload()
    browser.wait_line("check: tiles: taken down", 300)
    read_on(browser, "check: scene: the reader reached the end", 120, by_key=True)
    reach_menu(browser, 120)
    mark = len(browser.lines)
    browser.click_picture(*MENU_LOAD)
    browser.pump(3.0)
    failed = [line for line in browser.lines[mark:] if "load failed" in line]
    expect(not failed, f"the save made before the reload does not load: {failed}")
    expect(page_message(browser) == "", "a message is shown after the load")
    browser.click_picture(*MENU_STAY)
    line = browser.wait_line("check: menu: chose stay at reading speed", 30, mark)
    speed = re.search(r"reading speed (\d+)", line).group(1)
    expect(speed == "75", f"the load after the reload did not bring the slider's value back: '{line}'")
    ok("a save made before a reload loads after it, with the slider's value")
    clock = [line for line in browser.complaints if "zoneinfo" in line or "getting time" in line]
    expect(not clock, f"the time of a save was reported as an error: {clock}")
    ok("no complaint about the time zone")


def run_project(browser, url):
    browser.set_screen(1280, 800, 1)
    browser.wait_line("reached end of constructor", 120)
    # The start script fades its picture in over 600 ms.
    browser.pump(3.0)
    state = page_state(browser)
    expect(not state["failed"] and state["status"] == "", f"the page reports: '{state['status']}'")
    # The clock warns of a frame held up by a busy machine; that says nothing of the project.
    complaints = [line for line in browser.complaints if "delta_ms_actual" not in line]
    expect(not complaints, f"the new project complained while starting: {complaints}")
    rows = browser.screenshot()
    colours = {pixel for row in rows for pixel in row}
    expect(len(colours) >= 50, f"the new project's picture shows {len(colours)} colours: nothing drawn?")
    ok(f"a new project starts without a complaint and shows its picture ({len(colours)} colours)")
    for ratio in (1, 2, 3):
        for width, height in ((390, 844), (1280, 650), (1600, 1000)):
            browser.set_screen(width, height, ratio)
            browser.pump(1.5)
            check_canvas_fits(browser, f"{width} x {height} at pixel ratio {ratio}")
    # (A resize may hold the page up long enough for the clock to warn of a long frame: no
    # complaint is asked of this part.)
    ok("its canvas keeps the novel's aspect at pixel ratios 1, 2 and 3, small and large,"
       " with at most the window's device pixels")


def run_idle(browser, url):
    browser.set_screen(1280, 800, 1)
    browser.wait_line("reached end of constructor", 120)
    browser.pump(5.0)
    waiting = browser.load(20.0)
    browser._send("Page.navigate", {"url": "data:text/html,<canvas></canvas><script>"
                                           "(function frame() { requestAnimationFrame(frame); })()</script>"})
    browser.pump(3.0)
    empty = browser.load(20.0)
    print(f"idle: the waiting novel {waiting * 100:.1f} % of a core, an empty page with an animation loop"
          f" {empty * 100:.1f} %", flush=True)


def run_missing(browser, url, names):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and "could not load" not in page_state(browser)["status"]:
        browser.pump(0.3)
    first = page_state(browser)
    # The other files go on loading behind it: the first failure must stay.
    browser.pump(3.0)
    later = page_state(browser)
    expect(first["failed"] and first["status"] == later["status"] and later["failed"],
           f"the page's failure did not stay: '{first['status']}', then '{later['status']}'")
    named = re.fullmatch(r"could not load data/(.+): HTTP 404", later["status"])
    expect(named and named.group(1) in names, f"the page does not name a missing file: '{later['status']}'")
    expect(not any(line.startswith("check: ") for line in browser.lines), "the player started without its files")
    ok(f"a missing data file stops the start and stays named on the page ('{later['status']}')")


def run_no_webgl(browser, url):
    browser.pump(3.0)
    state = page_state(browser)
    expect(state["failed"] and state["status"] == "This page needs WebGL 2, which this browser does not offer.",
           f"without WebGL 2 the page says '{state['status']}'")
    others = [line for line in browser.lines if "WebGL 2" not in line]
    expect(not others, f"the player was started without WebGL 2: {others}")
    ok("without WebGL 2 the page says so and starts nothing")


def main():
    modes = {"sound": run_sound, "sample": run_sample, "project": run_project,
             "missing": lambda browser, url: run_missing(browser, url, sys.argv[5:]), "nowebgl": run_no_webgl,
             "idle": run_idle}
    if len(sys.argv) < 5 or sys.argv[1] not in modes or (len(sys.argv) > 5 and sys.argv[1] != "missing"):
        print(__doc__, file=sys.stderr)
        return 2
    mode, url, profile, out = sys.argv[1:5]
    browser = Browser(profile, out + ".browser.log", ["--disable-webgl2"] if mode == "nowebgl" else [])
    try:
        browser.open(url, out)
        modes[mode](browser, url)
        return 0
    except Failed as failure:
        print(f"FAIL {failure}", flush=True)
        return 1
    finally:
        browser.close()


if __name__ == "__main__":
    sys.exit(main())

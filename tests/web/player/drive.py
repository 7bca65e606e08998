#!/usr/bin/env python3
"""Plays a page of the browser player in headless Chromium as a user would: clicks, keys and a
reload, through Chromium's DevTools protocol over its pipe (no network port, no packages beyond
Python's own). The page's "kmr: " console lines go to the output file as they come.

  drive.py sound URL PROFILE OUT     the stand-in sound player (sound.cpp): the audio context waits
                                     for the first click, and the sound's position advances after it
  drive.py sample URL PROFILE OUT    the sample novel: dialogue, a refused load on the page, menu
                                     and save, film, voices with music; then a reload and a load

Prints one "ok   ..." line per check passed and "FAIL ..." for the first that fails (exit 1)."""

import json
import os
import select
import subprocess
import sys
import time

# A check that fails ends the run; the caller prints the page's lines.
class Failed(Exception):
    pass


class Browser:
    def __init__(self, profile, log_path):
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
             "--autoplay-policy=document-user-activation-required", "--window-size=1280,800", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log, preexec_fn=child_fds,
            close_fds=False, start_new_session=True)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._buffer = b""
        self._next_id = 0
        self._events = []
        self._session = None
        self.lines = []
        self._out = None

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

    # A left click at a point of the player's picture (its own pixels, as in scripts).
    def click_picture(self, x, y):
        box = self.evaluate("(function () { var c = document.getElementById('canvas');"
                            " var r = c.getBoundingClientRect();"
                            " return [r.left, r.top, r.width, r.height, c.width, c.height]; })()")
        left, top, width, height, pixels_x, pixels_y = box
        self.click(left + x * width / pixels_x, top + y * height / pixels_y)

    def click(self, x, y):
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            params = {"type": kind, "x": x, "y": y}
            if kind != "mouseMoved":
                params.update(button="left", clickCount=1)
            self._send("Input.dispatchMouseEvent", params)
            self.pump(0.05)

    def key(self, name, code):
        for kind in ("keyDown", "keyUp"):
            self._send("Input.dispatchKeyEvent",
                       {"type": kind, "key": name, "code": name, "windowsVirtualKeyCode": code})
        self.pump(0.05)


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


def run_sample(browser, url):
    browser.wait_line("check: tiles: taken down", 300)
    ok("the sample reaches its dialogue")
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

    mark = len(browser.lines)
    browser.click_picture(*MENU_SAVE)
    browser.wait_line("saves stored", 60, mark)
    ok("the menu's save is stored in the browser")
    browser.click_picture(*MENU_STAY)
    browser.wait_line("check: menu: chose stay", 30, mark)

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
    browser.wait_line("check: menu: chose stay at reading speed 40", 30, mark)
    ok("a save made before a reload loads after it")


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("sound", "sample"):
        print(__doc__, file=sys.stderr)
        return 2
    mode, url, profile, out = sys.argv[1:]
    browser = Browser(profile, out + ".browser.log")
    try:
        browser.open(url, out)
        (run_sound if mode == "sound" else run_sample)(browser, url)
        return 0
    except Failed as failure:
        print(f"FAIL {failure}", flush=True)
        return 1
    finally:
        browser.close()


if __name__ == "__main__":
    sys.exit(main())

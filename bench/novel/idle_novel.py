#!/usr/bin/env python3
"""What the stand-alone game costs while a novel waits, run by hand (not timed in CI).

The tiny novel: a 1280x720 background, three lines that each go on by themselves 1 s after they are
shown (revealed at the default auto reading speed), then a line that waits for a click. The
processor time used until that line is reached is reported; once its text is shown, the time it
uses (user + system, from /proc) is measured over a span of wall time and reported as a share of
one core, with its resident memory.

The "sprites" mode measures something else: how long a script that makes N moving sprites takes
to set them up (from start-up to the line after the last one).

Each --game is run in turn, --runs times, so that two builds (say, before and after a change)
meet the same load; the machine's load average is printed with every run. Needs a display:
under no desktop, wrap it in `xvfb-run -a`. Sound is switched off (ALSOFT_DRIVERS=null).

    xvfb-run -a python3 bench/novel/idle_novel.py --game build/release/apps/kesmar-game
    xvfb-run -a python3 bench/novel/idle_novel.py --game old/kesmar-game --game new/kesmar-game --runs 3
    xvfb-run -a python3 bench/novel/idle_novel.py --mode sprites --sprites 5000 --game ...
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TICKS = os.sysconf("SC_CLK_TCK")
READY_MARK = "bench: waiting at the last line"
SPRITES_MARK = "bench: sprites made"


def png(width, height):
    """An opaque RGB picture with a gradient, so that it is not one flat colour."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        shade = 40 + y * 120 // height
        rows += bytes((shade, 60, 160 - shade // 2)) * width
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")


def idle_script():
    return "\n".join([
        "textbox talk 140 470 10 1000 220 dejavusans.ttf 32",
        "useTextbox talk",
        "bg backdrop bg.png",
        "systemvar vn_sysAutoWait = 1000",
        "textReadAuto true",
        # A line of text runs on into the next until an empty one ends the reading there (the
        # default wait method); without them the three lines would never wait at all.
        '"The first line goes on by itself after a second.',
        '"',
        '~"So does the second.',
        '"',
        '~"And the third.',
        '"',
        "~textReadNormal",
        f'SystemLog "{READY_MARK}"',
        '"This line waits for a click.',
        '"',
        "",
    ])


def sprites_script(count):
    lines = ["bg backdrop bg.png"]
    for i in range(count):
        x = 40 + (i * 37) % 1200
        y = 40 + (i * 53) % 640
        lines.append(f"cg s{i} dot.png {x} {y} 1")
        lines.append(f"move s{i} {1240 - x} {680 - y} 4000")
    lines.append(f'SystemLog "{SPRITES_MARK}"')
    lines.append("wait")
    lines.append("")
    return "\n".join(lines)


def make_project(folder, game, script):
    os.makedirs(os.path.join(folder, "Config"))
    for sub in ("Images", "Fonts", "Scripts"):
        os.makedirs(os.path.join(folder, "Data", sub))
    shutil.copy(os.path.join(ROOT, "data", "Config", "Commands.xml"), os.path.join(folder, "Config", "Commands.xml"))
    shutil.copy(os.path.join(ROOT, "samples", "novel", "Data", "Fonts", "dejavusans.ttf"),
                os.path.join(folder, "Data", "Fonts", "dejavusans.ttf"))
    with open(os.path.join(folder, "Data", "Images", "bg.png"), "wb") as f:
        f.write(png(1280, 720))
    with open(os.path.join(folder, "Data", "Images", "dot.png"), "wb") as f:
        f.write(png(16, 16))
    with open(os.path.join(folder, "Data", "Scripts", "start.txt"), "w", encoding="utf-8") as f:
        f.write(script)
    with open(os.path.join(folder, "settings.xml"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<Quintaro>\n'
                '\t<Settings NovelTitle="Bench" Width="1280" Height="720" InitialScript="start.txt" '
                'CommandFile="Commands.xml" writeDirectoryType="0" />\n'
                '\t<GameSettings vn_sysWindowMode="1" />\n</Quintaro>\n')
    shutil.copy(game, os.path.join(folder, "kesmar-game"))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def memory_kb(pid):
    found = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM", "RssAnon", "RssFile"):
                found[key] = int(value.split()[0])
    return found


def mapping_split_kb(pid):
    """Resident memory by where it is mapped: the GL driver's files (Mesa, LLVM), other files
    (the program and its libraries), and anonymous memory (the heap of the engine and of the
    driver, textures in a software driver among it)."""
    split = {"driver_files": 0, "other_files": 0, "anonymous": 0}
    driver_words = ("dri", "llvm", "gallium", "mesa", "libgl", "libegl", "libgbm", "libglapi")
    current = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if parts and "-" in parts[0] and len(parts) >= 5 and ":" in parts[3]:
                path = parts[5] if len(parts) > 5 else ""
                if path.startswith("/"):
                    current = "driver_files" if any(w in path.lower() for w in driver_words) else "other_files"
                else:
                    current = "anonymous"
            elif parts and parts[0] == "Rss:" and current:
                split[current] += int(parts[1])
    return split


def wait_for_log(folder, mark, process, timeout):
    log = os.path.join(folder, "debug.txt")
    start = time.monotonic()
    while time.monotonic() - start < timeout:
        if process.poll() is not None:
            return None
        try:
            with open(log, encoding="utf-8", errors="replace") as f:
                if mark in f.read():
                    return time.monotonic() - start
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    return None


def run_once(game, args):
    folder = tempfile.mkdtemp(prefix="kmr_bench_novel_")
    try:
        script = idle_script() if args.mode == "idle" else sprites_script(args.sprites)
        make_project(folder, game, script)
        env = dict(os.environ, ALSOFT_DRIVERS="null")
        started = time.monotonic()
        process = subprocess.Popen(["./kesmar-game"], cwd=folder, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            mark = READY_MARK if args.mode == "idle" else SPRITES_MARK
            reached = wait_for_log(folder, mark, process, args.timeout)
            if reached is None:
                return {"error": "the novel did not reach its mark (see debug.txt of a kept folder)"}
            result = {"reached_s": reached, "cpu_to_mark_s": cpu_seconds(process.pid)}
            if args.mode == "idle":
                # The reader has just gone on from the third line: the last one reveals first.
                time.sleep(args.settle)
                cpu_before = cpu_seconds(process.pid)
                wall_before = time.monotonic()
                time.sleep(args.seconds)
                cpu = cpu_seconds(process.pid) - cpu_before
                wall = time.monotonic() - wall_before
                result["cpu_percent"] = 100.0 * cpu / wall
                result["total_cpu_s"] = cpu_seconds(process.pid)
                result["wall_s"] = time.monotonic() - started
            result.update(memory_kb(process.pid))
            result.update(mapping_split_kb(process.pid))
            return result
        finally:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    finally:
        if args.keep:
            print(f"  kept {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--game", action="append", required=True, help="a kesmar-game executable (repeatable)")
    parser.add_argument("--mode", choices=("idle", "sprites"), default="idle")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=5.0, help="span measured at the waiting line")
    parser.add_argument("--settle", type=float, default=3.0,
                        help="wait after the mark before measuring (the last line reveals meanwhile)")
    parser.add_argument("--sprites", type=int, default=1000)
    parser.add_argument("--timeout", type=float, default=600.0)
    parser.add_argument("--keep", action="store_true", help="keep the project folders")
    args = parser.parse_args()

    failed = False
    for run in range(1, args.runs + 1):
        for game in args.game:
            load = os.getloadavg()[0]
            result = run_once(os.path.abspath(game), args)
            head = f"run {run} {game} (load {load:.1f})"
            if "error" in result:
                print(f"{head}: {result['error']}")
                failed = True
            elif args.mode == "idle":
                print(f"{head}: waiting line reached after {result['reached_s']:.2f} s "
                      f"with {result['cpu_to_mark_s']:.2f} s of CPU; "
                      f"CPU at the waiting line {result['cpu_percent']:.1f} % of one core over {args.seconds:.0f} s; "
                      f"CPU in all {result['total_cpu_s']:.2f} s in {result['wall_s']:.2f} s; "
                      f"RSS {result.get('VmRSS', 0) / 1024:.0f} MB (peak {result.get('VmHWM', 0) / 1024:.0f} MB, "
                      f"anonymous {result.get('anonymous', 0) / 1024:.0f} MB, GL driver files {result.get('driver_files', 0) / 1024:.0f} MB, "
                      f"other files {result.get('other_files', 0) / 1024:.0f} MB)")
            else:
                print(f"{head}: {args.sprites} moving sprites set up in {result['reached_s']:.2f} s; "
                      f"RSS {result.get('VmRSS', 0) / 1024:.0f} MB")
            sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

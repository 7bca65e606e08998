#!/usr/bin/env python3
"""How long the engine thread stalls for a save and for a load of the sample, run by hand.

The sample project is copied and started on a scene of its own pictures (a background, two
characters, a textbox with a line); the script saves slot 1 with a 320x180 picture, then loads it
every second (the load comes back to the line after the save, which waits and loads again).
frame_gaps.c is built and preloaded: every turn of the engine thread between two returns to the
platform's event calls that lasts longer than --min-ms is recorded with its time. The save's
stall is the longest turn around the save; the turns over --hitch-ms after it are listed (the
loads, one a second). The engine's
own log lines "save: ..." and "load: ..." are printed too where the build writes them.

    xvfb-run -a python3 bench/novel/save_hitch.py --game old/kesmar-game --game new/kesmar-game --runs 3
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
SAVING_MARK = "bench: saving"
SAVED_MARK = "bench: saved"

SCRIPT = "\n".join([
    "textbox talk 140 470 10 1000 220 dejavusans.ttf 32",
    "useTextbox talk",
    "bg backdrop sky.png",
    "cg hero chara.png 320 460 1",
    "cg guard chara_smile.png 900 460 1",
    "systemvar vn_sysAutoWait = 300",
    "textReadAuto true",
    '"Where to now? The game is saved on this line.',
    "~textReadNormal",
    f'SystemLog "{SAVING_MARK}"',
    "save 1 320 180",
    f'SystemLog "{SAVED_MARK}"',
    "wait 1000",
    "load 1",
    "",
])


def build_shim(folder):
    shim = os.path.join(folder, "frame_gaps.so")
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", shim, os.path.join(HERE, "frame_gaps.c"), "-ldl"],
                   check=True)
    return shim


def make_project(folder, game):
    shutil.copytree(os.path.join(ROOT, "samples", "novel"), folder, symlinks=False, dirs_exist_ok=True)
    with open(os.path.join(folder, "Data", "Scripts", "start.txt"), "w", encoding="utf-8") as f:
        f.write(SCRIPT)
    shutil.copy(game, os.path.join(folder, "kesmar-game"))


def log_text(folder):
    try:
        with open(os.path.join(folder, "debug.txt"), encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def run_once(game, shim, args):
    folder = tempfile.mkdtemp(prefix="kmr_bench_save_")
    gaps_file = os.path.join(folder, "gaps.txt")
    try:
        make_project(folder, game)
        env = dict(os.environ, ALSOFT_DRIVERS="null", LD_PRELOAD=shim, FRAME_GAPS_FILE=gaps_file,
                   FRAME_GAPS_MIN_MS=str(args.min_ms))
        process = subprocess.Popen(["./kesmar-game"], cwd=folder, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            start = time.monotonic()
            saving_at = None
            while time.monotonic() - start < args.timeout and process.poll() is None:
                if saving_at is None and SAVING_MARK in log_text(folder):
                    saving_at = time.monotonic()
                    break
                time.sleep(0.02)
            if saving_at is None:
                return {"error": "the novel did not reach the save (see debug.txt of a kept folder)"}
            time.sleep(args.seconds)
        finally:
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        gaps = []
        if os.path.exists(gaps_file):
            with open(gaps_file) as f:
                for line in f:
                    at, ms = line.split()
                    gaps.append((float(at) - saving_at, float(ms)))
        text = log_text(folder)
        # The save comes within the first half second after its mark is seen; the loads follow
        # about a second apart, each the longest turn of its spell.
        save = max([ms for at, ms in gaps if -0.3 <= at < 0.6] or [0.0])
        later = [(at, ms) for at, ms in gaps if at >= 0.6 and ms >= args.hitch_ms]
        logged = re.findall(r"CalcTimePassed: (\d+) ms \(((?:save|load): [a-z -]+)\.", text)
        return {"save": save, "later": later, "logged": logged, "saves_seen": text.count(SAVING_MARK)}
    finally:
        if args.keep:
            print(f"  kept {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--game", action="append", required=True, help="a kesmar-game executable (repeatable)")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=5.0, help="time measured from the save on")
    parser.add_argument("--min-ms", type=float, default=5.0, help="turns shorter than this are not recorded")
    parser.add_argument("--hitch-ms", type=float, default=16.0, help="later turns listed from this length on")
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("--keep", action="store_true", help="keep the project folders")
    args = parser.parse_args()

    shim_folder = tempfile.mkdtemp(prefix="kmr_bench_shim_")
    failed = False
    try:
        shim = build_shim(shim_folder)
        for run in range(1, args.runs + 1):
            for game in args.game:
                load = os.getloadavg()[0]
                result = run_once(os.path.abspath(game), shim, args)
                head = f"run {run} {game} (load {load:.1f})"
                if "error" in result:
                    print(f"{head}: {result['error']}")
                    failed = True
                    continue
                later = ", ".join(f"{ms:.0f} ms at {at:.2f} s" for at, ms in result["later"]) or "none"
                logged = "; ".join(f"{label} {ms} ms" for ms, label in result["logged"]) or "none"
                print(f"{head}: longest engine-thread turn at the save {result['save']:.0f} ms; "
                      f"later turns of {args.hitch_ms:.0f} ms or more (the loads): {later}; "
                      f"save lines run {result['saves_seen']}; engine log: {logged}")
                sys.stdout.flush()
    finally:
        shutil.rmtree(shim_folder, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Draws the sample novel's pictures (novel/Data/Images/): a sky for the background and a small
character, and the dialogue window's skin. Only the standard library: run it again to redraw them.
"""
import os
import sys

# The PNG writer of the template's picture script.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "template"))
from pictures import write_png  # noqa: E402


def sky(x, y):
    # Deep blue at the top to pale blue at the horizon, green grass below it.
    if y >= 28:
        return (40, 140, 60, 255)
    t = y / 27
    return (int(40 + 120 * t), int(80 + 120 * t), int(200 + 40 * t), 255)


def chara(x, y):
    # A round head over a body in a red coat; transparent around the figure.
    cx = 15.5
    if (x - cx) ** 2 + (y - 8) ** 2 <= 36:
        return (250, 210, 170, 255)
    if 15 <= y < 52 and abs(x - cx) <= 6 + (y - 15) / 6:
        return (220, 30, 40, 255)
    if 52 <= y < 64 and 2 <= abs(x - cx) <= 5:
        return (60, 40, 30, 255)
    return (0, 0, 0, 0)


def window(x, y):
    # The dialogue window: dark blue, half see-through, with a light rim.
    if x in (0, 99) or y in (0, 19):
        return (200, 210, 240, 230)
    return (20, 30, 70, 170)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "novel", "Data", "Images")
    write_png(os.path.join(folder, "sky.png"), 64, 36, sky)
    write_png(os.path.join(folder, "chara.png"), 32, 64, chara)
    write_png(os.path.join(folder, "window.png"), 100, 20, window)


if __name__ == "__main__":
    main()

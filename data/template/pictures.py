#!/usr/bin/env python3
"""Draws the two sample pictures of the UI plug-in kmrui (Data/Plugins/kmrui/sys2/), which every
new project shows from its start script. Only the standard library: run it again to redraw them.
"""
import math
import os
import struct
import zlib


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), each 0..255."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        out.write(chunk(b"IEND", b""))


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(p + (q - p) * t)) for p, q in zip(a, b))


def background(x, y, width=1280, height=720):
    """Evening sky over two rows of hills, with the sun low between them."""
    sky = mix((38, 52, 110), (242, 160, 120), y / (height * 0.75))
    sun_x, sun_y, sun_r = width * 0.68, height * 0.58, 70
    d = math.hypot(x - sun_x, y - sun_y)
    if d < sun_r:
        sky = mix((255, 236, 180), sky, (d / sun_r) ** 6)
    else:
        sky = mix(sky, (255, 214, 160), 0.35 * math.exp(-(d - sun_r) / 120))
    far = height * 0.62 + 40 * math.sin(x / 170.0) + 18 * math.sin(x / 53.0 + 1.3)
    near = height * 0.74 + 55 * math.sin(x / 240.0 + 2.1) + 12 * math.sin(x / 37.0)
    if y > near:
        colour = mix((46, 60, 58), (22, 30, 32), (y - near) / (height - near + 1))
    elif y > far:
        colour = mix((92, 88, 120), (70, 70, 104), (y - far) / 120)
    else:
        colour = sky
    return colour + (255,)


def slot(x, y, width=320, height=440):
    """A framed card with a figure standing in it; transparent outside its rounded corners."""
    radius, border = 24, 8
    cx = min(max(x, radius), width - 1 - radius)
    cy = min(max(y, radius), height - 1 - radius)
    edge = radius - math.hypot(x - cx, y - cy)  # distance inside the rounded outline
    if edge < 0:
        return (0, 0, 0, 0)
    inside = min(x, y, width - 1 - x, height - 1 - y, edge if (cx != x or cy != y) else border + 1)
    if inside < border:
        return (214, 184, 110, 255) if inside > 1 else (120, 96, 50, 255)
    colour = mix((250, 232, 214), (196, 206, 236), y / height)
    head = math.hypot(x - width / 2, y - height * 0.34)
    body_half = 30 + (y - height * 0.47) * 0.3
    if head < 46 or (height * 0.47 < y < height - border and abs(x - width / 2) < body_half):
        colour = mix((88, 72, 120), (60, 48, 90), y / height)
    return colour + (255,)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Data", "Plugins", "kmrui", "sys2")
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, "BG_01.png"), 1280, 720, background)
    write_png(os.path.join(folder, "Extra_Ending_Slot_01.png"), 320, 440, slot)


if __name__ == "__main__":
    main()

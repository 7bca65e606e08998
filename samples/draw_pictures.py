#!/usr/bin/env python3
"""Draws the sample novel's pictures (novel/Data/Images/): a sky for the background, a small
character, the dialogue window's skin, and the pieces that Scripts/effects.txt puts together
while the novel runs (a face, its mouth, and eyes open, half shut and shut), the character with a
scarf for image swaps, a grey ramp for wipes, a disc for masks, a band of clouds that
scrolls, a spark for particles, and the menu's button panels and slider ball. For the tile scene
(Scripts/tiles.txt) it also writes a small town map (novel/Data/Maps/town.json) with its tileset,
and the walkers' sheets. Only the standard library: run it again to redraw them.
"""
import json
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


def face_base(x, y):
    # A round face on a transparent square.
    if (x - 31.5) ** 2 + (y - 31.5) ** 2 <= 30 ** 2:
        return (250, 210, 170, 255)
    return (0, 0, 0, 0)


def mouth(x, y):
    # A red band on transparent.
    return (200, 40, 60, 255) if 3 <= y < 7 else (0, 0, 0, 0)


def eyes(opening):
    # Two dark eyes on transparent; `opening` rows of each are drawn, centred on row 6.
    def draw(x, y):
        if abs(y - 5.5) < opening / 2 and (3 <= x < 11 or 21 <= x < 29):
            return (30, 30, 80, 255)
        return (0, 0, 0, 0)
    return draw


def chara_smile(x, y):
    # The character again, with a light scarf over the coat: same size, so it can cross-fade.
    if 15 <= y < 19 and abs(x - 15.5) <= 7:
        return (250, 240, 120, 255)
    return chara(x, y)


def wipe(x, y):
    # A grey ramp, black at the left edge to white at the right: wipes run from left to right.
    v = int(round(255 * x / 63))
    return (v, v, v, 255)


def circle(x, y):
    # An opaque disc on transparent, for masks.
    return (255, 255, 255, 255) if (x - 31.5) ** 2 + (y - 31.5) ** 2 <= 30 ** 2 else (0, 0, 0, 0)


def clouds(x, y):
    # Pale sky with white puffs; the band repeats seamlessly every 128 pixels, so it can scroll.
    for cx, cy, r in ((20, 16, 10), (34, 12, 8), (80, 18, 11), (96, 14, 7)):
        if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
            return (250, 250, 255, 255)
    return (150, 190, 240, 255)


def spark(x, y):
    # A small yellow dot on transparent, for particles.
    return (255, 230, 40, 255) if (x - 3.5) ** 2 + (y - 3.5) ** 2 <= 16 else (0, 0, 0, 0)
def choice(fill, rim):
    # A menu button of 240 x 60: a flat panel with a two-pixel rim and cut corners.
    def draw(x, y):
        if min(x, 239 - x) + min(y, 59 - y) < 4:
            return (0, 0, 0, 0)
        if x < 2 or x > 237 or y < 2 or y > 57:
            return rim
        return fill
    return draw


def knob(x, y):
    # A slider's ball: a light disc with a darker edge, transparent around it.
    d = (x - 11.5) ** 2 + (y - 11.5) ** 2
    if d > 12 ** 2:
        return (0, 0, 0, 0)
    return (240, 240, 250, 255) if d <= 10 ** 2 else (90, 100, 140, 255)


# The tile scene's town: 8 x 4 tiles of 32 pixels, grass around a sand path along row 2.
TOWN_WIDTH, TOWN_HEIGHT, TILE = 8, 4, 32


def town_tiles(x, y):
    # Tile 1 (left) is grass with a few darker blades, tile 2 (right) the sand path.
    if x < TILE:
        return (50, 130, 60, 255) if (x * 7 + y * 3) % 11 else (35, 100, 45, 255)
    return (210, 190, 130, 255)


def town_map():
    ground = []
    for row in range(TOWN_HEIGHT):
        ground += [2 if row == 2 else 1] * TOWN_WIDTH
    return {
        "type": "map", "orientation": "orthogonal", "renderorder": "right-down", "infinite": False,
        "width": TOWN_WIDTH, "height": TOWN_HEIGHT, "tilewidth": TILE, "tileheight": TILE,
        "tilesets": [{"firstgid": 1, "name": "town", "image": "./town_tiles.png", "imagewidth": 2 * TILE,
                      "imageheight": TILE, "tilewidth": TILE, "tileheight": TILE, "margin": 0, "spacing": 0,
                      "columns": 2, "tilecount": 2}],
        "layers": [{"name": "ground", "type": "tilelayer", "visible": True, "opacity": 1, "x": 0, "y": 0,
                    "width": TOWN_WIDTH, "height": TOWN_HEIGHT, "data": ground}],
    }


def walker(coat):
    # A walker's sheet: 4 frames of 32 x 32 in 8 rows, idle then walking, each facing down, up, left
    # and right. A round head over a coat; the eyes show the facing, and the feet move in the walk
    # rows. The coat's middle is the same in every frame.
    def draw(x, y):
        row, frame = y // TILE, x // TILE
        fx, fy = x % TILE, y % TILE
        facing = row % 4
        walking = row >= 4
        cx = 15.5
        if (fx - cx) ** 2 + (fy - 8) ** 2 <= 30:
            eye_y = 7
            eyes = {0: (13, 18), 1: (), 2: (10,), 3: (21,)}[facing]
            if fy == eye_y and any(abs(fx - e) <= 1 for e in eyes):
                return (30, 30, 60, 255)
            return (250, 210, 170, 255)
        if 14 <= fy < 26 and abs(fx - cx) <= 5 + (fy - 14) / 4:
            return coat
        step = (1 if frame % 2 else -1) * 2 if walking else 0
        if 26 <= fy < 31 and (abs(fx - (cx - 3 + step)) <= 1 or abs(fx - (cx + 3 - step)) <= 1):
            return (60, 40, 30, 255)
        return (0, 0, 0, 0)
    return draw


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "novel", "Data", "Images")
    write_png(os.path.join(folder, "sky.png"), 64, 36, sky)
    write_png(os.path.join(folder, "chara.png"), 32, 64, chara)
    write_png(os.path.join(folder, "window.png"), 100, 20, window)
    write_png(os.path.join(folder, "face_base.png"), 64, 64, face_base)
    write_png(os.path.join(folder, "mouth.png"), 32, 10, mouth)
    write_png(os.path.join(folder, "eye_open.png"), 32, 12, eyes(8))
    write_png(os.path.join(folder, "eye_half.png"), 32, 12, eyes(4))
    write_png(os.path.join(folder, "eye_shut.png"), 32, 12, eyes(1))
    write_png(os.path.join(folder, "chara_smile.png"), 32, 64, chara_smile)
    write_png(os.path.join(folder, "wipe.png"), 64, 64, wipe)
    write_png(os.path.join(folder, "circle.png"), 64, 64, circle)
    write_png(os.path.join(folder, "clouds.png"), 128, 32, clouds)
    write_png(os.path.join(folder, "spark.png"), 8, 8, spark)
    write_png(os.path.join(folder, "choice.png"), 240, 60, choice((40, 60, 120, 230), (200, 210, 240, 255)))
    write_png(os.path.join(folder, "choice_over.png"), 240, 60, choice((70, 100, 180, 240), (255, 255, 255, 255)))
    write_png(os.path.join(folder, "choice_down.png"), 240, 60, choice((20, 30, 80, 255), (255, 220, 120, 255)))
    write_png(os.path.join(folder, "knob.png"), 24, 24, knob)
    write_png(os.path.join(folder, "hero_walk.png"), 4 * TILE, 8 * TILE, walker((40, 90, 220, 255)))
    write_png(os.path.join(folder, "guard_walk.png"), 4 * TILE, 8 * TILE, walker((200, 40, 40, 255)))
    maps = os.path.join(os.path.dirname(folder), "Maps")
    os.makedirs(maps, exist_ok=True)
    write_png(os.path.join(maps, "town_tiles.png"), 2 * TILE, TILE, town_tiles)
    with open(os.path.join(maps, "town.json"), "w", encoding="utf-8") as out:
        json.dump(town_map(), out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()

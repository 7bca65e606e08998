#!/usr/bin/env python3
"""Writes the sample novel's model (novel/Data/Models/ball.glb): a low ball of radius 1 with smooth
normals and one orange material, as a glTF binary. Scripts/models.txt shows it lit by a light.
Only the standard library: run it again to write it anew.
"""
import json
import math
import os
import struct

RINGS = 8      # bands from pole to pole
SEGMENTS = 12  # slices around the axis


def ball():
    positions = []
    for ring in range(RINGS + 1):
        theta = math.pi * ring / RINGS
        for segment in range(SEGMENTS + 1):
            phi = 2 * math.pi * segment / SEGMENTS
            positions.append((math.sin(theta) * math.cos(phi), math.cos(theta), math.sin(theta) * math.sin(phi)))
    indices = []
    row = SEGMENTS + 1
    for ring in range(RINGS):
        for segment in range(SEGMENTS):
            a = ring * row + segment
            b = a + row
            # Counter-clockwise seen from outside.
            indices += [a, a + 1, b, a + 1, b + 1, b]
    return positions, indices


def pad(data, filler):
    return data + filler * (-len(data) % 4)


def glb(positions, indices):
    # On a unit ball each position is its own normal.
    vertex_bytes = b"".join(struct.pack("<3f", *p) for p in positions)
    index_bytes = pad(b"".join(struct.pack("<H", i) for i in indices), b"\0")
    binary = vertex_bytes + vertex_bytes + index_bytes
    count = len(positions)
    document = {
        "asset": {"version": "2.0", "generator": "samples/draw_models.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "ball", "mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2, "material": 0}]}],
        "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [0.95, 0.6, 0.25, 1.0],
                                                "metallicFactor": 0.0, "roughnessFactor": 1.0}}],
        "buffers": [{"byteLength": len(binary)}],
        "bufferViews": [
            {"buffer": 0, "byteOffset": 0, "byteLength": len(vertex_bytes), "target": 34962},
            {"buffer": 0, "byteOffset": len(vertex_bytes), "byteLength": len(vertex_bytes), "target": 34962},
            {"buffer": 0, "byteOffset": 2 * len(vertex_bytes), "byteLength": 2 * len(indices), "target": 34963},
        ],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": count, "type": "VEC3",
             "min": [-1.0, -1.0, -1.0], "max": [1.0, 1.0, 1.0]},
            {"bufferView": 1, "componentType": 5126, "count": count, "type": "VEC3"},
            {"bufferView": 2, "componentType": 5123, "count": len(indices), "type": "SCALAR"},
        ],
    }
    text = pad(json.dumps(document, separators=(",", ":")).encode("utf-8"), b" ")
    chunks = struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(binary), b"BIN\0") + binary
    return struct.pack("<4sII", b"glTF", 2, 12 + len(chunks)) + chunks


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "novel", "Data", "Models")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "ball.glb"), "wb") as out:
        out.write(glb(*ball()))


if __name__ == "__main__":
    main()

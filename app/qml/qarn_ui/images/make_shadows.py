#!/usr/bin/env python3
"""Writes the pre-drawn drop shadows of the slider handle and the drop-down box.

A blur effect per control builds and compiles its shaders and renders offscreen for
every instance; a screen of sliders and boxes (the mixer's rows) paid most of its build
time for it. These images hold the same shadow (a Gaussian blur of the control's shape:
the effect's radius 8 spread over its samples, 20 for the handle and 32 for the box)
and are shared by every instance.

    python3 make_shadows.py    (writes handle_shadow.png and box_shadow.png here)
"""
import math
import os
import struct
import zlib

SCALE = 4  # supersampling of the shape's edges and rounded corners


def write_png(path, width, height, alpha):
    rows = b"".join(b"\x00" + bytes(v for a in alpha[y * width:(y + 1) * width] for v in (0, 0, 0, a))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def shadow(path, w, h, corner, pad, sigma, opacity):
    """The shadow of a w x h rectangle with rounded corners, drawn `pad` pixels in from
    each edge of the image, blurred with `sigma` pixels, at `opacity`."""
    W, H = (w + 2 * pad) * SCALE, (h + 2 * pad) * SCALE
    r = corner * SCALE
    x0, y0, x1, y1 = pad * SCALE, pad * SCALE, (pad + w) * SCALE, (pad + h) * SCALE
    shape = [0.0] * (W * H)
    for y in range(y0, y1):
        for x in range(x0, x1):
            cx = min(max(x + 0.5, x0 + r), x1 - r)
            cy = min(max(y + 0.5, y0 + r), y1 - r)
            if r == 0 or (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                shape[y * W + x] = 1.0
    s = sigma * SCALE
    k = int(math.ceil(4 * s))
    weights = [math.exp(-0.5 * (i / s) ** 2) for i in range(-k, k + 1)]
    total = sum(weights)
    weights = [v / total for v in weights]

    def blur(src, stride, count, length):
        out = [0.0] * len(src)
        for line in range(count):
            base = line * (1 if stride != 1 else length)
            for i in range(length):
                acc = 0.0
                for j, wt in enumerate(weights):
                    p = i + j - k
                    if 0 <= p < length:
                        acc += wt * src[base + p * stride]
                out[base + i * stride] = acc
        return out

    rows = blur(shape, 1, H, W)
    both = blur(rows, W, W, H)
    width, height = w + 2 * pad, h + 2 * pad
    alpha = []
    for y in range(height):
        for x in range(width):
            acc = sum(both[(y * SCALE + dy) * W + x * SCALE + dx] for dy in range(SCALE) for dx in range(SCALE))
            alpha.append(round(255 * opacity * acc / (SCALE * SCALE)))
    write_png(path, width, height, alpha)


here = os.path.dirname(os.path.abspath(__file__))
# The slider handle: 16 x 12, corners of 2, colour #aa000000, radius 8 over 20 samples.
shadow(os.path.join(here, "handle_shadow.png"), 16, 12, 2, 8, 2.7 * 8 / 10, 0xAA / 255)
# The drop-down box: square corners, colour #66000000, radius 8 over 32 samples; drawn as
# a border image, its middle (24 x 24 here) stretches to the box's size.
shadow(os.path.join(here, "box_shadow.png"), 24, 24, 0, 8, 2.7 * 8 / 16, 0x66 / 255)

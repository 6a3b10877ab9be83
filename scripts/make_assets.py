#!/usr/bin/env python3
"""Makes the program's own assets: the brand mark and the notification chime.

Pure standard library, deterministic: running it again gives the same bytes.
    python3 scripts/make_assets.py
"""
import math
import struct
import wave
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SIZE = 240   # drawn at twice the 120 px it is shown at, for sharp high-DPI screens
SS = 4       # supersampling per axis


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    return tuple(lerp(x, y, t) for x, y in zip(c1, c2))


NAVY_TOP = (0x1A, 0x1A, 0x2E)
NAVY_BOTTOM = (0x0F, 0x34, 0x60)
GOLD = (0xD4, 0xAF, 0x37)
GOLD_LIGHT = (0xF3, 0xD9, 0x7A)
WHITE = (0xFF, 0xFF, 0xFF)


def sample(x, y):
    """Colour (r, g, b, a) of the mark at a point of the unit square."""
    cx, cy = 0.5, 0.47
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    # background: diagonal navy gradient
    col = mix(NAVY_TOP, NAVY_BOTTOM, (x + y) / 2)
    # gold ring of the "Q", lighter towards the top left
    ring_outer, ring_inner = 0.33, 0.245
    shade = mix(GOLD_LIGHT, GOLD, min(1.0, max(0.0, (x + y - 0.4) / 1.0)))
    if ring_inner <= r <= ring_outer:
        col = shade
    # the tail of the "Q": a slanted bar at the lower right
    tx, ty = x - 0.66, y - 0.70
    u = (tx + ty) / math.sqrt(2)
    v = (tx - ty) / math.sqrt(2)
    if abs(v) <= 0.045 and -0.10 <= u <= 0.12:
        col = shade
    # three chat dots inside the ring
    for k in (-1, 0, 1):
        if math.hypot(x - (cx + k * 0.095), y - cy) <= 0.035:
            col = WHITE
    return col


def make_png(path):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    c = sample((px + (sx + 0.5) / SS) / SIZE, (py + (sy + 0.5) / SS) / SIZE)
                    for i in range(3):
                        acc[i] += c[i]
            n = SS * SS
            row += bytes(int(round(v / n)) for v in acc) + b"\xff"
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    path.write_bytes(png)


def make_wav(path):
    rate = 44100
    length = 0.65
    # two soft bell strikes, a major sixth apart
    notes = [(0.0, 1318.51), (0.12, 1760.0)]
    frames = bytearray()
    for i in range(int(rate * length)):
        t = i / rate
        v = 0.0
        for start, f in notes:
            if t >= start:
                tt = t - start
                env = math.exp(-tt * 7.0) * min(1.0, tt / 0.004)
                v += env * (math.sin(2 * math.pi * f * tt) + 0.35 * math.sin(2 * math.pi * 2 * f * tt)
                            + 0.12 * math.sin(2 * math.pi * 3 * f * tt))
        fade = min(1.0, (length - t) / 0.05)
        s = int(max(-1.0, min(1.0, v * 0.32 * fade)) * 32767)
        frames += struct.pack("<h", s)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


if __name__ == "__main__":
    (ROOT / "assets/images").mkdir(parents=True, exist_ok=True)
    (ROOT / "assets/sounds").mkdir(parents=True, exist_ok=True)
    make_png(ROOT / "assets/images/brandmark.png")
    make_wav(ROOT / "assets/sounds/notif.wav")
    print("assets/images/brandmark.png, assets/sounds/notif.wav")

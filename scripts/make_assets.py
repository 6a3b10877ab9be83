#!/usr/bin/env python3
"""Makes the program's own assets: the brand mark, the application icons drawn from it (hicolor
PNGs and a scalable SVG), and the notification chime.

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


def make_png(path, size=SIZE, ss=SS):
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    c = sample((px + (sx + 0.5) / ss) / size, (py + (sy + 0.5) / ss) / size)
                    for i in range(3):
                        acc[i] += c[i]
            n = ss * ss
            row += bytes(int(round(v / n)) for v in acc) + b"\xff"
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    path.write_bytes(png)


APP_ID = "app.quillo.Quillo"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def hexc(c):
    return "#%02X%02X%02X" % c


def make_svg(path):
    """The same mark as vectors: the shapes sample() draws, in a 240-unit square."""
    u = 240
    cx, cy = 0.5 * u, 0.47 * u
    ring_mid, ring_w = (0.33 + 0.245) / 2 * u, (0.33 - 0.245) * u
    # the tail: centred at (0.66, 0.70) + u-offset along the diagonal, 0.22 long, 0.09 wide
    t_len, t_w = 0.22 * u, 0.09 * u
    t_cx = 0.66 * u + (0.01 / math.sqrt(2)) * u
    t_cy = 0.70 * u + (0.01 / math.sqrt(2)) * u
    dots = "".join(
        f'<circle cx="{cx + k * 0.095 * u:.2f}" cy="{cy:.2f}" r="{0.035 * u:.2f}" fill="#FFFFFF"/>'
        for k in (-1, 0, 1))
    svg = f"""<svg xmlns="http://www.w3.org/2000/svg" width="{u}" height="{u}" viewBox="0 0 {u} {u}">
<defs>
<linearGradient id="bg" x1="0" y1="0" x2="1" y2="1">
<stop offset="0" stop-color="{hexc(NAVY_TOP)}"/><stop offset="1" stop-color="{hexc(NAVY_BOTTOM)}"/>
</linearGradient>
<linearGradient id="gold" gradientUnits="userSpaceOnUse" x1="{0.2 * u:.2f}" y1="{0.2 * u:.2f}" x2="{0.7 * u:.2f}" y2="{0.7 * u:.2f}">
<stop offset="0" stop-color="{hexc(GOLD_LIGHT)}"/><stop offset="1" stop-color="{hexc(GOLD)}"/>
</linearGradient>
</defs>
<rect width="{u}" height="{u}" fill="url(#bg)"/>
<circle cx="{cx:.2f}" cy="{cy:.2f}" r="{ring_mid:.2f}" fill="none" stroke="url(#gold)" stroke-width="{ring_w:.2f}"/>
<rect x="{-t_len / 2:.2f}" y="{-t_w / 2:.2f}" width="{t_len:.2f}" height="{t_w:.2f}" fill="url(#gold)" transform="translate({t_cx:.2f} {t_cy:.2f}) rotate(45)"/>
{dots}
</svg>
"""
    path.write_text(svg)


def make_icons(root):
    for size in ICON_SIZES:
        folder = root / f"{size}x{size}/apps"
        folder.mkdir(parents=True, exist_ok=True)
        make_png(folder / f"{APP_ID}.png", size, 4 if size <= 128 else 2)
    (root / "scalable/apps").mkdir(parents=True, exist_ok=True)
    make_svg(root / f"scalable/apps/{APP_ID}.svg")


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
    make_icons(ROOT / "assets/icons/hicolor")
    print("assets/images/brandmark.png, assets/sounds/notif.wav, assets/icons/hicolor")

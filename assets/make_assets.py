#!/usr/bin/env python3
"""Draws the program's logo and icons and writes them as PNG files, and the
icon once more as an SVG file.

Standard library only: shapes are filled on a finer grid and averaged down,
which gives smooth edges; the PNG files are written with zlib and struct.

    python3 assets/make_assets.py [output folder]   (default: this folder)

Writes logo.png (300 x 200, 24-bit RGB), icon-16.png and icon-32.png
(16-colour palette, 4 bits a pixel, index 0 transparent), icon-48.png,
icon-64.png, icon-128.png and icon-256.png (RGBA, for menus and software
centres), and icon.svg, the 256-pixel drawing kept as shapes.
"""

import math
import os
import struct
import sys
import zlib

# The three code pages, one colour each: KOI8-R, Windows-1251, DOS-866.
KOI8 = (46, 158, 91)
WIN = (47, 111, 214)
DOS = (224, 150, 40)
NAVY_TOP = (14, 27, 44)
NAVY_BOTTOM = (28, 46, 72)
WHITE = (255, 255, 255)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


class Shapes:
    """Shapes made of polygons, for any surface that can fill one."""

    def rect(self, x0, y0, x1, y1, colour):
        self.polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], colour)

    def round_rect(self, x0, y0, x1, y1, r, colour):
        pts = []
        for cx, cy, a0 in ((x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0),
                           (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180)):
            for k in range(13):
                a = math.radians(a0 + 90 * k / 12)
                pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        self.polygon(pts, colour)

    def circle(self, cx, cy, r, colour, clip=None):
        n = max(12, int(r * self.s))
        self.polygon([(cx + r * math.cos(2 * math.pi * k / n),
                       cy + r * math.sin(2 * math.pi * k / n)) for k in range(n)], colour, clip)

    def stroke(self, path, width, colour, clip=None):
        """A thick polyline: square ends and square outer corners where it turns
        sharply, round joins where it bends gently (along arcs)."""
        h = width / 2
        segs = [(a, b) for a, b in zip(path, path[1:]) if a != b]
        dirs = []
        for (x0, y0), (x1, y1) in segs:
            n = math.hypot(x1 - x0, y1 - y0)
            dirs.append(((x1 - x0) / n, (y1 - y0) / n))
        for i, ((x0, y0), (x1, y1)) in enumerate(segs):
            ux, uy = dirs[i]
            sharp_before = i == 0 or ux * dirs[i - 1][0] + uy * dirs[i - 1][1] < 0.7
            sharp_after = i == len(segs) - 1 or ux * dirs[i + 1][0] + uy * dirs[i + 1][1] < 0.7
            if sharp_before:
                x0, y0 = x0 - ux * h, y0 - uy * h
            if sharp_after:
                x1, y1 = x1 + ux * h, y1 + uy * h
            nx, ny = -uy * h, ux * h
            self.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny),
                          (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], colour, clip)
            if not sharp_after:
                self.circle(segs[i][1][0], segs[i][1][1], h, colour, clip)


class Canvas(Shapes):
    """An RGBA picture drawn at `scale` times its size, averaged down on output.

    Every fill is opaque, so a fine-grid pixel is either untouched (all zero)
    or fully painted, and the average is a clean coverage value."""

    def __init__(self, width, height, scale=4):
        self.w, self.h, self.s = width, height, scale
        self.fw, self.fh = width * scale, height * scale
        self.buf = bytearray(self.fw * self.fh * 4)

    def fill_rows(self, colour_at):
        """Paints the whole picture, each row in colour_at(y) (y in picture units)."""
        for row in range(self.fh):
            c = bytes(colour_at((row + 0.5) / self.s)) + b"\xff"
            start = row * self.fw * 4
            self.buf[start:start + self.fw * 4] = c * self.fw

    def polygon(self, points, colour, clip=None):
        """Fills a polygon (nonzero winding); colour is an RGB tuple or a function of y."""
        s = self.s
        pts = [(x * s, y * s) for x, y in points]
        y_lo = max(0, math.floor(min(p[1] for p in pts)))
        y_hi = min(self.fh, math.ceil(max(p[1] for p in pts)) + 1)
        cx0, cy0, cx1, cy1 = 0, 0, self.fw, self.fh
        if clip:
            cx0, cy0 = max(0, round(clip[0] * s)), max(0, round(clip[1] * s))
            cx1, cy1 = min(self.fw, round(clip[2] * s)), min(self.fh, round(clip[3] * s))
        edges = list(zip(pts, pts[1:] + pts[:1]))
        for row in range(max(y_lo, cy0), min(y_hi, cy1)):
            yc = row + 0.5
            hits = []
            for (x0, y0), (x1, y1) in edges:
                if y0 == y1:
                    continue
                if (y0 <= yc < y1) or (y1 <= yc < y0):
                    x = x0 + (yc - y0) * (x1 - x0) / (y1 - y0)
                    hits.append((x, 1 if y1 > y0 else -1))
            if not hits:
                continue
            hits.sort()
            c = colour(yc / s) if callable(colour) else colour
            cb = bytes(c) + b"\xff"
            winding = 0
            for i, (x, d) in enumerate(hits):
                before = winding
                winding += d
                if before == 0 and winding != 0:
                    span_start = x
                elif before != 0 and winding == 0:
                    a = max(cx0, math.ceil(span_start - 0.5))
                    b = min(cx1, math.ceil(x - 0.5))
                    if b > a:
                        start = (row * self.fw + a) * 4
                        self.buf[start:start + (b - a) * 4] = cb * (b - a)

    def pixels(self):
        """The picture at its own size: rows of (r, g, b, a) with straight alpha."""
        s, fw = self.s, self.fw
        out = []
        mv = memoryview(self.buf)
        for y in range(self.h):
            sums = [[0, 0, 0, 0] for _ in range(self.w)]
            for sub in range(s):
                row = mv[(y * s + sub) * fw * 4:(y * s + sub + 1) * fw * 4]
                for x in range(self.w):
                    block = row[x * s * 4:(x + 1) * s * 4]
                    acc = sums[x]
                    for c in range(4):
                        acc[c] += sum(block[c::4])
            line = []
            for r, g, b, a in sums:
                if a == 0:
                    line.append((0, 0, 0, 0))
                else:
                    line.append((round(r * 255 / a), round(g * 255 / a),
                                 round(b * 255 / a), round(a / (s * s))))
            out.append(line)
        return out


def number(v):
    text = f"{v:.2f}".rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


class SvgCanvas(Shapes):
    """The same drawing as Canvas, kept as SVG shapes in the picture's own
    units, for a scalable icon. A colour that is a function of y is a
    vertical gradient: every such function here is linear in y."""

    s = 8  # fine enough steps for the curves that come as polygons

    def __init__(self, width, height):
        self.w, self.h = width, height
        self.defs, self.body = [], []
        self.clip_ids = {}

    def _fill(self, colour, y0, y1):
        if not callable(colour):
            return "#%02x%02x%02x" % tuple(colour)
        top, bottom = colour(y0), colour(y1)
        if top == bottom:
            return "#%02x%02x%02x" % tuple(top)
        name = f"g{len(self.defs)}"
        self.defs.append(
            f'<linearGradient id="{name}" gradientUnits="userSpaceOnUse" x1="0" y1="{number(y0)}" '
            f'x2="0" y2="{number(y1)}"><stop offset="0" stop-color="#%02x%02x%02x"/>'
            f'<stop offset="1" stop-color="#%02x%02x%02x"/></linearGradient>' % (tuple(top) + tuple(bottom)))
        return f"url(#{name})"

    def _clip(self, clip):
        if not clip:
            return ""
        key = tuple(number(v) for v in clip)
        if key not in self.clip_ids:
            name = f"c{len(self.clip_ids)}"
            self.clip_ids[key] = name
            x0, y0, x1, y1 = clip
            self.defs.append(f'<clipPath id="{name}"><rect x="{number(x0)}" y="{number(y0)}" '
                             f'width="{number(x1 - x0)}" height="{number(y1 - y0)}"/></clipPath>')
        return f' clip-path="url(#{self.clip_ids[key]})"'

    def polygon(self, points, colour, clip=None):
        ys = [y for _, y in points]
        d = "M" + " ".join(f"{number(x)},{number(y)}" for x, y in points) + "Z"
        self.body.append(f'<path d="{d}" fill="{self._fill(colour, min(ys), max(ys))}"{self._clip(clip)}/>')

    def circle(self, cx, cy, r, colour, clip=None):
        self.body.append(f'<circle cx="{number(cx)}" cy="{number(cy)}" r="{number(r)}" '
                         f'fill="{self._fill(colour, cy - r, cy + r)}"{self._clip(clip)}/>')

    def svg(self):
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                f'<svg xmlns="http://www.w3.org/2000/svg" width="{self.w}" height="{self.h}" '
                f'viewBox="0 0 {self.w} {self.h}">\n'
                + (("<defs>" + "".join(self.defs) + "</defs>\n") if self.defs else "")
                + "\n".join(self.body) + "\n</svg>\n")


def arc(cx, cy, rx, ry, a0, a1, steps=24):
    """Points on an elliptic arc, angles in degrees, y pointing down."""
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * k / steps)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * k / steps)))
            for k in range(steps + 1)]


def glyph_strokes(letter, w):
    """Strokes of a bold Cyrillic capital in a 10 x 14 box (y down), stroke width w."""
    h = w / 2
    bottom = 14 - h
    if letter == "А":
        return [[(0.6, 15), (5, -0.6), (9.4, 15)], [(2.4, 9.6), (7.6, 9.6)]]
    if letter == "Б":
        mid = 6.2
        r = (bottom - mid) / 2
        return [[(9.4 - h, h), (h, h), (h, bottom)],
                [(h, mid), (5.6, mid)] + arc(5.6, mid + r, r + 0.4, r, -90, 90) + [(h, bottom)]]
    if letter == "В":
        mid = 6.6
        r1 = (mid - h) / 2
        r2 = (bottom - mid) / 2
        return [[(h, h), (h, bottom)],
                [(h, h), (5.2, h)] + arc(5.2, h + r1, r1 + 0.2, r1, -90, 90) + [(h, mid)],
                [(h, mid), (5.6, mid)] + arc(5.6, mid + r2, r2 + 0.4, r2, -90, 90) + [(h, bottom)]]
    if letter == "Я":
        mid = 7.6
        r = (mid - h) / 2
        right = 10 - h
        return [[(right, h), (right, 15)],
                [(right, h), (4.8, h)] + arc(4.8, h + r, r + 0.6, r, -90, -270) + [(right, mid)],
                [(5.2, mid + 0.6), (0.7, 15)]]
    raise ValueError(letter)


def draw_letter(cv, letter, x, y, height, colour):
    """Draws a letter whose 10 x 14 box is scaled to `height` and placed at x, y."""
    k = height / 14
    w = 2.5
    for path in glyph_strokes(letter, w):
        cv.stroke([(x + px * k, y + py * k) for px, py in path], w * k, colour,
                  clip=(x - 1.5 * k, y, x + 11.5 * k, y + height))


def arrow(cv, x0, x1, y, width, head, colour):
    """A horizontal arrow from x0 to x1 (either way)."""
    d = 1 if x1 > x0 else -1
    cv.stroke([(x0, y), (x1 - d * head * 0.8, y)], width, colour)
    cv.polygon([(x1, y), (x1 - d * head, y - head * 0.7), (x1 - d * head, y + head * 0.7)], colour)


def draw_logo():
    cv = Canvas(300, 200, 4)
    cv.fill_rows(lambda y: mix(NAVY_TOP, NAVY_BOTTOM, y / 200))
    # A thin stripe of the three page colours along the top edge.
    for i, c in enumerate((KOI8, WIN, DOS)):
        cv.rect(i * 100, 0, (i + 1) * 100, 5, c)
    # A stream of bytes: grey before the percentage slot, coloured after it.
    for x in range(14, 72, 12):
        cv.round_rect(x, 51, x + 8, 59, 1.5, (70, 84, 104))
    colours = [KOI8, WIN, DOS]
    xs = list(range(146, 288, 12))
    for i, x in enumerate(xs):
        t = i / (len(xs) - 1) * 2
        c = mix(colours[int(t)], colours[min(2, int(t) + 1)], t - int(t))
        cv.round_rect(x, 51, x + 8, 59, 1.5, c)
    # The dark slot where the percentage box sits (about x 90..123, y 50..65).
    cv.round_rect(78, 38, 136, 76, 5, (52, 66, 88))
    cv.round_rect(80, 40, 134, 74, 4, (0, 0, 0))
    # Three pages with a letter each, arrows both ways between them.
    tops, bottom = 92, 180
    for i, (c, letter) in enumerate(zip(colours, "АБВ")):
        x0 = 20 + i * 95
        dark = mix(c, (0, 0, 0), 0.35)
        cv.round_rect(x0 + 2, tops + 3, x0 + 72, bottom + 3, 10, (8, 14, 24))
        cv.round_rect(x0, tops, x0 + 70, bottom, 10,
                      lambda y, c=c, dark=dark: mix(mix(c, WHITE, 0.12), dark, (y - tops) / (bottom - tops)))
        draw_letter(cv, letter, x0 + 35 - 5 * 50 / 14, tops + 19, 50, WHITE)
    for i in range(2):
        xa = 20 + i * 95 + 73
        xb = xa + 19
        arrow(cv, xa, xb, 127, 3, 7, (225, 232, 240))
        arrow(cv, xb, xa, 145, 3, 7, (150, 164, 184))
    # A return path from the last page to the first: the six directions in all.
    cv.stroke([(245, 181), (245, 190), (55, 190)], 2.5, (110, 126, 150))
    cv.polygon([(55, 181), (50, 190), (60, 190)], (110, 126, 150))
    return cv


def draw_icon(size, cv=None):
    """The window and menu icon: a dark page with a white Я over a three-colour
    stripe; drawn on cv when given (of that size), else on a new Canvas."""
    if cv is None:
        scale = max(4, 1024 // size) if size < 64 else 4
        cv = Canvas(size, size, scale)
    u = size / 32
    # Sixteen colours cannot carry a gradient, so the 32-pixel page is flat.
    page = (lambda y: mix((34, 56, 88), NAVY_TOP, y / size)) if size > 32 else (24, 40, 64)
    cv.round_rect(0.5 * u, 0.5 * u, 31.5 * u, 31.5 * u, 5 * u, page)
    band_top, band_bottom = 24 * u, 29 * u
    for i, c in enumerate((KOI8, WIN, DOS)):
        cv.rect((3 + i * 9) * u, band_top, (12 + i * 9 - (i == 2)) * u, band_bottom, c)
    draw_letter(cv, "Я", 9 * u, 4 * u, 17 * u, WHITE)
    return cv


# At 16 pixels a drawn-down letter blurs, so the small icon is set pixel by pixel.
ICON_16 = [
    "..nnnnnnnnnnnn..",
    ".nnnnnnnnnnnnnn.",
    "nnnnnwwwwwwwnnnn",
    "nnnnwwnnnnwwnnnn",
    "nnnnwwnnnnwwnnnn",
    "nnnnwwnnnnwwnnnn",
    "nnnnnwwwwwwwnnnn",
    "nnnnnnnwwnwwnnnn",
    "nnnnnnwwnnwwnnnn",
    "nnnnnwwnnnwwnnnn",
    "nnnnnwwnnnwwnnnn",
    "nnnnwwnnnnwwnnnn",
    "nnnnnnnnnnnnnnnn",
    "ngggggbbbbooooon",
    "ngggggbbbbooooon",
    ".nnnnnnnnnnnnnn.",
]
ICON_16_COLOURS = {"n": (24, 40, 64), "w": WHITE,
                   "g": KOI8, "b": WIN, "o": DOS}


def icon_16_pixels():
    return [[ICON_16_COLOURS[ch] + (255,) if ch != "." else (0, 0, 0, 0) for ch in line]
            for line in ICON_16]


# ---- PNG output -------------------------------------------------------------

def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))


def write_png(path, width, height, colour_type, bit_depth, rows, palette=None, trns=None):
    raw = b"".join(b"\x00" + r for r in rows)
    data = b"\x89PNG\r\n\x1a\n"
    data += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0))
    if palette is not None:
        data += png_chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        data += png_chunk(b"tRNS", trns)
    data += png_chunk(b"IDAT", zlib.compress(raw, 9))
    data += png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def icon_palette():
    """The small icons' colours: the page, white, the three bands and the
    in-between shades their edges need."""
    navy = ICON_16_COLOURS["n"]
    shades = [navy, WHITE, KOI8, WIN, DOS]
    shades += [mix(navy, WHITE, k / 9) for k in range(1, 9)]
    shades += [mix(KOI8, WIN, 0.5), mix(WIN, DOS, 0.5)]
    return shades


def write_palette_icon(path, pix):
    """16 colours, 4 bits a pixel; index 0 is the transparent corner colour."""
    size = len(pix)
    palette = [(0, 0, 0)] + icon_palette()
    palette += [(0, 0, 0)] * (16 - len(palette))

    def nearest(c):
        return min(range(1, 16), key=lambda i: sum((c[k] - palette[i][k]) ** 2 for k in range(3)))

    rows = []
    for row in pix:
        idx = [nearest(p[:3]) if p[3] >= 128 else 0 for p in row]
        idx += [0] * (len(idx) % 2)
        rows.append(bytes((idx[i] << 4) | idx[i + 1] for i in range(0, len(idx), 2)))
    write_png(path, size, size, 3, 4, rows, palette=palette, trns=b"\x00")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    logo = draw_logo().pixels()
    write_png(os.path.join(out, "logo.png"), 300, 200, 2, 8,
              [bytes(v for p in row for v in p[:3]) for row in logo])
    write_palette_icon(os.path.join(out, "icon-16.png"), icon_16_pixels())
    write_palette_icon(os.path.join(out, "icon-32.png"), draw_icon(32).pixels())
    for size in (48, 64, 128, 256):
        pix = draw_icon(size).pixels()
        write_png(os.path.join(out, f"icon-{size}.png"), size, size, 6, 8,
                  [bytes(v for p in row for v in p) for row in pix])
    # The scalable icon is the 256-pixel drawing kept as shapes.
    vector = SvgCanvas(256, 256)
    draw_icon(256, vector)
    with open(os.path.join(out, "icon.svg"), "w", encoding="utf-8", newline="\n") as f:
        f.write(vector.svg())


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the pictures of plv.dll's resource module and writes them, ready
for the resource compiler.

    make_resources.py [OUTPUT_FOLDER]
    make_resources.py --check FOLDER

Writes into OUTPUT_FOLDER (default: the folder of this script):

- pictures.rc, the resource statements for everything below; plv.rc
  includes it;
- each cursor image and icon image as the platform keeps it in a module
  (cursor_NAME_BITS.bin: the hot spot, then the DIB with its AND mask;
  icon_NAME_BITS.bin: the DIB with its AND mask), and each cursor group and
  icon group directory (cursor_NAME.grp, icon_NAME.grp);
- the bitmaps as .bmp files (the resource compiler keeps the DIB and drops
  the file header);
- splash.png, the splash bitmap converted from splash.bmp as written, and
  preview.png, every other picture on one sheet, both for people to look at.

Cursors and icons are written as raw resources of their standard types
rather than through the resource compiler's CURSOR and ICON statements:
windres stores a bit count of 1 in every entry of a cursor group it makes,
whatever the depths of the images, and the window system then picks the
wrong image of a cursor with several depths. Here each group entry carries
its image's real size and depth.

The resource files are the same byte for byte on every run and every
machine: the drawing uses only the standard library, and coordinates that
come from transcendental functions are rounded to 1/64 of a pixel before
they are drawn. The PNG files show the same pixels everywhere, but their
compressed bytes depend on the zlib at hand. With --check, nothing is
written: the files in FOLDER are compared with a fresh drawing (the PNG
files by header, palette and pixels), each difference is named, and the
exit status is 1 if there is any. A test runs that check on the committed
files.
"""

import math
import os
import struct
import sys
import zlib

# ------------------------------------------------------------------ colours

# The sixteen colours of the standard VGA palette, in the platform's order.
VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
MONO = [(0, 0, 0), (255, 255, 255)]
BLACK, WHITE = (0, 0, 0), (255, 255, 255)
BUTTON_FACE = (192, 192, 192)


def snap(v):
    """A coordinate rounded to 1/64 pixel (see the module note)."""
    return round(v * 64) / 64


def nearest(palette, colour):
    best, best_d = 0, None
    for i, p in enumerate(palette):
        d = (p[0] - colour[0]) ** 2 + (p[1] - colour[1]) ** 2 + (p[2] - colour[2]) ** 2
        if best_d is None or d < best_d:
            best, best_d = i, d
    return best


def lerp(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


# ------------------------------------------------------------------ drawing

class Canvas:
    """Anti-aliased drawing on width x height pixels with an alpha channel.

    Pixel (x, y) covers [x, x+1) x [y, y+1), y downwards. Shapes are tested
    at samples x samples points per pixel; with samples=1 only at the pixel
    centre, which gives the hard edges that 16-colour and monochrome
    pictures need.
    """

    def __init__(self, width, height, background=None, samples=4):
        self.w, self.h, self.samples = width, height, samples
        n = width * height
        colour = background or (0, 0, 0)
        self.r = [float(colour[0])] * n
        self.g = [float(colour[1])] * n
        self.b = [float(colour[2])] * n
        self.a = [1.0 if background else 0.0] * n

    def blend(self, i, colour, alpha):
        if alpha <= 0.0:
            return
        a0 = self.a[i]
        a = alpha + a0 * (1.0 - alpha)
        k = a0 * (1.0 - alpha)
        self.r[i] = (colour[0] * alpha + self.r[i] * k) / a
        self.g[i] = (colour[1] * alpha + self.g[i] * k) / a
        self.b[i] = (colour[2] * alpha + self.b[i] * k) / a
        self.a[i] = a

    def offsets(self):
        s = self.samples
        return [(k + 0.5) / s for k in range(s)]

    def cover(self, inside, box):
        """Coverage of the shape `inside` within the box (x0, y0, x1, y1):
        {pixel index: covered share}."""
        x0, y0, x1, y1 = box
        x0, y0 = max(0, int(math.floor(x0))), max(0, int(math.floor(y0)))
        x1, y1 = min(self.w, int(math.ceil(x1))), min(self.h, int(math.ceil(y1)))
        offs = self.offsets()
        total = len(offs) ** 2
        result = {}
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = 0
                for oy in offs:
                    for ox in offs:
                        if inside(x + ox, y + oy):
                            hits += 1
                if hits:
                    result[y * self.w + x] = hits / total
        return result

    def paint(self, coverage, colour, opacity=1.0):
        """colour: an (r, g, b) tuple or a function of (x, y) giving one."""
        for i, c in coverage.items():
            col = colour(i % self.w, i // self.w) if callable(colour) else colour
            self.blend(i, col, c * opacity)

    def fill(self, inside, box, colour, opacity=1.0):
        self.paint(self.cover(inside, box), colour, opacity)

    def stroke(self, polylines, width, colour, opacity=1.0):
        """Round-capped strokes along polylines, drawn as one shape: where
        segments overlap, the pixel is covered once."""
        radius = width / 2.0
        r2 = radius * radius
        offs = self.offsets()
        total = len(offs) ** 2
        masks = {}
        for line in polylines:
            pairs = list(zip(line, line[1:])) or [(line[0], line[0])]
            for (ax, ay), (bx, by) in pairs:
                x0 = max(0, int(math.floor(min(ax, bx) - radius)))
                x1 = min(self.w, int(math.ceil(max(ax, bx) + radius)))
                y0 = max(0, int(math.floor(min(ay, by) - radius)))
                y1 = min(self.h, int(math.ceil(max(ay, by) + radius)))
                for y in range(y0, y1):
                    for x in range(x0, x1):
                        bit, mask = 1, 0
                        for oy in offs:
                            for ox in offs:
                                if segment_distance2(x + ox, y + oy, ax, ay, bx, by) <= r2:
                                    mask |= bit
                                bit <<= 1
                        if mask:
                            i = y * self.w + x
                            masks[i] = masks.get(i, 0) | mask
        coverage = {i: bin(m).count("1") / total for i, m in masks.items()}
        self.paint(coverage, colour, opacity)

    def picture(self):
        """The drawing as a Picture: pixels at least half covered are kept,
        the rest are transparent."""
        rows = []
        for y in range(self.h):
            row = []
            for x in range(self.w):
                i = y * self.w + x
                if self.a[i] >= 0.5:
                    row.append(tuple(min(255, max(0, int(round(c[i])))) for c in (self.r, self.g, self.b)))
                else:
                    row.append(None)
            rows.append(row)
        return Picture(rows)


def segment_distance2(px, py, ax, ay, bx, by):
    """Squared distance from point p to the segment a-b."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else ((px - ax) * dx + (py - ay) * dy) / length2
    t = max(0.0, min(1.0, t))
    ex, ey = px - (ax + t * dx), py - (ay + t * dy)
    return ex * ex + ey * ey


def disc(cx, cy, r):
    return (lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r), (cx - r, cy - r, cx + r, cy + r)


def ring(cx, cy, r0, r1):
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        return r0 * r0 <= d2 <= r1 * r1
    return inside, (cx - r1, cy - r1, cx + r1, cy + r1)


def capsule(ax, ay, bx, by, r):
    return ((lambda x, y: segment_distance2(x, y, ax, ay, bx, by) <= r * r),
            (min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r))


def rect(x0, y0, x1, y1):
    return (lambda x, y: x0 <= x < x1 and y0 <= y < y1), (x0, y0, x1, y1)


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside, (x0, y0, x1, y1)


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return inside, (min(xs), min(ys), max(xs), max(ys))


# ------------------------------------------------------------------ pictures

class Picture:
    """Rows top to bottom of (r, g, b) tuples; None is transparent."""

    def __init__(self, rows):
        self.rows = rows
        self.h = len(rows)
        self.w = len(rows[0])

    def indices(self, palette):
        """Each pixel as the index of its nearest palette colour;
        transparent pixels take index 0, which must be black."""
        cache = {}
        out = []
        for row in self.rows:
            line = []
            for p in row:
                if p is None:
                    line.append(0)
                    continue
                if p not in cache:
                    cache[p] = nearest(palette, p)
                line.append(cache[p])
            out.append(line)
        return out

    def transparent(self):
        return [[1 if p is None else 0 for p in row] for row in self.rows]


def pixel_art(art, key):
    """A Picture from rows of characters, each mapped through key (a
    character missing from key is transparent)."""
    width = len(art[0])
    for line in art:
        assert len(line) == width, line
    return Picture([[key.get(ch) for ch in line] for line in art])


ART_KEY = {
    '.': BUTTON_FACE, 'k': BLACK, 'w': WHITE, 'g': (128, 128, 128),
    'y': (255, 255, 0), 'Y': (128, 128, 0), 'r': (255, 0, 0), 'R': (128, 0, 0),
    'b': (0, 0, 255), 'B': (0, 0, 128), 'c': (0, 255, 255), 'C': (0, 128, 128),
    'n': (0, 255, 0), 'G': (0, 128, 0), 'm': (255, 0, 255), 'l': BUTTON_FACE,
}


def adaptive_palette(pictures, count):
    """A palette of at most count colours for the pictures, by median cut
    over their colour histogram. Entry 0 is black (the colour under
    transparent pixels of cursors and icons); the table is padded with
    black to count entries."""
    histogram = {}
    for picture in pictures:
        for row in picture.rows:
            for p in row:
                if p is not None:
                    histogram[p] = histogram.get(p, 0) + 1
    boxes = [sorted(histogram.items())]
    wanted = count - 1  # entry 0 is kept for black

    def stats(box):
        lo = [min(c[0][k] for c in box) for k in range(3)]
        hi = [max(c[0][k] for c in box) for k in range(3)]
        ranges = [h - l for h, l in zip(hi, lo)]
        channel = max(range(3), key=lambda k: (ranges[k], -k))
        population = sum(c[1] for c in box)
        return ranges[channel] * population, channel

    scores = [stats(b) for b in boxes]
    while len(boxes) < wanted:
        best = None
        for i, box in enumerate(boxes):
            if len(box) > 1 and scores[i][0] > 0 and (best is None or scores[i][0] > scores[best][0]):
                best = i
        if best is None:
            break
        box = boxes[best]
        channel = scores[best][1]
        box = sorted(box, key=lambda c: (c[0][channel], c[0]))
        half = sum(c[1] for c in box) / 2.0
        running, cut = 0, 1
        for k, c in enumerate(box[:-1]):
            running += c[1]
            cut = k + 1
            if running >= half:
                break
        boxes[best:best + 1] = [box[:cut], box[cut:]]
        scores[best:best + 1] = [stats(box[:cut]), stats(box[cut:])]
    palette = [BLACK]
    for box in boxes:
        population = sum(c[1] for c in box)
        palette.append(tuple(int(round(sum(c[0][k] * c[1] for c in box) / population)) for k in range(3)))
    return palette + [BLACK] * (count - len(palette))


# ------------------------------------------------------------------ formats

def pack_rows(rows, width, bpp):
    """Index rows (top to bottom) as DIB scan lines: bottom-up, each padded
    to a multiple of four bytes."""
    stride = ((width * bpp + 31) // 32) * 4
    out = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, v in enumerate(row):
            if bpp == 8:
                line[x] = v
            elif bpp == 4:
                line[x // 2] |= v << (4 if x % 2 == 0 else 0)
            elif v:
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return bytes(out)


def colour_table(palette, entries):
    table = bytearray()
    for r, g, b in list(palette)[:entries] + [BLACK] * (entries - len(palette)):
        table += bytes((b, g, r, 0))
    return bytes(table)


def info_header(width, height, bpp, colours_used, image_size):
    """BITMAPINFOHEADER, uncompressed (BI_RGB)."""
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bpp, 0, image_size, 0, 0, colours_used, 0)


def bitmap_file(picture, bpp, palette):
    """A .bmp file: the colour table has all 2^bpp entries and says so."""
    entries = 1 << bpp
    pixels = pack_rows(picture.indices(palette), picture.w, bpp)
    info = info_header(picture.w, picture.h, bpp, entries, len(pixels)) + colour_table(palette, entries)
    offset = 14 + len(info)
    return struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset) + info + pixels


def icon_image(picture, bpp, palette):
    """An icon image as stored in a module: a DIB of twice the height
    holding the colour image and then the AND mask (1: transparent)."""
    entries = 1 << bpp
    xor = pack_rows(picture.indices(palette), picture.w, bpp)
    mask = pack_rows(picture.transparent(), picture.w, 1)
    return info_header(picture.w, 2 * picture.h, bpp, 0, len(xor) + len(mask)) + \
        colour_table(palette, entries) + xor + mask


def cursor_image(picture, bpp, palette, hotspot):
    """A cursor image as stored in a module: the hot spot, then the DIB."""
    return struct.pack('<HH', *hotspot) + icon_image(picture, bpp, palette)


def cursor_group(entries):
    """Cursor group directory; entries are (picture, bpp, size, image id).
    A cursor entry gives width and the DIB's doubled height as words."""
    out = struct.pack('<HHH', 0, 2, len(entries))
    for picture, bpp, size, ident in entries:
        out += struct.pack('<HHHHIH', picture.w, 2 * picture.h, 1, bpp, size, ident)
    return out


def icon_group(entries):
    """Icon group directory; entries are (picture, bpp, size, image id)."""
    out = struct.pack('<HHH', 0, 1, len(entries))
    for picture, bpp, size, ident in entries:
        colours = (1 << bpp) if bpp < 8 else 0
        out += struct.pack('<BBBBHHIH', picture.w, picture.h, colours, 0, 1, bpp, size, ident)
    return out


def png_indexed(width, height, palette, index_rows):
    def chunk(tag, data):
        return struct.pack('>I', len(data)) + tag + data + struct.pack('>I', zlib.crc32(tag + data) & 0xFFFFFFFF)
    raw = b''.join(b'\x00' + bytes(row) for row in index_rows)
    plte = b''.join(bytes(c) for c in palette)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 3, 0, 0, 0)) +
            chunk(b'PLTE', plte) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def png_content(data):
    """What a PNG file shows: its header, palette and uncompressed pixel
    rows, which do not depend on the compressor that wrote it."""
    pos, parts, idat = 8, [], b''
    while pos < len(data):
        length, tag = struct.unpack_from('>I4s', data, pos)
        body = data[pos + 8:pos + 8 + length]
        if tag == b'IDAT':
            idat += body
        elif tag != b'IEND':
            parts.append((tag, body))
        pos += 12 + length
    return parts, zlib.decompress(idat)


def png_from_bmp(bmp):
    """An 8-bit .bmp file (as bitmap_file writes it) as an indexed PNG."""
    offset, = struct.unpack_from('<I', bmp, 10)
    _, width, height, _, bpp, _, _, _, _, used, _ = struct.unpack_from('<IiiHHIIiiII', bmp, 14)
    assert bpp == 8
    entries = used or 256
    palette = [(bmp[54 + 4 * k + 2], bmp[54 + 4 * k + 1], bmp[54 + 4 * k]) for k in range(entries)]
    stride = (width + 3) // 4 * 4
    rows = [bmp[offset + (height - 1 - y) * stride: offset + (height - 1 - y) * stride + width]
            for y in range(height)]
    return png_indexed(width, height, palette, rows)


# ------------------------------------------------------------------ lettering

# A stroke font on a grid 4 wide and 6 high (y downwards), capitals,
# digits and a few signs; each glyph is a list of polylines.
_O = [(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)]
_P = [(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)]
FONT = {
    'A': [[(0, 6), (2, 0), (4, 6)], [(0.7, 4), (3.3, 4)]],
    'B': [[(0, 3), (3, 3), (4, 4), (4, 5), (3, 6), (0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3)]],
    'C': [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5)]],
    'D': [[(0, 0), (0, 6), (2.5, 6), (4, 4.5), (4, 1.5), (2.5, 0), (0, 0)]],
    'E': [[(4, 0), (0, 0), (0, 6), (4, 6)], [(0, 3), (3, 3)]],
    'F': [[(4, 0), (0, 0), (0, 6)], [(0, 3), (3, 3)]],
    'G': [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5), (4, 3.5), (2.5, 3.5)]],
    'H': [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]],
    'I': [[(1, 0), (3, 0)], [(2, 0), (2, 6)], [(1, 6), (3, 6)]],
    'J': [[(4, 0), (4, 5), (3, 6), (1, 6), (0, 5)]],
    'K': [[(0, 0), (0, 6)], [(4, 0), (0, 3.6)], [(1.4, 2.4), (4, 6)]],
    'L': [[(0, 0), (0, 6), (4, 6)]],
    'M': [[(0, 6), (0, 0), (2, 3.5), (4, 0), (4, 6)]],
    'N': [[(0, 6), (0, 0), (4, 6), (4, 0)]],
    'O': [_O],
    'P': [_P],
    'Q': [_O, [(2.5, 4.5), (4, 6.3)]],
    'R': [_P, [(2, 3), (4, 6)]],
    'S': [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 2), (1, 3), (3, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5)]],
    'T': [[(0, 0), (4, 0)], [(2, 0), (2, 6)]],
    'U': [[(0, 0), (0, 5), (1, 6), (3, 6), (4, 5), (4, 0)]],
    'V': [[(0, 0), (2, 6), (4, 0)]],
    'W': [[(0, 0), (1, 6), (2, 2.5), (3, 6), (4, 0)]],
    'X': [[(0, 0), (4, 6)], [(4, 0), (0, 6)]],
    'Y': [[(0, 0), (2, 3), (4, 0)], [(2, 3), (2, 6)]],
    'Z': [[(0, 0), (4, 0), (0, 6), (4, 6)]],
    '0': [[(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)], [(3.6, 0.8), (0.4, 5.2)]],
    '1': [[(1, 1), (2, 0), (2, 6)], [(1, 6), (3, 6)]],
    '2': [[(0, 1), (1, 0), (3, 0), (4, 1), (4, 2), (0, 6), (4, 6)]],
    '3': [[(0, 1), (1, 0), (3, 0), (4, 1), (4, 2), (3, 3), (1.5, 3)],
          [(3, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5)]],
    '4': [[(3, 6), (3, 0), (0, 4), (4, 4)]],
    '5': [[(4, 0), (0, 0), (0, 3), (3, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5)]],
    '6': [[(3.5, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5), (4, 4), (3, 3), (0, 3)]],
    '7': [[(0, 0), (4, 0), (1.5, 6)]],
    '8': [[(1, 3), (0, 2), (0, 1), (1, 0), (3, 0), (4, 1), (4, 2), (3, 3), (1, 3), (0, 4), (0, 5), (1, 6),
           (3, 6), (4, 5), (4, 4), (3, 3)]],
    '9': [[(0.5, 6), (3, 6), (4, 5), (4, 1), (3, 0), (1, 0), (0, 1), (0, 2), (1, 3), (4, 3)]],
    '-': [[(0.5, 3), (3.5, 3)]],
    '.': [[(2, 6)]],
    ',': [[(2, 5.6), (1.4, 7)]],
    '=': [[(0.5, 2), (3.5, 2)], [(0.5, 4), (3.5, 4)]],
    ':': [[(2, 1.8)], [(2, 5.2)]],
    '/': [[(0.5, 6), (3.5, 0)]],
    ' ': [],
}
ADVANCE = 6.0  # grid units from one letter to the next


def lettering(text, x, y, height, spacing=1.0, anchor='left'):
    """Polylines spelling text with capitals `height` pixels high, the top
    left (or top centre, top right) at x, y."""
    scale = height / 6.0
    width = ((len(text) - 1) * ADVANCE * spacing + 4) * scale if text else 0
    if anchor == 'centre':
        x -= width / 2
    elif anchor == 'right':
        x -= width
    lines = []
    for k, ch in enumerate(text):
        left = x + k * ADVANCE * spacing * scale
        for line in FONT[ch]:
            lines.append([(snap(left + px * scale), snap(y + py * scale)) for px, py in line])
    return lines


# ------------------------------------------------------------------ splash

def chebyshev_window(n, attenuation):
    """The Dolph-Chebyshev window of odd length n with side lobes
    `attenuation` dB down, peak 1: the inverse transform of the Chebyshev
    polynomial of order n-1 sampled on the stretched unit circle."""
    order = n - 1
    x0 = math.cosh(math.acosh(10 ** (attenuation / 20.0)) / order)

    def chebyshev(x):
        if abs(x) <= 1:
            return math.cos(order * math.acos(x))
        return math.cosh(order * math.acosh(abs(x))) * (1 if x > 0 or order % 2 == 0 else -1)

    spectrum = [chebyshev(x0 * math.cos(math.pi * k / n)) for k in range(n)]
    window = [sum(spectrum[k] * math.cos(2 * math.pi * k * (i - order / 2.0) / n) for k in range(n))
              for i in range(n)]
    peak = max(window)
    return [v / peak for v in window]


def response_db(window, omega):
    """20 log10 |W(omega)| / W(0) of a symmetric window, floored at -200."""
    centre = (len(window) - 1) / 2.0
    value = sum(w * math.cos(omega * (i - centre)) for i, w in enumerate(window)) / sum(window)
    return 20 * math.log10(abs(value)) if abs(value) > 1e-10 else -200.0


SPLASH_SIZE = 394
TAPS, SIDE_LOBES = 31, 60
AMBER, AMBER_LIGHT = (255, 172, 64), (255, 214, 140)
CYAN = (96, 206, 255)
CORAL = (255, 112, 92)
INK, INK_DIM = (238, 243, 255), (150, 176, 214)
FRAME = (84, 112, 160)


def splash():
    size = SPLASH_SIZE
    canvas = Canvas(size, size, background=(0, 0, 0))
    # Background: a deep blue ramp with a soft glow behind the title.
    top, bottom, glow = (20, 34, 66), (5, 10, 26), (30, 44, 70)
    for y in range(size):
        base = lerp(top, bottom, y / (size - 1))
        for x in range(size):
            d = math.sqrt((x - 197) ** 2 + ((y - 50) * 1.6) ** 2) / 240.0
            k = max(0.0, 1.0 - d) ** 2
            i = y * size + x
            canvas.r[i], canvas.g[i], canvas.b[i] = (base[0] + glow[0] * k, base[1] + glow[1] * k,
                                                     base[2] + glow[2] * k)

    # Title.
    canvas.stroke(lettering("CORVEX", 197, 22, 36, spacing=1.12, anchor='centre'), 5.2, INK)
    canvas.stroke([[(138, 70.5), (256, 70.5)]], 2.0, AMBER)
    canvas.stroke(lettering("GRAPHICS RUNTIME", 197, 79, 8, spacing=1.3, anchor='centre'), 1.35, INK_DIM)

    window = chebyshev_window(TAPS, SIDE_LOBES)
    left, right = 44, 362

    # Upper panel: the window, one stem per tap.
    p_top, p_bottom = 112, 226
    panel(canvas, left, p_top, right, p_bottom)
    canvas.stroke(lettering("DOLPH-CHEBYSHEV WINDOW   N = %d" % TAPS, left + 8, p_top + 8, 6, spacing=1.15),
                  1.1, INK_DIM)
    base_y, peak_y = p_bottom - 12, p_top + 26
    step = (right - left - 40) / (TAPS - 1)
    tips = []
    for i, w in enumerate(window):
        x = snap(left + 20 + i * step)
        y = snap(base_y - (base_y - peak_y) * w)
        tips.append((x, y))
    canvas.stroke([tips], 1.2, AMBER, opacity=0.35)
    canvas.stroke([[(x, base_y), (x, y)] for x, y in tips], 1.6, AMBER)
    canvas.stroke([[(left + 12, base_y), (right - 12, base_y)]], 1.0, FRAME)
    for x, y in tips:
        canvas.fill(*disc(x, y, 2.7), AMBER_LIGHT)

    # Lower panel: the spectrum in dB, equal side lobes at -60 dB.
    s_top, s_bottom = 252, 366
    panel(canvas, left, s_top, right, s_bottom)
    plot_top, plot_bottom = s_top + 22, s_bottom - 6
    floor_db = -100.0

    def y_of(db):
        return plot_top + (plot_bottom - plot_top) * (max(db, floor_db) / floor_db)

    for db in range(0, -101, -20):
        y = snap(y_of(db))
        canvas.stroke([[(left + 1, y), (right - 1, y)]], 1.0, WHITE, opacity=0.08)
        canvas.stroke(lettering(str(db), left - 5, y - 2.5, 5, anchor='right'), 1.0, INK_DIM)
    canvas.stroke(lettering("SPECTRUM", left + 8, s_top + 8, 6, spacing=1.15), 1.1, INK_DIM)
    canvas.stroke(lettering("DB", left - 5, s_top + 4, 5, anchor='right'), 1.0, INK_DIM)

    x0, x1 = left + 2, right - 2
    curve = []
    columns = {}
    for k in range(2 * (x1 - x0) + 1):
        x = x0 + k / 2.0
        omega = math.pi * (x - x0) / (x1 - x0)
        y = snap(y_of(response_db(window, omega)))
        curve.append((x, y))
        columns.setdefault(int(x), []).append(y)

    # Area under the curve, fading downwards.
    def under(x, y):
        ys = columns.get(int(x))
        return ys is not None and y >= min(ys)

    fade = canvas.cover(under, (x0, plot_top, x1, plot_bottom))
    for i, c in fade.items():
        y = i // size
        canvas.blend(i, CYAN, c * (0.32 - 0.26 * (y - plot_top) / (plot_bottom - plot_top)))
    dash_y = snap(y_of(-SIDE_LOBES))
    dashes = [[(x, dash_y), (min(x + 6, right - 2), dash_y)] for x in range(left + 4, right - 2, 10)]
    canvas.stroke(dashes, 1.2, CORAL, opacity=0.9)
    canvas.stroke(lettering("-%d DB" % SIDE_LOBES, right - 8, dash_y - 10, 5, anchor='right'), 1.0, CORAL)
    canvas.stroke([curve], 1.7, CYAN)

    canvas.stroke(lettering("VERSION 6.1.0.1296", 197, 379, 5, spacing=1.2, anchor='centre'), 1.0, INK_DIM)
    return canvas.picture()


def panel(canvas, x0, y0, x1, y1):
    canvas.fill(*rounded_rect(x0, y0, x1, y1, 5), WHITE, opacity=0.045)
    canvas.stroke([[(x0 + 5, y0), (x1 - 5, y0)], [(x0 + 5, y1), (x1 - 5, y1)],
                   [(x0, y0 + 5), (x0, y1 - 5)], [(x1, y0 + 5), (x1, y1 - 5)]], 1.0, FRAME, opacity=0.8)
    for cx, cy, a0 in ((x0 + 5, y0 + 5, 180), (x1 - 5, y0 + 5, 270), (x1 - 5, y1 - 5, 0), (x0 + 5, y1 - 5, 90)):
        arc = [(snap(cx + 5 * math.cos(math.radians(a0 + k * 15))), snap(cy + 5 * math.sin(math.radians(a0 + k * 15))))
               for k in range(7)]
        canvas.stroke([arc], 1.0, FRAME, opacity=0.8)


# ------------------------------------------------------------------ cursors

def outlined(inside, size=32):
    """A monochrome picture of a shape given at pixel level: white inside,
    black along its edge, transparent outside."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            if not inside(x, y):
                row.append(None)
                continue
            edge = any(not (0 <= x + dx < size and 0 <= y + dy < size and inside(x + dx, y + dy))
                       for dx in (-1, 0, 1) for dy in (-1, 0, 1))
            row.append(BLACK if edge else WHITE)
        rows.append(row)
    return Picture(rows)


def at_centres(inside):
    return lambda x, y: inside(x + 0.5, y + 0.5)


ARROW_SHAPE = [(0, 0), (0, 18), (4.2, 14.2), (7.2, 20.6), (10, 19.4), (7, 13), (12.6, 13), (0, 0)]


def arrow_cursor():
    return outlined(at_centres(polygon(ARROW_SHAPE)[0]))


def arroplus_cursor():
    arrow = polygon(ARROW_SHAPE)[0]
    plus = [rect(16, 18.5, 27, 23.5)[0], rect(19, 15.5, 24, 26.5)[0]]
    picture = outlined(at_centres(lambda x, y: arrow(x, y) or any(p(x, y) for p in plus)))
    return picture


def fourarrow_cursor():
    cx, cy = 15.5, 14.5
    parts = [rect(cx - 8, cy - 1.5, cx + 8, cy + 1.5)[0], rect(cx - 1.5, cy - 8, cx + 1.5, cy + 8)[0]]
    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        tip = (cx + 13 * dx, cy + 13 * dy)
        base = (cx + 7 * dx, cy + 7 * dy)
        side = (dy * 4.5, dx * 4.5)
        parts.append(polygon([tip, (base[0] + side[0], base[1] + side[1]),
                              (base[0] - side[0], base[1] - side[1])])[0])
    return outlined(at_centres(lambda x, y: any(p(x, y) for p in parts)))


def circle_cursor():
    """A ring round the hot spot at 16, 16, black between white, and a dot
    on the hot spot itself."""
    rows = []
    for y in range(32):
        row = []
        for x in range(32):
            d = math.sqrt((x - 16) ** 2 + (y - 16) ** 2)
            if abs(d - 9) <= 0.5:
                row.append(BLACK)
            elif abs(d - 9) <= 1.5:
                row.append(WHITE)
            elif (x, y) == (16, 16):
                row.append(BLACK)
            elif max(abs(x - 16), abs(y - 16)) == 1:
                row.append(WHITE)
            else:
                row.append(None)
        rows.append(row)
    return Picture(rows)


def bordered(pixels, colour, border):
    """The pixels in one colour with a one-pixel border of the other round
    them, so that the drawing shows on dark and light backgrounds alike."""
    rows = []
    for y in range(32):
        row = []
        for x in range(32):
            if (x, y) in pixels:
                row.append(colour)
            elif any((x + dx, y + dy) in pixels for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                row.append(border)
            else:
                row.append(None)
        rows.append(row)
    return Picture(rows)


def dblcross_cursor():
    """Cross hairs drawn as pairs of lines, open in the middle, with the
    hot spot 15, 15 marked by a dot."""
    black = {(15, 15)}
    for d in range(4, 15):
        for along in (15 - d, 15 + d):
            black |= {(13, along), (17, along), (along, 13), (along, 17)}
    return bordered(black, BLACK, WHITE)


def whitecross_cursor():
    """Thin white cross hairs through 15, 15, edged in black."""
    white = {(15, k) for k in range(1, 30)} | {(k, 15) for k in range(1, 30)}
    return bordered(white, WHITE, BLACK)


def magnifier(sign, bpp):
    """A magnifying glass with its lens centred on 8, 8 and a plus or minus
    sign in it; monochrome, 16 or 256 colours."""
    samples = 4 if bpp == 8 else 1
    c = Canvas(32, 32, samples=samples)
    cx = cy = 8.5
    lens, handle = disc(cx, cy, 8.0), capsule(14.6, 14.6, 22.5, 22.5, 3.4)
    if bpp == 1:
        halo = [disc(cx, cy, 9.0), capsule(14.6, 14.6, 22.5, 22.5, 4.4)]
        for shape in halo:
            c.fill(*shape, WHITE)
        c.fill(*lens, BLACK)
        c.fill(*handle, BLACK)
        c.fill(*disc(cx, cy, 5.6), WHITE)
        symbol = BLACK
    else:
        c.fill(*lens, BLACK)
        c.fill(*handle, BLACK)
        if bpp == 4:
            c.fill(*ring(cx, cy, 5.6, 7.0), (128, 128, 128))
            c.fill(*capsule(15.2, 15.2, 22.0, 22.0, 2.2), (128, 0, 0))
            c.fill(*disc(cx, cy, 5.6), WHITE)
            glint = ring(cx, cy, 3.4, 4.6)[0]
            c.fill(lambda x, y: glint(x, y) and x + y < 2 * cx - 2.5, (cx - 5, cy - 5, cx + 5, cy + 5), (0, 255, 255))
            symbol = (0, 0, 128)
        else:
            c.fill(*ring(cx, cy, 5.4, 7.1), lambda x, y: lerp((210, 214, 222), (92, 98, 112), (x + y) / 34.0))
            c.fill(*capsule(15.2, 15.2, 22.0, 22.0, 2.3),
                   lambda x, y: lerp((178, 112, 52), (96, 52, 20), min(1.0, abs(x - y) / 4.0)))
            c.fill(*disc(cx, cy, 5.5),
                   lambda x, y: lerp((246, 251, 255), (168, 206, 240), min(1.0, math.sqrt((x - 6.5) ** 2 + (y - 6.5) ** 2) / 7.0)))
            symbol = (20, 40, 120)
    c.fill(*rect(cx - 3.5, cy - 1, cx + 3.5, cy + 1), symbol)
    if sign == '+':
        c.fill(*rect(cx - 1, cy - 3.5, cx + 1, cy + 3.5), symbol)
    return c.picture()


# The cursors: name, then per image the depth, the drawing and the hot spot.
def cursors():
    zoom_in = {bpp: magnifier('+', bpp) for bpp in (1, 4, 8)}
    zoom_out = {bpp: magnifier('-', bpp) for bpp in (1, 4, 8)}
    return [
        ("ARROW", [(1, arrow_cursor(), (0, 0))]),
        ("ARROPLUS", [(1, arroplus_cursor(), (0, 0))]),
        ("FOURARRO", [(1, fourarrow_cursor(), (15, 14))]),
        ("CIRCLE", [(1, circle_cursor(), (16, 16))]),
        ("DBLCROSS", [(1, dblcross_cursor(), (15, 15))]),
        ("WHITECR", [(1, whitecross_cursor(), (15, 15))]),
        ("ZOOMIN", [(1, zoom_in[1], (8, 8)), (4, zoom_in[4], (0, 0)), (8, zoom_in[8], (8, 8))]),
        ("ZOOMOUT", [(1, zoom_out[1], (8, 8)), (4, zoom_out[4], (7, 8)), (8, zoom_out[8], (8, 8))]),
    ]


# ------------------------------------------------------------------ icons

def acx_icon(bpp):
    """The application icon: a blue tile with a small window plot."""
    samples = 4 if bpp == 8 else 1
    c = Canvas(32, 32, samples=samples)
    tile = rounded_rect(1, 1, 31, 31, 5)
    if bpp == 8:
        c.fill(*tile, lambda x, y: lerp((46, 92, 178), (14, 34, 92), y / 31.0))
        stem, tip, axis = AMBER, AMBER_LIGHT, (226, 234, 250)
    else:
        c.fill(*tile, (0, 0, 128))
        stem, tip, axis = (255, 255, 0), (255, 255, 0), WHITE
    c.fill(*rect(5, 25, 27, 26), axis)
    c.fill(*rect(5, 6, 6, 26), axis)
    window = chebyshev_window(9, 40)
    for i, w in enumerate(window):
        x = 8.5 + i * 2.25
        height = snap(17.0 * w)
        c.fill(*rect(x - 0.5, 25 - height, x + 0.5, 25), stem)
        c.fill(*disc(x, 25 - height, 1.2), tip)
    return c.picture()


BGRF_ART = [
    "................................",
    "................................",
    "..kkkkkkkkkkkkkkkkkkkkkkkkkkkk..",
    "..kBBBBBBBBBBBBBBBBBBBBBBBBBBk..",
    "..kBwwwwwwwwBBBBBBBBBBBBlBlBlk..",
    "..kBBBBBBBBBBBBBBBBBBBBBBBBBBk..",
    "..kllllllllllllllllllllllllllk..",
    "..klwwwwwwwwwwwwwwwwwwwwwwwwlk..",
    "..klwwwwwwwwwwwwwwwwwwwwwwwwlk..",
    "..klwwwwwwwwwwwwwwwwwwwwwwwwlk..",
    "..klwwkwwwwwwwwwwwwwwwwwwwwwlk..",
    "..klwwkwwwwwwwwwwwwwwwrrrwwwlk..",
    "..klwwkwwwwwwwwwwwwwwwrrrwwwlk..",
    "..klwwkwwwwwwwwwwwwwwwrrrwwwlk..",
    "..klwwkwwwwwwwwGGGwwwwrrrwwwlk..",
    "..klwwkwwwwwwwwGGGwwwwrrrwwwlk..",
    "..klwwkwwwwwwwwGGGwwwwrrrwwwlk..",
    "..klwwkwwwwwwwwGGGwwwwrrrwwwlk..",
    "..klwwkwwbbbwwwGGGwwwwrrrwwwlk..",
    "..klwwkwwbbbwwwGGGwwwwrrrwwwlk..",
    "..klwwkwwbbbwwwGGGwwwwrrrwwwlk..",
    "..klwwkwwbbbwwwGGGwwwwrrrwwwlk..",
    "..klwwkwwbbbwwwGGGwwwwrrrwwwlk..",
    "..klwwkwwbbbwwwGGGwwwwrrrwwwlk..",
    "..klwwkkkkkkkkkkkkkkkkkkkkkwlk..",
    "..klwwwwwwwwwwwwwwwwwwwwwwwwlk..",
    "..kllllllllllllllllllllllllllk..",
    "..kkkkkkkkkkkkkkkkkkkkkkkkkkkk..",
    "................................",
    "................................",
    "................................",
    "................................",
]

CMOD_ART = [
    "................................",
    "................................",
    "..kkkkkkkkkkkkkkkkkkkkkkkkkkkk..",
    "..kBBBBBBBBBBBBBBBBBBBBBBBBBBk..",
    "..kBwwwwwwwBBBBBBBBBBBBBlBlBlk..",
    "..kBBBBBBBBBBBBBBBBBBBBBBBBBBk..",
    "..kllllllllllllllllllllllllllk..",
    "..klkkkkkkkkkkkkkkkkkkkkkkkklk..",
    "..klkkkkkkkkkkkkkkkkkkkkkkkklk..",
    "..klkkgggggkggggggkgggkkkkkklk..",
    "..klkkkkkkkkkkkkkkkkkkkkkkkklk..",
    "..klkkggggkggggggggkkkkkkkkklk..",
    "..klkkkkkkkkkkkkkkkkkkkkkkkklk..",
    "..klkkkkkkkkkkkkkkkkkkkkkkkklk..",
    "..klkknnkkkkkkkkkkkkkkkkkkkklk..",
    "..klkkknnkkkkkkkkkkkkkkkkkkklk..",
    "..klkkkknnkkkkkkkkkkkkkkkkkklk..",
    "..klkkkkknnkkkkkkkkkkkkkkkkklk..",
    "..klkkkknnkkkkkkkkkkkkkkkkkklk..",
    "..klkkknnkkkkkkkkkkkkkkkkkkklk..",
    "..klkknnkkkwwwwwkkkkkkkkkkkklk..",
    "..klkkkkkkkkkkkkkkkkkkkkkkkklk..",
    "..klkkkkkkkkkkkkkkkkkkkkkkkklk..",
    "..klkkkkkkkkkkkkkkkkkkkkkkkklk..",
    "..klkkkkkkkkkkkkkkkkkkkkkkkklk..",
    "..klkkkkkkkkkkkkkkkkkkkkkkkklk..",
    "..kllllllllllllllllllllllllllk..",
    "..kkkkkkkkkkkkkkkkkkkkkkkkkkkk..",
    "................................",
    "................................",
    "................................",
    "................................",
]

# In the icon drawings '.' is transparent.
ICON_KEY = dict(ART_KEY)
del ICON_KEY['.']


def icons():
    return [
        ("ACXICON", [(8, acx_icon(8)), (4, acx_icon(4))]),
        ("BGRFICON", [(4, pixel_art(BGRF_ART, ICON_KEY))]),
        ("CMODICON", [(4, pixel_art(CMOD_ART, ICON_KEY))]),
    ]


# ------------------------------------------------------------------ bitmaps

# The toolbar's sixteen 16x16 buttons, left to right: new, open, save,
# print, cut, copy, paste, select, text, arrow, line, zoom in, zoom out,
# rotate, data cursor, help. '.' is the button face.
TOOLBAR = [
    [  # new
        "................",
        "...kkkkkkk......",
        "...kwwwwwkk.....",
        "...kwwwwwkwk....",
        "...kwwwwwkkkk...",
        "...kwwwwwwwwk...",
        "...kwwwwwwwwk...",
        "...kwwwwwwwwk...",
        "...kwwwwwwwwk...",
        "...kwwwwwwwwk...",
        "...kwwwwwwwwk...",
        "...kwwwwwwwwk...",
        "...kwwwwwwwwk...",
        "...kwwwwwwwwk...",
        "...kkkkkkkkkk...",
        "................",
    ],
    [  # open
        "................",
        "................",
        "................",
        ".kkkkk..........",
        "kwyyyyk.........",
        "kyyyyyykkkkkkk..",
        "kwwwwwwwwwwwwwk.",
        "kwyyyyyyyyyyyYk.",
        "kwyyyyyyyyyyyYk.",
        "kwyyyyyyyyyyyYk.",
        "kwyyyyyyyyyyyYk.",
        "kwyyyyyyyyyyyYk.",
        "kwyyyyyyyyyyyYk.",
        "kYYYYYYYYYYYYYk.",
        "kkkkkkkkkkkkkkk.",
        "................",
    ],
    [  # save
        "................",
        ".kkkkkkkkkkkkkk.",
        ".kBkwwwwwwwwkBk.",
        ".kBkwwwwwwwwkBk.",
        ".kBkwkkkkkkwkBk.",
        ".kBkwwwwwwwwkBk.",
        ".kBBkkkkkkkkBBk.",
        ".kBBBBBBBBBBBBk.",
        ".kBBBBBBBBBBBBk.",
        ".kBBggggggggBBk.",
        ".kBBgggkkgggBBk.",
        ".kBBgggkkgggBBk.",
        ".kBBgggkkgggBBk.",
        ".kBBggggggggBBk.",
        ".kkkkkkkkkkkkkk.",
        "................",
    ],
    [  # print
        "................",
        "....kkkkkkkk....",
        "....kwwwwwwk....",
        "....kwkkkkwk....",
        "....kwwwwwwk....",
        "..kkkkkkkkkkkk..",
        ".kwwwwwwwwwwwwk.",
        ".kwwwwwwwwwGnwk.",
        ".kggggggggggggk.",
        ".kggkkkkkkkkggk.",
        ".kggkwwwwwwkggk.",
        "..kkkwwwwwwkkk..",
        "....kwkkkkwk....",
        "....kwwwwwwk....",
        "....kkkkkkkk....",
        "................",
    ],
    [  # cut
        "................",
        ".....k.....k....",
        ".....k.....k....",
        ".....k.....k....",
        ".....kk...kk....",
        "......k...k.....",
        "......kk.kk.....",
        ".......kkk......",
        "........k.......",
        ".......RkR......",
        "...RRRR...RRRR..",
        "..R...R...R...R.",
        "..R...R...R...R.",
        "..R...R...R...R.",
        "...RRR.....RRR..",
        "................",
    ],
    [  # copy
        "................",
        ".kkkkkkkk.......",
        ".kwwwwwwk.......",
        ".kwkkkkwk.......",
        ".kwwwwwwk.......",
        ".kwkkkkkkkkkkkk.",
        ".kwwwwkwwwwwwwk.",
        ".kwkkkkwkkkkkwk.",
        ".kwwwwkwwwwwwwk.",
        ".kwkkkkwkkkkkwk.",
        ".kkkkkkwwwwwwwk.",
        "......kwkkkkkwk.",
        "......kwwwwwwwk.",
        "......kwwwwwwwk.",
        "......kkkkkkkkk.",
        "................",
    ],
    [  # paste
        "................",
        "....kkkkkk......",
        ".kkkkggggkkkkk..",
        ".kYkwkkkkwkYYk..",
        ".kYYkkkkkkYYYk..",
        ".kYYYYYYYYYYYk..",
        ".kYYYYkkkkkkkkk.",
        ".kYYYYkwwwwwwwk.",
        ".kYYYYkwkkkkkwk.",
        ".kYYYYkwwwwwwwk.",
        ".kYYYYkwkkkkkwk.",
        ".kYYYYkwwwwwwwk.",
        ".kYYYYkwkkkkwwk.",
        ".kkkkkkwwwwwwwk.",
        "......kkkkkkkkk.",
        "................",
    ],
    [  # select
        "................",
        "....k...........",
        "....kk..........",
        "....kwk.........",
        "....kwwk........",
        "....kwwwk.......",
        "....kwwwwk......",
        "....kwwwwwk.....",
        "....kwwwwwwk....",
        "....kwwwwkkkk...",
        "....kwkwwk......",
        "....kk.kwwk.....",
        "....k..kwwk.....",
        "........kwwk....",
        "........kkk.....",
        "................",
    ],
    [  # text
        "................",
        "................",
        ".......kk.......",
        ".......kk.......",
        "......kkkk......",
        "......k.kk......",
        ".....kk..kk.....",
        ".....k...kk.....",
        "....kkkkkkkk....",
        "....k.....kk....",
        "...kk......kk...",
        "...k.......kk...",
        ".kkkkk...kkkkkk.",
        "................",
        "................",
        "................",
    ],
    [  # arrow
        "................",
        "................",
        ".........kkkkk..",
        "...........kkk..",
        "..........k.kk..",
        ".........k...k..",
        "........k.......",
        ".......k........",
        "......k.........",
        ".....k..........",
        "....k...........",
        "...k............",
        "..k.............",
        "................",
        "................",
        "................",
    ],
    [  # line
        "................",
        "................",
        ".............k..",
        "............k...",
        "...........k....",
        "..........k.....",
        ".........k......",
        "........k.......",
        ".......k........",
        "......k.........",
        ".....k..........",
        "....k...........",
        "...k............",
        "..k.............",
        "................",
        "................",
    ],
    [  # zoom in
        "................",
        "....kkkkk.......",
        "...kwwwwwk......",
        "..kwwwwwwwk.....",
        ".kwwwwkwwwwk....",
        ".kwwwwkwwwwk....",
        ".kwwkkkkkwwk....",
        ".kwwwwkwwwwk....",
        ".kwwwwkwwwwk....",
        "..kwwwwwwwk.....",
        "...kwwwwwkkk....",
        "....kkkkkkkkk...",
        "..........kkkk..",
        "...........kkkk.",
        "............kkk.",
        "................",
    ],
    [  # zoom out
        "................",
        "....kkkkk.......",
        "...kwwwwwk......",
        "..kwwwwwwwk.....",
        ".kwwwwwwwwwk....",
        ".kwwwwwwwwwk....",
        ".kwwkkkkkwwk....",
        ".kwwwwwwwwwk....",
        ".kwwwwwwwwwk....",
        "..kwwwwwwwk.....",
        "...kwwwwwkkk....",
        "....kkkkkkkkk...",
        "..........kkkk..",
        "...........kkkk.",
        "............kkk.",
        "................",
    ],
    [  # rotate
        "................",
        "......BBBB......",
        "....BB....BB....",
        "...B........B...",
        "..B..........B..",
        "..B.........BBB.",
        ".B.........BBBBB",
        ".B..............",
        ".B..............",
        ".B..............",
        "..B..........B..",
        "..B.........B...",
        "...B.......B....",
        "....BB...BB.....",
        "......BBB.......",
        "................",
    ],
    [  # data cursor
        "................",
        ".......k........",
        ".......k........",
        ".......k........",
        ".......k........",
        ".......k........",
        "................",
        ".kkkkk.r.kkkkk..",
        "................",
        ".......k........",
        ".......k........",
        ".......k........",
        ".......k........",
        ".......k........",
        "................",
        "................",
    ],
    [  # help
        "................",
        ".....BBBBB......",
        "....BB...BB.....",
        "....BB...BB.....",
        ".........BB.....",
        "........BB......",
        ".......BB.......",
        "......BB........",
        "......BB........",
        "......BB........",
        "................",
        "......BB........",
        "......BB........",
        "................",
        "................",
        "................",
    ],
]


def toolbar():
    glyphs = [pixel_art(art, ART_KEY) for art in TOOLBAR]
    assert len(glyphs) == 16
    rows = [sum((g.rows[y] for g in glyphs), []) for y in range(16)]
    return Picture(rows)


def right_arrow():
    """A large black arrow pointing right, on white."""
    shape = polygon([(6, 27), (40, 27), (40, 12), (66, 36), (40, 60), (40, 45), (6, 45)])[0]
    return Picture([[BLACK if shape(x + 0.5, y + 0.5) else WHITE for x in range(72)] for y in range(72)])


SMALL_ARROWS = {
    "LFARROW": [
        ".......",
        "....k..",
        "...kk..",
        "..kkk..",
        "...kk..",
        "....k..",
        ".......",
    ],
    "UPARROW": [
        ".......",
        ".......",
        "...k...",
        "..kkk..",
        ".kkkkk.",
        ".......",
        ".......",
    ],
    "DNARROW": [
        ".......",
        ".......",
        ".kkkkk.",
        "..kkk..",
        "...k...",
        ".......",
        ".......",
    ],
}

# A tool-tip balloon and its mask: the image is black where the mask is
# white (transparent), for drawing with the mask ANDed and the image ORed.
TIP_ART = [
    "..kkkkkkkkkkkkkk..",
    ".kyyyyyyyyyyyyyyk.",
    ".kyykkkkkkkkkyyyk.",
    ".kyyyyyyyyyyyyyyk.",
    ".kyykkkkkkkyyyyyk.",
    ".kyyyyyyyyyyyyyyk.",
    ".kyykkkkkkkkkkyyk.",
    ".kyyyyyyyyyyyyyyk.",
    "..kkkkyykkkkkkkk..",
    "......yyk.........",
    ".......yk.........",
    "........k.........",
]


def tooltip_pictures():
    image = pixel_art([line.replace('.', 'K') for line in TIP_ART], dict(ART_KEY, K=BLACK))
    mask = Picture([[WHITE if ch == '.' else BLACK for ch in line] for line in TIP_ART])
    return image, mask


def bitmaps(splash_picture):
    tip_image, tip_mask = tooltip_pictures()
    tool = toolbar()
    arrows = {name: pixel_art(art, ART_KEY) for name, art in SMALL_ARROWS.items()}
    return [
        ("IDB_TOOLBAR", "toolbar.bmp", tool, 8, VGA),
        ("SPLASH", "splash.bmp", splash_picture, 8, adaptive_palette([splash_picture], 256)),
        ("RTARROW", "rtarrow.bmp", right_arrow(), 1, MONO),
        ("LFARROW", "lfarrow.bmp", arrows["LFARROW"], 4, VGA),
        ("UPARROW", "uparrow.bmp", arrows["UPARROW"], 4, VGA),
        ("DNARROW", "dnarrow.bmp", arrows["DNARROW"], 4, VGA),
        ("TTIMG", "ttimg.bmp", tip_image, 4, VGA),
        ("TTMASK", "ttmask.bmp", tip_mask, 4, VGA),
    ]


# ------------------------------------------------------------------ preview

def preview(cursor_list, icon_list, bitmap_list):
    """Every picture but the splash on one sheet, twice the size, cursors
    and icons on a checked ground so that transparency shows."""
    scale, gap = 2, 12
    tiles = []
    for _, images in cursor_list:
        tiles += [p for _, p, _ in images]
    for _, images in icon_list:
        tiles += [p for _, p in images]
    width = gap + len(tiles) * (32 * scale + gap)
    bitmap_pictures = [b[2] for b in bitmap_list if b[0] != "SPLASH"]
    height = gap + 32 * scale + gap + max(p.h for p in bitmap_pictures) * scale + gap
    sheet = [[(236, 236, 236)] * width for _ in range(height)]

    def put(picture, left, top, checked):
        for y in range(picture.h * scale):
            for x in range(picture.w * scale):
                p = picture.rows[y // scale][x // scale]
                if p is None:
                    p = (204, 204, 204) if checked and ((x // 8 + y // 8) % 2) else (250, 250, 250)
                sheet[top + y][left + x] = p

    for k, picture in enumerate(tiles):
        put(picture, gap + k * (32 * scale + gap), gap, True)
    left = gap
    for picture in bitmap_pictures:
        put(picture, left, gap + 32 * scale + gap, False)
        left += picture.w * scale + gap
    picture = Picture(sheet)
    palette = adaptive_palette([picture], 256)
    return png_indexed(width, height, palette, picture.indices(palette))


# ------------------------------------------------------------------ output

RC_HEAD = """\
// Written by make_resources.py: run it instead of editing this file.
//
// Cursor and icon images and their group directories are stored as raw
// resources of the standard types (1 cursor image, 12 cursor group, 3 icon
// image, 14 icon group), so that each group entry carries its image's real
// colour depth. Included by plv.rc after its LANGUAGE statement.
"""


def generate():
    """Every output file: {file name: contents}."""
    files = {}
    rc = [RC_HEAD, "", "// Cursors: images, then groups."]
    groups = []
    ident = 0
    cursor_list = cursors()
    for name, images in cursor_list:
        entries = []
        for bpp, picture, hotspot in images:
            ident += 1
            palette = MONO if bpp == 1 else VGA if bpp == 4 else adaptive_palette([picture], 256)
            data = cursor_image(picture, bpp, palette, hotspot)
            file_name = "cursor_%s_%d.bin" % (name.lower(), bpp)
            files[file_name] = data
            rc.append('%d 1 "%s"' % (ident, file_name))
            entries.append((picture, bpp, len(data), ident))
        files["cursor_%s.grp" % name.lower()] = cursor_group(entries)
        groups.append('%s 12 "cursor_%s.grp"' % (name, name.lower()))
    rc += groups
    rc += ["", "// Icons: images, then groups."]
    groups = []
    ident = 0
    icon_list = icons()
    for name, images in icon_list:
        entries = []
        for bpp, picture in images:
            ident += 1
            palette = VGA if bpp == 4 else adaptive_palette([picture], 256)
            data = icon_image(picture, bpp, palette)
            file_name = "icon_%s_%d.bin" % (name.lower(), bpp)
            files[file_name] = data
            rc.append('%d 3 "%s"' % (ident, file_name))
            entries.append((picture, bpp, len(data), ident))
        files["icon_%s.grp" % name.lower()] = icon_group(entries)
        groups.append('%s 14 "icon_%s.grp"' % (name, name.lower()))
    rc += groups
    rc += ["", "// Bitmaps: device-independent, uncompressed."]
    bitmap_list = bitmaps(splash())
    for name, file_name, picture, bpp, palette in bitmap_list:
        files[file_name] = bitmap_file(picture, bpp, palette)
        rc.append('%s BITMAP "%s"' % (name, file_name))
    files["pictures.rc"] = ("\n".join(rc) + "\n").encode("ascii")
    files["splash.png"] = png_from_bmp(files["splash.bmp"])
    files["preview.png"] = preview(cursor_list, icon_list, bitmap_list)
    return files


def check(folder, files):
    """Names every file in folder that differs from the fresh drawing;
    answers whether all are the same."""
    same = True
    for file_name, data in sorted(files.items()):
        path = os.path.join(folder, file_name)
        if not os.path.exists(path):
            print("%s: missing" % file_name)
            same = False
            continue
        with open(path, "rb") as f:
            old = f.read()
        equal = png_content(old) == png_content(data) if file_name.endswith(".png") else old == data
        if not equal:
            print("%s: differs from what make_resources.py draws now" % file_name)
            same = False
    return same


def main():
    args = sys.argv[1:]
    if args[:1] == ["--check"] and len(args) == 2:
        sys.exit(0 if check(args[1], generate()) else 1)
    if len(args) > 1 or args[:1] == ["--check"]:
        sys.exit(__doc__)
    out = args[0] if args else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out, exist_ok=True)
    for file_name, data in sorted(generate().items()):
        with open(os.path.join(out, file_name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

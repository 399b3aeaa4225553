#!/usr/bin/env python3
"""Generate the installer's artwork, resources/picture.bmp and app.ico.

Both images show the same emblem: a green four-armed cross whose arms end in
silver balls.  It is ray-cast from an analytic height field (tapered tubes for
the arms, spheres for the hub and the balls, blended with a smooth maximum so
the joints are filleted), lit with Lambert + Blinn-Phong from the upper left
and antialiased by supersampling.

  resources/picture.bmp  192 x 191, 24-bit bottom-up DIB on a pale
                         lavender-grey background with a soft drop shadow.
  resources/app.ico      one 32 x 32, 256-colour image with an AND mask, so the
                         surround is transparent.

Usage (from the repository root, Python 3 standard library only):

  python3 tools/make_art.py           write both files
  python3 tools/make_art.py --check   verify the files on disk: header fields,
                                      exact sizes, and that they are byte for
                                      byte what this script generates now

The output is deterministic, so regenerating must leave git with no diff.
"""

import math
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PICTURE_PATH = os.path.join(ROOT, "resources", "picture.bmp")
ICON_PATH = os.path.join(ROOT, "resources", "app.ico")

PICTURE_W, PICTURE_H = 192, 191
ICON_SIZE = 32

BACKGROUND = (214, 210, 226)
GREEN = (40, 160, 60)

# --------------------------------------------------------------------------
# Scene.  Units: the ball centres sit one unit from the middle.
# --------------------------------------------------------------------------

BALL_R = 0.30
HUB_R = 0.28
ARM_R_INNER = 0.23   # arm radius where it leaves the hub
ARM_R_OUTER = 0.12   # ... and where it meets the ball: the taper makes a star
BLEND_K = 0.17       # width of the smooth-max fillet between primitives
ROTATION_DEG = 0.0   # the emblem reads best square to the frame

SILVER, EMERALD = 1.0, 0.0


def _scene():
    """Primitives as tuples; kind 's' = sphere, 't' = tapered tube."""
    prims = [("s", 0.0, 0.0, HUB_R, EMERALD)]
    for i in range(4):
        a = math.radians(ROTATION_DEG + 90.0 * i)
        ux, uy = math.cos(a), math.sin(a)
        prims.append(("t", 0.0, 0.0, ux, uy, 1.0, ARM_R_INNER, ARM_R_OUTER,
                      EMERALD))
        prims.append(("s", ux, uy, BALL_R, SILVER))
    return prims


SCENE = _scene()
EXTENT = 1.0 + BALL_R  # radius of the bounding circle of the emblem


def _sphere(px, py, cx, cy, r):
    dx, dy = px - cx, py - cy
    d2 = dx * dx + dy * dy
    if d2 < r * r:
        h = math.sqrt(r * r - d2)
        hh = max(h, 1e-4)
        return h, -dx / hh, -dy / hh
    # Outside the silhouette continue as a signed distance so the smooth
    # maximum still has something to blend with (this makes the fillets).
    d = math.sqrt(d2) or 1e-9
    return r - d, -dx / d, -dy / d


def _tube(px, py, ax, ay, ux, uy, length, r0, r1):
    rx, ry = px - ax, py - ay
    s = rx * ux + ry * uy
    t = min(max(s / length, 0.0), 1.0)
    r = r0 + (r1 - r0) * t
    dr = (r1 - r0) / length if 0.0 < s < length else 0.0
    ox, oy = rx - ux * t * length, ry - uy * t * length  # offset from the axis
    d2 = ox * ox + oy * oy
    if d2 < r * r:
        h = math.sqrt(r * r - d2)
        hh = max(h, 1e-4)
        # d/dp of sqrt(r(s)^2 - |o|^2): the taper tilts the normal along
        # the axis
        gx = (r * dr * ux - ox) / hh
        gy = (r * dr * uy - oy) / hh
        return h, gx, gy
    d = math.sqrt(d2) or 1e-9
    return r - d, dr * ux - ox / d, dr * uy - oy / d


def _surface(px, py):
    """Height, gradient and silver fraction of the emblem at (px, py)."""
    h = gx = gy = mat = None
    for p in SCENE:
        if p[0] == "s":
            hi, gxi, gyi = _sphere(px, py, p[1], p[2], p[3])
        else:
            hi, gxi, gyi = _tube(px, py, p[1], p[2], p[3], p[4], p[5], p[6],
                                 p[7])
        mi = p[-1]
        if h is None:
            h, gx, gy, mat = hi, gxi, gyi, mi
            continue
        # Polynomial smooth maximum; w is also its exact derivative w.r.t. hi,
        # so the same weight blends gradients and materials.
        w = min(max(0.5 + 0.5 * (hi - h) / BLEND_K, 0.0), 1.0)
        h = h + (hi - h) * w + BLEND_K * w * (1.0 - w)
        gx += (gxi - gx) * w
        gy += (gyi - gy) * w
        mat += (mi - mat) * w
    return h, gx, gy, mat


# --------------------------------------------------------------------------
# Shading
# --------------------------------------------------------------------------

def _norm(x, y, z):
    n = math.sqrt(x * x + y * y + z * z)
    return x / n, y / n, z / n


# Image y points down, so "upper left" is negative x and negative y.
LIGHT = _norm(-0.55, -0.65, 0.75)
HALF = _norm(LIGHT[0], LIGHT[1], LIGHT[2] + 1.0)
FILL = _norm(0.7, 0.5, 0.5)  # dim bounce light so the far side isn't black


def _shade(gx, gy, mat):
    nx, ny, nz = _norm(-gx, -gy, 1.0)
    diff = max(0.0, nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2])
    fill = max(0.0, nx * FILL[0] + ny * FILL[1] + nz * FILL[2])
    ndh = max(0.0, nx * HALF[0] + ny * HALF[1] + nz * HALF[2])

    # Green, slightly glossy plastic.
    base = [c / 255.0 for c in GREEN]
    spec_g = 0.55 * ndh ** 60
    green = [c * (0.22 + 0.95 * diff + 0.18 * fill) + spec_g for c in base]

    # Silver: a little diffuse, mostly a fake environment (bright sky above, a
    # dark horizon band, lighter floor) seen in the reflected view ray, plus
    # a tight hot highlight.
    ry = 2.0 * nz * ny          # reflected view direction, y component
    rz = 2.0 * nz * nz - 1.0
    up = -ry
    env = 0.60 + 0.32 * up
    env -= 0.24 * math.exp(-((up + 0.30) / 0.32) ** 2)   # horizon band
    env += 0.10 * max(0.0, rz)
    env = max(0.0, env)
    spec_s = 1.1 * ndh ** 90 + 0.22 * ndh ** 12
    # Below the horizon the ball mirrors the lavender floor it stands over.
    floor = min(1.0, max(0.0, -up * 1.5))
    tint = [c + (f - c) * 0.6 * floor
            for c, f in zip((0.93, 0.95, 1.0), (0.87, 0.855, 0.925))]
    silver = [t * (0.25 * diff + 0.70 * env + 0.05 * fill) + spec_s
              for t in tint]

    return [g + (s - g) * mat for g, s in zip(green, silver)]


def _render(width, height, scale, cx, cy, ss):
    """Ray-cast the emblem.

    Returns (colour, coverage) lists per pixel, row-major top-down: colour is
    the average shaded colour of the samples that hit (0..1 floats), coverage
    the fraction of samples that hit.
    """
    colours = []
    cover = []
    inv = 1.0 / scale
    pad = 1.5 * inv  # a pixel's half-diagonal, in scene units, with margin
    offs = [(i + 0.5) / ss - 0.5 for i in range(ss)]
    n = ss * ss
    for y in range(height):
        for x in range(width):
            px = (x + 0.5 - cx) * inv
            py = (y + 0.5 - cy) * inv
            if px * px + py * py > (EXTENT + pad) ** 2:
                colours.append((0.0, 0.0, 0.0))
                cover.append(0.0)
                continue
            # Cheap reject: nothing of the emblem within reach of this pixel.
            if _surface(px, py)[0] < -pad - BLEND_K:
                colours.append((0.0, 0.0, 0.0))
                cover.append(0.0)
                continue
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for oy in offs:
                for ox in offs:
                    h, gx, gy, mat = _surface(px + ox * inv, py + oy * inv)
                    if h > 0.0:
                        c = _shade(gx, gy, mat)
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        hits += 1
            if hits:
                colours.append(tuple(a / hits for a in acc))
            else:
                colours.append((0.0, 0.0, 0.0))
            cover.append(hits / n)
    return colours, cover


def _blur(values, width, height, radius, passes):
    """Repeated box blur (about Gaussian), clamping at the edges."""
    for _ in range(passes):
        out = [0.0] * len(values)
        for y in range(height):
            row = values[y * width:(y + 1) * width]
            for x in range(width):
                lo, hi = max(0, x - radius), min(width, x + radius + 1)
                out[y * width + x] = sum(row[lo:hi]) / (2 * radius + 1)
        values = out
        out = [0.0] * len(values)
        for x in range(width):
            col = values[x::width]
            for y in range(height):
                lo, hi = max(0, y - radius), min(height, y + radius + 1)
                out[y * width + x] = sum(col[lo:hi]) / (2 * radius + 1)
        values = out
    return values


def _to_byte(v):
    return min(255, max(0, int(round(v * 255.0))))


# --------------------------------------------------------------------------
# picture.bmp
# --------------------------------------------------------------------------

def make_picture():
    w, h = PICTURE_W, PICTURE_H
    cx, cy = w / 2.0, h / 2.0 - 4.0  # sit a little high; the shadow falls low
    scale = 60.0
    colours, cover = _render(w, h, scale, cx, cy, 3)

    shadow_dx, shadow_dy = 6, 8
    shifted = [0.0] * (w * h)
    for y in range(h):
        sy = y - shadow_dy
        if 0 <= sy < h:
            for x in range(w):
                sx = x - shadow_dx
                if 0 <= sx < w:
                    shifted[y * w + x] = cover[sy * w + sx]
    shadow = _blur(shifted, w, h, 3, 3)

    bg = [c / 255.0 for c in BACKGROUND]
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            i = y * w + x
            # A faint vignette keeps the backdrop from looking like a flat
            # fill.
            dx, dy = (x + 0.5 - w / 2.0) / w, (y + 0.5 - h / 2.0) / h
            vig = 1.03 - 0.10 * (dx * dx + dy * dy)
            dark = 1.0 - 0.34 * shadow[i]
            a = cover[i]
            pix = [b * vig * dark * (1.0 - a) + c * a
                   for b, c in zip(bg, colours[i])]
            r, g, b = (_to_byte(v) for v in pix)
            row += bytes((b, g, r))
        rows.append(bytes(row))

    stride = w * 3  # 576, already a multiple of four
    assert stride % 4 == 0
    pixels = b"".join(reversed(rows))  # DIB rows run bottom-up
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels),
                       2835, 2835, 0, 0)
    off = 14 + len(info)
    head = struct.pack("<2sIHHI", b"BM", off + len(pixels), 0, 0, off)
    return head + info + pixels


# --------------------------------------------------------------------------
# app.ico
# --------------------------------------------------------------------------

def _ramp(stops, n):
    """n colours evenly spaced along a piecewise-linear path through stops."""
    out = []
    segs = len(stops) - 1
    for i in range(n):
        t = i / (n - 1) * segs
        k = min(int(t), segs - 1)
        f = t - k
        a, b = stops[k], stops[k + 1]
        out.append(tuple(int(round(a[j] + (b[j] - a[j]) * f))
                         for j in range(3)))
    return out


def icon_palette():
    """Fixed 256-entry palette: black (the transparent index), greens, greys.

    The greens come at three saturations because the fillet where an arm runs
    into a silver ball mixes the two materials into greyish greens, which a
    single saturated ramp would map to visibly wrong shades.
    """
    greens = [(4, 26, 8), (20, 90, 32), (40, 160, 60), (80, 205, 100),
              (115, 235, 135), (200, 248, 205), (255, 255, 255)]
    pal = [(0, 0, 0)]
    for sat, count in ((1.0, 80), (0.6, 50), (0.3, 40)):
        for r, g, b in _ramp(greens, count):
            y = 0.3 * r + 0.59 * g + 0.11 * b
            pal.append(tuple(int(round(y + (c - y) * sat)) for c in (r, g, b)))
    pal += _ramp([(24, 24, 30), (120, 122, 132), (200, 203, 214),
                  (255, 255, 255)], 256 - len(pal))
    assert len(pal) == 256
    return pal


def _nearest(pal, rgb, cache):
    got = cache.get(rgb)
    if got is None:
        r, g, b = rgb
        best, best_d = 1, None
        for i in range(1, len(pal)):  # index 0 is reserved for transparency
            pr, pg, pb = pal[i]
            # Weighted distance: the eye is most sensitive to green.
            d = 2 * (r - pr) ** 2 + 4 * (g - pg) ** 2 + 3 * (b - pb) ** 2
            if best_d is None or d < best_d:
                best, best_d = i, d
        cache[rgb] = got = best
    return got


def make_icon():
    n = ICON_SIZE
    colours, cover = _render(n, n, (n / 2.0 - 0.6) / EXTENT, n / 2.0, n / 2.0,
                             4)
    pal = icon_palette()
    cache = {}
    solid = [c >= 0.5 for c in cover]

    def on_rim(x, y):
        # An opaque pixel next to a see-through one: darken it a little so the
        # silhouette holds up on a pale desktop as well as a dark one.
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            xx, yy = x + dx, y + dy
            if not (0 <= xx < n and 0 <= yy < n and solid[yy * n + xx]):
                return True
        return False

    index_rows, mask_rows = [], []
    for y in range(n):
        idx = bytearray()
        bits = 0
        mask = bytearray()
        for x in range(n):
            i = y * n + x
            # A 1-bit mask can't blend, so take a pixel when it is mostly
            # covered; its colour is the average over the samples that hit.
            if solid[i]:
                k = 0.72 if on_rim(x, y) else 1.0
                rgb = tuple(_to_byte(v * k) for v in colours[i])
                idx.append(_nearest(pal, rgb, cache))
                bit = 0
            else:
                idx.append(0)
                bit = 1
            bits = (bits << 1) | bit
            if x % 8 == 7:
                mask.append(bits)
                bits = 0
        index_rows.append(bytes(idx))
        mask_rows.append(bytes(mask))

    xor = b"".join(reversed(index_rows))
    andm = b"".join(reversed(mask_rows))
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in pal)
    info = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 8, 0,
                       len(xor) + len(andm), 0, 0, 256, 0)
    image = info + palette + xor + andm
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", n, n, 0, 0, 1, 8, len(image), 6 + 16)
    return icondir + entry + image


# --------------------------------------------------------------------------
# Checking
# --------------------------------------------------------------------------

def check_picture(data):
    """Return a list of problems with a picture.bmp image (empty if fine)."""
    errs = []
    if len(data) != 14 + 40 + 191 * 576:
        return ["file is %d bytes, want %d"
                % (len(data), 14 + 40 + 191 * 576)]
    typ, size, r1, r2, off = struct.unpack_from("<2sIHHI", data, 0)
    (bisize, w, h, planes, bpp, comp, image, xppm, yppm, used,
     important) = struct.unpack_from("<IiiHHIIiiII", data, 14)
    want = [("bfType", typ, b"BM"), ("bfSize", size, len(data)),
            ("bfReserved", (r1, r2), (0, 0)), ("bfOffBits", off, 54),
            ("biSize", bisize, 40), ("biWidth", w, 192),
            ("biHeight", h, 191), ("biPlanes", planes, 1),
            ("biBitCount", bpp, 24), ("biCompression", comp, 0),
            ("biSizeImage", image, 110016), ("biClrUsed", used, 0),
            ("biClrImportant", important, 0),
            ("resource size", len(data) - 14, 110056)]
    for name, got, exp in want:
        if got != exp:
            errs.append("%s is %r, want %r" % (name, got, exp))
    return errs


def check_icon(data):
    """Return a list of problems with an app.ico image (empty if fine)."""
    errs = []
    if len(data) != 22 + 2216:
        return ["file is %d bytes, want %d" % (len(data), 22 + 2216)]
    res, typ, count = struct.unpack_from("<HHH", data, 0)
    (ew, eh, ecolors, ereserved, eplanes, ebpp, ebytes,
     eoff) = struct.unpack_from("<BBBBHHII", data, 6)
    (bisize, w, h, planes, bpp, comp, image, _, _, used,
     _) = struct.unpack_from("<IiiHHIIiiII", data, 22)
    want = [("idReserved", res, 0), ("idType", typ, 1), ("idCount", count, 1),
            ("bWidth", ew, 32), ("bHeight", eh, 32),
            ("bColorCount", ecolors, 0), ("bReserved", ereserved, 0),
            ("wPlanes", eplanes, 1), ("wBitCount", ebpp, 8),
            ("dwBytesInRes", ebytes, 2216), ("dwImageOffset", eoff, 22),
            ("biSize", bisize, 40), ("biWidth", w, 32), ("biHeight", h, 64),
            ("biPlanes", planes, 1), ("biBitCount", bpp, 8),
            ("biCompression", comp, 0)]
    for name, got, exp in want:
        if got != exp:
            errs.append("%s is %r, want %r" % (name, got, exp))
    if used not in (0, 256):
        errs.append("biClrUsed is %d, want 0 or 256" % used)
    if errs:
        return errs

    pixels = data[22 + 40 + 1024:22 + 40 + 2048]
    mask = data[22 + 40 + 2048:]
    opaque = 0
    for i, p in enumerate(pixels):
        transparent = (mask[i // 8] >> (7 - i % 8)) & 1
        if transparent and p != 0 and len(errs) < 5:
            errs.append("transparent pixel %d has index %d, want 0" % (i, p))
        opaque += not transparent
    # The emblem must actually be there, and must leave a surround.
    if not 150 <= opaque <= 900:
        errs.append("%d opaque pixels, the emblem is missing or fills the "
                    "square" % opaque)
    # Corners are outside the emblem and must be see-through.
    for row in (0, 31):
        for col in (0, 31):
            i = row * 32 + col
            if not (mask[i // 8] >> (7 - i % 8)) & 1:
                errs.append("corner (%d,%d) is opaque" % (col, row))
    return errs


def _write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print("wrote %s (%d bytes)" % (os.path.relpath(path, ROOT), len(data)))


def main(argv):
    if argv[1:] == ["--check"]:
        ok = True
        for path, make, check in ((PICTURE_PATH, make_picture, check_picture),
                                  (ICON_PATH, make_icon, check_icon)):
            name = os.path.relpath(path, ROOT)
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError as e:
                print("%s: %s" % (name, e.strerror))
                ok = False
                continue
            errs = check(data)
            if not errs and data != make():
                errs = ["differs from what the generator makes; rerun it"]
            for e in errs:
                print("%s: %s" % (name, e))
            if errs:
                ok = False
            else:
                print("%s: ok (%d bytes)" % (name, len(data)))
        return 0 if ok else 1
    if argv[1:]:
        sys.stderr.write("usage: python3 tools/make_art.py [--check]\n")
        return 2
    _write(PICTURE_PATH, make_picture())
    _write(ICON_PATH, make_icon())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

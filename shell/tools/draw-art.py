#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Draws the front end's pictures: orange satin-finish objects on a dark studio
# surface, one family in one palette, written into assets/art.
#
# An authoring tool, not a build step: it needs Pillow with WebP support
# (Debian package python3-pil, deliberately not in scripts/packages.sh since
# neither the build nor the tests run it). The output is deterministic for a
# given Pillow/libwebp, so run it again after changing a shape and commit the
# files it writes.
#
#   shell/tools/draw-art.py [ASSETS_DIR]    (default: assets/ of this checkout)
import math
import os
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter

# Supersampling factor for the shape masks; edges are antialiased by scaling down.
SS = 4

# The studio surface: near black, faintly indigo like the program's own icon.
SURFACE_TOP = (0x24, 0x1F, 0x2B)
SURFACE_BOTTOM = (0x0E, 0x0C, 0x10)
SPOT = (0x3A, 0x2C, 0x2A)
# The satin: deep, mid and light orange and the sheen of a highlight.
DEEP = (0x8A, 0x2E, 0x08)
MID = (0xE8, 0x6A, 0x1C)
LIGHT = (0xFF, 0xA8, 0x5A)
SHEEN = (0xFF, 0xE4, 0xC4)


# ---------------------------------------------------------------- shapes ---

class Canvas:
    """A supersampled L mask with drawing in unit coordinates (0..1)."""

    def __init__(self, size):
        self.size = size
        self.full = size * SS
        self.image = Image.new("L", (self.full, self.full), 0)
        self.draw = ImageDraw.Draw(self.image)

    def _p(self, v):
        return v * self.full

    def _box(self, x0, y0, x1, y1):
        return [self._p(x0), self._p(y0), self._p(x1), self._p(y1)]

    def circle(self, cx, cy, r, fill=255):
        self.draw.ellipse(self._box(cx - r, cy - r, cx + r, cy + r), fill=fill)

    def ellipse(self, x0, y0, x1, y1, fill=255):
        self.draw.ellipse(self._box(x0, y0, x1, y1), fill=fill)

    def rounded(self, x0, y0, x1, y1, r, fill=255):
        self.draw.rounded_rectangle(self._box(x0, y0, x1, y1), radius=self._p(r), fill=fill)

    def polygon(self, points, fill=255):
        self.draw.polygon([(self._p(x), self._p(y)) for x, y in points], fill=fill)

    def line(self, points, width, fill=255):
        pts = [(self._p(x), self._p(y)) for x, y in points]
        self.draw.line(pts, fill=fill, width=max(1, round(self._p(width))), joint="curve")
        # Round caps, so strokes end as soft as the rest of the satin.
        r = self._p(width) / 2
        for x, y in (pts[0], pts[-1]):
            self.draw.ellipse([x - r, y - r, x + r, y + r], fill=fill)

    def arc(self, cx, cy, r, start, end, width, fill=255):
        steps = max(8, int(abs(end - start) / 3))
        pts = [(cx + r * math.cos(math.radians(start + (end - start) * i / steps)),
                cy + r * math.sin(math.radians(start + (end - start) * i / steps))) for i in range(steps + 1)]
        self.line(pts, width, fill)

    def mask(self):
        return self.image.resize((self.size, self.size), Image.LANCZOS)


# -------------------------------------------------------------- shading ---

def vertical_gradient(size, top, bottom):
    ramp = Image.linear_gradient("L").resize((size, size), Image.BICUBIC)
    return Image.composite(Image.new("RGB", (size, size), bottom), Image.new("RGB", (size, size), top), ramp)


def surface(size):
    """The dark studio surface with a soft warm spot light above the object."""
    bg = vertical_gradient(size, SURFACE_TOP, SURFACE_BOTTOM)
    spot = Image.radial_gradient("L").resize((size, size), Image.BICUBIC)
    spot = ImageChops.invert(spot).point(lambda v: int(max(0, v - 96) * 0.55))
    spot = spot.transform((size, size), Image.AFFINE, (1, 0, 0, 0, 1, size * 0.14), Image.BICUBIC)
    return Image.composite(Image.new("RGB", (size, size), SPOT), bg, spot)


def shifted(image, dx, dy):
    return ImageChops.offset(image, round(dx), round(dy))


def satin(base, mask, light_dir=(-1, -1), shadow=True):
    """Lays one satin object of shape `mask` onto `base` (RGB, same size)."""
    size = base.size[0]
    blur = lambda im, r: im.filter(ImageFilter.GaussianBlur(max(0.5, size * r)))
    # Contact shadow on the surface, below and a little right of the object.
    if shadow:
        cast = blur(shifted(mask, size * 0.02, size * 0.045), 0.03).point(lambda v: int(v * 0.75))
        base = Image.composite(Image.new("RGB", base.size, (0, 0, 0)), base, cast)
    # Body: a diagonal ramp from light to mid to deep, darker towards the rims
    # so the object reads as soft and rounded.
    ramp = Image.linear_gradient("L").rotate(-45 if light_dir[0] < 0 else 45, resample=Image.BICUBIC, expand=True)
    ramp = ramp.resize((size * 3 // 2, size * 3 // 2), Image.BICUBIC).crop(
        (size // 4, size // 4, size // 4 + size, size // 4 + size))
    body = Image.composite(Image.new("RGB", base.size, MID), Image.new("RGB", base.size, LIGHT),
                           ramp.point(lambda v: min(255, v * 2)))
    body = Image.composite(Image.new("RGB", base.size, DEEP), body, ramp.point(lambda v: max(0, v * 2 - 255)))
    depth = ImageChops.multiply(blur(mask, 0.035), mask)
    rim = ImageChops.subtract(mask, depth).point(lambda v: int(v * 0.8))
    body = Image.composite(Image.new("RGB", base.size, DEEP), body, rim)
    # Sheen: the rims that face the light catch it, the far rims fall off.
    soft = blur(mask, 0.02)
    d = size * 0.025
    lit = ImageChops.subtract(soft, shifted(soft, -light_dir[0] * d, -light_dir[1] * d))
    lit = ImageChops.multiply(blur(lit, 0.01).point(lambda v: min(255, int(v * 2.2))), mask)
    body = Image.composite(Image.new("RGB", base.size, SHEEN), body, lit)
    return Image.composite(body, base, mask)


def glow(base, cx, cy, r, strength):
    """A faint warm reflection of the objects on the surface."""
    size = base.size[0]
    c = Canvas(size)
    c.ellipse(cx - r, cy - r * 0.35, cx + r, cy + r * 0.35)
    m = c.mask().filter(ImageFilter.GaussianBlur(size * r * 0.5)).point(lambda v: int(v * strength))
    return Image.composite(Image.new("RGB", base.size, DEEP), base, m)


# ------------------------------------------------------------- objects ---

def ring(c, cx=0.5, cy=0.5, r=0.3, w=0.12):
    c.circle(cx, cy, r + w / 2)
    c.circle(cx, cy, r - w / 2, fill=0)


def spiral_disc(c, cx=0.5, cy=0.5, r=0.34):
    c.circle(cx, cy, r)
    turns, pts = 3.0, []
    for i in range(361):
        t = i / 360
        a = t * turns * 2 * math.pi
        rr = r * (0.08 + 0.84 * t)
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    c.line(pts, r * 0.07, fill=0)


def crescent(c, cx=0.5, cy=0.5, r=0.32):
    c.circle(cx, cy, r)
    c.circle(cx + r * 0.45, cy - r * 0.3, r * 0.86, fill=0)


def bubble(c, x0, y0, x1, y1, tail_left=True):
    h = y1 - y0
    c.rounded(x0, y0, x1, y1, h * 0.42)
    if tail_left:
        c.polygon([(x0 + (x1 - x0) * 0.18, y1 - h * 0.2), (x0 + (x1 - x0) * 0.42, y1 - h * 0.1),
                   (x0 + (x1 - x0) * 0.06, y1 + h * 0.32)])
    else:
        c.polygon([(x1 - (x1 - x0) * 0.18, y1 - h * 0.2), (x1 - (x1 - x0) * 0.42, y1 - h * 0.1),
                   (x1 - (x1 - x0) * 0.06, y1 + h * 0.32)])


def envelope(c):
    c.rounded(0.17, 0.28, 0.83, 0.72, 0.06)
    # The flap's fold is cut as a thin groove so the shading shows it.
    c.line([(0.2, 0.32), (0.5, 0.54), (0.8, 0.32)], 0.035, fill=0)


def bust(c, cx, top, scale):
    c.circle(cx, top + 0.11 * scale, 0.1 * scale)
    c.ellipse(cx - 0.2 * scale, top + 0.25 * scale, cx + 0.2 * scale, top + 0.62 * scale)
    c.draw.rectangle(c._box(cx - 0.25 * scale, top + 0.46 * scale, cx + 0.25 * scale, 1.0), fill=0)


def signal_arcs(c, cx=0.5, cy=0.66, w=0.065):
    c.circle(cx, cy, 0.06)
    for r in (0.18, 0.3, 0.42):
        c.arc(cx, cy, r, -135, -45, w)


# ------------------------------------------------------------ pictures ---

def scene(size, layers, backdrop=True):
    """Draws `layers` (functions of a Canvas), back to front."""
    base = surface(size) if backdrop else Image.new("RGB", (size, size), SURFACE_BOTTOM)
    base = glow(base, 0.5, 0.82, 0.3, 0.35)
    for layer in layers:
        c = Canvas(size)
        layer(c)
        base = satin(base, c.mask())
    return base


def cut_out(size, layers):
    """The same objects without the surface: an RGBA picture for any background."""
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    alpha = Image.new("L", (size, size), 0)
    rgb = Image.new("RGB", (size, size), DEEP)
    for layer in layers:
        c = Canvas(size)
        layer(c)
        m = c.mask()
        rgb = satin(rgb, m, shadow=False)
        alpha = ImageChops.lighter(alpha, m)
    img = rgb.convert("RGBA")
    img.putalpha(alpha)
    return img


OBJECTS = {
    "logo": [lambda c: ring(c, r=0.28, w=0.15)],
    "spiral": [lambda c: spiral_disc(c)],
    "eclipse": [lambda c: crescent(c)],
    "chat": [lambda c: bubble(c, 0.34, 0.22, 0.84, 0.52, tail_left=False),
             lambda c: bubble(c, 0.14, 0.44, 0.64, 0.74)],
    "invitation": [envelope],
    "people": [lambda c: bust(c, 0.62, 0.2, 0.95), lambda c: bust(c, 0.38, 0.3, 0.95)],
    "signal": [lambda c: signal_arcs(c)],
}


def hero():
    # The welcome panel: the logo ring standing behind a pair of bubbles, with
    # a small signal mark apart from them; calm and mostly surface.
    return [
        lambda c: ring(c, cx=0.5, cy=0.4, r=0.2, w=0.085),
        lambda c: [c.arc(0.8, 0.3, r, -135, -45, 0.026) for r in (0.06, 0.11)],
        lambda c: bubble(c, 0.16, 0.54, 0.5, 0.71),
        lambda c: bubble(c, 0.46, 0.62, 0.84, 0.8, tail_left=False),
    ]


def orbits(c):
    for r, w in ((0.4, 0.018), (0.3, 0.018), (0.2, 0.018)):
        c.ellipse(0.5 - r, 0.5 - r * 0.42, 0.5 + r, 0.5 + r * 0.42)
        c.ellipse(0.5 - r + w, 0.5 - r * 0.42 + w, 0.5 + r - w, 0.5 + r * 0.42 - w, fill=0)


def planets(c):
    c.circle(0.5, 0.5, 0.09)
    for angle, r in ((200, 0.4), (330, 0.3), (60, 0.2)):
        a = math.radians(angle)
        c.circle(0.5 + r * math.cos(a), 0.5 + r * 0.42 * math.sin(a), 0.028)


def glass(base, mask, light_dir=(-1, -1)):
    """Lays one object of shape `mask` onto `base` as tinted glass: the
    surface shows through the body, and its rims catch the light."""
    size = base.size[0]
    blur = lambda im, r: im.filter(ImageFilter.GaussianBlur(max(0.5, size * r)))
    solid = satin(base, mask, light_dir)
    # See-through body: the surface, warmed by the satin, under a brighter rim.
    body = Image.blend(base, solid, 0.55)
    depth = ImageChops.multiply(blur(mask, 0.03), mask)
    rim = ImageChops.subtract(mask, depth).point(lambda v: min(255, int(v * 1.6)))
    body = Image.composite(Image.new("RGB", base.size, LIGHT), body, rim)
    soft = blur(mask, 0.012)
    d = size * 0.018
    lit = ImageChops.subtract(soft, shifted(soft, -light_dir[0] * d, -light_dir[1] * d))
    lit = ImageChops.multiply(lit.point(lambda v: min(255, int(v * 3))), mask)
    body = Image.composite(Image.new("RGB", base.size, SHEEN), body, lit)
    return Image.composite(body, base, mask)


def glass_scene(size, layer):
    base = glow(surface(size), 0.5, 0.82, 0.3, 0.35)
    c = Canvas(size)
    layer(c)
    return glass(base, c.mask())


def tilted_ring(c, cx=0.5, cy=0.5, r=0.3, w=0.13, squash=0.62, turn=-18):
    """The logo ring seen at an angle: an ellipse band, turned a little."""
    band = Canvas(c.size)
    band.ellipse(cx - r - w / 2, cy - (r + w / 2) * squash, cx + r + w / 2, cy + (r + w / 2) * squash)
    band.ellipse(cx - r + w / 2, cy - (r - w / 2) * squash, cx + r - w / 2, cy + (r - w / 2) * squash, fill=0)
    turned = band.image.rotate(turn, resample=Image.BICUBIC, center=(c.full * cx, c.full * cy))
    c.image.paste(ImageChops.lighter(c.image, turned))


# The brand mark as a vector: the logo ring in the satin gradient, for any
# size. Written as text so it stays small and readable.
LOGO_MARK_SVG = """<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <title>Quorvale Chat</title>
  <defs>
    <linearGradient id="satin" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#ffe4c4"/>
      <stop offset=".22" stop-color="#ffa85a"/>
      <stop offset=".6" stop-color="#e86a1c"/>
      <stop offset="1" stop-color="#8a2e08"/>
    </linearGradient>
    <radialGradient id="sheen" cx=".32" cy=".28" r=".5">
      <stop offset="0" stop-color="#fff" stop-opacity=".45"/>
      <stop offset="1" stop-color="#fff" stop-opacity="0"/>
    </radialGradient>
  </defs>
  <circle cx="128" cy="128" r="72" fill="none" stroke="url(#satin)" stroke-width="38"/>
  <circle cx="128" cy="128" r="72" fill="none" stroke="url(#sheen)" stroke-width="38"/>
  <circle cx="128" cy="128" r="91" fill="none" stroke="#8a2e08" stroke-opacity=".35" stroke-width="1.5"/>
</svg>
"""


def save_webp(image, path):
    image.save(path, "WEBP", quality=80, method=6)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "assets")
    satin_dir = os.path.join(root, "art", "satin")
    icons_dir = os.path.join(root, "art", "icons")
    os.makedirs(satin_dir, exist_ok=True)
    os.makedirs(icons_dir, exist_ok=True)

    for name, layers in OBJECTS.items():
        size = 256 if name == "logo" else 192
        save_webp(scene(size, layers), os.path.join(satin_dir, f"{name}.webp"))
        if name != "logo":
            save_webp(cut_out(192, layers), os.path.join(icons_dir, f"{name}.webp"))
    # The page icon: the ring alone, on transparency, as the tab and touch icon.
    cut_out(256, OBJECTS["logo"]).save(os.path.join(satin_dir, "logo.png"), optimize=True)
    save_webp(scene(768, hero()), os.path.join(satin_dir, "hero.webp"))

    # The brand's logo variants, which no page shows: glass, glass at an
    # angle, and the vector mark.
    brand_dir = os.path.join(root, "brand")
    os.makedirs(brand_dir, exist_ok=True)
    save_webp(glass_scene(256, lambda c: ring(c, r=0.28, w=0.15)), os.path.join(brand_dir, "logo-glass.webp"))
    save_webp(glass_scene(256, lambda c: tilted_ring(c)), os.path.join(brand_dir, "logo-glass-angled.webp"))
    with open(os.path.join(brand_dir, "logo-mark.svg"), "w", encoding="utf-8", newline="\n") as mark:
        mark.write(LOGO_MARK_SVG)

    # Two large pictures that no page shows, kept for other surfaces.
    save_webp(scene(768, [lambda c: bubble(c, 0.12, 0.2, 0.66, 0.5, tail_left=True),
                          lambda c: bubble(c, 0.36, 0.46, 0.88, 0.76, tail_left=False)]),
              os.path.join(root, "art", "chat-bubbles.webp"))
    big = scene(1254, [orbits, planets])
    # A palette keeps the big PNG small; the satin has few distinct hues.
    big.quantize(colors=256, method=Image.MEDIANCUT, dither=Image.NONE).save(
        os.path.join(root, "art", "amber-orbits.png"), optimize=True)


if __name__ == "__main__":
    main()

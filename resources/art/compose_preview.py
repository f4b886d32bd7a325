"""Compose the editor as it appears enabled and disabled, side by side.

    python3 compose_preview.py IMAGEDIR OUT.png

Uses only the rendered PNGs and follows the editor's drawing rules: the
background, the seven readouts built from the digit strips, the activity
icons, the lit power and band buttons and the logo (enabled only), then the
fader thumbs and knobs, which are controls of their own and appear in both
states.
"""

import os
import sys

import numpy as np
from PIL import Image

# readout: x, y, blue strip, sign shown, cells, factor, offset
READOUTS = [
    (125, 404, True, True, 4, 24.0, -12.0),     # LOW
    (247, 404, True, True, 4, 24.0, -12.0),     # MID
    (370, 404, True, True, 4, 24.0, -12.0),     # HIGH
    (50, 574, False, True, 4, 24.0, -12.0),     # IN
    (150, 574, False, True, 5, 200.0, -100.0),  # FORMANT
    (255, 574, False, False, 5, 500.0, 0.0),    # RELEASE
    (372, 574, False, True, 4, 24.0, -12.0),    # OUT
]
FADERS_X = (97, 220, 343)
FADER_Y, FADER_H = 114, 271
KNOBS = ((23, 446), (130, 446), (238, 446), (346, 446))

# sample parameter values (0..1): LOW MID HIGH IN FORMANT RELEASE OUT
VALUES = (0.75, 0.5, 0.2, 0.5833, 0.375, 0.4, 0.4375)


class Images:
    def __init__(self, folder):
        self.folder = folder
        self.cache = {}

    def __getitem__(self, name):
        if name not in self.cache:
            self.cache[name] = Image.open(os.path.join(self.folder, name + ".png")).convert("RGBA")
        return self.cache[name]


def frame(img, k, count):
    fh = img.height // count
    return img.crop((0, k * fh, img.width, (k + 1) * fh))


def draw_num(canvas, imgs, x, y, c, blue):
    strip = imgs["digitsBlue" if blue else "digitsYellow"]
    if c == ".":
        canvas.alpha_composite(frame(strip, 10, 13), (x - 5, y))
        return
    index = {"+": 11, "-": 12}.get(c, int(c) if c in "123456789" else 0)
    canvas.alpha_composite(frame(strip, index, 13), (x, y))


def set_number_display(canvas, imgs, x, y, blue, show_sign, cells, value):
    w = imgs["digitsBlue"].width
    text = ("%.1f" % abs(value))[:cells]
    if show_sign:
        if value > 0:
            draw_num(canvas, imgs, x - 6, y, "+", blue)
        elif value < 0:
            draw_num(canvas, imgs, x - 6, y, "-", blue)
    if not text:
        return
    p = x + (cells - len(text)) * w
    draw_num(canvas, imgs, p, y, text[0], blue)
    for prev, ch in zip(text[:-1], text[1:]):
        p += w - 10 if prev == "." else w
        draw_num(canvas, imgs, p, y, ch, blue)


def controls(canvas, imgs, lit):
    thumb = frame(imgs["faderThumb"], 1 if lit else 0, 2)
    for x, v in zip(FADERS_X, VALUES[:3]):
        # thumb top travels from 10 (maximum) to H - 70 (minimum)
        r = 9.0
        s = r + (FADER_H - 2 * r) * (1.0 - v)
        y = int(np.float32(FADER_H - 80) * np.float32(s - r) / np.float32(FADER_H - 2 * r) + 10)
        clip = thumb.crop((0, 0, thumb.width, min(thumb.height, FADER_H - y)))
        canvas.alpha_composite(clip, (x, FADER_Y + y))
    strip = imgs["knobStrip"]
    for (x, y), v in zip(KNOBS, VALUES[3:]):
        k = 4 - (int(v * 360.0) % 5)
        canvas.alpha_composite(frame(strip, k, 5), (x, y))


def enabled_panel(imgs):
    c = imgs["bgOn"].copy()
    for (x, y, blue, sign, cells, f, o), v in zip(READOUTS, VALUES):
        shown = float(np.float32(v) * np.float32(f) + np.float32(o))
        set_number_display(c, imgs, x, y, blue, sign, cells, shown)
    # the carrier arriving (its lamp lit), the voice silent (its lamp unlit)
    c.alpha_composite(frame(imgs["keyboardIcon"], 1, 2), (15, 219))
    c.alpha_composite(frame(imgs["micIcon"], 0, 2), (15, 312))
    c.alpha_composite(frame(imgs["enableButton"], 1, 2), (19, 15))
    c.alpha_composite(imgs["logo"], (210, 0))
    for name, x in (("band8Button", 209), ("band16Button", 281), ("band32Button", 354)):
        c.alpha_composite(frame(imgs[name], 1, 2), (x, 65))
    controls(c, imgs, lit=True)
    return c


def disabled_panel(imgs):
    c = imgs["bgOff"].copy()
    controls(c, imgs, lit=False)
    return c


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    imgs = Images(argv[1])
    on, off = enabled_panel(imgs), disabled_panel(imgs)
    gap = 16
    out = Image.new("RGB", (on.width * 2 + gap * 3, on.height + gap * 2), (24, 25, 27))
    out.paste(on.convert("RGB"), (gap, gap))
    out.paste(off.convert("RGB"), (on.width + gap * 2, gap))
    out.save(argv[2], format="PNG", optimize=False, compress_level=9)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

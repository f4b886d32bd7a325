"""Render the thirteen editor images into a folder.

    python3 render_images.py OUTDIR

Output is deterministic: fixed random seeds, no PNG metadata.
"""

import os
import sys

import numpy as np

import panel
import parts
from artlib import save_png

# name: (width, height, has alpha)
SIZES = {
    "bgOff": (480, 640, False),
    "bgOn": (480, 640, False),
    "band8Button": (72, 66, True),
    "band16Button": (72, 66, True),
    "band32Button": (72, 66, True),
    "knobStrip": (112, 520, True),
    "enableButton": (44, 88, True),
    "micIcon": (63, 104, True),
    "keyboardIcon": (63, 104, True),
    "faderThumb": (116, 142, True),
    "logo": (235, 53, True),
    "digitsBlue": (14, 312, True),
    "digitsYellow": (14, 312, True),
}


def build(name):
    if name == "bgOff":
        return panel.build_face(lit=False)
    if name == "bgOn":
        return panel.build_face(lit=True)
    if name == "band8Button":
        return parts.band_button("8")
    if name == "band16Button":
        return parts.band_button("16")
    if name == "band32Button":
        return parts.band_button("32")
    if name == "knobStrip":
        return parts.knob_strip()
    if name == "enableButton":
        return parts.enable_button()
    if name == "micIcon":
        return parts.mic_icon()
    if name == "keyboardIcon":
        return parts.keyboard_icon()
    if name == "faderThumb":
        return parts.fader_thumb(np.random.default_rng(4711))
    if name == "logo":
        return parts.logo()
    if name == "digitsBlue":
        return parts.digit_strip(parts.SKY_BLUE)
    if name == "digitsYellow":
        return parts.digit_strip(parts.PALE_YELLOW)
    raise KeyError(name)


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    out = argv[1]
    names = argv[2:] or list(SIZES)
    os.makedirs(out, exist_ok=True)
    for name in names:
        w, h, alpha = SIZES[name]
        img = build(name).to_image(with_alpha=alpha)
        if img.size != (w, h):
            raise SystemExit(f"{name}: rendered {img.size}, expected {(w, h)}")
        save_png(img, os.path.join(out, name + ".png"))
        print(f"{name}.png  {w}x{h} {'RGBA' if alpha else 'RGB'}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

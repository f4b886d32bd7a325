"""Where things sit on the 480 x 640 editor face (editor pixels).

Boxes are (x0, y0, x1, y1) with inclusive pixel ranges unless noted.  The
first group is dictated by the editor: controls and overlay images are
drawn over these spots, so they must not move.  The second group is free
decoration.
"""

import math

# --- fixed by the editor -----------------------------------------------------

# power button face, under the enable toggle (19, 15, 44 x 44)
POWER_FACE = (19, 15, 62, 58)

# band button faces, under the band toggles (72 x 33 each)
BAND_FACES = ((209, 65), (281, 65), (354, 65))

# orange stripes along the top edge
STRIPES_X = (100, 195)

# fader controls and their panels
FADER_X = (97, 220, 343)
FADER_Y, FADER_W, FADER_H = 114, 116, 271
SLOT_Y0, SLOT_Y1 = 146, 352           # slot x = fader x + 56 .. + 59
LIGHT_LINE_Y = 249
FADER_WINDOWS = ((109, 395, 201, 434), (232, 395, 324, 434), (355, 395, 447, 434))
FADER_CAPTIONS = ("LOW", "MID", "HIGH")
FADER_UNITS = ((174, 407, 430), (296, 407, 430), (419, 407, 430))   # x, y0, y1

# side-chain display
SC_PANEL = (15, 222, 74, 403)
SC_ARROW = (15, 196, 73, 211)
SC_SIDE_CHAIN = (15, 272, 64, 298)
SC_IN = (25, 366, 52, 385)

# knob controls (112 x 104 at these corners) and their readouts
KNOB_CONTROLS = ((23, 446), (130, 446), (238, 446), (346, 446))
KNOB_WINDOWS = ((36, 562, 118, 602), (144, 562, 226, 602),
                (252, 562, 334, 602), (360, 562, 442, 602))
KNOB_CAPTIONS = ("IN", "FORMANT", "RELEASE", "OUT")
KNOB_UNITS = ("dB", "%", "ms", "dB")
KNOB_CAPTION_Y0, KNOB_CAPTION_Y1 = 563, 571
KNOB_UNIT_Y0, KNOB_UNIT_Y1 = 579, 602
KNOB_LEDS = ((46, 608, 108, 611), (154, 608, 216, 611),
             (262, 608, 324, 611), (370, 608, 432, 611))

# logo (drawn at 210, 0, 235 x 53 in the enabled state)
LOGO_POS = (210, 0)

# --- decoration ----------------------------------------------------------------

# the knob cap's top face is centred at (55, 44) of its frame; the base sits a
# little lower because the cap is seen slightly from above
KNOB_CENTRES = tuple((x + 55.0, y + 47.0) for (x, y) in KNOB_CONTROLS)
KNOB_BASE_R = 45.0

LOGO_PLATE = (205, 4, 451, 57)
TAGLINE = (97, 38, 199, 50)
BAND_PLATE = (152, 71, 202, 92)
BAND_WELL = (205, 61, 430, 102)
GRILLE = (436, 62, 472, 102)

# the cable drops from the power housing and bends right into the lamp
CABLE_PATH = [(41.5, 72.0), (41.5, 112.0)] + [
    (61.5 - 20 * math.cos(math.radians(a)), 112.0 + 20 * math.sin(math.radians(a)))
    for a in range(0, 91, 6)] + [(78.0, 132.0)]
CABLE_LAMP = (86.0, 132.0)

SC_BEZEL = (9, 189, 81, 410)
SC_CROSS_Y = (306,)
SC_CROSS_X = 44

FADER_CAPTION_Y0, FADER_CAPTION_Y1 = 385, 392

VENT_COLUMNS = ((84, 93), (463, 473))
VENT_Y0, VENT_STEP, VENT_COUNT = 196, 18, 11

RAIL = (7, 440, 473, 634)
RAIL_R = 22

PANEL_SCREWS = ((88, 14), (466, 16), (88, 176), (468, 176))

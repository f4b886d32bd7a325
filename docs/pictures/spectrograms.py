"""Draws spectrograms of WAV files side by side into one PNG.

    python3 spectrograms.py OUT.png "Title 1" a.wav "Title 2" b.wav ...

Each panel shows 0 to 8 kHz over the file's first channel: a 2048-point Hann-windowed
short-time Fourier transform every 256 samples, in dB over a 70 dB range below the
panel's own loudest point (each panel is scaled to itself: the shapes compare, not the
levels).
"""
import struct
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

TOP_HZ = 8000.0
RANGE_DB = 70.0
FFT = 2048
HOP = 256
PANEL_W, PANEL_H = 360, 300
MARGIN, TITLE_H, AXIS_W = 12, 34, 46
FONT = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"


def read_wav(path):
    """The first channel of a WAV file (16/24/32-bit integer or 32-bit float)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
            if fmt[0] == 0xFFFE and len(body) >= 26:   # extensible: the sub-format's tag
                fmt = (struct.unpack("<H", body[24:26])[0],) + fmt[1:]
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise SystemExit(f"{path}: no fmt or data chunk")
    tag, channels, rate, _, _, bits = fmt
    if tag == 3 and bits == 32:
        x = np.frombuffer(samples, dtype="<f4").astype(np.float64)
    elif tag == 1 and bits == 16:
        x = np.frombuffer(samples, dtype="<i2") / 32768.0
    elif tag == 1 and bits == 24:
        b = np.frombuffer(samples[: len(samples) // 3 * 3], dtype=np.uint8).reshape(-1, 3)
        v = b[:, 0].astype(np.int32) | (b[:, 1].astype(np.int32) << 8) | (b[:, 2].astype(np.int32) << 16)
        x = np.where(v >= 1 << 23, v - (1 << 24), v) / float(1 << 23)
    elif tag == 1 and bits == 32:
        x = np.frombuffer(samples, dtype="<i4") / 2147483648.0
    else:
        raise SystemExit(f"{path}: unsupported WAV format (tag {tag}, {bits} bits)")
    return x[: len(x) // channels * channels].reshape(-1, channels)[:, 0], rate


def spectrogram_db(x, rate):
    window = np.hanning(FFT)
    frames = max(1, 1 + (len(x) - FFT) // HOP)
    padded = np.concatenate([x, np.zeros(FFT)])
    spec = np.empty((FFT // 2 + 1, frames))
    for i in range(frames):
        spec[:, i] = np.abs(np.fft.rfft(padded[i * HOP: i * HOP + FFT] * window))
    bins = int(TOP_HZ / (rate / FFT)) + 1
    return 20.0 * np.log10(spec[:bins] + 1e-12)


def colour(level):
    """0..1 to a dark-blue, amber, white ramp."""
    stops = np.array([[0.0, 8, 10, 24], [0.35, 40, 30, 90], [0.6, 200, 60, 40],
                      [0.85, 250, 180, 60], [1.0, 255, 250, 230]])
    out = np.empty(level.shape + (3,))
    for c in range(3):
        out[..., c] = np.interp(level, stops[:, 0], stops[:, c + 1])
    return out.astype(np.uint8)


def main():
    if len(sys.argv) < 4 or len(sys.argv) % 2 != 0:
        raise SystemExit(__doc__)
    out = sys.argv[1]
    pairs = list(zip(sys.argv[2::2], sys.argv[3::2]))
    specs, seconds = [], 0.0
    for title, path in pairs:
        x, rate = read_wav(path)
        specs.append((title, spectrogram_db(x, rate)))
        seconds = max(seconds, len(x) / rate)

    font = ImageFont.truetype(FONT, 17)
    small = ImageFont.truetype(FONT, 12)
    width = AXIS_W + len(specs) * (PANEL_W + MARGIN) + MARGIN
    height = TITLE_H + PANEL_H + 30
    image = Image.new("RGB", (width, height), (20, 20, 26))
    draw = ImageDraw.Draw(image)

    for k, (title, s) in enumerate(specs):
        level = np.clip((s - (s.max() - RANGE_DB)) / RANGE_DB, 0.0, 1.0)[::-1]   # low frequencies at the bottom
        panel = Image.fromarray(colour(level)).resize((PANEL_W, PANEL_H), Image.BILINEAR)
        x0 = AXIS_W + k * (PANEL_W + MARGIN)
        image.paste(panel, (x0, TITLE_H))
        draw.text((x0, 8), title, font=font, fill=(235, 225, 200))

    for khz in range(0, int(TOP_HZ / 1000) + 1, 2):
        y = TITLE_H + PANEL_H - int(khz * 1000 / TOP_HZ * (PANEL_H - 1))
        draw.text((6, y - 7), f"{khz} kHz", font=small, fill=(170, 170, 170))
    draw.text((AXIS_W, TITLE_H + PANEL_H + 8), f"time, left to right ({seconds:.1f} s); 0 to 8 kHz; 70 dB below each panel's loudest point",
              font=small, fill=(170, 170, 170))
    image.save(out, optimize=True)


if __name__ == "__main__":
    main()

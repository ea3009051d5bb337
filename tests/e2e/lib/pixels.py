#!/usr/bin/env python3
"""Pixel counts on window grabs (binary PPM) for the window e2e scripts.

  pixels.py count UNITS GRAB.ppm x0 y0 x1 y1 KIND
      pixels of the box whose colour is of KIND (see KINDS)
  pixels.py changed GRAB_A.ppm GRAB_B.ppm x0 y0 x1 y1
      pixels of the box (window pixels) that differ between two grabs

UNITS is "window" (pixels of the grab, y down) or "design" (the game's
1080 x 1920 layout, y up, scaled to the grab).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from contrast_check import load_ppm as load  # noqa: E402

KINDS = {
    'bright': lambda r, g, b: r > 200 and g > 200 and b > 200,          # near white: text
    'dark': lambda r, g, b: r < 60 and g < 60 and b < 80,               # the background
    'purple': lambda r, g, b: b > g + 40 and r > g + 10,                # one side's tint
    'green': lambda r, g, b: g > b + 40 and g > r,                      # the other side's tint
    'legal': lambda r, g, b: g > 130 and b > 130 and r < g + 10,        # the ghost's cyan-white
    'illegal': lambda r, g, b: r > 150 and r > g + 70 and r > b + 70,   # the ghost's red
    'outline': lambda r, g, b: r > 200 and g > 160 and b < 120,         # the last-move gold
}


def box(w, h, units, x0, y0, x1, y1):
    if units == 'design':
        x0, x1 = x0 * w // 1080, x1 * w // 1080
        y0, y1 = (1920 - y1) * h // 1920, (1920 - y0) * h // 1920
    return max(0, x0), max(0, y0), min(w, x1), min(h, y1)


def main(argv):
    if len(argv) == 9 and argv[1] == 'count':
        w, h, pix = load(argv[3])
        x0, y0, x1, y1 = box(w, h, argv[2], *map(int, argv[4:8]))
        test = KINDS[argv[8]]
        n = 0
        for y in range(y0, y1):
            for x in range(x0, x1):
                i = (y * w + x) * 3
                n += test(pix[i], pix[i + 1], pix[i + 2])
        print(n)
        return 0
    if len(argv) == 8 and argv[1] == 'changed':
        w, h, a = load(argv[2])
        _, _, b = load(argv[3])
        x0, y0, x1, y1 = box(w, h, 'window', *map(int, argv[4:8]))
        n = 0
        for y in range(y0, y1):
            for x in range(x0, x1):
                i = (y * w + x) * 3
                n += sum(abs(a[i + k] - b[i + k]) for k in range(3)) > 90
        print(n)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))

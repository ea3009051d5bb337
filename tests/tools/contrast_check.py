#!/usr/bin/env python3
"""Checks the contrast of every label the game reports against a grab of its window.

    contrast_check.py GRAB.ppm LABELS.txt NAME [--min 4.5] [--dim-min 3]

LABELS.txt is what the game writes under LINEFRONT_LABEL_REPORT: one line per
shown label, "label x y w h r g b a dim text" in design pixels (1080 x 1920,
y up). For each label the background is the commonest colour inside its box
on the grab, the text colour is the pixel nearest to the label's colour that
stands out most from that background, and the ratio is WCAG's
(L1 + 0.05) / (L2 + 0.05) of their relative luminances. A label below 4.5 : 1
(3 : 1 when dimmed on purpose) fails; so does one whose text is not on the
grab at all. Prints one line per label; exits 1 on any failure.
"""
import sys
from collections import Counter


def load_ppm(path):
    data = open(path, 'rb').read()
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            while data[pos:pos + 1] not in (b'\n', b''):
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        parts.append(data[start:pos])
    w, h = int(parts[1]), int(parts[2])
    return w, h, data[pos + 1:]


def lin(c):
    c = c / 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def lum(p):
    return 0.2126 * lin(p[0]) + 0.7152 * lin(p[1]) + 0.0722 * lin(p[2])


def ratio(a, b):
    la, lb = lum(a), lum(b)
    hi, lo = max(la, lb), min(la, lb)
    return (hi + 0.05) / (lo + 0.05)


def check(grab, labels, name, min_ratio=4.5, dim_min=3.0, out=sys.stdout):
    w, h, pix = load_ppm(grab)
    sx, sy = w / 1080.0, h / 1920.0
    failures, checked = [], 0
    for line in open(labels, encoding='utf-8'):
        f = line.rstrip('\n').split(' ', 10)
        if len(f) < 11 or f[0] != 'label':
            continue
        x, y, bw, bh = (float(v) for v in f[1:5])
        r, g, b, a = (float(v) for v in f[5:9])
        dim = f[9] == '1'
        text = f[10]
        x0, x1 = int(max(0, x * sx)), int(min(w, (x + bw) * sx))
        y0, y1 = int(max(0, h - (y + bh) * sy)), int(min(h, h - y * sy))
        if x1 - x0 < 2 or y1 - y0 < 2:
            continue
        box = []
        for yy in range(y0, y1):
            row = (yy * w) * 3
            for xx in range(x0, x1):
                i = row + xx * 3
                box.append((pix[i], pix[i + 1], pix[i + 2]))
        bg_key = Counter((p[0] >> 3, p[1] >> 3, p[2] >> 3) for p in box).most_common(1)[0][0]
        bg_pixels = [p for p in box if (p[0] >> 3, p[1] >> 3, p[2] >> 3) == bg_key]
        bg = tuple(sum(p[k] for p in bg_pixels) / len(bg_pixels) for k in range(3))
        want = tuple(min(1.0, max(0.0, c)) * 255 * a + bg[k] * (1 - a) for k, c in enumerate((r, g, b)))
        near = [p for p in box if sum((p[k] - want[k]) ** 2 for k in range(3)) <= 90 ** 2]
        need = dim_min if dim else min_ratio
        checked += 1
        if not near or ratio(want, bg) < 1.2:
            # Nothing like the label's colour is drawn there: the text cannot be read.
            best = max(box, key=lambda p: ratio(p, bg))
            got = ratio(best, bg) if near else 1.0
            text_px = best
        else:
            text_px = max(near, key=lambda p: ratio(p, bg))
            got = ratio(text_px, bg)
        ok = got >= need
        print('%s %-4s %5.2f (need %.1f) text %s on %s  "%s"' % (
            name, 'ok' if ok else 'LOW', got, need,
            '#%02x%02x%02x' % tuple(int(v) for v in text_px), '#%02x%02x%02x' % tuple(int(v) for v in bg), text),
            file=out)
        if not ok:
            failures.append(text)
    return checked, failures


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    min_ratio, dim_min = 4.5, 3.0
    if '--min' in argv:
        min_ratio = float(argv[argv.index('--min') + 1])
    if '--dim-min' in argv:
        dim_min = float(argv[argv.index('--dim-min') + 1])
    checked, failures = check(argv[1], argv[2], argv[3], min_ratio, dim_min)
    if checked == 0:
        print('%s: no labels to check' % argv[3], file=sys.stderr)
        return 1
    if failures:
        print('%s: %d of %d labels below the contrast floor' % (argv[3], len(failures), checked), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

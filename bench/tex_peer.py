#!/usr/bin/env python3
"""The TeX side of the fine-typesetting measurements: the formulas of the pixel test
(tests/unit/tessarel_fine_pixels_test.cpp) set by latex and drawn by dvipng at 96 and 192
dpi, the measured ink in red (and a bar in blue), the figures in ems of the text size.

    bench/tex_peer.py            # needs texlive-latex-base and dvipng

Prints one line per figure: what, size and scale, value; the same figures as the pixel
test prints with TESSAREL_PRINT_MEASURES=1. Computer Modern is TeX's serif face."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def read_png(path):
    """RGB rows of an 8-bit PNG (palette, grey, RGB or RGBA), with the standard filters."""
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    pos, idat, palette = 8, b'', None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
        elif kind == b'PLTE':
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b'IDAT':
            idat += body
    assert depth == 8, 'only 8-bit PNGs'
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        if colour == 3:
            rows.append([palette[v] for v in line])
        elif colour in (0, 4):
            rows.append([(line[i], line[i], line[i]) for i in range(0, stride, channels)])
        else:
            rows.append([tuple(line[i:i + 3]) for i in range(0, stride, channels)])
    return rows


def coverage(p, ink):
    r, g, b = p
    if ink == 'red':
        return max(0, r - max(g, b))
    if ink == 'blue':
        return max(0, b - max(r, g))
    return max(0, 255 - max(r, g, b))


def extent(rows, ink, threshold=128):
    left = top = 10**9
    right = bottom = -1
    weight = total = 0.0
    for y, row in enumerate(rows):
        for x, p in enumerate(row):
            c = coverage(p, ink)
            weight += c
            total += c * (y + 0.5)
            if c >= threshold:
                left, top = min(left, x), min(top, y)
                right, bottom = max(right, x + 1), max(bottom, y + 1)
    return left, top, right, bottom, (total / weight if weight else 0)


def render(body, points, dpi, folder):
    tex = os.path.join(folder, 'f.tex')
    with open(tex, 'w') as f:
        f.write('\\documentclass{article}\\usepackage{fix-cm}\\usepackage{color}\\pagestyle{empty}'
                '\\begin{document}\\fontsize{%d}{%d}\\selectfont %s\\end{document}\n' % (points, points * 5 // 4, body))
    subprocess.run(['latex', '-interaction=nonstopmode', '-output-directory', folder, tex], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    png = os.path.join(folder, 'f.png')
    subprocess.run(['dvipng', '-q', '-D', str(dpi), '-T', 'tight', '-bg', 'White', '-o', png,
                    os.path.join(folder, 'f.dvi')], check=True, stdout=subprocess.DEVNULL)
    return read_png(png)


def main():
    with tempfile.TemporaryDirectory() as folder:
        for points in (8, 11, 14, 24, 48):
            for scale in (1, 2):
                dpi = 96 * scale
                em = points * dpi / 72.27
                name = '%dpt %dx' % (points, scale)
                out = lambda what, v: print('tex | %-28s | %-10s | %+.3f' % (what, name, v))
                rows = render('$\\displaystyle{\\color{red}=}\\color{blue}\\frac{\\color{black}1}{\\color{black}2}$',
                              points, dpi, folder)
                out('bar centre - "=" centre', (extent(rows, 'blue')[4] - extent(rows, 'red')[4]) / em)
                rows = render('$H^{\\color{red}H}$', points, dpi, folder)
                base, sup = extent(rows, 'black'), extent(rows, 'red')
                out('superscript shift', (base[3] - sup[3]) / em)
                out('script size / base size', (sup[3] - sup[1]) / (base[3] - base[1]))
                rows = render('$H_{\\color{red}H}$', points, dpi, folder)
                base, sub = extent(rows, 'black'), extent(rows, 'red')
                out('subscript drop', (sub[3] - base[3]) / em)
                rows = render('$E^{\\color{red}\\frac{x}{2}}$', points, dpi, folder)
                base, frac = extent(rows, 'black'), extent(rows, 'red', 64)
                out('fraction in sup: above base line', (base[3] - frac[3]) / em)
                rows = render('$\\displaystyle\\color{blue}\\frac{\\color{red}T}{\\color{black}s}$', points, dpi, folder)
                num, bar = extent(rows, 'red', 64), extent(rows, 'blue')
                out('numerator ink centre - bar', ((num[0] + num[2]) / 2 - (bar[0] + bar[2]) / 2) / em)
                out('bar overhang beyond ink', ((bar[2] - bar[0]) - (num[2] - num[0])) / 2 / em)


if __name__ == '__main__':
    sys.exit(main())

#!/bin/sh
# Draws the program's icon: a black italic lower-case f followed by a smaller x on a
# transparent background, 32 x 32 pixels with a palette (as a 16-colour icon has) and
# binary transparency, and the same picture as outlines in tessarel.svg for the desktop's
# larger sizes (the glyphs of the same font, at the same sizes and places). Its outputs,
# tessarel.png and tessarel.svg, are kept in the repository; run this again after changing
# it. The SVG needs Debian's python3-fonttools.
set -eu
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf
convert -size 32x32 xc:none -fill black -font "$font" \
  -pointsize 30 -annotate +5+24 f \
  -pointsize 18 -annotate +18+25 x \
  -channel A -posterize 16 +channel PNG8:tessarel.png

# The same glyphs as paths: a size in pixels per em and the origin on the base line, as
# ImageMagick's -pointsize and -annotate take them at 72 dots per inch.
"${PYTHON:-/usr/bin/python3}" - "$font" > tessarel.svg <<'PY'
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen

font = TTFont(sys.argv[1])
glyphs, cmap, em = font.getGlyphSet(), font.getBestCmap(), font["head"].unitsPerEm

def outline(char, size, x, y):
    pen = SVGPathPen(glyphs, ntos=lambda v: ("%.2f" % v).rstrip("0").rstrip("."))
    scale = size / em
    glyphs[cmap[ord(char)]].draw(TransformPen(pen, (scale, 0, 0, -scale, x, y)))
    return pen.getCommands()

print('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">')
print(' <title>Tessarel</title>')
print(' <path d="%s"/>' % outline("f", 30, 5, 24))
print(' <path d="%s"/>' % outline("x", 18, 18, 25))
print('</svg>')
PY

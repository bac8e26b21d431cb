#!/bin/sh
# Draws the program's icon: a black italic lower-case f followed by a smaller x on a
# transparent background, 32 x 32 pixels with a palette (as a 16-colour icon has) and
# binary transparency. Its output, tessarel.png, is kept in the repository; run this
# again after changing it.
set -eu
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf
convert -size 32x32 xc:none -fill black -font "$font" \
  -pointsize 30 -annotate +5+24 f \
  -pointsize 18 -annotate +18+25 x \
  -channel A -posterize 16 +channel PNG8:tessarel.png

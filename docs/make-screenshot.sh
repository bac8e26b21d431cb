#!/bin/sh
# Starts the test program under Xvfb as a user would, types a formula with a fraction and
# a superscript into the combo box, presses the button and saves the window as
# docs/screenshot-testapp.png. Needs xvfb, xdotool and ImageMagick (apt-get install xdotool).
#   docs/make-screenshot.sh [path/to/Test_Tessarel]
set -eu
cd "$(dirname "$0")/.."
exe=${1:-build/default/src/testapp/Test_Tessarel}
if [ -z "${INSIDE_XVFB:-}" ]; then
  INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$exe"
fi
"$exe" &
pid=$!
trap 'kill $pid 2>/dev/null' EXIT
win=$(xdotool search --sync --onlyvisible --name "Tessarel" | head -1)
xdotool windowfocus --sync "$win"
# Focus starts on the button; Tab goes on to the combo box.
xdotool key Tab ctrl+a BackSpace
xdotool type --delay 20 'E = mc<sup>2</sup> + \frac{{a + b}{2}} + <font face="symbol">a</font><sub>i</sub>'
xdotool key shift+Tab space
sleep 1
eval "$(xdotool getwindowgeometry --shell "$win")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage docs/screenshot-testapp.png
echo "docs/screenshot-testapp.png"

#!/usr/bin/env bash
# Draws the same formulas three ways for docs/typesetting.md: the label's classic layout,
# its fine typesetting (tessarel-render --typeset fine), and Pango's rendering of the
# closest Pango markup (pango-view, Debian package pango1.0-tools). Writes the pictures
# into docs/typesetting/ and the page itself.
#   docs/make-typesetting.sh [path/to/tessarel-render]
set -euo pipefail
cd "$(dirname "$0")/.."
render=${1:-build/default/src/tools/tessarel-render}
out=docs/typesetting
mkdir -p "$out"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# Both draw Liberation Serif (what "Times New Roman" is drawn with) at 24 pixels, 96 dpi.
label_options=(--font "Times New Roman" --font-height -24 --background white)
pango_options=(--markup -q --font="Liberation Serif 18" --margin=0 --background=white)

# title <TAB> the label's mark-up <TAB> the closest Pango markup (Pango has no built-up
# fraction: numerator and denominator as scripts around a fraction slash).
formulas=$(cat <<'TABLE'
A superscript	E=mc<sup>2</sup>	E=mc<sup>2</sup>
Subscript and superscript in a row	x<sub>i</sub><sup>2</sup> + y<sub>j</sub><sup>2</sup>	x<sub>i</sub><sup>2</sup> + y<sub>j</sub><sup>2</sup>
A fraction after text	a = \frac{{1}{2}}	a = <sup>1</sup>⁄<sub>2</sub>
Two fractions side by side	\frac{{1}{2}}\frac{{3}{4}}	<sup>1</sup>⁄<sub>2</sub> <sup>3</sup>⁄<sub>4</sub>
Parts of different widths	\frac{{a + b}{c}} = \frac{{a}{c}} + \frac{{b}{c}}	<sup>a + b</sup>⁄<sub>c</sub> = <sup>a</sup>⁄<sub>c</sub> + <sup>b</sup>⁄<sub>c</sub>
A superscript at the start	<sup>14</sup>C + n	<sup>14</sup>C + n
Greek from the Symbol face	<font face="Symbol">a</font><sub>n</sub> + <font face="Symbol">b</font><sub>n</sub> = <font face="Symbol">g</font>	α<sub>n</sub> + β<sub>n</sub> = γ
Nested scripts	e<sup>x<sup>2</sup></sup> + e<sub>k<sub>j</sub></sub>	e<sup>x<sup>2</sup></sup> + e<sub>k<sub>j</sub></sub>
Italics inside a fraction	<i>f</i>(x) = \frac{{<i>dy</i>}{<i>dx</i>}}	<i>f</i>(x) = <sup><i>dy</i></sup>⁄<sub><i>dx</i></sub>
A larger size on the line	<font size="26">A</font><sub>ij</sub> = <b>B</b><sup>T</sup>	<span size="26pt">A</span><sub>ij</sub> = <b>B</b><sup>T</sup>
Chemistry	H<sub>2</sub>O + CO<sub>2</sub> = H<sub>2</sub>CO<sub>3</sub>	H<sub>2</sub>O + CO<sub>2</sub> = H<sub>2</sub>CO<sub>3</sub>
Russian text and colour	скорость <font color="red">v</font> = \frac{{s}{t}}	скорость <span foreground="red">v</span> = <sup>s</sup>⁄<sub>t</sub>
TABLE
)

page=docs/typesetting.md
{
  cat <<'HEAD'
# Typesetting: classic and fine

A label sets its caption in one of two ways (the `Typesetting` property, the
`typesetting` Designer property, `tessarel-render --typeset`):

- **classic** (the default): cells aligned by their tops, scripts moved by fixed shares
  of their own font, fractions left-aligned with a one-pixel bar, the label one and a
  half times as high as the text.
- **fine**: every run on one base line; a superscript's base line 0.40 em of the font it
  follows above that font's base line, a subscript's 0.15 em below (nested scripts shift
  again from their own base), a superscript after an italic letter beyond its italic
  correction (the ink it leans beyond its advance and 0.065 em); scripts at 0.7 of the line's size, scripts of scripts at
  half of it, never below 6 pixels a em; fraction parts centred by their ink on a bar
  whose centre is the face's math axis (the centre of its "="), as thick as the font's
  underline and 0.03 em (at least a pixel) wider than the wider part's ink on each side,
  each part's base line as TeX places it: 0.677 em above and 0.686 em below the line's
  base line, further where its ink would come closer to the bar than three bars; a thin
  space (1/6 em) before and after the fraction unless a blank was typed there, clear of
  an italic letter's overhang; a fraction in a superscript set at half the line's size,
  its parts 0.394 em above and 0.345 em below the superscript's base line (of the
  superscript's em) and one bar clear of the bar, raised until it clears the base line;
  one underline (or strike-out) across each underlined stretch, at the place the line's
  font has for it, through scripts and faces; runs kerned by the face's pair kerning,
  inside a run and between neighbouring runs of one face (a colour,
  an underline or only a tag apart: `A<font color="red">V</font>` sets as `AV`), but not
  across a change of face (italic to upright, bold, size), whose pairs no face kerns; bold
  of the Symbol face, which has one weight, drawn as outlines emboldened by 1/24 em as
  FreeType emboldens a glyph, with an advance grown by as much in whole pixels; with
  auto-size the label is exactly the box of what it drew, ink included.

The mark-up, the text and face of every run and every error are the same in both.

Below, the same formulas three ways: the label's classic layout, its fine typesetting,
and Pango's rendering of the closest Pango markup (Pango has no built-up fraction; its
nearest is a numerator and denominator as scripts around a fraction slash). All three
draw Liberation Serif at 24 pixels, each picture at its own size (at 2x on a HiDPI
screen); the label's pictures are exactly the label's size. Made by
`docs/make-typesetting.sh`.

HEAD
  n=0
  while IFS=$'\t' read -r title markup pango; do
    n=$((n + 1))
    id=$(printf '%02d' "$n")
    for scale in 1 2; do
      suffix=$([ "$scale" = 1 ] && echo "" || echo "@2x")
      "$render" "${label_options[@]}" --scale "$scale" -o "$out/$id-classic$suffix.png" -- "$markup" >/dev/null
      "$render" "${label_options[@]}" --scale "$scale" --typeset fine -o "$out/$id-fine$suffix.png" -- "$markup" >/dev/null
      pango-view "${pango_options[@]}" --dpi=$((96 * scale)) -o "$out/$id-pango$suffix.png" --text "$pango" >/dev/null
    done
    printf '### %s\n\n`%s`\n\n' "$title" "$markup"
    for kind in classic fine pango; do
      printf '%s<br>\n<img src="typesetting/%s-%s.png" srcset="typesetting/%s-%s@2x.png 2x" alt="%s, %s">\n\n' \
        "$kind" "$id" "$kind" "$id" "$kind" "$title" "$kind"
    done
  done <<<"$formulas"
} >"$page"
echo "$page"

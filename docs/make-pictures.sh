#!/usr/bin/env bash
# Draws the pictures of the documentation with tessarel-render, each at 1x (NAME.png) and
# at 2x (NAME@2x.png, for srcset on a HiDPI screen).
#
#   docs/make-pictures.sh [-r RENDERER] [OUTDIR]
#       every picture that docs/markup.md and README.md name, into OUTDIR (default
#       docs/pictures, the copies kept in the repository for viewing the pages online)
#   docs/make-pictures.sh -r RENDERER --one OUT.png MARKUP
#       one picture, drawn as the label draws it (the help page's)
#
# A page names a picture with a comment line and gives its mark-up, in UTF-8, as the
# indented code lines that follow (the very text the reader sees; several lines are
# captions drawn in turn on one label, and the picture shows the last):
#
#   <!-- picture NAME [label] [RENDERER-OPTION...] -->
#
#       MARKUP
#
# or, where the page shows no code (the README's strip), in the comment itself:
#
#   <!-- picture NAME [label] [RENDERER-OPTION...]: MARKUP -->
#
# A picture shows the whole ink with a small margin; "label" shows only the label, cut as
# the label cuts what it draws. Every picture that a page shows (pictures/NAME.png) must be
# named so, and every picture named must be shown.
#
# The build runs this into the build tree (the target docs_pictures). A renderer without
# --scale draws the 1x pictures only, and one without --fit only the label; both say so.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
render=$here/../build/default/src/tools/tessarel-render
one=""
while [ $# -gt 0 ]; do
  case $1 in
    -r) render=$2; shift 2 ;;
    --one) one=$2; shift 2; break ;;
    -h | --help) sed -n '2,/^set -e/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    *) break ;;
  esac
done
[ -x "$render" ] || { echo "make-pictures: no renderer at $render (build it, or give -r)" >&2; exit 2; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

help=$("$render" --help 2>&1 || true)
knows() { grep -q -- "$1" <<< "$help"; }
warned=""
warn_once() {
  case " $warned " in *" $1 "*) return 0 ;; esac
  warned="$warned $1"
  echo "make-pictures: WARNING: $render has no $1: $2" >&2
}

# draw OUT.png MODE OPTIONS MARKUP...: MODE "ink" or "label"; OPTIONS for the renderer,
# one string split at blanks.
draw() {
  local out=$1 mode=$2
  local options=()
  read -r -a options <<< "${PICTURE_OPTIONS:-} $3"
  shift 3
  if [ "$mode" = ink ]; then
    if knows --fit; then
      options+=(--fit --padding 2)
    else
      warn_once --fit "pictures are cut at the label's edges as the label cuts them"
    fi
  fi
  "$render" "${options[@]}" -o "$out" -- "$@"
  if knows --scale; then
    "$render" "${options[@]}" --scale 2 -o "${out%.png}@2x.png" -- "$@"
  else
    warn_once --scale "drawing the 1x pictures only, no NAME@2x.png"
  fi
}

if [ -n "$one" ]; then
  [ $# -eq 1 ] || { echo "make-pictures: --one OUT.png takes one MARKUP" >&2; exit 2; }
  mkdir -p "$(dirname "$one")"
  draw "$one" label "" "$1"
  exit 0
fi

out=${1:-$here/pictures}
mkdir -p "$out"
# The documentation's own pictures: a little larger than the test program's 8 points.
export PICTURE_OPTIONS="--font-height -16"
count=0
for page in "$here/markup.md" "$here/../README.md"; do
  names=" "
  name="" mode="" options="" captions=()
  flush() {
    [ -n "$name" ] || return 0
    [ ${#captions[@]} -gt 0 ] || { echo "$page: the picture $name has no mark-up after it" >&2; exit 1; }
    draw "$out/$name.png" "$mode" "$options" "${captions[@]}"
    count=$((count + 1))
    names="$names$name "
    name="" captions=()
  }
  lineno=0
  while IFS= read -r line || [ -n "$line" ]; do
    lineno=$((lineno + 1))
    if [[ $line =~ ^\<!--\ picture\ (.*)\ --\>$ ]]; then
      flush
      local_head=${BASH_REMATCH[1]} inline=""
      if [[ $local_head == *": "* ]]; then
        inline=${local_head#*": "}
        local_head=${local_head%%": "*}
      fi
      read -r name options <<< "$local_head"
      mode=ink
      if [[ $options == label || $options == "label "* ]]; then
        mode=label
        options=${options#label}
      fi
      [[ $name =~ ^[A-Za-z0-9_-]+$ ]] || { echo "$page:$lineno: a picture's name is letters, digits, - and _" >&2; exit 1; }
      case $names in *" $name "*) echo "$page:$lineno: the picture $name is named twice" >&2; exit 1 ;; esac
      if [ -n "$inline" ]; then
        captions=("$inline")
        flush
      fi
    elif [[ $line == *"<!-- picture"* ]]; then
      echo "$page:$lineno: not a picture comment: $line" >&2
      exit 1
    elif [ -n "$name" ] && [[ $line == "    "* ]]; then
      captions+=("${line#    }")
    elif [ -n "$name" ] && [ ${#captions[@]} -gt 0 ]; then
      flush
    elif [ -n "$name" ] && [ -n "$line" ]; then
      echo "$page:$lineno: the picture $name needs its mark-up as indented code lines" >&2
      exit 1
    fi
  done < "$page"
  flush
  # Every picture the page shows is drawn here, and every one drawn is shown.
  for shown in $(grep -o 'pictures/[A-Za-z0-9_@-]*\.png' "$page" | sed 's|pictures/||; s|@2x||; s|\.png$||' | sort -u); do
    case $names in *" $shown "*) ;; *) echo "$page: shows pictures/$shown.png, which no picture comment names" >&2; exit 1 ;; esac
  done
  for drawn in $names; do
    grep -q "pictures/$drawn\.png" "$page" || { echo "$page: the picture $drawn is drawn but not shown" >&2; exit 1; }
  done
done
echo "make-pictures: $count pictures in $out"

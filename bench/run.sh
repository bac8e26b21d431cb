#!/usr/bin/env bash
# Builds the release preset and measures the label against its peers and its floors, side
# by side, in the scenarios a user feels (repaint, caption change, a new label, first use
# of fonts, process start to PNG, long captions, scrolling along one), then prints one table with every goal
# and whether it is met (progress goes to stderr). About a minute of measuring once the
# release preset is built (a build from scratch takes a few minutes more on 2 cores);
#   bench/run.sh --quick        fewer rounds and no 10 MB caption (about 15 s)
#   bench/run.sh --only=REGEX   only the scenarios whose key matches: repaint, change,
#                               cold, first-use, start, long, scroll
#   bench/run.sh --rounds=N     N rounds in every scenario
# The UTF-8 benchmark, when the tree has one (bench/utf8_bench.cpp), runs after the table.
set -euo pipefail
cd "$(dirname "$0")/.."

# Two build jobs unless JOBS says otherwise: the machines this runs on are shared.
jobs=${JOBS:-2}

if ! command -v pango-view >/dev/null; then
  echo "bench/run.sh: pango-view is missing (Debian package pango1.0-tools); the process-start row stays empty" >&2
fi

cmake --preset release >&2
targets=(tessarel_bench tessarel_peak_memory qt_start tessarel-render)
utf8_target=
if [ -f bench/utf8_bench.cpp ]; then
  for t in utf8_bench tessarel_utf8_bench; do
    if cmake --build --preset release --target help 2>/dev/null | grep -q "^$t:"; then
      utf8_target=$t
      targets+=("$t")
      break
    fi
  done
fi
cmake --build --preset release --target "${targets[@]}" -j "$jobs" >&2

export QT_QPA_PLATFORM=offscreen
start=$(date +%s)
echo "Run on $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
build/release/bench/tessarel_bench "$@"

if [ -n "$utf8_target" ]; then
  echo
  echo "UTF-8 captions against the ANSI pass (build/release/bench/$utf8_target):"
  build/release/bench/"$utf8_target"
else
  echo
  echo "UTF-8 captions: not measured (no UTF-8 benchmark in this tree)"
fi
echo
echo "Measured in $(( $(date +%s) - start )) s; load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"

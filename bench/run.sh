#!/usr/bin/env bash
# Builds the release preset and runs the benchmark: the drawing pass of TTessarel against
# Pango, Qt rich text and bare QPainter::drawText, its scaling over long captions, and the
# peak memory of a pass over the 1 MB caption. Prints one table on stdout (progress goes
# to stderr). Extra arguments go to the benchmark program, for instance
#   bench/run.sh --repetitions=3 --filter=formulas   (a regular expression on the names)
set -euo pipefail
cd "$(dirname "$0")/.."

# Two build jobs unless JOBS says otherwise: the machines this runs on are shared.
jobs=${JOBS:-2}

cmake --preset release >&2
cmake --build --preset release --target tessarel_bench tessarel_peak_memory -j "$jobs" >&2

export QT_QPA_PLATFORM=offscreen
exec build/release/bench/tessarel_bench "$@"

#!/usr/bin/env bash
# Separate drawings on separate threads, under ThreadSanitizer: builds the unit tests and
# tessarel-render with clang and -fsanitize=thread in build/tsan, runs the thread tests (or
# the tests that match $1, a GoogleTest filter), then batches of formulas on eight threads.
# Reports from inside libraries not built with the sanitizer (HarfBuzz, under Qt's text
# layout) are kept out by tests/tsan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
filter="${1:-QtThreads*:FormulaThreads*}"
cmake -S . -B build/tsan -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build/tsan --target unit_tests tessarel-render -j"${JOBS:-4}"
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
build/tsan/tests/unit_tests --gtest_filter="$filter"

# A batch of every kind of formula on eight threads at once.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for i in $(seq 1 40); do
    printf '%s\n' "E=mc<sup>$i</sup>" "<b>Сила</b>: <i>F</i> = <i>m</i>&#183;<i>a</i> $i" \
        "\\frac{{a + $i}{c - d}}" "<font face=\"symbol\">abgd</font> x<sub>$i</sub>"
done >"$work/book.txt"
for i in $(seq 1 40); do
    printf '{"markup": "€ 中 α %d", "utf8": true, "typeset": "fine"}\n{"markup": "x<sup>%d</sup>", "scale": 2}\n' "$i" "$i"
done >"$work/book.jsonl"
build/tsan/src/tools/tessarel-render --batch "$work/book.txt" --output-pattern "$work/a%04d.png" --jobs 8 --quiet
build/tsan/src/tools/tessarel-render --batch "$work/book.jsonl" --output-pattern "$work/b%04d.png" --jobs 8 --quiet
# The same formulas down a pipe, read as they are drawn.
cat "$work/book.txt" | build/tsan/src/tools/tessarel-render --batch - --output-pattern "$work/c%04d.png" --jobs 8 --quiet
echo "tsan.sh: no reports"

#!/usr/bin/env bash
# Separate drawings on separate threads, under ThreadSanitizer: builds the unit tests with
# clang and -fsanitize=thread in build/tsan and runs the thread tests (or the tests that
# match $1, a GoogleTest filter). Reports from inside Qt's own libraries, which are not
# built with the sanitizer, are kept out by tests/tsan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
filter="${1:-QtThreads*}"
cmake -S . -B build/tsan -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build/tsan --target unit_tests -j"${JOBS:-4}"
QT_QPA_PLATFORM=offscreen \
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    build/tsan/tests/unit_tests --gtest_filter="$filter"

#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each of them, one after the other, for SECONDS.
#
#   fuzz/run.sh SECONDS [TARGET...]     e.g. fuzz/run.sh 600, fuzz/run.sh 60 fuzz_tessarel
#
# The build lives in build/fuzz (clang, ASan + UBSan + libFuzzer coverage over the whole
# tree). Each target starts from its seeds in fuzz/seeds/TARGET and grows its own corpus
# in fuzz/corpus-work/TARGET; a crash, leak, timeout or disagreement is written to
# fuzz/corpus-work/artifacts/. The script ends non-zero when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

if [ $# -lt 1 ] || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
SECONDS_EACH=$1
shift

BUILD=$ROOT/build/fuzz
JOBS=${FUZZ_BUILD_JOBS:-2}
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_C_FLAGS=$FLAGS" "-DCMAKE_CXX_FLAGS=$FLAGS" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
  -DTESSAREL_BUILD_TESTS=OFF -DTESSAREL_BUILD_TESTAPP=ON -DTESSAREL_BUILD_FUZZ=ON >/dev/null

if [ $# -gt 0 ]; then
  TARGETS=("$@")
else
  # Every fuzz target the tree can build at the moment.
  mapfile -t TARGETS < <(cmake --build "$BUILD" --target help | sed -n 's/^\(fuzz_[a-z_]*\): .*/\1/p' | sort)
fi
cmake --build "$BUILD" -j "$JOBS" --target "${TARGETS[@]}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$ROOT/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

WORK=$ROOT/fuzz/corpus-work
mkdir -p "$WORK/artifacts" "$WORK/logs"
status=0
summary=()
for t in "${TARGETS[@]}"; do
  mkdir -p "$WORK/$t"
  log=$WORK/logs/$t.log
  echo "== $t for ${SECONDS_EACH}s (log: $log)"
  rc=0
  "$BUILD/fuzz/$t" "$WORK/$t" "$ROOT/fuzz/seeds/$t" \
    -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
    -print_final_stats=1 -artifact_prefix="$WORK/artifacts/$t-" >"$log" 2>&1 || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$rc" -ne 0 ]; then
    status=1
    summary+=("$t: FOUND SOMETHING after ${runs:-?} executions (exit $rc); see $log")
    grep -E "^(==[0-9]+==ERROR|SUMMARY|.*disagrees|ALARM|.*Test unit written)" "$log" | head -5 || true
  else
    summary+=("$t: ${runs:-?} executions, nothing found")
  fi
done
echo
printf '%s\n' "${summary[@]}"
exit $status

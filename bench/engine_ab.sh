#!/usr/bin/env bash
# The drawing engine (src/tessarel/engine) of another revision beside this tree's, side by
# side in one process (bench/engine_ab.cpp): both copies are compiled alike, each in a
# namespace of its own, and linked with this tree's canvases and fonts.
#   bench/engine_ab.sh [REV] [ROUNDS] [fine|classic]     (defaults: main 15 fine)
# Needs a built tree (build/release or build/default) for the libraries below the engine.
set -euo pipefail
cd "$(dirname "$0")/.."
rev=${1:-main}
rounds=${2:-15}
mode=${3:-fine}
build=
for b in build/release build/default; do
  [ -f "$b/src/tessarel/qt/libtessarel_qt.a" ] && { build=$b; break; }
done
[ -n "$build" ] || { echo "bench/engine_ab.sh: build the tree first (cmake --preset release && cmake --build --preset release)" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
flags=(-std=c++20 -O2 -DNDEBUG -DTESSAREL_STATIC -DQT_NO_DEBUG -fPIC -Isrc -Ibench $(pkg-config --cflags Qt6Gui))
objects=()
for side in before after; do
  dir=$tmp/$side
  mkdir -p "$dir"
  if [ $side = before ]; then
    for f in $(git ls-tree --name-only "$rev" src/tessarel/engine/); do
      case $f in *.cpp|*.h) git show "$rev:$f" > "$dir/$(basename "$f")" ;; esac
    done
  else
    cp src/tessarel/engine/*.cpp src/tessarel/engine/*.h "$dir/"
  fi
  # Each copy in a namespace of its own within tessarel, so that both link into one program.
  sed -i -e "s|^namespace tessarel {|namespace tessarel { namespace $side {|" \
         -e "s|^} // namespace tessarel\$|} } // namespace tessarel|" \
         -e "s|^namespace tessarel::structured {|namespace tessarel::$side::structured {|" "$dir"/*
  for f in "$dir"/*.cpp; do
    g++ "${flags[@]}" -c "$f" -o "${f%.cpp}.o" &
  done
  side_function=Draw$(tr '[:lower:]' '[:upper:]' <<< "${side:0:1}")${side:1}
  g++ "${flags[@]}" -I"$dir" -DENGINE_SIDE=tessarel::$side -DDRAW_FUNCTION=$side_function \
    -c bench/engine_ab_draw.cpp -o "$tmp/draw_$side.o" &
  wait
  objects+=("$dir"/*.o "$tmp/draw_$side.o")
done
g++ "${flags[@]}" bench/engine_ab.cpp bench/Corpus.cpp "${objects[@]}" \
  "$build/src/tessarel/qt/libtessarel_qt.a" "$build/src/tessarel/graphics/libtessarel_graphics.a" \
  "$build/src/tessarel/rtl/libtessarel_rtl.a" $(pkg-config --libs Qt6Gui) -o "$tmp/engine_ab"
echo "engine at $rev (before) against this tree (after); load average $(cut -d' ' -f1-3 /proc/loadavg)"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$tmp/engine_ab" "$rounds" "$mode"

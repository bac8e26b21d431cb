#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks one part of what a Linux desktop
# and its user see of the install:
#   check.sh entries BUILD   the desktop entry and AppStream file validate and agree with
#                            each other, the icons exist and show the program's picture
#   check.sh manpage BUILD   the renderer's manual page renders and names every option
#   check.sh program BUILD CLOSE-WINDOW
#                            the installed test program, its folder read-only and its
#                            configuration folder temporary, shows the starter samples
#                            and saves its list there (under Xvfb, driven with xdotool;
#                            CLOSE-WINDOW is the helper that asks its window to close)
#   check.sh program-bare BUILD CLOSE-WINDOW
#                            the same in a bare environment (env -i: the C locale, no
#                            HOME), as a fresh machine's `env -i ./build.sh test` has it
# Exit status 0 passed, 1 failed, 77 skipped (a file or tool it needs is missing).
set -euo pipefail

part=$1
id=org.tessarel.Tessarel

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

install_build() {
  work=$(mktemp -d)
  trap 'chmod -R u+w "$work" 2> /dev/null; rm -rf "$work"' EXIT
  chmod 755 "$work"
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" > "$work/install.log" ||
    { cat "$work/install.log" >&2; fail "cmake --install $build --prefix $prefix"; }
  share=$prefix/share
}

# The value of KEY in the [Desktop Entry] group of a desktop file.
entry_value() {
  sed -n '/^\[Desktop Entry\]/,/^\[/{s/^'"$1"'=//p}' "$2" | head -1
}

check_entries() {
  local desktop=$share/applications/$id.desktop
  local metainfo=$share/metainfo/$id.metainfo.xml
  local png=$share/icons/hicolor/32x32/apps/$id.png
  local svg=$share/icons/hicolor/scalable/apps/$id.svg
  local f
  for f in "$desktop" "$metainfo" "$png" "$svg"; do
    [ -f "$f" ] || fail "not installed: ${f#"$prefix"/}"
  done
  command -v desktop-file-validate > /dev/null || skip "desktop-file-validate (desktop-file-utils) is not installed"
  command -v appstreamcli > /dev/null || skip "appstreamcli (appstream) is not installed"

  desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate refuses $metainfo"

  # One id throughout: the entry's icon, the AppStream id, launchable and icon.
  [ "$(entry_value Icon "$desktop")" = "$id" ] || fail "the desktop entry's Icon is not $id"
  grep -q "<id>$id</id>" "$metainfo" || fail "the AppStream id is not $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the AppStream file does not launch $id.desktop"
  grep -q "<icon type=\"stock\">$id</icon>" "$metainfo" || fail "the AppStream icon is not $id"
  # The entry starts the installed program, when the install has it.
  local exec
  exec=$(entry_value Exec "$desktop")
  exec=${exec%% *}
  if [ -e "$prefix/bin/Test_Tessarel" ]; then
    [ -x "$prefix/bin/$exec" ] || fail "the desktop entry starts '$exec', which bin/ of the install does not hold"
  else
    echo "note: bin/Test_Tessarel is not installed; the entry's Exec=$exec is not checked against it"
  fi

  # The icons: 32 x 32, and the outlines draw the same picture (most of the ink in the
  # same pixels).
  local size
  size=$(identify -format '%wx%h' "$png")
  [ "$size" = 32x32 ] || fail "the 32x32 icon is $size"
  command -v rsvg-convert > /dev/null || skip "rsvg-convert (librsvg2-bin) is not installed"
  rsvg-convert -w 32 -h 32 -o "$work/svg-32.png" "$svg" || fail "the SVG icon does not draw"
  convert "$work/svg-32.png" -alpha extract -threshold 50% "$work/svg.png"
  convert "$png" -alpha extract -threshold 50% "$work/png.png"
  local both either
  both=$(convert "$work/svg.png" "$work/png.png" -compose Multiply -composite -format '%[fx:round(mean*w*h)]' info:)
  either=$(convert "$work/svg.png" "$work/png.png" -compose Screen -composite -format '%[fx:round(mean*w*h)]' info:)
  echo "icon ink: $both pixels in both pictures, $either in either"
  [ "$either" -gt 40 ] || fail "the icons hold almost no ink ($either pixels)"
  [ $((both * 10)) -ge $((either * 7)) ] || fail "the SVG icon does not draw the 32x32 icon's picture"
  echo "desktop entry, AppStream file and icons: ok"
}

check_manpage() {
  local page=$share/man/man1/tessarel-render.1
  [ -f "$page" ] || skip "share/man/man1/tessarel-render.1 is not installed (the manual page)"
  command -v man > /dev/null || skip "man (man-db) is not installed"
  local text warnings
  text=$(LC_ALL=C MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man -l "$page" 2> "$work/man.err" | col -b) ||
    { cat "$work/man.err" >&2; fail "man -l $page"; }
  warnings=$(LC_ALL=C MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man --warnings -l "$page" 2>&1 > /dev/null || true)
  [ -z "$warnings" ] || { echo "$warnings" >&2; fail "groff warns about the manual page"; }
  grep -q '^NAME' <<< "$text" || fail "the manual page has no NAME section"
  grep -q 'tessarel-render' <<< "$text" || fail "the manual page does not name tessarel-render"
  # Made from the same text as --help: every option the installed program knows is there.
  if [ -x "$prefix/bin/tessarel-render" ]; then
    local option missing=()
    for option in $(QT_QPA_PLATFORM=offscreen "$prefix/bin/tessarel-render" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
      grep -q -- "$option" <<< "$text" || missing+=("$option")
    done
    [ ${#missing[@]} -eq 0 ] || fail "the manual page lacks ${missing[*]}"
  else
    echo "note: bin/tessarel-render is not installed; its options are not compared with the page"
  fi
  echo "manual page: ok"
}

check_program() {
  local exe=$prefix/bin/Test_Tessarel
  [ -x "$exe" ] || skip "bin/Test_Tessarel is not installed (the test program)"
  local tool
  for tool in xvfb-run xdotool xprop; do
    command -v "$tool" > /dev/null || skip "$tool is not installed (xvfb, xdotool, x11-utils)"
  done
  [ -n "$close_window" ] && [ -x "$close_window" ] || skip "the close_window helper is not built (libx11-dev)"

  # A program folder the program cannot write: as root, run it as nobody; otherwise take
  # the write bits away.
  local run_as=()
  if [ "$(id -u)" -eq 0 ]; then
    id nobody > /dev/null 2>&1 || skip "running as root and there is no user nobody"
    run_as=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --)
    chmod -R a+rX "$prefix"
    # Sanitizer suppressions must be readable by nobody too.
    if [[ ${LSAN_OPTIONS:-} =~ suppressions=([^:]*) ]]; then
      cp "${BASH_REMATCH[1]}" "$work/lsan.supp" && chmod 644 "$work/lsan.supp"
      LSAN_OPTIONS=${LSAN_OPTIONS/${BASH_REMATCH[1]}/$work/lsan.supp}
    fi
  else
    chmod -R a-w "$prefix"
  fi
  mkdir -m 777 "$work/config" "$work/home"

  local starter=$share/tessarel/test.ini
  [ -f "$starter" ] && cp "$starter" "$work/starter.ini"

  export RUN_AS="${run_as[*]}" EXE=$exe CLOSE_WINDOW=$close_window WORK=$work
  local entry_class=""
  [ -f "$share/applications/$id.desktop" ] && entry_class=$(entry_value StartupWMClass "$share/applications/$id.desktop")
  export ENTRY_CLASS=$entry_class
  # -ac: the program, run as another user, cannot read the server's authority file.
  xvfb-run -a -s "-screen 0 1024x768x24 -ac" bash "$0" drive-program || fail "the test program run failed (above)"

  # Nothing written beside the program (in bin/ or wherever the install keeps it), the
  # starter file untouched.
  local written
  written=$(find "$prefix" -name 'test.ini*' ! -path "$starter")
  [ -z "$written" ] || fail "the program wrote into the install: ${written//"$prefix"\//}"
  if [ -f "$work/starter.ini" ]; then
    cmp -s "$starter" "$work/starter.ini" || fail "the program changed share/tessarel/test.ini"
  fi
  # The list is in the configuration folder, and holds the starter samples, in order,
  # then the typed formula.
  local saved
  saved=$(find "$work/config" -name test.ini)
  [ -n "$saved" ] || fail "no test.ini under XDG_CONFIG_HOME ($(find "$work/config" | tr '\n' ' '))"
  [ "$(wc -l <<< "$saved")" -eq 1 ] || fail "more than one test.ini under XDG_CONFIG_HOME: $saved"
  echo "the list was saved in ${saved#"$work"/}:"
  iconv -f CP1251 -t UTF-8 "$saved"
  list_values() { tr -d '\r' < "$1" | sed -n '/^\[test\]/,/^\[/{s/^s[0-9]*=//p}'; }
  list_values "$saved" > "$work/saved.list"
  local typed expected_count
  typed=$(cat "$work/typed")
  [ "$(tail -1 "$work/saved.list")" = "$typed" ] || fail "the typed formula is not the last sample of the saved list"
  if [ -f "$work/starter.ini" ]; then
    list_values "$work/starter.ini" > "$work/starter.list"
    expected_count=$(($(wc -l < "$work/starter.list") + 1))
    [ "$(wc -l < "$work/starter.list")" -ge 1 ] || fail "the starter test.ini holds no sample"
    [ "$(wc -l < "$work/saved.list")" -eq "$expected_count" ] ||
      fail "the saved list has $(wc -l < "$work/saved.list") samples, not the starter's and the typed one ($expected_count)"
    head -n -1 "$work/saved.list" | cmp -s - "$work/starter.list" ||
      fail "the saved list does not begin with the starter samples"
  else
    echo "note: share/tessarel/test.ini (the starter samples) is not installed; only the saving is checked"
  fi
  echo "installed test program: ok"
}

# Inside Xvfb: start the program, type a new formula, let it join the list, close.
drive_program() {
  local typed='x<sub>installed</sub> = \frac{{1}{2}}'
  printf '%s\n' "$typed" > "$WORK/typed"
  # shellcheck disable=SC2086
  env XDG_CONFIG_HOME="$WORK/config" HOME="$WORK/home" QT_QPA_PLATFORM=xcb $RUN_AS "$EXE" \
    > "$WORK/program.log" 2>&1 &
  local pid=$!
  local win
  win=$(timeout 30 xdotool search --sync --onlyvisible --name 'Тест компонента Tessarel' | head -1) ||
    { cat "$WORK/program.log" >&2; kill $pid 2> /dev/null; echo "the main window did not appear" >&2; return 1; }
  # The desktop matches the window to its entry by its class.
  if [ -n "$ENTRY_CLASS" ]; then
    local class
    class=$(xprop -id "$win" WM_CLASS | sed 's/.*, "\(.*\)"$/\1/')
    [ "$class" = "$ENTRY_CLASS" ] ||
      { kill $pid; echo "the window's class is '$class', the desktop entry's StartupWMClass '$ENTRY_CLASS'" >&2; return 1; }
  fi
  # The window's icon: the 32 x 32 picture, and the outlines at larger sizes.
  local icons
  icons=$(xprop -id "$win" -notype 32c _NET_WM_ICON |
    awk -F' = ' '{ n = split($2, v, ", "); for (i = 1; i < n; i += 2 + v[i] * v[i + 1]) print v[i] "x" v[i + 1] }' |
    tr '\n' ' ')
  echo "window icons: $icons"
  [[ " $icons" == *" 32x32 "* && " $icons" =~ \ (64x64|128x128|256x256)\  ]] ||
    { kill $pid; echo "the window has no icon at 32x32 and at a larger size (it has: $icons)" >&2; return 1; }
  xdotool windowfocus --sync "$win"
  # Focus starts on the button: Tab to the combo box, type, Tab twice to "не добавлять
  # формулу в список" and uncheck it, back to the button and press it.
  xdotool key Tab ctrl+a BackSpace
  xdotool type --delay 10 "$typed"
  xdotool key Tab Tab space shift+Tab shift+Tab shift+Tab space
  sleep 1
  "$CLOSE_WINDOW" "$win"
  local waited=0
  while kill -0 $pid 2> /dev/null && [ $waited -lt 30 ]; do
    sleep 1
    waited=$((waited + 1))
  done
  if kill -0 $pid 2> /dev/null; then
    echo "the program did not end after its window was asked to close; windows open:" >&2
    xdotool search --name '.' getwindowname %@ 2> /dev/null | sort -u >&2 || true
    kill $pid
    cat "$WORK/program.log" >&2
    return 1
  fi
  local status=0
  wait $pid || status=$?
  cat "$WORK/program.log"
  [ $status -eq 0 ] || { echo "the program ended with status $status" >&2; return 1; }
}

if [ "$part" = program-bare ]; then
  # The system's PATH and the sanitizers' settings of the sanitized build, nothing else.
  keep=(PATH="$PATH")
  for variable in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
    [ -z "${!variable:-}" ] || keep+=("$variable=${!variable}")
  done
  exec env -i "${keep[@]}" bash "$0" program "${@:2}"
fi
if [ "$part" = drive-program ]; then
  drive_program
  exit
fi
build=${2:?usage: $0 entries|manpage|program|program-bare BUILD [CLOSE-WINDOW]}
close_window=${3:-}
install_build
case $part in
  entries) check_entries ;;
  manpage) check_manpage ;;
  program) check_program ;;
  *) echo "usage: $0 entries|manpage|program|program-bare BUILD [CLOSE-WINDOW]" >&2; exit 2 ;;
esac

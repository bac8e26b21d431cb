#!/usr/bin/env bash
# One entry point for everything: installs what is missing, configures, builds, and then
#   ./build.sh run    starts the test program (under Xvfb when there is no display)
#   ./build.sh test   runs every test, plain and sanitized
#   ./build.sh build  only builds
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  qt6-base-dev qt6-base-private-dev qt6-base-dev-tools qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools libgl-dev
  libqt6opengl6-dev
  qt6-declarative-dev qt6-declarative-dev-tools qml6-module-qtquick qml6-module-qtquick-window
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  libgtest-dev libgmock-dev googletest libbenchmark-dev libpango1.0-dev pango1.0-tools time
  xvfb xauth fonts-liberation2 fonts-urw-base35 fonts-lmodern imagemagick xdg-utils
  fonts-dejavu-core fontconfig libfontconfig-dev libfreetype-dev poppler-utils libxml2-utils librsvg2-bin man-db groff-base
  desktop-file-utils appstream xdotool x11-utils libx11-dev
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q || true
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

configure_and_build() {
  local preset=$1
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
}

case "${1:-run}" in
  run)
    install_packages
    configure_and_build default
    exe=build/default/src/testapp/Test_Tessarel
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      # The server's authority file at a known place, so that other programs may use the
      # display too (a screenshot: see the README).
      auth=$PWD/build/Xauthority-99
      echo "No display: starting the test program under Xvfb on display :99 (XAUTHORITY=$auth)."
      exec xvfb-run -n 99 -f "$auth" -s "-screen 0 1024x768x24" "$exe"
    fi
    exec "$exe"
    ;;
  test)
    install_packages
    # Both halves run, the sanitized one also when the plain one failed.
    status=0
    configure_and_build default
    ctest --preset default --parallel "$(nproc)" || status=1
    configure_and_build sanitize
    ctest --preset sanitize --parallel "$(nproc)" || status=1
    exit $status
    ;;
  build)
    install_packages
    configure_and_build default
    ;;
  *)
    echo "usage: $0 [run|test|build]" >&2
    exit 2
    ;;
esac

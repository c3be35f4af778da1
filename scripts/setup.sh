#!/bin/sh
# Installs every Debian package that the build, the tests and the displays need.
# Runs as root, or through sudo when it is there.
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  libpng-dev libsdl2-dev libimagequant-dev libncurses-dev libx11-dev libxrandr-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  netpbm ffmpeg hyperfine time
  xvfb xdotool x11-utils tmux
  nasm binutils dosbox
  python3
  help2man dpkg-dev file lintian
  emscripten chromium terser
"

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "setup.sh: run as root or install sudo" >&2
  exit 1
fi

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done

# The web page's picture converter takes image-q from the npm registry when
# the site is built; npm comes with some builds of Node.js, else from Debian.
command -v npm >/dev/null 2>&1 || missing="$missing npm"

if [ -n "$missing" ]; then
  echo "setup.sh: installing$missing"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi

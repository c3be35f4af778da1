#!/bin/sh
# Makes docs/screenshot.png: the stars demo a few seconds in, shot headless on
# the hosted PC and scaled to the 4:3 shape the screen has (960 x 720).
#
# Usage: scripts/screenshot.sh [BUILD_DIR] [RETRACE]
#   BUILD_DIR  a built tree with bin/pcrun, bin/stars, bin/picdraw and
#              bin/frond.pak (default: build)
#   RETRACE    the vertical retrace to shoot at, 70 a second (default: 210)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
retrace=${2:-210}
case $build in /*) ;; *) build=$root/$build ;; esac
bin=$build/bin

for need in "$bin/pcrun" "$bin/stars" "$bin/frond.pak"; do
  if [ ! -e "$need" ]; then
    echo "screenshot.sh: $need is missing; build first (cmake --build $build)" >&2
    exit 1
  fi
done
for tool in pngtopam pamscale pnmtopng; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "screenshot.sh: $tool (netpbm) is needed" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# The demo runs in bin/, where it finds picdraw and frond.pak; the clock
# steps one retrace at a time, and a key a retrace after the shot ends it.
(cd "$bin" && ./pcrun --clock=step --display=none --shot="$retrace:$work/shot.png" \
  --keys="$((retrace + 1)):esc" ./stars)
if [ ! -s "$work/shot.png" ]; then
  echo "screenshot.sh: pcrun wrote no shot at retrace $retrace" >&2
  exit 1
fi

# 320 x 200 pixels fill a 4:3 screen, so each is 3 wide and 3.6 tall here;
# -nomix picks the nearest pixel instead of blending neighbours.
mkdir -p docs
pngtopam "$work/shot.png" | pamscale -width=960 -height=720 -nomix | pnmtopng >"$work/big.png"
mv "$work/big.png" docs/screenshot.png
echo "wrote docs/screenshot.png (retrace $retrace)"

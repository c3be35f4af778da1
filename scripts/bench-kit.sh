#!/bin/sh
# Measures the installed kit and prints the figures that BENCHMARKS.md
# records for it: its size (installed, and as the stars-dev package), and the
# time to configure and build a one-file program over it (tests/install/kit),
# from nothing and again after an edit, with and without its DOS build, and
# its page module over the web kit where the web build (build-web/) is there.
# Builds a Release build in build-bench-kit/ and installs its kit into a
# temporary prefix. Needs hyperfine.
#
# usage: scripts/bench-kit.sh
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
command -v hyperfine >/dev/null 2>&1 || { echo "bench-kit.sh: hyperfine is missing (scripts/setup.sh)" >&2; exit 1; }

echo "== building (Release)" >&2
cmake -S . -B build-bench-kit -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench-kit >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/stars-bench-kit-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cmake --install build-bench-kit --prefix "$work/kit" --component dev >/dev/null

echo "== the kit"
( cd "$work/kit" && find . -type f | sort | while read -r file; do
    printf '%9d %s\n' "$(wc -c <"$file")" "${file#./}"
  done )
echo "installed: $(find "$work/kit" -type f -exec cat {} + | wc -c) bytes in $(find "$work/kit" -type f | wc -l) files"
( cd build-bench-kit && cpack -G DEB -B "$work/deb" >/dev/null )
deb=$(ls "$work"/deb/stars-dev_*.deb)
echo "stars-dev package: $(wc -c <"$deb") bytes, Installed-Size $(dpkg-deb --field "$deb" Installed-Size) KiB"

echo "== a one-file program over the kit"
cp -r tests/install/kit "$work/mine"
for dos in ON OFF; do
  args="-S $work/mine -B $work/mine/build-$dos -G Ninja -DCMAKE_PREFIX_PATH=$work/kit -DSTARS_DOS=$dos"
  # shellcheck disable=SC2086
  cmake $args >/dev/null
  cmake --build "$work/mine/build-$dos" >/dev/null
  hyperfine --warmup 1 --runs 10 --export-markdown "$work/$dos.md" \
    -n "configure and build, DOS $dos" \
    --prepare "rm -rf $work/mine/build-$dos" "cmake $args >/dev/null && cmake --build $work/mine/build-$dos >/dev/null" \
    -n "build after an edit, DOS $dos" \
    --prepare "touch $work/mine/mine.cpp" "cmake --build $work/mine/build-$dos >/dev/null" >&2
  cat "$work/$dos.md"
done
echo "== the tree's configuration, freestanding verdicts kept and worked out anew"
hyperfine --warmup 1 --runs 10 -n "reconfigure, verdicts kept" "cmake -S $top -B build-bench-kit >/dev/null" \
  -n "reconfigure, verdicts anew" --prepare "rm -rf build-bench-kit/freestanding" \
  "cmake -S $top -B build-bench-kit >/dev/null" --export-markdown "$work/configure.md" >&2
cat "$work/configure.md"

# The page's module over the web kit, where the web build is there
# (scripts/web.sh).
if command -v emcmake >/dev/null 2>&1 && [ -f build-web/site/stars.wasm ]; then
  export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
  cmake --install build-web --prefix "$work/kit" --component dev >/dev/null
  echo "== the page's module over the web kit"
  web="-S $work/mine -B $work/mine/build-web -G Ninja -Dstars_DIR=$work/kit/lib/cmake/stars"
  hyperfine --warmup 1 --runs 5 --export-markdown "$work/web.md" \
    -n "emcmake configure and build" --prepare "rm -rf $work/mine/build-web" \
    "emcmake cmake $web >/dev/null && cmake --build $work/mine/build-web >/dev/null" \
    -n "build after an edit" --prepare "touch $work/mine/mine.cpp" \
    "cmake --build $work/mine/build-web >/dev/null" >&2
  cat "$work/web.md"
  echo "mine.wasm: $(wc -c <"$work/mine/build-web/site/mine.wasm") bytes"
fi

#!/bin/sh
# Installs what is needed and runs every test: the normal build (whose tests
# also build the web page with scripts/web.sh and run it in headless
# Chromium), then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the loader's fuzz target for a short while.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSTARS_SANITIZE=ON \
  -DSTARS_WINDOW=ON -DSTARS_DOS=OFF -DSTARS_WEB_TESTS=OFF
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

if [ -x scripts/fuzz.sh ]; then
  sh scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
fi

#!/bin/sh
# Installs what is needed and runs every test: the normal build (whose tests
# also build the web page with scripts/web.sh and run it in headless
# Chromium), then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the hosted ones under ThreadSanitizer, Release builds with GCC and with clang, the
# smallest build a user can ask for, then the loader's fuzz target for a
# short while. Warnings are errors here (STARS_WERROR), as they are not in a
# user's build.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTARS_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSTARS_SANITIZE=ON \
  -DSTARS_WINDOW=ON -DSTARS_DOS=OFF -DSTARS_WERROR=ON -DSTARS_WEB_TESTS=OFF
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The hosted tests under ThreadSanitizer, in a folder of their own (its
# address space is laid out unlike ASan's). It sees the threads of one
# process: the program's, the display's and the recorder's. Races inside
# libraries that are not built with it (FFmpeg's and Mesa's own worker
# threads) are theirs to find, not ours, so only our code's accesses count.
# The encoder under the sanitizer's interceptors may not keep up with 70
# frames a second; on the real clock the PC does not wait for it, and the
# recording tests take the frames it leaves out as told.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTARS_TSAN=ON \
  -DSTARS_DOS=OFF -DSTARS_WERROR=ON -DSTARS_WEB_TESTS=OFF -DSTARS_MANPAGES=OFF
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=ignore_noninstrumented_modules=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -LE 'soak|web|dos|install'

# The build type most users pick, with each compiler; the soak is the normal
# build's.
for compiler in gcc:g++ clang:clang++; do
  dir=build-release-${compiler%%:*}
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTARS_WERROR=ON -DSTARS_WEB_TESTS=OFF \
    -DCMAKE_C_COMPILER="${compiler%%:*}" -DCMAKE_CXX_COMPILER="${compiler#*:}"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE soak
done

# Only the programs: no tests, tools, DOS build, window or man pages, so none
# of their dependencies.
cmake -S . -B build-minimal -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTARS_WERROR=ON \
  -DBUILD_TESTING=OFF -DSTARS_TOOLS=OFF -DSTARS_DOS=OFF -DSTARS_WINDOW=OFF -DSTARS_MANPAGES=OFF
cmake --build build-minimal -j "$jobs"

if [ -x scripts/fuzz.sh ]; then
  sh scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
fi

#!/bin/sh
# Fuzzes the picture loader: builds picdraw_fuzz with clang (libFuzzer, ASan,
# UBSan) in build-fuzz/ and runs it for SECONDS (default 60) on a working copy
# of the seed corpus, in FUZZ_WORKERS processes at once (default: 4, or the
# processors there are when fewer). Fails when it finds a crash, a hang or a
# leak; the input is kept in build-fuzz/findings/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
case $seconds in
  '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac
workers=${FUZZ_WORKERS:-4}
case $workers in
  '' | *[!0-9]* | 0) echo "$0: FUZZ_WORKERS must be a positive number" >&2; exit 2 ;;
esac
if [ -z "${FUZZ_WORKERS:-}" ] && [ "$(nproc)" -lt "$workers" ]; then
  workers=$(nproc)
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSTARS_FUZZ=ON -DSTARS_SANITIZE=ON -DSTARS_WINDOW=OFF -DSTARS_DOS=OFF -DSTARS_WERROR=ON
cmake --build build-fuzz --target picdraw_fuzz

# New inputs go to the working corpus, never to the committed seeds. With
# more than one worker libFuzzer's fork mode runs them and merges what each
# finds; its "#N" lines count the inputs of all of them.
top=$(pwd)
mkdir -p build-fuzz/corpus build-fuzz/findings
fork=""
[ "$workers" -gt 1 ] && fork="-fork=$workers"
build-fuzz/bin/picdraw_fuzz $fork -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -dict="$top/tests/loader/fuzz/ilbm.dict" \
  -artifact_prefix="$top/build-fuzz/findings/" \
  "$top/build-fuzz/corpus" "$top/tests/loader/fuzz/corpus"

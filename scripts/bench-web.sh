#!/bin/sh
# Measures the web page for BENCHMARKS.md: the site's size, raw and gzipped;
# navigation to the first frame; Chromium's CPU share (all its processes,
# headless, real time) while the demo animates, less the page idle after it;
# a 12-megapixel photo from being chosen to its first frame (when
# scripts/sky-photos.sh has fetched it); a 48-megapixel photo's peak memory.
#
# usage: scripts/bench-web.sh [SECONDS]   (each CPU window; 10 by default)
set -eu
cd "$(dirname "$0")/.."
command -v chromium >/dev/null 2>&1 || { echo "bench-web.sh: chromium is missing (scripts/setup.sh)" >&2; exit 1; }
sh scripts/web.sh >/dev/null
echo "== machine"
echo "nproc: $(nproc); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "chromium: $(chromium --version 2>/dev/null | head -1)"
echo "== web page"
exec python3 tests/bench/web_bench.py build-web/site "${1:-10}"

#!/bin/sh
# Pacing under a full processor load: runs stars for SECONDS (default 10) on
# the real clock with no display while one busy loop per processor runs at
# the same priority, and prints the --stats figures. Uses the build that
# scripts/bench.sh makes (build-bench/).
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-10}
case $seconds in
  '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac
bin=$(pwd)/build-bench/bin
[ -x "$bin/stars" ] || { echo "bench-loaded.sh: run scripts/bench.sh first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/stars-loaded-XXXXXX")
loops=""
cleanup() {
  for pid in $loops; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
cp "$bin/picdraw" "$bin/frond.pak" "$work/"

for i in $(seq "$(nproc)"); do
  sh -c 'while :; do :; done' &
  loops="$loops $!"
done
sleep 1
echo "load with $(nproc) busy loops: $(cut -d' ' -f1-3 /proc/loadavg)"
(cd "$work" && "$bin/pcrun" --display=none --timeout="$seconds" --stats=stats.json "$bin/stars" 2>/dev/null) || true
cat "$work/stats.json"

#!/bin/sh
# Measures the project and prints the figures that BENCHMARKS.md records:
# the frame's work and the loader in process (Google Benchmark), picdraw as a
# whole process beside ilbmtoppm and ffmpeg (hyperfine), the time to the first
# frame, pacing, CPU use and memory of real-clock runs. Builds a Release build
# with link-time optimisation in build-bench/ (and one without the window in
# build-bench-nowindow/, to show that a headless run pays nothing for it).
#
# usage: scripts/bench.sh [--quick]   (--quick: 3-second runs instead of 10)
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)

seconds=10
case ${1:-} in
  '') ;;
  --quick) seconds=3 ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

for tool in hyperfine ilbmtoppm ffmpeg python3; do
  command -v $tool >/dev/null 2>&1 || { echo "bench.sh: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done

build() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON \
    -DSTARS_DOS=OFF "$2" >/dev/null
  cmake --build "$1" --target pcrun stars picdraw frond_pak $3 >/dev/null
}
echo "== building (Release, LTO)" >&2
build build-bench -DSTARS_WINDOW=ON "frame_bench loader_bench"
build build-bench-nowindow -DSTARS_WINDOW=OFF ""

bin=$top/build-bench/bin
nowin=$top/build-bench-nowindow/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/stars-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cp "$bin/frond.pak" "$work/frond.pak"

# A figure of a --stats file.
stat() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$1" "$2"
}

echo "== machine"
echo "nproc: $(nproc)"
echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== frame of the star field (ns, median of 5)"
"$bin/frame_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
  awk '/_median/ { print $1 ": " $2 " " $3 }'
"$bin/loader_bench" --benchmark_filter=Frame --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null | awk '/_median/ { print $1 ": " $2 " " $3 }'

echo "== loader in process on frond.pak (open to close, median of 5)"
"$bin/loader_bench" --benchmark_filter=Load --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null | awk '/_median/ { print $1 ": " $2 " " $3 }'

echo "== picdraw as a process, beside ilbmtoppm and ffmpeg (hyperfine, ms)"
(
  cd "$work"
  hyperfine -N --warmup 10 --runs 200 --export-json hyperfine.json \
    -n "pcrun picdraw" "$bin/pcrun --display=none $bin/picdraw frond.pak" \
    -n "pcrun picdraw (built without the window)" "$nowin/pcrun --display=none $nowin/picdraw frond.pak" \
    -n "ilbmtoppm" "ilbmtoppm frond.pak" \
    -n "ffmpeg" "ffmpeg -v error -i frond.pak -f rawvideo -pix_fmt pal8 -y /dev/null" \
    -n "pcrun /bin/true" "$nowin/pcrun --display=none /bin/true" >/dev/null 2>&1
  python3 - <<'EOF'
import json
runs = {r["command"]: r for r in json.load(open("hyperfine.json"))["results"]}
base = runs["ilbmtoppm"]["mean"]
for name, r in runs.items():
    print(f"{name}: {r['mean'] * 1e3:.2f} ms +- {r['stddev'] * 1e3:.2f}"
          f" (median {r['median'] * 1e3:.2f}), {r['mean'] / base:.2f} x ilbmtoppm")
EOF
)

echo "== start of stars to its first frame (real clock, display none; 20 runs, ms)"
for build in "$bin" "$nowin"; do
  for i in $(seq 20); do
    (cd "$work" && cp "$build/picdraw" picdraw && "$build/pcrun" --display=none --keys=2:a \
      --stats=first.json "$build/stars" && stat first.json first_frame_ms)
  done | sort -n | awk -v name="$([ "$build" = "$bin" ] && echo default || echo without-window)" \
    '{ v[NR] = $1 } END { printf "%s: median %.3f, min %.3f, max %.3f\n", name, v[int((NR + 1) / 2)], v[1], v[NR] }'
done
(cd "$work" && cp "$bin/picdraw" picdraw)

echo "== pacing, CPU and memory over $seconds s of flight"
run_stats() {  # name, stats file
  python3 - "$1" "$2" <<'EOF'
import json, sys
s = json.load(open(sys.argv[2]))
print("%s: %.3f frames/s (%d frames, %d missed), interval mean %.3f ms, p99 deviation %.3f ms,"
      " cpu %.2f %% of a core, max_rss %d KiB (largest child %d KiB), first frame %.3f ms"
      % (sys.argv[1], 1000 / s["interval_mean_ms"], s["frames"], s["missed"],
         s["interval_mean_ms"], s["interval_p99_dev_ms"], 100 * s["cpu_s"] / s["wall_s"],
         s["max_rss_kb"], s["children_max_rss_kb"], s["first_frame_ms"]))
EOF
}
cd "$work"
"$bin/pcrun" --display=none --timeout="$seconds" --stats=none.json "$bin/stars" 2>/dev/null || true
run_stats "display none" none.json
if command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/pcrun" --display=window --timeout="$seconds" \
    --stats=window.json "$bin/stars" 2>/dev/null || true
  [ -s window.json ] && run_stats "window (Xvfb)" window.json
fi
if command -v tmux >/dev/null 2>&1; then
  sock=stars-bench-$$
  tmux -L "$sock" new-session -d -x 160 -y 50 \
    "$bin/pcrun --display=terminal --timeout=$seconds --stats=$work/terminal.json $bin/stars"
  while tmux -L "$sock" has-session 2>/dev/null; do sleep 0.5; done
  [ -s terminal.json ] && run_stats "terminal (tmux 160x50)" terminal.json
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/bin/sh
# Measures the project and prints the figures that BENCHMARKS.md records:
# the frame's work and the loader in process (Google Benchmark), picdraw as a
# whole process beside ilbmtoppm and ffmpeg (hyperfine), the time to the first
# frame, pacing, CPU use and memory of real-clock runs, recording a minute of
# the demo and recording on the real clock, the window beside an earlier
# build's window and DOSBox running the DOS build, and the sky finder on its
# photo set. Builds a Release build with link-time optimisation in
# build-bench/ (and one without the window in build-bench-nowindow/, to show
# that a headless run pays nothing for it; the DOS build in build-bench-dos/;
# and the revision STARS_BENCH_BEFORE, by default 1454a8d, the window before
# sharp scaling, in build-bench-before/).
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

for tool in hyperfine ilbmtoppm ffmpeg ffprobe python3; do
  command -v $tool >/dev/null 2>&1 || { echo "bench.sh: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done

build() {  # folder, option, more targets, sources (default .)
  cmake -S "${4:-.}" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DSTARS_DOS=OFF "$2" >/dev/null
  cmake --build "$1" --target pcrun stars picdraw frond_pak $3 >/dev/null
}
echo "== building (Release, LTO)" >&2
build build-bench -DSTARS_WINDOW=ON "frame_bench loader_bench first_light sky_bench png2ilbm tools_tests"
build build-bench-nowindow -DSTARS_WINDOW=OFF ""
# The DOS build, for DOSBox beside the window.
cmake -S . -B build-bench-dos -G Ninja -DSTARS_DOS=ON -DSTARS_WINDOW=OFF -DSTARS_RECORD=OFF >/dev/null
cmake --build build-bench-dos --target stars_exe picdraw_exe frond_pak >/dev/null
# The earlier window, built from a checkout of its revision.
before=${STARS_BENCH_BEFORE:-1454a8d}
rm -rf build-bench-before
git worktree prune
git worktree add -f --detach build-bench-before/src "$before" >/dev/null 2>&1
build build-bench-before -DSTARS_WINDOW=ON "" build-bench-before/src
git worktree remove --force build-bench-before/src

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
echo "== recording 60 s of flight (step clock, 4205 retraces)"
# Wall time and size of each kind; frames decoded back against the shots of
# the same run: equal (lossless) or their PSNR (H.264).
frames="1000 2500 4000"
for kind in mkv mp4; do
  shots=""
  for n in $frames; do shots="$shots --shot=$n:rec$n.png"; done
  rm -f "run.$kind"
  start=$(date +%s.%N)
  "$bin/pcrun" --clock=step --display=none --keys=4205:esc --record="run.$kind" $shots "$bin/stars"
  end=$(date +%s.%N)
  python3 - "$kind" "$start" "$end" $frames <<'EOF'
import math, os, subprocess, sys
kind, start, end, frames = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4:]
video = "run." + kind
w, h = (640, 400) if kind == "mkv" else (1280, 800)
count = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v",
                        "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", video],
                       capture_output=True, text=True).stdout.strip()
def raw(args):
    return subprocess.run(["ffmpeg", "-v", "error"] + args + ["-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          capture_output=True).stdout
results = []
for n in frames:
    a = raw(["-i", video, "-vf", "select=eq(n\\,%s)" % n, "-frames:v", "1"])
    b = raw(["-i", "rec%s.png" % n, "-vf", "format=rgb24,scale=%d:%d:flags=neighbor" % (w, h)])
    if kind == "mkv":
        results.append("equal" if a == b else "DIFFERENT")
    else:
        mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
        results.append("%.2f dB" % (10 * math.log10(255 * 255 / mse) if mse else 99))
print("%s: %.2f s wall for %s frames (%.0f frames/s), %.1f MB, frames %s: %s"
      % (kind, end - start, count, int(count) / (end - start), os.path.getsize(video) / 1e6,
         " ".join(frames), ", ".join(results)))
EOF
done
rm -f run.mkv run.mp4

echo "== recording on the real clock: what the encoder could not take, and the end"
# The PC never waits for the encoder: frames it cannot take are left out
# (--stats: recorded, not_recorded). 300 retraces at 1000 and 300 Hz, the
# end 3 s into a 1000 Hz run after SIGTERM, and 24 runs at the VGA's rate
# side by side (the longest hold: the widest gap between two frames).
for hz in 1000 300; do
  start=$(date +%s.%N)
  "$bin/pcrun" --display=none --refresh=$hz --keys=300:esc --record=rt.mp4 --stats=rt.json \
    "$bin/stars" 2>/dev/null || echo "refresh=$hz: status $?"
  end=$(date +%s.%N)
  python3 -c "import json, sys; d = json.load(open('rt.json')); print('refresh=%s: %.2f s, recorded %d, not recorded %d, frames %d, first frame %.1f ms' % (sys.argv[1], float(sys.argv[3]) - float(sys.argv[2]), d['recorded'], d['not_recorded'], d['frames'], d['first_frame_ms']))" \
    $hz "$start" "$end"
done
"$bin/pcrun" --display=none --refresh=1000 --keys=100000:esc --record=rt.mp4 "$bin/stars" 2>/dev/null &
pid=$!
sleep 3
start=$(date +%s.%N)
kill -TERM $pid
wait $pid || true
end=$(date +%s.%N)
echo "SIGTERM at 1000 Hz: ended $(echo "$end - $start" | bc) s later"
for i in $(seq 1 24); do
  "$bin/pcrun" --display=none --keys=300:esc --record=rt$i.mp4 --stats=rt$i.json "$bin/stars" 2>/dev/null &
done
wait
python3 - <<'EOF'
import json, subprocess
left, holds, frames = [], [], []
for i in range(1, 25):
    d = json.load(open("rt%d.json" % i))
    left.append(d["not_recorded"])
    frames.append(d["frames"])
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                          "packet=pts_time", "-of", "csv=p=0", "rt%d.mp4" % i],
                         capture_output=True, text=True).stdout.split()
    t = sorted(float(x) for x in out if x)
    holds.append(max((b - a for a, b in zip(t, t[1:])), default=0))
print("24 side by side: not recorded %d-%d of 302, frames %d-%d, longest hold %.0f ms"
      % (min(left), max(left), min(frames), max(frames), 1000 * max(holds)))
EOF
rm -f rt.mp4 rt.json rt*.mp4 rt*.json

# Each program in an X server of its own, 1280 x 1024: the window at
# 960 x 720, watched from outside by first_light (start to the first coloured
# picture on the screen, CPU and peak size of everything the program ran);
# ours also by its own --stats.
in_xvfb() {
  fd_file=$work/xvfb.fd
  rm -f "$fd_file"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  xvfb=$!
  while [ ! -s "$fd_file" ]; do sleep 0.05; done
  DISPLAY=:$(head -n1 "$fd_file") "$@"
  kill $xvfb
  wait $xvfb 2>/dev/null || true
}
if command -v Xvfb >/dev/null 2>&1 && [ -x "$bin/first_light" ]; then
  echo "== the window, $seconds s, beside the earlier window and DOSBox (same Xvfb settings)"
  # The window named (it opens before the program starts), the automatic
  # choice (the program starts while it opens), and the earlier window.
  for who in now:window now:auto before:window; do
    b=$bin
    [ "${who%%:*}" = before ] && b=$top/build-bench-before/bin
    cp "$b/picdraw" picdraw
    printf "%s, outside: " "$who"
    in_xvfb "$bin/first_light" "$seconds" "$b/pcrun" --display="${who#*:}" --stats=stats.json \
      "$b/stars"
    run_stats "$who, --stats" stats.json
  done
  cp "$bin/picdraw" picdraw
  for s in nearest integer; do
    in_xvfb "$bin/pcrun" --display=window --scale=$s --timeout="$seconds" --stats=$s.json \
      "$bin/stars" 2>/dev/null || true
    run_stats "now, --scale=$s" $s.json
  done
  if command -v dosbox >/dev/null 2>&1; then
    mkdir -p dos/home
    cp "$top/build-bench-dos/bin/stars.exe" "$top/build-bench-dos/bin/picdraw.exe" \
      "$top/build-bench-dos/bin/frond.pak" dos/
    # DOSBox's own defaults: a fresh home, so that it writes its default
    # configuration and uses it.
    printf "DOSBox stars.exe, outside: "
    (cd dos && HOME=$work/dos/home in_xvfb "$bin/first_light" "$seconds" dosbox stars.exe 2>/dev/null) |
      grep first_picture
  fi
fi
echo "== the sky of a photo: the photo set, the finder alone, png2ilbm on 12 megapixels"
"$bin/tools_tests" --gtest_filter='SkyPhotos.*' | grep -E '^[a-z]|^mean'
"$bin/sky_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true | grep median
if [ -f "$top/build-sky-photos/sunset-sun.jpg" ]; then
  ffmpeg -loglevel error -y -i "$top/build-sky-photos/sunset-sun.jpg" "$work/sunset.png"
  for background in sky transparent; do
    hyperfine -N -w 1 -r 10 --export-json "$work/png2ilbm.json" \
      "taskset -c 0 $bin/png2ilbm --background=$background $work/sunset.png $work/sunset.iff" >/dev/null
    echo "png2ilbm --background=$background, 4272 x 2848: $(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print("%.3f s mean, %.3f s fastest" % (r["mean"], r["min"]))' "$work/png2ilbm.json")"
  done
else
  echo "(scripts/sky-photos.sh fetches the 12-megapixel photo into build-sky-photos/)"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

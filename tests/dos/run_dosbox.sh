#!/bin/bash
# run_dosbox.sh OUT BIN PROBE FAULTS: one DOSBox session of DOS checks. Copies
# the programs, the picture, fire's palette, probe.exe and faults.exe into OUT/c, which DOSBox mounts as C:,
# and runs TESTS.BAT there; return codes land in RC.TXT, probe's findings in
# PROBE.TXT, screen dumps beside them. The checks themselves read these files.
set -euo pipefail
out=$1 bin=$2 probe=$3 faults=$4

rm -rf "$out"
mkdir -p "$out/c"
cp "$bin/stars.exe" "$bin/picdraw.exe" "$bin/frond.pak" "$bin/fire.exe" "$bin/fire.pal" \
  "$probe" "$faults" "$out/c/"

# RC.BAT NAME appends "NAME N" to RC.TXT, N being the last return code:
# "if errorlevel N" holds for N and above, so the pair pins one value.
{
  echo "@echo off"
  for n in $(seq 0 254); do
    echo "if errorlevel $n if not errorlevel $((n + 1)) echo %1 $n>>RC.TXT"
  done
  echo "if errorlevel 255 echo %1 255>>RC.TXT"
} >"$out/c/RC.BAT"

cat >"$out/c/TESTS.BAT" <<'BATCH'
@echo off
rem The loader by itself: the picture, then a file that is not there.
picdraw frond.pak
call rc picdraw
probe dump PICDRAW.SCR
picdraw nosuch.pak
call rc missing
probe mode missing

rem The demo with a keystroke waiting, started in text mode and in 13h.
probe setmode 3
probe key
stars
call rc stars
probe mode stars
probe setmode 13
probe key
stars
call rc stars13
probe mode stars13

rem Ctrl-C is an ordinary key to the demo.
probe setmode 3
probe key 2E03
stars
call rc ctrlckey
probe mode ctrlckey

rem Ctrl-Break while it animates, pressed by probe's timer hook.
probe setmode 3
probe break break

rem The run-time handlers end a program with 255, vectors put back.
probe run divide faults.exe divide
probe run ctrlc faults.exe ctrlc
probe run overlay faults.exe overlay

rem EXEC refuses a path or a tail that is too long, as the other backends do.
probe limits limits

rem Without a loader the demo still runs and ends on a key.
ren picdraw.exe picdraw.off
probe setmode 3
probe key
stars
call rc noloader
probe mode noloader
ren picdraw.off picdraw.exe

rem fire: its screen after 1, 100 and 250 frames; no palette; Esc waiting.
fire -n 1
call rc fire1
probe dump FIRE1.SCR
fire -n 100
call rc fire100
probe dump FIRE100.SCR
fire -n 250 fire.pal
call rc fire250
probe dump FIRE250.SCR
probe setmode 3
fire nosuch.pal
call rc firenopal
probe mode firenopal
probe key 011B
fire
call rc fireesc
probe mode fireesc
echo done>>RC.TXT
BATCH

cat >"$out/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$out/c"
c:
call TESTS.BAT
exit
CONF

status=0
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout 120 dosbox -conf "$out/dosbox.conf" -noconsole >"$out/dosbox.log" 2>&1 || status=$?
if ! grep -qs '^done' "$out/c/RC.TXT"; then
  echo "the DOS session did not finish (dosbox ended with $status; 124: timed out)"
  cat "$out/dosbox.log"
  exit 1
fi

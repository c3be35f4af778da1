#!/bin/sh
# web_kit_test.sh BUILD BUILD_WEB FIXTURE: the hosted build and the web build
# installed into one prefix, and a program of its own (FIXTURE, copied out)
# built over it with emcmake: its module lands in the site beside the page
# and the programs, exports what the page calls, imports nothing the page
# does not give stars.wasm, and runs in the page as the hosted build runs
# under pcrun. Skips (77) without Emscripten or its site.
set -eu
build=$1 build_web=$2 fixture=$3
command -v emcmake >/dev/null 2>&1 || { echo "skipped: no Emscripten"; exit 77; }
[ -f "$build_web/site/stars.wasm" ] || { echo "skipped: no web build in $build_web"; exit 77; }
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

work=$(mktemp -d "${TMPDIR:-/tmp}/stars-web-kit.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/kit" >/dev/null
cmake --install "$build_web" --prefix "$work/kit" >/dev/null
cp -r "$fixture" "$work/mine"
# Emscripten's toolchain looks for packages only in its own root: the kit's
# folder is named.
emcmake cmake -S "$work/mine" -B "$work/mine/build-web" -G Ninja \
  -Dstars_DIR="$work/kit/lib/cmake/stars" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/mine/build-web" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

site=$work/mine/build-web/site
for file in index.html page.js frond.pak stars.wasm picdraw.wasm mine.wasm; do
  [ -f "$site/$file" ] || { echo "the site has no $file"; ls "$site"; exit 1; }
done
# The page offers it: the site's list has the kit's programs and mine.
grep -q '"FIRST" : \[ "stars", "fire", "mine" \]' "$site/site.js" ||
  { echo "the site's list does not offer mine:"; cat "$site/site.js"; exit 1; }
node -e '
const fs = require("fs");
const load = (f) => new WebAssembly.Module(fs.readFileSync(f));
const imports = (m) => WebAssembly.Module.imports(m).map((i) => i.module + "." + i.name);
const mine = load(process.argv[1]);
const stars = load(process.argv[2]);
const given = new Set(imports(stars));
const extra = imports(mine).filter((i) => !given.has(i));
if (extra.length) throw new Error("mine.wasm imports what the page does not give: " + extra);
const exported = new Set(WebAssembly.Module.exports(mine).map((e) => e.name));
const missing = WebAssembly.Module.exports(stars).map((e) => e.name)
  .filter((e) => e.startsWith("web_") && !exported.has(e));
if (missing.length) throw new Error("mine.wasm does not export " + missing);
' "$site/mine.wasm" "$site/stars.wasm"
# The hosted build from the same prefix still works beside it.
cmake -S "$work/mine" -B "$work/mine/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/kit" \
  >"$work/configure-hosted.log" 2>&1 || { cat "$work/configure-hosted.log"; exit 1; }
cmake --build "$work/mine/build" >"$work/build-hosted.log" 2>&1 ||
  { cat "$work/build-hosted.log"; exit 1; }
status=0
"$work/kit/bin/pcrun" --clock=step --display=none --timeout=60 "$work/mine/build/mine" || status=$?
[ "$status" -eq 7 ] || { echo "mine over the hosted kit ended with $status, not 7"; exit 1; }
echo "mine.wasm: $(wc -c <"$site/mine.wasm") bytes, in the site beside the page"
# And in the page, where there is a Chromium, against the hosted build.
if command -v chromium >/dev/null 2>&1; then
  python3 "$(dirname "$0")/web_kit_page.py" "$site" "$work/kit/bin/pcrun" "$work/mine/build/mine"
fi

#!/bin/sh
# Builds the web page into build-web/site/ with Emscripten (the page, its
# script, one module per program, frond.pak); with --serve, also serves it on
# 127.0.0.1 with Python's http.server. Any static web server will do as well.
set -eu
cd "$(dirname "$0")/.."

serve=""
port="${PORT:-8000}"
for arg in "$@"; do
  case "$arg" in
    --serve) serve=1 ;;
    --port=*) port="${arg#--port=}" ;;
    -h|--help)
      echo "usage: scripts/web.sh [--serve] [--port=N]"
      echo "Builds the site into build-web/site/; --serve then serves it on"
      echo "http://127.0.0.1:N/ (8000, or \$PORT) until interrupted."
      exit 0 ;;
    *) echo "web.sh: unknown argument $arg (see --help)" >&2; exit 2 ;;
  esac
done

if ! command -v emcmake >/dev/null 2>&1; then
  echo "web.sh: Emscripten is missing (Debian: apt-get install emscripten)" >&2
  exit 1
fi
# Debian's Emscripten finds its JavaScript modules (acorn) through NODE_PATH.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

# WEB_CMAKE_ARGS: more options for the configuration (the tests add -DSTARS_WERROR=ON).
# shellcheck disable=SC2086
emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel ${WEB_CMAKE_ARGS:-} >/dev/null
cmake --build build-web -j "${JOBS:-6}"
echo "web.sh: the site is in build-web/site/"

if [ -n "$serve" ]; then
  echo "web.sh: serving http://127.0.0.1:$port/ (Ctrl+C ends)"
  exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/site
fi

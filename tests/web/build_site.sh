#!/bin/sh
# build_site.sh: builds the web page for its tests with scripts/web.sh, or
# skips them (77) where Emscripten or Chromium is not installed.
set -eu
command -v emcmake >/dev/null 2>&1 || { echo "skipped: no Emscripten"; exit 77; }
command -v chromium >/dev/null 2>&1 || { echo "skipped: no chromium"; exit 77; }
WEB_CMAKE_ARGS=-DSTARS_WERROR=ON exec sh "$(dirname "$0")/../../scripts/web.sh"

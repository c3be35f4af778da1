#!/bin/sh
# Installs what is needed, builds everything and starts the demo.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
cd build/bin
exec ./stars

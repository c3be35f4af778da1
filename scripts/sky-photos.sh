#!/bin/sh
# Fetches the originals of the sky finder's photo set (tests/data/sky/SOURCES)
# from Debian's packages again, with apt-get download, into DIR (default
# build-sky-photos/): DIR/NAME.jpg or .png for each photo, at its full size.
# The 12-megapixel run time in BENCHMARKS.md is measured on sunset-sun.
#
# usage: scripts/sky-photos.sh [DIR]
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
case ${1:-} in
  -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
dir=${1:-build-sky-photos}
mkdir -p "$dir/debs" "$dir/root"
dir=$(cd "$dir" && pwd)
sources="$top/tests/data/sky/SOURCES"

packages=$(grep -v '^#' "$sources" | cut -f2 | sort -u)
# shellcheck disable=SC2086
(cd "$dir/debs" && apt-get download $packages)
for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$dir/root"; done

grep -v '^#' "$sources" | while IFS='	' read -r name _package path _rest; do
  # The framed photo is made here from another; its original is that one's.
  case $name in framed-*) continue ;; esac
  file="$dir/root/$path"
  if [ ! -f "$file" ]; then
    echo "sky-photos.sh: $path is not in its package any more" >&2
    exit 1
  fi
  cp "$file" "$dir/$name.${path##*.}"
done
echo "sky-photos.sh: the photos are in $dir" >&2

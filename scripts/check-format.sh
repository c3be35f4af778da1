#!/bin/sh
# Fails, naming the files, when a C++ source of the tree differs from what
# clang-format makes of it with the root's .clang-format.
set -eu
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format.sh: clang-format is not installed"; exit 1; }
bad=0
for f in $(git ls-files '*.cpp' '*.h' 2>/dev/null || find demo loader platform tests tools -name '*.cpp' -o -name '*.h'); do
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f (clang-format -i $f)"
    bad=1
  fi
done
exit $bad

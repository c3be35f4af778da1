#!/bin/sh
# dos-compile.sh COMPILER NM SOURCE OBJECT DEPFILE FLAGS...: compiles one
# source of a DOS program, and refuses it with one line when it breaks a rule
# of a freestanding program: "No DOS build: FILE RULE." on standard error.
#
# The compile with the DOS flags decides: with -nostdinc and a folder holding
# only stdint.h, any other standard header is not found; -fno-exceptions and
# -fno-rtti stop throw, try, typeid and dynamic_cast; -mgeneral-regs-only
# turns floating point into calls of the compiler's soft-float routines, and
# a heap is calls of operator new or malloc. Nothing in the DOS runtime
# defines those, so they are read off the object's undefined symbols here,
# before the link would fail on them.
set -u
compiler=$1 nm=$2 source=$3 object=$4 depfile=$5
shift 5
file=${source##*/}
log=$object.log
rm -f "$object"
if [ -n "$depfile" ]; then
  set -- "$@" -MD -MF "$depfile"
fi

rule=""
if ! "$compiler" "$@" -c "$source" -o "$object" 2>"$log"; then
  # GCC's words and clang's.
  header=$(sed -n -e 's/.*fatal error: \([^:]*\): No such file or directory.*/\1/p' \
    -e "s/.*fatal error: '\\([^']*\\)' file not found.*/\\1/p" "$log" | head -n 1)
  if grep -q "exception handling disabled\|exceptions disabled" "$log"; then
    rule="uses exceptions (throw, try, catch)"
  elif grep -q -- "-fno-rtti\|-frtti" "$log"; then
    rule="uses RTTI (typeid, dynamic_cast)"
  elif [ -n "$header" ]; then
    rule="includes <$header>: a DOS program has no header beyond <stdint.h> and platform.h"
  else
    # Not a rule: an error of the source as such, which the compiler tells.
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
else
  undefined=$("$nm" -u "$object" | awk '{ print $NF }')
  if printf '%s\n' "$undefined" | grep -Eq '^(_Z(nw|na|dl|da).*|malloc|calloc|realloc|free|aligned_alloc)$'; then
    rule="uses the heap (new, delete, malloc)"
  elif printf '%s\n' "$undefined" | grep -Eq '^__[a-z]+(sf|df|xf|tf)[a-z0-9]*$'; then
    rule="uses floating point (float, double)"
  elif printf '%s\n' "$undefined" | grep -Eq '^(__cxa_atexit|__dso_handle)$'; then
    rule="has a static object with a destructor, which DOS never runs"
  else
    runtime=$(printf '%s\n' "$undefined" | grep -E '^(__cxa_|_Unwind_|__gxx_personality)' | head -n 1)
    if [ -n "$runtime" ]; then
      rule="needs the C++ runtime ($runtime)"
    fi
  fi
  cat "$log" >&2  # the warnings
fi
rm -f "$log"
if [ -n "$rule" ]; then
  rm -f "$object"
  echo "No DOS build: $file $rule." >&2
  exit 1
fi

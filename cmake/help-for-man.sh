#!/bin/sh
# help-for-man.sh OPTION: what $STARS_MAN_PROGRAM prints for OPTION, as
# help2man reads it; "usage:" opening a line is written "Usage:", which is
# how help2man knows the synopsis.
set -eu
"$STARS_MAN_PROGRAM" "$@" | sed 's/^usage:/Usage:/'

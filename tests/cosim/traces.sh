#!/bin/sh
# Writes the default image and two traces of it for the co-simulation tests: the reference
# core's (golden.trace) and one of a core computing slt unsigned (slt.trace).
#   traces.sh BOOTPROBE DIR
set -eu
"$1" build --out "$2" >/dev/null
"$1" run "$2/image.elf" --trace "$2/golden.trace" >/dev/null
# The faulty core fails routine 8: exit status 1 is the fail verdict.
status=0
"$1" run "$2/image.elf" --fault slt-unsigned --trace "$2/slt.trace" >/dev/null || status=$?
[ "$status" -eq 1 ]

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
# A program with HI, LO, narrower stores and coprocessor 0 (narrow.elf, narrow.trace), linked at
# the reset vector with its code alone; it ends stuck in its last branch, exit status 2.
mipsel-linux-gnu-as -EL -march=r3000 -mabi=32 -non_shared -o "$2/narrow.o" "$(dirname "$0")/narrow.S"
mipsel-linux-gnu-ld -EL -N -Ttext=0xbfc00000 -e _start -o "$2/narrow.o.elf" "$2/narrow.o"
mipsel-linux-gnu-objcopy -j .text "$2/narrow.o.elf" "$2/narrow.elf" 2>/dev/null
status=0
"$1" run "$2/narrow.elf" --trace "$2/narrow.trace" >/dev/null || status=$?
[ "$status" -eq 2 ]

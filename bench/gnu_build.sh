#!/bin/sh
# The GNU assembler and linker building the boot image from the sources and the linker script
# `bootprobe build` wrote, with the commands of the README's "Relinking the sources", for
# comparison with `bootprobe build` itself.
#   bench/gnu_build.sh OUT_DIR WORK_DIR
# OUT_DIR is a build's output folder; its sources and script are copied to WORK_DIR, where the
# objects and the image go.
set -eu
out=$1 work=$2
mkdir -p "$work"
cp -R "$out/src" "$out/image.ld" "$work/"
cd "$work"
for s in src/start.S src/inst/*.S; do
  mipsel-linux-gnu-as -EL -march=r3000 -mabi=32 -non_shared -mno-pdr --gdwarf-2 -o "${s%.S}.o" "$s"
done
mipsel-linux-gnu-ld -EL -T image.ld -o image.elf

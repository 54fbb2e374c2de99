#!/bin/sh
# The GNU assembler and linker building the boot image from the sources `bootprobe build` wrote,
# one module after another as a makefile would, for comparison with `bootprobe build` itself.
#   bench/gnu_build.sh OUT_DIR WORK_DIR
# OUT_DIR is a build's output folder (it holds src/); objects and the image go to WORK_DIR.
set -eu
out=$1 work=$2
mkdir -p "$work"
objs=""
for name in start $(sed -n 's|^bfc[0-9a-f]*  ---- inst/\([^ ]*\) .*|\1|p' "$out/image.lst"); do
  case $name in start) src="$out/src/start.S" ;; *) src="$out/src/inst/$name.S" ;; esac
  mipsel-linux-gnu-as -EL -march=r3000 -mabi=32 -non_shared -mno-pdr --gdwarf-2 \
    -o "$work/$name.o" "$src"
  objs="$objs $work/$name.o"
done
# shellcheck disable=SC2086  # one argument per object
mipsel-linux-gnu-ld -EL -e 0xBFC00000 -Ttext=0xBFC00000 -o "$work/image.elf" $objs

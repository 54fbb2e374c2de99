#!/bin/sh
# Whole-process timings of the commands, as a user runs them, and the peak memory of each.
#   bench/time_commands.sh [BUILD_DIR]      (default: build)
# Uses hyperfine when it is installed (apt-get install hyperfine), else a loop of runs timed with
# date; peak resident memory comes from /usr/bin/time -v when that exists.
set -eu
build=${1:-build}
tool="$build/bootprobe"
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" build --out "$work/out" >/dev/null
"$tool" build --tests all --out "$work/all" >/dev/null
image="$work/out/image.elf"
all="$work/all/image.elf"

run() {  # name, runs, command...
  name=$1 runs=$2
  shift 2
  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine -N --warmup 3 --runs "$runs" --style basic --export-json "$work/t.json" "$*" \
      >/dev/null 2>&1 || true
    mean=$(sed -n 's/.*"mean": *\([0-9.e+-]*\).*/\1/p' "$work/t.json" | head -n 1)
    ms=$(awk -v s="$mean" 'BEGIN { printf "%.2f", s * 1000 }')
  else
    start=$(date +%s.%N)
    i=0
    while [ "$i" -lt "$runs" ]; do "$@" >/dev/null 2>&1 || true; i=$((i + 1)); done
    end=$(date +%s.%N)
    ms=$(awk -v a="$start" -v b="$end" -v n="$runs" 'BEGIN { printf "%.2f", (b - a) * 1000 / n }')
  fi
  rss=-
  if [ -x /usr/bin/time ]; then
    rss=$(/usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p')
    rss="$rss KiB"
  fi
  printf '%-36s %10s ms   peak RSS %s\n' "$name" "$ms" "$rss"
}

run "build" 20 "$tool" build --out "$work/again"
run "build --tests all" 20 "$tool" build --tests all --out "$work/all-again"
if command -v mipsel-linux-gnu-as >/dev/null 2>&1; then
  run "GNU as + ld on the written sources" 10 sh "$(dirname "$0")/gnu_build.sh" "$work/out" "$work/gnu"
fi
run "run --switch 1" 200 "$tool" run "$image" --switch 1
run "run --switch 0" 100 "$tool" run "$image" --switch 0
run "coverage --jobs 2" 5 "$tool" coverage "$image" --jobs 2
run "coverage --jobs 2 --no-diagnose" 5 "$tool" coverage "$image" --jobs 2 --no-diagnose
# The display words of a core with slt unsigned; then one word, which most faults show first.
"$tool" run "$image" --fault slt-unsigned --trace "$work/slt.trace" >"$work/slt.log" || true
words=$(grep '^write display' "$work/slt.log" | awk '{print $4}')
# shellcheck disable=SC2086
run "explain, 36 words" 10 "$tool" explain "$image" $words
run "explain 0x01000001" 10 "$tool" explain "$image" 0x01000001
run "check, board log and trace" 50 "$tool" check "$image" --board-log "$work/slt.log" --trace "$work/slt.trace"
run "run, --tests all image" 200 "$tool" run "$all" --switch 1
run "coverage --jobs 2, --tests all image" 5 "$tool" coverage "$all" --jobs 2
run "the same --no-diagnose" 5 "$tool" coverage "$all" --jobs 2 --no-diagnose

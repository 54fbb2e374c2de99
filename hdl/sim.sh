#!/usr/bin/env bash
# Builds the bench around a core and runs it in the current folder, under Icarus Verilog or
# Verilator:
#   hdl/sim.sh iverilog|verilator BUILD_DIR [--core MODULE] [--board ADDR] [--physical ADDR]
#              [--cosim ARCHIVE] [-I DIR] [-D NAME[=VALUE]] [-f FILE] [--flag FLAG]
#              [FILE.v...] [-- PLUSARG...]
# FILE.v are the core's sources (default: the example core), MODULE the module in the bench's
# core slot (default bp_example). ADDR of --board is the board page (default: the page of the
# image's build note, read from the ELF file beside the +image hex file, else 0xFFFFF000).
# --physical ADDR: the core puts physical addresses on its bus (boot memory at 0x1FC00000, RAM
# at 0, the board page at ADDR). -I, -D, -f (a file list) and --flag (one more simulator flag)
# go to the simulator's compiler, each repeatable. --cosim (Verilator only) checks every
# retired instruction against the reference core, linking ARCHIVE (libbootprobe_cosim.a); the
# image is then also given as +cosim=IMAGE.elf. The plusargs go to the simulation: +image=FILE
# +switch=HEX +cycles=N +wait=N +trace=FILE +cosim=FILE +dump=FILE +dump-from=CYCLE
# +dump-at-pc=ADDR.
# Exit status, under both simulators: 0 pass, 1 fail, 2 no verdict, 3 no image (or not hex
# words), with --cosim 4 the core diverged from the reference core, 5 no +cosim image could be
# opened; 64 a usage error, 66 the --cosim archive is missing or not an archive, 69 the
# simulator is not installed, 70 the build failed (its first errors and the log's path shown).
set -euo pipefail

kit="$(cd "$(dirname "$0")" && pwd)"
usage() {
  echo "usage: $0 iverilog|verilator BUILD_DIR [--core MODULE] [--board ADDR] [--physical ADDR] [--cosim ARCHIVE] [-I DIR] [-D NAME[=VALUE]] [-f FILE] [--flag FLAG] [FILE.v...] [-- PLUSARG...]" >&2
  exit 64
}
# A 32-bit address as a Verilog literal; a usage error when it is not a number.
address() {
  [[ "$2" =~ ^(0[xX][0-9a-fA-F]{1,8}|[0-9]+)$ ]] && [ $(($2)) -le 4294967295 ] ||
    { echo "$0: $1: '$2' is not a 32-bit address" >&2; exit 64; }
  printf "32'h%08x" "$(($2))"
}
[ $# -ge 2 ] || usage
sim="$1" build="$2"
shift 2
core="" board="" physical="" cosim="" files=() incdirs=() defines=() lists=() extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --core) [ $# -ge 2 ] || usage; core="$2"; shift 2 ;;
    --board) [ $# -ge 2 ] || usage; board="$(address --board "$2")"; shift 2 ;;
    --physical) [ $# -ge 2 ] || usage; physical="$(address --physical "$2")"; shift 2 ;;
    --cosim) [ $# -ge 2 ] || usage; cosim="$2"; shift 2 ;;
    -I) [ $# -ge 2 ] || usage; incdirs+=("$(realpath "$2")"); shift 2 ;;
    -D) [ $# -ge 2 ] || usage; defines+=("$2"); shift 2 ;;
    -f) [ $# -ge 2 ] || usage; lists+=("$(realpath "$2")"); shift 2 ;;
    --flag) [ $# -ge 2 ] || usage; extra+=("$2"); shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) files+=("$(realpath "$1")"); shift ;;
  esac
done
[ ${#files[@]} -gt 0 ] || [ ${#lists[@]} -gt 0 ] ||
  files=("$kit/example/bp_example.v" "$kit/example/bp_example_core.v")
sources=("$kit/bp_bench.v" "$kit/bp_board.v" "$kit/bp_trace_tap.v" "$kit/bp_bus_join.v" "${files[@]}")

# The lock-step archive and the folder of bootprobe/cosim.h: beside the kit in a checkout
# (include/) or an installation (PREFIX/include), or beside the archive's lib folder.
include=""
if [ -n "$cosim" ]; then
  if [ ! -f "$cosim" ] || [ "$(head -c 8 "$cosim" 2>/dev/null)" != '!<arch>' ]; then
    echo "$0: --cosim $cosim: not a static library (libbootprobe_cosim.a)" >&2
    exit 66
  fi
  cosim="$(realpath "$cosim")"
  for dir in "$kit/../include" "$kit/../../../include" "$(dirname "$cosim")/../include" \
    "$(dirname "$cosim")/../../include"; do
    if [ -f "$dir/bootprobe/cosim.h" ]; then include="$(realpath "$dir")"; break; fi
  done
  [ -n "$include" ] || { echo "$0: bootprobe/cosim.h is not beside the kit or $cosim" >&2; exit 66; }
fi

# The board page from the image's build note (--board ADDR in its options), when not given.
plus_image="image.hex"
for arg in "$@"; do
  case "$arg" in +image=*) plus_image="${arg#+image=}" ;; esac
done
note_board() {
  local elf="$1" shoff shnum shstr stroff i sh name off size namesz desc
  u32() { od -An -t u4 -j "$2" -N 4 "$1" | tr -d ' '; }
  u16() { od -An -t u2 -j "$2" -N 2 "$1" | tr -d ' '; }
  [ "$(head -c 4 "$elf" | od -An -t x1 | tr -d ' ')" = 7f454c46 ] || return 0
  shoff=$(u32 "$elf" 32) shnum=$(u16 "$elf" 48) shstr=$(u16 "$elf" 50)
  stroff=$(u32 "$elf" $((shoff + shstr * 40 + 16)))
  for ((i = 0; i < shnum; i++)); do
    sh=$((shoff + i * 40))
    name="$(dd if="$elf" bs=1 skip=$((stroff + $(u32 "$elf" "$sh"))) count=15 2>/dev/null | tr '\0' '\n' | head -n 1)"
    [ "$name" = .note.bootprobe ] || continue
    off=$(u32 "$elf" $((sh + 16))) size=$(u32 "$elf" $((sh + 20)))
    namesz=$(u32 "$elf" "$off")
    desc="$(dd if="$elf" bs=1 skip=$((off + 12 + (namesz + 3) / 4 * 4)) count="$(u32 "$elf" $((off + 4)))" 2>/dev/null | tr -d '\0')"
    [[ " $desc " =~ \ --board\ ([^ ]+)\  ]] && echo "${BASH_REMATCH[1]}"
    return 0
  done
}
if [ -z "$board" ] && [ -f "${plus_image%.hex}.elf" ]; then
  from_note="$(note_board "${plus_image%.hex}.elf" || true)"
  [ -z "$from_note" ] || board="$(address "the build note's --board" "$from_note")"
fi

mkdir -p "$build"
build="$(realpath "$build")"

# The first errors of a failed build and where its whole log is.
build_failed() {
  local log="$1" pattern="$2"
  echo "$0: the build failed; its first errors:" >&2
  if grep -Eq "$pattern" "$log"; then grep -E -m 10 "$pattern" "$log" >&2; else head -n 10 "$log" >&2; fi
  echo "$0: the whole log: $log" >&2
  exit 70
}

case "$sim" in
  iverilog)
    [ -z "$cosim" ] || { echo "$0: --cosim needs verilator" >&2; exit 64; }
    command -v iverilog >/dev/null || { echo "$0: iverilog is not installed" >&2; exit 69; }
    flags=(-g2005 -s bp_bench -o "$build/bench.vvp")
    [ -z "$core" ] || flags+=("-DBP_CORE=$core")
    [ -z "$board" ] || flags+=("-Pbp_bench.BOARD_BASE=$board")
    [ -z "$physical" ] || flags+=(-Pbp_bench.PHYSICAL=1 "-Pbp_bench.BOARD_PHYSICAL=$physical")
    for d in "${incdirs[@]}"; do flags+=(-I "$d"); done
    for d in "${defines[@]}"; do flags+=("-D$d"); done
    for f in "${lists[@]}"; do flags+=(-f "$f"); done
    iverilog "${flags[@]}" "${extra[@]}" "${sources[@]}" >"$build/iverilog.log" 2>&1 ||
      build_failed "$build/iverilog.log" 'error|syntax|Unknown|not found'
    # vvp tells only pass from the rest: the status comes from the board's last line.
    set +e
    vvp -n "$build/bench.vvp" "$@" | tee "$build/run.log"
    set -e
    if grep -q '^verdict: pass ' "$build/run.log" && ! grep -q 'board: status' "$build/run.log"; then
      exit 0
    fi
    code="$(sed -n 's/.*board: status \([0-9]\).*/\1/p' "$build/run.log" | tail -n 1)"
    exit "${code:-2}"
    ;;
  verilator)
    command -v verilator >/dev/null || { echo "$0: verilator is not installed" >&2; exit 69; }
    flags=(--cc --exe --build --timing --trace-fst -O2 -Wno-fatal -j "${BP_SIM_JOBS:-4}"
      --top-module bp_bench --Mdir "$build/verilator" -o bench)
    [ -z "$core" ] || flags+=("-DBP_CORE=$core")
    [ -z "$board" ] || flags+=("-GBOARD_BASE=$board")
    [ -z "$physical" ] || flags+=(-GPHYSICAL=1 "-GBOARD_PHYSICAL=$physical")
    for d in "${incdirs[@]}"; do flags+=("+incdir+$d"); done
    for d in "${defines[@]}"; do flags+=("-D$d"); done
    for f in "${lists[@]}"; do flags+=(-f "$f"); done
    [ -z "$cosim" ] || flags+=(-DBP_COSIM "+incdir+$kit/cosim" "$kit/cosim/bootprobe_dpi.cpp"
      -CFLAGS "-DBP_COSIM -I$include" -LDFLAGS "$cosim")
    verilator "${flags[@]}" "${extra[@]}" "${sources[@]}" "$kit/sim_main.cpp" \
      >"$build/verilator.log" 2>&1 || build_failed "$build/verilator.log" '^%Error|error:'
    exec "$build/verilator/bench" "$@"
    ;;
  *) usage ;;
esac

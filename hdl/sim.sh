#!/usr/bin/env bash
# Builds the bench around a core and runs it in the current folder, under Icarus Verilog or
# Verilator:
#   hdl/sim.sh iverilog|verilator BUILD_DIR [--core MODULE] [--board ADDR] [--cosim ARCHIVE]
#              [FILE.v...] [-- PLUSARG...]
# FILE.v are the core's sources (default: the example core), MODULE the module in the bench's
# core slot (default bp_example), ADDR the board page (default 0xFFFFF000). --cosim (Verilator
# only) checks every retired instruction against the reference core, linking ARCHIVE
# (libbootprobe_cosim.a); the image is then also given as +cosim=IMAGE.elf. The plusargs go to
# the simulation: +image=FILE +switch=HEX +cycles=N +wait=N +trace=FILE +cosim=FILE. The exit
# status is the simulation's: 0 pass; under Verilator 1 fail, 2 no verdict, 3 no image, with
# --cosim 4 the core diverged from the reference core, 5 no +cosim image could be opened; under
# Icarus Verilog 1 for all of these. 64: a usage error, 69: the simulator is not installed, 70:
# the build failed.
set -euo pipefail

kit="$(cd "$(dirname "$0")" && pwd)"
usage() {
  echo "usage: $0 iverilog|verilator BUILD_DIR [--core MODULE] [--board ADDR] [--cosim ARCHIVE] [FILE.v...] [-- PLUSARG...]" >&2
  exit 64
}
[ $# -ge 2 ] || usage
sim="$1" build="$2"
shift 2
core="" board="" cosim="" files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --core) [ $# -ge 2 ] || usage; core="$2"; shift 2 ;;
    --board) [ $# -ge 2 ] || usage; board="$(printf "32'h%08x" "$(($2))")"; shift 2 ;;
    --cosim) [ $# -ge 2 ] || usage; cosim="$(realpath "$2")"; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) files+=("$(realpath "$1")"); shift ;;
  esac
done
[ ${#files[@]} -gt 0 ] || files=("$kit/example/bp_example.v" "$kit/example/bp_example_core.v")
sources=("$kit/bp_bench.v" "$kit/bp_board.v" "$kit/bp_trace_tap.v" "$kit/bp_bus_join.v" "${files[@]}")
mkdir -p "$build"
build="$(realpath "$build")"

case "$sim" in
  iverilog)
    [ -z "$cosim" ] || { echo "$0: --cosim needs verilator" >&2; exit 64; }
    command -v iverilog >/dev/null || { echo "$0: iverilog is not installed" >&2; exit 69; }
    flags=(-g2005 -s bp_bench -o "$build/bench.vvp")
    [ -z "$core" ] || flags+=("-DBP_CORE=$core")
    [ -z "$board" ] || flags+=("-Pbp_bench.BOARD_BASE=$board")
    iverilog "${flags[@]}" "${sources[@]}" || exit 70
    exec vvp -n "$build/bench.vvp" "$@"
    ;;
  verilator)
    command -v verilator >/dev/null || { echo "$0: verilator is not installed" >&2; exit 69; }
    flags=(--cc --exe --build --timing -O2 -Wno-fatal -j "${BP_SIM_JOBS:-4}" --top-module bp_bench
      --Mdir "$build/verilator" -o bench)
    [ -z "$core" ] || flags+=("-DBP_CORE=$core")
    [ -z "$board" ] || flags+=("-GBOARD_BASE=$board")
    [ -z "$cosim" ] || flags+=(-DBP_COSIM "+incdir+$kit/cosim" "$kit/cosim/bootprobe_dpi.cpp"
      -CFLAGS "-DBP_COSIM -I$kit/../include" -LDFLAGS "$cosim")
    if ! verilator "${flags[@]}" "${sources[@]}" "$kit/sim_main.cpp" >"$build/verilator.log" 2>&1; then
      tail -n 30 "$build/verilator.log" >&2
      exit 70
    fi
    exec "$build/verilator/bench" "$@"
    ;;
  *) usage ;;
esac

#!/usr/bin/env bash
# The bus adapters with the example core behind them (bus/bus_slot.v): through bp_avalon.v with
# bursts and with pipelined reads, and through bp_wishbone.v with pipelined requests, each with
# and without wait states, the core passes with the reference run's board lines and its golden
# trace. Under Verilator the image of every routine, under Icarus Verilog that of mult, sb, rfe.
#   bus.sh iverilog|verilator SOURCE_DIR BOOTPROBE WORK_DIR
# Exit 0 passed, 1 failed, 77 skipped (the simulator is not installed).
set -uo pipefail
sim="$1" src="$(realpath "$2")" bootprobe="$(realpath "$3")" work="$4"
command -v "$sim" >/dev/null || { echo "skipped: $sim is not installed"; exit 77; }
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
tests=all
[ "$sim" = iverilog ] && tests=mult,sb,rfe
"$bootprobe" build --tests "$tests" --out out >/dev/null || { echo "FAIL: bootprobe build"; exit 1; }
"$bootprobe" run out/image.elf --trace golden.trace >reference.log || { echo "FAIL: bootprobe run"; exit 1; }
grep -E '^(read|write) ' reference.log >reference.board

while read -r name define; do
  "$src/hdl/sim.sh" "$sim" "$name" --core bus_slot -D "$define" "$src/hdl/bus/bp_avalon.v" \
    "$src/hdl/bus/bp_wishbone.v" "$src/tests/kit/bus/hosts.v" "$src/tests/kit/bus/bus_slot.v" \
    "$src/hdl/example/bp_example.v" "$src/hdl/example/bp_example_core.v" -- +image=nonexistent.hex \
    >"$name.build.log" 2>&1
  [ $? -eq 3 ] || { cat "$name.build.log"; fail "$name: the build failed"; continue; }
  for wait in 0 3; do
    if [ "$sim" = verilator ]; then
      "$name/verilator/bench" +image=out/image.hex +wait=$wait +trace="$name-$wait.trace" >"$name-$wait.log" 2>&1
    else
      vvp -n "$name/bench.vvp" +image=out/image.hex +wait=$wait +trace="$name-$wait.trace" >"$name-$wait.log" 2>&1
    fi
    status=$?
    [ "$status" -eq 0 ] || fail "$name, wait $wait: exit status $status, not 0"
    grep -E '^(read|write) ' "$name-$wait.log" | cmp -s reference.board - ||
      fail "$name, wait $wait: the board lines are not the reference run's"
    cmp -s golden.trace "$name-$wait.trace" || fail "$name, wait $wait: the trace is not the golden trace"
  done
done <<'EOF2'
avalon-burst BUS_BURST=1
avalon-pipelined BUS_BURST=0
wishbone BUS_WISHBONE
EOF2

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; the files are in $work"
  exit 1
fi
echo passed

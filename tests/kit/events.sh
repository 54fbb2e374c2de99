#!/usr/bin/env bash
# Every kind of trace event through the trace tap, `check` and lock-step. PART all: the example
# core's tap trace of the image of every routine is the reference core's golden trace line for
# line, `check` finds nothing and, under Verilator, its lock-step run agrees to the end. PART
# slips: copies of the core each with one event kind wrong (HI and LO swapped, a byte store's
# enables, Status after rfe) are caught by `check` and, under Verilator, by lock-step at the
# first event of that instruction, in an image of the routines of mult, sb and rfe. PART delay:
# the example core built with a load delay slot passes the --load-delay images with their golden
# traces (under Icarus the default one only), and runs the default image as the reference core
# with that fault does, trace and board lines.
#   events.sh iverilog|verilator all|slips|delay SOURCE_DIR BOOTPROBE ARCHIVE WORK_DIR
# Exit 0 passed, 1 failed, 77 skipped.
set -uo pipefail
sim="$1" part="$2" src="$(realpath "$3")" bootprobe="$(realpath "$4")" archive="$(realpath "$5")"
work="$6"
tests=all
[ "$part" = slips ] && tests=mult,sb,rfe
[ "$part" = delay ] && tests=default
command -v "$sim" >/dev/null || { echo "skipped: $sim is not installed"; exit 77; }
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
core="$src/hdl/example/bp_example_core.v"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$bootprobe" build --tests "$tests" --out all >/dev/null || { echo "FAIL: bootprobe build"; exit 1; }
"$bootprobe" run all/image.elf --trace golden.trace >reference.log || { echo "FAIL: bootprobe run"; exit 1; }
events=$(grep -c . golden.trace)
cosim=()
[ "$sim" = verilator ] && cosim=(--cosim "$archive")

if [ "$part" = all ]; then
echo "== the example core's trace is the golden trace"
"$src/hdl/sim.sh" "$sim" good "${cosim[@]}" -- +image=all/image.hex +cosim=all/image.elf \
  +trace=core.trace >good.log 2>&1
status=$?
[ "$status" -eq 0 ] || { tail -n 5 good.log; fail "the example core: exit status $status, not 0"; }
cmp -s golden.trace core.trace || fail "the tap trace is not the golden trace"
if [ "$sim" = verilator ]; then
  grep -qx "traces agree: $events events" good.log || fail "lock-step: no 'traces agree: $events events'"
fi
"$bootprobe" check all/image.elf --board-log good.log --trace core.trace >good-check.log ||
  { cat good-check.log; fail "check blames the example core"; }
fi

# slip NAME FROM TO MNEMONIC KIND: the core with the one line FROM made TO is caught at the first
# event of MNEMONIC, whose difference compare calls KIND.
slip() {
  local name="$1" from="$2" to="$3" mnemonic="$4" kind="$5"
  [ "$(grep -cF -- "$from" "$core")" -eq 1 ] || { fail "$name: '$from' is not one line of the core"; return; }
  mkdir -p "$name"
  local text
  text="$(<"$core")"
  printf '%s\n' "${text/"$from"/"$to"}" >"$name/core.v"
  sed "s/^module bp_example (/module ${name}_slot (/" "$src/hdl/example/bp_example.v" >"$name/slot.v"
  # Under Verilator the lock-step run leaves the trace, up to the line that diverged.
  "$src/hdl/sim.sh" "$sim" "$name/build" "${cosim[@]}" --core "${name}_slot" "$name/slot.v" \
    "$name/core.v" -- +image=all/image.hex +cosim=all/image.elf +trace="$name.trace" >"$name.log" 2>&1
  status=$?
  "$bootprobe" check all/image.elf --trace "$name.trace" >"$name.check" 2>&1
  [ $? -eq 1 ] || fail "$name: check does not fail"
  grep -Eq "^traces differ at event [0-9]+ \($kind\)\$" "$name.check" ||
    fail "$name: check does not report a difference of the $kind"
  grep -Eq "^  at bfc[0-9a-f]+ in [a-z0-9_]+\+0x[0-9a-f]+ at [^ ]+: $mnemonic( |\$)" "$name.check" ||
    fail "$name: check does not point at a $mnemonic"
  # The first event of that instruction is the one that differs, not one further on.
  local at line
  at="$(grep -Eo '^  at bfc[0-9a-f]+' "$name.check" | cut -c6-)"
  line="$(grep -n -m1 -E "^$at " golden.trace | cut -d: -f1)"
  grep -q "^traces differ at event $line " "$name.check" ||
    fail "$name: the difference is not at the first event of $at (line $line of the golden trace)"
  if [ "$sim" = verilator ]; then
    [ "$status" -eq 4 ] || fail "$name: lock-step exit status $status, not 4"
    diff <(grep -E '^traces differ|^  at ' "$name.check") <(grep -E '^traces differ|^  at ' "$name.log") ||
      fail "$name: lock-step does not stop where check does"
  fi
}

if [ "$part" = slips ]; then
echo "== a wrong event of each kind is caught at that event"
slip hilo_swapped 'wire [31:0] hi_next = multiply ? product[63:32]' \
  'wire [31:0] hi_next = multiply ? product[31:0]' mult value
slip byte_lane 'lanes = 4'"'"'b0001 << k;' 'lanes = 4'"'"'b0001;' sb 'byte enables'
slip rfe_status 'if (ex_op == RFE_OP) cp0_next = {status[31:4], status[5:2]};' \
  'if (ex_op == RFE_OP) cp0_next = {status[31:4], status[3:0]};' rfe value
fi

if [ "$part" = delay ]; then
  echo "== the core with a load delay slot"
  # --load-delay images: the golden trace to the line, and in lock-step to the end.
  for t in default all; do
    "$bootprobe" build --load-delay --tests "$t" --out "delay-$t" >/dev/null || fail "build --load-delay --tests $t"
    "$bootprobe" run "delay-$t/image.elf" --trace "delay-$t.golden" >/dev/null || fail "run delay-$t"
    [ "$sim" = iverilog ] && [ "$t" = all ] && continue  # a second long run under Icarus
    "$src/hdl/sim.sh" "$sim" delay-build "${cosim[@]}" -D BP_LOAD_DELAY=1 -- \
      +image="delay-$t/image.hex" +cosim="delay-$t/image.elf" +trace="delay-$t.trace" >"delay-$t.log" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "--load-delay --tests $t on the delay-slot core: exit status $status"
    cmp -s "delay-$t.golden" "delay-$t.trace" || fail "--load-delay --tests $t: the trace is not the golden trace"
    if [ "$sim" = verilator ]; then
      grep -qx "traces agree: $(grep -c . "delay-$t.golden") events" "delay-$t.log" ||
        fail "--load-delay --tests $t: lock-step does not agree to the end"
    fi
  done
  # The default image: the trace and board lines of the reference core with a load delay slot,
  # which differ from the golden trace only where the image uses a register right after loading it.
  "$bootprobe" build --out plain >/dev/null
  "$bootprobe" run plain/image.elf --fault load-delay-slot --trace slot.golden >slot.reference
  "$src/hdl/sim.sh" "$sim" delay-build -D BP_LOAD_DELAY=1 -- +image=plain/image.hex \
    +trace=slot.trace >slot.log 2>&1
  status=$?
  [ "$status" -eq 1 ] || fail "the default image on the delay-slot core: exit status $status, not 1 (fail)"
  cmp -s slot.golden slot.trace || fail "the default image: the trace is not that of run --fault load-delay-slot"
  diff <(grep -E '^(read|write) ' slot.reference) <(grep -E '^(read|write) ' slot.log) >/dev/null ||
    fail "the default image: the board lines are not those of run --fault load-delay-slot"
  # Wait states hold the instruction after a load in its stages: it still reads the old value.
  if [ "$sim" = verilator ]; then
    delay-build/verilator/bench +image=plain/image.hex +wait=2 +trace=slot-wait.trace >slot-wait.log 2>&1
    cmp -s slot.golden slot-wait.trace || fail "the default image with wait states: not the trace of run --fault load-delay-slot"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; the files are in $work"
  exit 1
fi
echo passed

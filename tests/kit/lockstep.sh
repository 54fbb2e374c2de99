#!/usr/bin/env bash
# The bench under Verilator in lock-step with the reference core (sim.sh --cosim): the example
# core agrees to the end of the default image; a copy computing slt unsigned stops at its first
# wrong slt with the report `bootprobe compare --image` gives for the trace it left.
#   lockstep.sh SOURCE_DIR BOOTPROBE ARCHIVE WORK_DIR
# Exit 0 passed, 1 failed, 77 skipped (Verilator is not installed).
set -uo pipefail
src="$(realpath "$1")" bootprobe="$(realpath "$2")" archive="$(realpath "$3")" work="$4"
command -v verilator >/dev/null || { echo "skipped: verilator is not installed"; exit 77; }
rm -rf "$work" && mkdir -p "$work/broken" && cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$bootprobe" build --out out >/dev/null || { echo "FAIL: bootprobe build"; exit 1; }
"$bootprobe" run out/image.elf --trace golden.trace >/dev/null || { echo "FAIL: bootprobe run"; exit 1; }
events=$(wc -l <golden.trace)

"$src/hdl/sim.sh" verilator good --cosim "$archive" -- +image=out/image.hex +cosim=out/image.elf \
  >good.log 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the example core in lock-step: exit status $status, not 0"
grep -qx "traces agree: $events events" good.log || fail "no 'traces agree: $events events'"
grep -q '^verdict: pass' good.log || fail "the example core in lock-step did not pass"

# Without the image the check cannot run: 5, not a pass.
"$src/hdl/sim.sh" verilator good --cosim "$archive" -- +image=out/image.hex +cosim=none.elf \
  >none.log 2>&1
status=$?
[ "$status" -eq 5 ] || fail "a missing +cosim image: exit status $status, not 5"

# The broken copy of the example core.
source "$src/tests/kit/broken_slt.sh"
broken_slt "$src" || exit 1
"$src/hdl/sim.sh" verilator bad --cosim "$archive" --core broken_slot broken/slot.v broken/core.v \
  -- +image=out/image.hex +cosim=out/image.elf +trace=broken.trace >bad.log 2>&1
status=$?
[ "$status" -eq 4 ] || fail "the broken core in lock-step: exit status $status, not 4"
grep -q '^verdict:' bad.log && fail "the broken core ran on past its divergence to a verdict"
"$bootprobe" compare golden.trace broken.trace --image out/image.elf >compare.log
sed -n '/^traces differ/,$p' bad.log >report.log
grep -Eq '^  at bfc[0-9a-f]+ in n8_slt_test\+0x[0-9a-f]+ at src/inst/n8_slt\.S:[0-9]+: slt ' report.log ||
  fail "the report does not name an slt of n8_slt_test with its source line"
# The trace stops at the divergence, so compare sees it as the last line of the broken trace.
[ "$(tail -n 1 broken.trace | cut -d' ' -f1)" = "$(grep -Eo '^  at bfc[0-9a-f]+' report.log | cut -c6-)" ] ||
  fail "the run went on past the first wrong instruction"
# The same lines, the traces named as the lock-step report names them.
diff <(sed -e 's/^  golden\.trace:/  reference:/' -e 's/^  broken\.trace:/  core:/' compare.log) \
  <(grep -v 'Verilog \$finish' report.log) ||
  fail "the lock-step report is not compare's"

if [ "$failures" -ne 0 ]; then
  tail -n 5 good.log
  cat report.log compare.log
  exit 1
fi
echo passed

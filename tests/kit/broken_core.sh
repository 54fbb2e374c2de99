#!/usr/bin/env bash
# A copy of the example core with set-on-less-than computed unsigned (slt and slti), run in the
# board model under Icarus Verilog, caught from what the simulation leaves: `check` with its
# board log and trace names routine 8's result word, the first wrong slt and its case as `run`
# names it; `explain` names slt-unsigned first from the display words up to routine 8's.
#   broken_core.sh SOURCE_DIR BOOTPROBE WORK_DIR
# Exit 0 passed, 1 failed, 77 skipped (Icarus Verilog is not installed).
set -uo pipefail
src="$1" bootprobe="$(realpath "$2")" work="$3"
command -v iverilog >/dev/null || { echo "skipped: iverilog is not installed"; exit 77; }
rm -rf "$work" && mkdir -p "$work/broken" && cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$bootprobe" build --out out >/dev/null || { echo "FAIL: bootprobe build"; exit 1; }
# The broken copy of the example core.
source "$src/tests/kit/broken_slt.sh"
broken_slt "$src" || exit 1
"$src/hdl/sim.sh" iverilog build --core broken_slot broken/slot.v broken/core.v -- \
  +image=out/image.hex +trace=broken.trace >board.log 2>&1
grep -q '^verdict: fail ' board.log || { cat board.log; echo "FAIL: the broken core did not fail"; exit 1; }

"$bootprobe" check out/image.elf --board-log board.log --trace broken.trace >check.log
[ $? -eq 1 ] || fail "check: exit status is not 1"
"$bootprobe" run out/image.elf --fault slt-unsigned >slt.log
for line in "board: access 19 differs from the reference run" \
  "  reference: write display    0xfffff010 0x08000008" \
  "$(grep '^failure: test 8 ' slt.log)" "failure: test 9 n9_slti_test" \
  "the core differs from the reference core"; do
  grep -qxF -- "$line" check.log || fail "check: no line '$line'"
done
grep -Eq '^  at bfc[0-9a-f]+ in n8_slt_test\+0x[0-9a-f]+ at src/inst/n8_slt\.S:[0-9]+: slt ' check.log ||
  fail "check: the first divergence is not at an slt of routine 8"

# The words up to routine 8's, as a user would read them off the display.
words=$(grep '^write display' board.log | awk '{print $4}' | head -n 9)
# shellcheck disable=SC2086
"$bootprobe" explain out/image.elf $words >explain.log || fail "explain: exit status $?"
sed -n 4p explain.log | grep -Eq '^  slt-unsigned +prefix +caught ' ||
  fail "explain: slt-unsigned is not the first row"

if [ "$failures" -ne 0 ]; then
  cat check.log explain.log
  exit 1
fi
echo passed

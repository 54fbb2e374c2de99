#!/bin/sh
# The DPI-C wrapper under Verilator: a SystemVerilog module feeds the reference core's own trace
# (it agrees) and the trace of a core computing slt unsigned (it diverges at the first wrong slt)
# through the lock-step co-simulation.
#   dpi_test.sh SOURCE_DIR ARCHIVE TRACE_DIR WORK_DIR
# Exit 0 passed, 1 failed, 77 skipped (Verilator is not installed).
set -u
src="$1" archive="$2" traces="$3" work="$4"
command -v verilator >/dev/null || { echo "skipped: verilator is not installed"; exit 77; }
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
if ! verilator --binary -Wall --top-module dpi_test -I"$src/hdl/cosim" --Mdir obj -o dpi_test \
  "$src/tests/cosim/dpi_test.sv" "$src/hdl/cosim/bootprobe_dpi.cpp" -CFLAGS "-I$src/include" \
  -LDFLAGS "$archive" >build.log 2>&1; then
  tail -n 30 build.log
  echo "FAIL: the DPI test module does not build"
  exit 1
fi
failed=0
obj/dpi_test +image="$traces/image.elf" +trace="$traces/golden.trace" >golden.log 2>&1 ||
  { echo "FAIL: the reference trace does not agree"; failed=1; }
grep -q '^traces agree: [0-9]* events$' golden.log || { echo "FAIL: no agreement line"; failed=1; }
obj/dpi_test +image="$traces/image.elf" +trace="$traces/slt.trace" >slt.log 2>&1 &&
  { echo "FAIL: the slt-unsigned trace agrees"; failed=1; }
grep -Eq '^traces differ at event [0-9]+ \(value\)$' slt.log &&
  grep -Eq '^  at bfc[0-9a-f]+ in n8_slt_test\+0x[0-9a-f]+ at src/inst/n8_slt\.S:[0-9]+: slt ' slt.log ||
  { echo "FAIL: the divergence report is not compare's"; failed=1; }
[ "$(grep -c '^traces differ' slt.log)" -eq 1 ] || { echo "FAIL: the report is printed more than once"; failed=1; }
[ "$failed" -eq 0 ] || { cat golden.log slt.log; exit 1; }
echo passed

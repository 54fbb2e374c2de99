#!/usr/bin/env bash
# The installed Verilog kit works as the checkout's: `cmake --install` into a fresh prefix, then
# the installed sim.sh runs the example core plainly (Icarus Verilog, a small image) and in
# lock-step with the installed archive (Verilator, the default image), each passing; a missing
# archive is refused before the build.
#   installed.sh BUILD_DIR BOOTPROBE WORK_DIR
# Exit 0 passed, 1 failed, 77 skipped (a simulator is not installed).
set -uo pipefail
build="$(realpath "$1")" bootprobe="$(realpath "$2")" work="$3"
for sim in iverilog verilator; do
  command -v "$sim" >/dev/null || { echo "skipped: $sim is not installed"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
cmake --install "$build" --prefix prefix >install.log 2>&1 || { cat install.log; echo "FAIL: install"; exit 1; }
kit=prefix/share/bootprobe/hdl
archive=prefix/lib/libbootprobe_cosim.a
[ -x "$kit/sim.sh" ] && [ -f "$archive" ] && [ -f prefix/include/bootprobe/cosim.h ] ||
  { echo "FAIL: the kit, the archive or the header is not installed"; exit 1; }

"$bootprobe" build --tests 1-3 --out small >/dev/null && "$bootprobe" build --out out >/dev/null ||
  { echo "FAIL: bootprobe build"; exit 1; }
"$kit/sim.sh" iverilog plain -- +image=small/image.hex >plain.log 2>&1
status=$?
[ "$status" -eq 0 ] && grep -q '^verdict: pass  passed 3/3 ' plain.log ||
  { tail -n 5 plain.log; fail "the installed kit under Icarus Verilog: exit status $status"; }

"$kit/sim.sh" verilator cosim --cosim "$archive" -- +image=out/image.hex +cosim=out/image.elf >cosim.log 2>&1
status=$?
[ "$status" -eq 0 ] && grep -q '^traces agree: [0-9]* events$' cosim.log ||
  { tail -n 5 cosim.log; fail "the installed kit in lock-step: exit status $status"; }

"$kit/sim.sh" verilator none --cosim prefix/lib/none.a -- +image=out/image.hex >none.log 2>&1
status=$?
[ "$status" -eq 66 ] && [ ! -e none/verilator ] || fail "a missing archive: exit status $status, not 66 before the build"

[ "$failures" -eq 0 ] || exit 1
echo passed

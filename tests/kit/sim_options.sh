#!/usr/bin/env bash
# sim.sh for real cores, under one simulator: the board page taken from the image's build note;
# a core that puts physical addresses on its bus (--physical), built from an include folder, a
# define, a file list and a simulator flag; the exit status of each end (pass, fail, no verdict,
# no image); a build that fails shows its first error and its log's path; usage errors.
#   sim_options.sh iverilog|verilator SOURCE_DIR BOOTPROBE WORK_DIR
# Exit 0 passed, 1 failed, 77 skipped (the simulator is not installed).
set -uo pipefail
sim="$1" src="$(realpath "$2")" bootprobe="$(realpath "$3")" work="$4"
command -v "$sim" >/dev/null || { echo "skipped: $sim is not installed"; exit 77; }
rm -rf "$work" && mkdir -p "$work" && cd "$work" && work="$(pwd)" || exit 1
here="$src/tests/kit/sim"
kit="$src/hdl"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
board_lines() { grep -E '^(read|write) ' "$1"; }

"$bootprobe" build --tests 1-3 --board 0xBFFFF000 --out moved >/dev/null || { echo "FAIL: build"; exit 1; }
"$bootprobe" run moved/image.elf >reference.log || { echo "FAIL: run"; exit 1; }

echo "== the board page from the build note"
"$kit/sim.sh" "$sim" example -- +image=moved/image.hex >note.log 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the note's page: exit status $status, not 0"
diff <(board_lines reference.log) <(board_lines note.log) >/dev/null ||
  fail "the note's page: the board lines are not the reference run's"

echo "== physical addresses, an include folder, a define, a file list, a flag"
printf '%s\n' "$kit/example/bp_example.v" "$kit/example/bp_example_core.v" >files.f
"$kit/sim.sh" "$sim" phys --core phys_slot --physical 0x1FFFF000 -I "$here/include" \
  -D "PHYS_PAGE=20'h1FFFF" -f files.f --flag -DFROM_FLAG "$here/phys_slot.v" -- \
  +image=moved/image.hex >phys.log 2>&1
status=$?
[ "$status" -eq 0 ] || { tail -n 12 phys.log; fail "physical: exit status $status, not 0"; }
diff <(board_lines reference.log) <(board_lines phys.log) >/dev/null ||
  fail "physical: the board lines are not the reference run's at their virtual addresses"
# Decoded as virtual, the same bus misses the board.
"$kit/sim.sh" "$sim" phys-virtual --core phys_slot -I "$here/include" -D "PHYS_PAGE=20'h1FFFF" \
  -f files.f --flag -DFROM_FLAG "$here/phys_slot.v" -- +image=moved/image.hex >phys-virtual.log 2>&1
status=$?
[ "$status" -eq 2 ] && grep -q '^bus error: read at 0x1fc00000$' phys-virtual.log ||
  fail "physical addresses decoded as virtual: exit status $status, not 2 with a bus error at the first fetch"

echo "== exit statuses"
mipsel-linux-gnu-as -EL -march=r3000 -mabi=32 -non_shared -o fail.o "$here/fail.S" &&
  mipsel-linux-gnu-ld -EL -N -Ttext=0xbfc00000 -e _start -o fail.elf fail.o &&
  mipsel-linux-gnu-objcopy -O binary -j .text fail.elf fail.bin &&
  od -An -v -t x4 -w4 fail.bin | tr -d ' ' >fail.hex || fail "cannot assemble fail.S"
# BUILD PLUSARG => STATUS LINE
while read -r plusarg want line; do
  "$kit/sim.sh" "$sim" example -- "$plusarg" +cycles=3000 >"status-$want.log" 2>&1
  status=$?
  [ "$status" -eq "$want" ] || fail "$plusarg: exit status $status, not $want"
  grep -q "^$line" "status-$want.log" || fail "$plusarg: no line '$line'"
done <<'EOF2'
+image=fail.hex 1 verdict: fail
+image=moved/image.hex 2 verdict: none
+image=none.hex 3 board: cannot open none.hex
EOF2

echo "== a build that fails"
"$kit/sim.sh" "$sim" broken --core broken_slot "$here/broken.v" >broken.out 2>broken.err
status=$?
[ "$status" -eq 70 ] || fail "a broken core: exit status $status, not 70"
grep -q 'broken\.v:4' broken.err || fail "a broken core: the first error (line 4) is not shown"
grep -q "the whole log: $work/broken/$sim.log\$" broken.err || fail "a broken core: the log's path is not named"

echo "== usage errors"
for args in "--core" "--board 0x1FFFFFFFF" "--physical nope" "--unknown"; do
  # shellcheck disable=SC2086
  "$kit/sim.sh" "$sim" usage $args >/dev/null 2>&1
  status=$?
  [ "$status" -eq 64 ] || fail "sim.sh $args: exit status $status, not 64"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; the files are in $work"
  exit 1
fi
echo passed

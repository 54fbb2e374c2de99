#!/usr/bin/env bash
# The Verilog kit under one simulator: the example core passes the default image in the board
# model with the reference run's board accesses and trace, and under Verilator the image of every
# routine with the reference run's board accesses; a copy of it with slt and slti computed
# unsigned fails exactly as the reference core with those faults does; the board's other ends give
# their lines and statuses; programs of their own check the example core's other instructions,
# coprocessor 0 and the exceptions, with the board lines of the reference run, and catch slips in
# the core; the trace tap puts late load write-backs in order.
#   hdl/test/run.sh iverilog|verilator BOOTPROBE WORK_DIR
# Exit 0 passed, 1 failed, 77 skipped (the simulator is not installed).
set -uo pipefail

[ $# -eq 3 ] || { echo "usage: $0 iverilog|verilator BOOTPROBE WORK_DIR" >&2; exit 64; }
sim="$1"
bootprobe="$(realpath "$2")"
work="$3"
kit="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v "$sim" >/dev/null; then
  echo "skipped: $sim is not installed (scripts/test.sh installs it)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# Exit statuses of the simulation: Icarus Verilog's vvp tells only pass (0) from the rest (1).
if [ "$sim" = verilator ]; then
  s_fail=1 s_none=2 s_image=3
else
  s_fail=1 s_none=1 s_image=1
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect_status WHAT EXPECTED ACTUAL
expect_status() {
  [ "$3" -eq "$2" ] || fail "$1: exit status $3, expected $2"
}
# expect_line WHAT FILE EXTENDED-REGEX: a line of FILE matches
expect_line() {
  grep -Eq "$3" "$2" || fail "$1: no line matching '$3' in $2"
}
board_lines() { grep -E '^(read|write) ' "$1"; }
# run NAME BUILD PLUSARG...: the bench built in BUILD, output in NAME.log, status in $status
run() {
  local name="$1" build="$2"
  shift 2
  if [ "$sim" = verilator ]; then
    "$build/verilator/bench" "$@" >"$name.log" 2>&1
  else
    vvp -n "$build/bench.vvp" "$@" >"$name.log" 2>&1
  fi
  status=$?
}
# build BUILD [sim.sh options and core files]: exits the test when the build fails
build() {
  local dir="$1"
  shift
  # A run with a missing image only builds: the status tells that the build worked.
  "$kit/sim.sh" "$sim" "$dir" "$@" -- +image=/nonexistent/image.hex >"$dir.build.log" 2>&1
  local st=$?
  if [ "$st" -ne 3 ]; then
    cat "$dir.build.log"
    echo "FAIL: building $dir (status $st)"
    exit 1
  fi
  if [ "$sim" = verilator ] && grep -q '^%Warning' "$dir/verilator.log"; then
    fail "$dir: Verilator warns"
    grep '^%Warning' "$dir/verilator.log"
  fi
}

"$bootprobe" build --out out >/dev/null || { echo "FAIL: bootprobe build"; exit 1; }
"$bootprobe" run out/image.elf --trace golden.trace >reference.log
expect_status "reference run" 0 $?
board_lines reference.log >reference.board

echo "== the example core passes"
build example
run example example +image=out/image.hex +trace=core.trace
expect_status "example" 0 "$status"
expect_line "example" example.log '^verdict: pass  passed 36/36  cycles [0-9]+  end finish$'
board_lines example.log | diff reference.board - >/dev/null ||
  fail "example: board accesses differ from the reference run's"
"$bootprobe" compare golden.trace core.trace --image out/image.elf >compare.log
expect_status "example: compare" 0 $?
expect_line "example: missing image" example.build.log '^board: cannot open /nonexistent/image.hex$'

echo "== a copy with slt and slti unsigned fails as the reference with those faults"
mkdir -p broken
sed 's/\$signed(a) < \$signed(b)/a < b/' "$kit/example/bp_example_core.v" >broken/core.v
[ "$(diff "$kit/example/bp_example_core.v" broken/core.v | grep -c '^>')" -eq 1 ] ||
  { echo "FAIL: the set-on-less-than line of the example core is not where the test looks"; exit 1; }
# In a slot module of its own name, as a user's core would be.
sed 's/^module bp_example (/module broken_slot (/' "$kit/example/bp_example.v" >broken/slot.v
build broken-build --core broken_slot broken/slot.v broken/core.v
run broken broken-build +image=out/image.hex +trace=broken.trace
expect_status "broken" "$s_fail" "$status"
expect_line "broken" broken.log '^verdict: fail  passed 34/36  cycles [0-9]+  end finish$'
"$bootprobe" run out/image.elf --fault slt-unsigned --fault slti-unsigned --trace faulty.trace \
  >faulty.log
board_lines faulty.log >faulty.board
board_lines broken.log | diff faulty.board - >/dev/null ||
  fail "broken: board accesses differ from the faulty reference run's"
"$bootprobe" compare golden.trace broken.trace --image out/image.elf >broken-compare.log
expect_status "broken: compare with the golden trace" 1 $?
expect_line "broken: compare" broken-compare.log '^  at bfc[0-9a-f]+ in n8_slt_test\+0x[0-9a-f]+ at src/inst/n8_slt\.S:[0-9]+: slt '
"$bootprobe" compare faulty.trace broken.trace >/dev/null
expect_status "broken: compare with the faulty reference trace" 0 $?

echo "== ends and plusargs"
run limit example +image=out/image.hex +cycles=2000
expect_status "cycle limit" "$s_none" "$status"
expect_line "cycle limit" limit.log '^stopped at the cycle limit, 2000 cycles$'
expect_line "cycle limit" limit.log '^verdict: none  passed [0-9]+/[0-9]+  cycles 2000  end limit$'
n="$(board_lines limit.log | wc -l)"
[ "$n" -gt 0 ] && board_lines limit.log | diff <(head -n "$n" reference.board) - >/dev/null ||
  fail "cycle limit: the board accesses are not the reference run's first $n"

"$bootprobe" run out/image.elf --switch 0 | grep -E '^(read|write) ' >slow.board
run slow example +image=out/image.hex +switch=0 +cycles=20000
expect_line "switch 0" slow.log '^read  switch     0xfffffff4 0x00000000$'
n="$(board_lines slow.log | wc -l)"
board_lines slow.log | diff <(head -n "$n" slow.board) - >/dev/null ||
  fail "switch 0: the board accesses are not those of run --switch 0"

# A reserved instruction at the reset vector: the core goes to the bootstrap vector, runs the
# fill up to the exception loop, and the trace stays empty.
{ echo fc000000; tail -n +2 out/image.hex; } >reserved.hex
run reserved example +image=reserved.hex +trace=reserved.trace
expect_status "exception loop" "$s_none" "$status"
expect_line "exception loop" reserved.log '^exception loop: read at 0xbfc00380$'
expect_line "exception loop" reserved.log '^verdict: none  passed 0/0  cycles [0-9]+  end exception-loop$'
[ -f reserved.trace ] && [ ! -s reserved.trace ] || fail "exception loop: the trace is not empty"

# Waves from cycle 1000 (VCD under Icarus, FST under Verilator), read back by GTKWave's
# converters: the first time in them is that cycle's, and the core's pc is among the signals.
if command -v vcd2fst >/dev/null && command -v fst2vcd >/dev/null; then
  if [ "$sim" = verilator ]; then waves=waves.fst; else waves=waves.vcd; fi
  run waves example +image=out/image.hex +cycles=1500 +dump="$waves" +dump-from=1000
  expect_line "waves" waves.log "^waves: $waves from cycle 1000\$"
  if [ "$sim" = verilator ]; then
    fst2vcd "$waves" >waves.vcd 2>/dev/null || fail "waves: fst2vcd cannot read $waves"
  else
    vcd2fst waves.vcd waves.fst >/dev/null 2>&1 || fail "waves: vcd2fst cannot read $waves"
  fi
  first="$(sed -n '/^\$enddefinitions/,$p' waves.vcd | grep -m1 '^#' | cut -c2-)"
  [ "${first:-0}" -ge 10000000 ] && [ "${first:-0}" -lt 10020000 ] ||
    fail "waves: they start at time '$first', not at cycle 1000 (10000000 ps)"
  grep -Eq '^\$var .* pc (\[31:0\] )?\$end' waves.vcd || fail "waves: no signal pc"
else
  echo "skipped: GTKWave's vcd2fst and fst2vcd are not installed"
fi

run bad-image example +image=out/image.lst
expect_status "unreadable image" "$s_image" "$status"
expect_line "unreadable image" bad-image.log '^board: out/image.lst: not a hex word at line 1$'

# The image writes the default page; moved elsewhere, the board answers there and not here.
build moved --board 0xBF000000
run moved moved +image=out/image.hex
expect_status "moved board" "$s_none" "$status"
expect_line "moved board" moved.log '^bus error: write at 0xfffff008$'
expect_line "moved board" moved.log '^verdict: none  passed 0/0  cycles [0-9]+  end bus-error$'

if [ "$sim" = verilator ]; then
  echo "== wait states"
  run wait example +image=out/image.hex +wait=3 +trace=wait.trace
  expect_status "wait states" 0 "$status"
  board_lines wait.log | diff reference.board - >/dev/null ||
    fail "wait states: board accesses differ from the reference run's"
  "$bootprobe" compare golden.trace wait.trace >/dev/null
  expect_status "wait states: compare" 0 $?
fi

# The image of every routine: its exception routines, the handler and all of MIPS-I. Under
# Verilator only, which runs it in half a second (Icarus Verilog takes some 13 s).
if [ "$sim" = verilator ]; then
  echo "== the example core passes every routine"
  "$bootprobe" build --tests all --out all >/dev/null || fail "bootprobe build --tests all"
  "$bootprobe" run all/image.elf >all-reference.log
  expect_status "every routine: reference run" 0 $?
  passed="$(sed -n 's/^verdict: pass  passed \([0-9]*\/[0-9]*\) .*/\1/p' all-reference.log)"
  run all example +image=all/image.hex
  expect_status "every routine" 0 "$status"
  expect_line "every routine" all.log "^verdict: pass  passed $passed  cycles [0-9]+  end finish\$"
  board_lines all.log | diff <(board_lines all-reference.log) - >/dev/null ||
    fail "every routine: board accesses differ from the reference run's"
fi

echo "== the instructions beyond the default image, coprocessor 0 and the exceptions"
# program NAME: hdl/test/NAME.S assembled and linked at the reset vector into NAME.hex
program() {
  mipsel-linux-gnu-as -EL -march=r3000 -mabi=32 -non_shared -I "$kit/test" -o "$1.o" \
    "$kit/test/$1.S" &&
    mipsel-linux-gnu-ld -EL -N -T "$kit/test/program.ld" -e _start -o "$1.elf" "$1.o" &&
    mipsel-linux-gnu-objcopy -O binary "$1.elf" "$1.bin" &&
    od -An -v -t x4 -w4 "$1.bin" | tr -d ' ' >"$1.hex"
}
if command -v mipsel-linux-gnu-as >/dev/null; then
  for p in extra exceptions; do
    program "$p" || { fail "$p: cannot assemble $p.S"; continue; }
    run "$p" example +image="$p.hex"
    expect_status "$p" 0 "$status"
    expect_line "$p" "$p.log" '^verdict: pass  passed 0/0  cycles [0-9]+  end finish$'
    grep -E '^write display' "$p.log" | sed "s/^/$p: the check that failed, on the /"
    "$bootprobe" run "$p.elf" >"$p.reference.log"
    expect_status "$p: reference run" 0 $?
    board_lines "$p.log" | diff <(board_lines "$p.reference.log") - >/dev/null ||
      fail "$p: board accesses differ from the reference run's"
  done

  # Slips in the example core that the programs catch, each at the check written for it: NAME,
  # the program, the check that fails, the line as it is => the slip. Under Icarus Verilog only,
  # whose build takes a second.
  if [ "$sim" = iverilog ]; then
    while read -r name prog check rest; do
      from="${rest%% => *}" to="${rest#* => }"
      [ "$(grep -cF -- "$from" "$kit/example/bp_example_core.v")" -eq 1 ] ||
        { fail "slip $name: '$from' is not one line of the example core"; continue; }
      core="$(<"$kit/example/bp_example_core.v")"
      mkdir -p "slip-$name"
      printf '%s\n' "${core/"$from"/"$to"}" >"slip-$name/core.v"
      sed 's/^module bp_example (/module slip_slot (/' "$kit/example/bp_example.v" >"slip-$name/slot.v"
      build "slip-$name-build" --core slip_slot "slip-$name/slot.v" "slip-$name/core.v"
      run "slip-$name" "slip-$name-build" +image="$prog.hex" +cycles=20000
      expect_line "slip $name" "slip-$name.log" "^write display +0xfffff010 $(printf '0x%08x' "$check")\$"
    done <<'EOF'
epc-slot exceptions 51 epc <= ex_bd ? ex_pc - 32'd4 : ex_pc; => epc <= ex_pc;
no-push exceptions 13 status[5:0] <= {status[3:0], 2'b00}; => status[1:0] <= 2'b00;
no-pop exceptions 16 cp0_next = {status[31:4], status[5:2]}; => cp0_next = status;
bev-ignored exceptions 80 pc <= status[BEV] ? BOOT_VECTOR : RAM_VECTOR; => pc <= BOOT_VECTOR;
trapped-commits exceptions 15 if (ex_valid && !ex_trap) begin => if (ex_valid) begin
no-unusable exceptions 47 wire unusable = ex_cop != 2'd0 => wire unusable = 1'b0
badvaddr-always exceptions 41 if (address_error) bad_vaddr <= => bad_vaddr <=
lwl-keeps-nothing extra 70 LEFT: loaded = up | (mem_old & (32'h00ffffff >> shift)); => LEFT: loaded = up;
swr-all-lanes extra 87 lanes = 4'b1111 << k; => lanes = 4'b1111;
EOF
  fi
else
  echo "skipped: mipsel-linux-gnu-as is not installed (scripts/test.sh installs it)"
fi

echo "== the trace tap orders late write-backs"
if [ "$sim" = verilator ]; then
  verilator --binary --timing -Wno-fatal --top-module tap_late --Mdir tap -o tap_late \
    "$kit/test/tap_late.v" "$kit/bp_trace_tap.v" >tap.build.log 2>&1 && tap/tap_late +trace=tap.trace >tap.log 2>&1
else
  iverilog -g2005 -o tap.vvp "$kit/test/tap_late.v" "$kit/bp_trace_tap.v" >tap.build.log 2>&1 &&
    vvp -n tap.vvp +trace=tap.trace >tap.log 2>&1
fi
expect_status "tap" 0 $?
# Caught here: lines in retire order instead of program order (104 before 100, 40c before 408),
# the younger of two loads of one pc taking the first value, a store's byte address, a line for
# r0, a narrow store's other lanes or enables, lo before hi, lines after the idle loop.
cat >tap.expected <<'EOF'
00000100 r5 00000037
00000104 r6 00000006
00000108 r7 0000004d
0000010c m 80000000 deadbeef
00000200 r1 00000001
00000200 r1 00000002
00000208 r8 00000008
00000400 m 80000010 11000000 8
00000404 hi 00000001
00000404 lo 00000002
00000408 hi 00000003
00000408 lo 00000004
0000040c lo 00000005
00000410 c0r12 00400004
EOF
diff tap.expected tap.trace || fail "tap: trace differs from the lines expected"
expect_line "tap" tap.log '^trace tap: late write-back of r3 for pc 00000300, which no waiting load has$'
expect_line "tap" tap.log '^trace tap: late HI and LO for pc 00000500, which no waiting multiply or divide has$'

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; the files are in $work"
  exit 1
fi
echo "passed"

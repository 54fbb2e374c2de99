# Sourced by the kit's tests: `broken_pipeline SOURCE_DIR NAME` writes broken/core.v, a copy of
# the example core broken the way a pipeline breaks, and broken/slot.v, its module for the core
# slot, named broken_slot. Fails when a line it changes is no longer in the core. NAME is one of
# broken_pipeline_names.
broken_pipeline_names() {
  echo forward-mem-rs forward-mem-rt forward-wb-rs forward-wb-rt forward-priority \
    load-interlock trap-writeback hilo-late slot-dropped
}

broken_pipeline() {
  local src="$1" name="$2" core="$1/hdl/example/bp_example_core.v"
  local -a edits
  case "$name" in
    # The operand in execute misses the result of the instruction right ahead, now in memory.
    forward-mem-rs) edits=(-e 's/^\( *wire \[31:0\] a = newest(ex_rs, ex_a, \)mem_has,/\11'"'"'b0,/') ;;
    forward-mem-rt) edits=(-e 's/^\( *wire \[31:0\] rt_now = newest(ex_rt, ex_b, \)mem_has,/\11'"'"'b0,/') ;;
    # The operand read in decode misses the result in write-back, three instructions ahead.
    forward-wb-rs)
      edits=(-e 's/^\( *wire \[31:0\] rs_value = newest(rs, regs\[rs\], mem_has, mem_dst, mem_result, \)wb_has,/\11'"'"'b0,/') ;;
    forward-wb-rt)
      edits=(-e 's/^\( *wire \[31:0\] rt_value = newest(rt, regs\[rt\], mem_has, mem_dst, mem_result, \)wb_has,/\11'"'"'b0,/') ;;
    # Two writes of one register in flight: the older one wins.
    forward-priority)
      edits=(-e 's/^\( *\)else if (mem_has && mem_n == n) newest = mem_v;$/\1else if (wb_has \&\& wb_n == n) newest = wb_v;  \/\/ first/'
        -e 's/^\( *\)else if (wb_has && wb_n == n) newest = wb_v;$/\1else if (mem_has \&\& mem_n == n) newest = mem_v;/') ;;
    # An instruction right behind a load that reads its register does not wait for it.
    load-interlock) edits=(-e 's/^\( *assign id_hazard = \)(from_ex && ex_load) ||/\1(1'"'"'b0 \&\& ex_load) ||/') ;;
    # The instruction behind a trapping one is not dropped: it runs before the handler.
    trap-writeback) edits=(-e '/^ *if (ex_go && ex_trap) begin$/,/^ *end else/s/^\( *\)id_valid <= 0;$/\1id_valid <= id_valid;/') ;;
    # A divide writes HI and LO a cycle late, over what a younger instruction wrote there.
    hilo-late)
      edits=(-e 's/^\( *\)reg \[31:0\] hi, lo;$/&\n\1reg [31:0] div_hi, div_lo;\n\1reg div_late = 1'"'"'b0;/'
        -e 's/^\( *DIV_OP, DIVU_OP: \){hi, lo} <= {remainder, quotient};/\1{div_hi, div_lo} <= {remainder, quotient};/'
        -e 's/^\( *\)if (ex_go && ex_trap) begin$/\1if (div_late) {hi, lo} <= {div_hi, div_lo};\n\1div_late <= ex_go \&\& ex_valid \&\& !ex_trap \&\& (ex_op == DIV_OP || ex_op == DIVU_OP);\n&/') ;;
    # The delay slot of a branch that is not taken is fetched and then dropped.
    slot-dropped)
      edits=(-e '/^ *end else if (front_go) begin$/,/^ *end$/s/^\( *\)id_valid <= 1;$/\1id_valid <= !(id_valid \&\& d_jump \&\& !d_taken);/') ;;
    *) echo "FAIL: no broken copy named $name"; return 1 ;;
  esac
  # Every expression must change a line of its own.
  local e
  for ((e = 1; e < ${#edits[@]}; e += 2)); do
    if sed "${edits[e]}" "$core" | cmp -s - "$core"; then
      echo "FAIL: $name: '${edits[e]}' changes nothing in the example core"
      return 1
    fi
  done
  sed "${edits[@]}" "$core" >broken/core.v
  sed 's/^module bp_example (/module broken_slot (/' "$src/hdl/example/bp_example.v" >broken/slot.v
}

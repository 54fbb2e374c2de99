# Sourced by the kit's tests: `broken_slt SOURCE_DIR` writes broken/core.v, a copy of the example
# core computing set-on-less-than unsigned (slt and slti share the comparison), and
# broken/slot.v, its module for the core slot, named broken_slot. Fails when the line it changes
# is no longer in the core.
broken_slt() {
  local src="$1"
  sed 's/\$signed(a) < \$signed(b)/a < b/' "$src/hdl/example/bp_example_core.v" >broken/core.v
  if cmp -s "$src/hdl/example/bp_example_core.v" broken/core.v; then
    echo "FAIL: the set-on-less-than line of the example core is not where the test looks"
    return 1
  fi
  sed 's/^module bp_example (/module broken_slot (/' "$src/hdl/example/bp_example.v" >broken/slot.v
}

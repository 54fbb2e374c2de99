#!/usr/bin/env bash
# A copy of the example core broken the way a pipeline breaks (broken_pipeline.sh), under
# Verilator with the fast-run switch, against the default image, the image of every routine and,
# where `build` has it, the stream image: prints which images catch it (the simulation ends in no
# pass) and fails unless the image of every routine does, and the stream image if there is one.
# (hdl/test/run.sh runs the example core itself on the image of every routine.)
#   pipeline.sh SOURCE_DIR BOOTPROBE WORK_DIR NAME
# Exit 0 passed, 1 failed, 77 skipped (Verilator is not installed).
set -uo pipefail
src="$(realpath "$1")" bootprobe="$(realpath "$2")" work="$3" name="$4"
command -v verilator >/dev/null || { echo "skipped: verilator is not installed"; exit 77; }
rm -rf "$work" && mkdir -p "$work/broken" && cd "$work" || exit 1

images=(default all)
declare -A options=([default]="" [all]="--tests all")
if "$bootprobe" build --help 2>&1 | grep -q -- '--stream'; then
  images+=(stream)
  options[stream]="--tests all --stream 200"
fi
for i in "${images[@]}"; do
  # shellcheck disable=SC2086
  "$bootprobe" build ${options[$i]} --out "$i" >/dev/null || { echo "FAIL: bootprobe build ${options[$i]}"; exit 1; }
done

# Builds the bench around the core once, then runs each image on it.
simulate() {
  local image="$1"
  shift
  if [ ! -x bench/verilator/bench ]; then
    BP_SIM_JOBS="${BP_SIM_JOBS:-2}" "$src/hdl/sim.sh" verilator bench "$@" -- \
      +image="$image/image.hex" +cycles=3000000 >"$image.log" 2>&1
  else
    bench/verilator/bench +image="$image/image.hex" +cycles=3000000 >"$image.log" 2>&1
  fi
}

source "$src/tests/kit/broken_pipeline.sh"
broken_pipeline "$src" "$name" || exit 1
row="$name:" failures=0
for i in "${images[@]}"; do
  simulate "$i" --core broken_slot broken/slot.v broken/core.v
  status=$?
  case "$status" in
    0) row+=" $i missed" ;;
    1 | 2) row+=" $i caught" ;;
    *) cat "$i.log"; echo "FAIL: the $i image did not run: exit status $status"; exit 1 ;;
  esac
  if [ "$status" -eq 0 ] && [ "$i" != default ]; then failures=1; fi
done
echo "$row"
[ "$failures" -eq 0 ] || { echo "FAIL: $name is not caught by every image of all the routines"; exit 1; }
echo passed

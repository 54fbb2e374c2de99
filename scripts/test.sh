#!/usr/bin/env bash
# Builds bootprobe and runs the whole test suite, then builds and runs it again with ASan and
# UBSan, then runs every fuzz target on its seed corpus for a fixed time. Installs, when missing,
# the Debian packages this needs: the independent checks of the tests (GNU binutils for MIPS,
# the LLVM DWARF verifier, the GNU debugger, groff for the man page), the simulators of the Verilog
# kit's tests, and clang with its libFuzzer runtime.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"
fuzz_seconds="${BOOTPROBE_FUZZ_SECONDS:-20}"

install() {
  [ $# -gt 0 ] || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@"
}

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v mipsel-linux-gnu-objdump >/dev/null || need+=(binutils-mipsel-linux-gnu)
command -v llvm-dwarfdump >/dev/null || need+=(llvm)
command -v gdb-multiarch >/dev/null || need+=(gdb-multiarch)
command -v groff >/dev/null || need+=(groff-base)
command -v clang++ >/dev/null || need+=(clang)
command -v iverilog >/dev/null || need+=(iverilog)
command -v verilator >/dev/null || need+=(verilator)
install "${need[@]}"
# libFuzzer comes with the compiler-rt package of the installed clang.
clang_major="$(clang++ -dumpversion | cut -d. -f1)"
fuzzer_lib="$(clang++ --print-runtime-dir)/libclang_rt.fuzzer-$(uname -m).a"
[ -f "$fuzzer_lib" ] || install "libclang-rt-${clang_major}-dev"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

echo "== test suite"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBOOTPROBE_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure | tee build/ctest.log

echo "== test suite with ASan and UBSan"
# -O1 with line tables: what the sanitisers need for their reports, at a fraction of -O2 -g's
# compile time (the step loop's instantiations dominate a sanitised build).
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DBOOTPROBE_TESTS=ON -DBOOTPROBE_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
# The Release run's test times order this one, so that the longest tests start first.
mkdir -p build-sanitize/Testing/Temporary
cp build/Testing/Temporary/CTestCostData.txt build-sanitize/Testing/Temporary/ 2>/dev/null || true
ctest --test-dir build-sanitize -j"$jobs" --output-on-failure | tee build-sanitize/ctest.log

echo "== fuzz targets, ${fuzz_seconds} s each"
# Unoptimised: clang takes minutes over the step loop's instantiations at -O1 with the sanitisers,
# and the targets spend their time in the parsers and a few thousand instructions. Only the fuzz
# targets and what they link are built.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1" -DBOOTPROBE_TESTS=OFF -DBOOTPROBE_FUZZ=ON >/dev/null
targets=()
for seeds in fuzz/corpus/*/; do targets+=("$(basename "$seeds")_fuzz"); done
cmake --build build-fuzz -j"$jobs" --target "${targets[@]}"
# The targets run side by side, each for its own time.
mkdir -p build-fuzz/artifacts
pids=()
for seeds in fuzz/corpus/*/; do
  name="$(basename "$seeds")"
  # New inputs go to a scratch folder, so that the seed corpus in the repository stays as it is.
  work="build-fuzz/work/$name"
  rm -rf "$work" && mkdir -p "$work"
  # Inputs up to 256 KiB: a trace pair long enough to realign across the whole window, board-log
  # and trace lines past their limit, a build note's list of routines. (libFuzzer's default limit
  # follows the largest seed, and stayed short of these.)
  "build-fuzz/${name}_fuzz" -max_total_time="$fuzz_seconds" -max_len=262144 -timeout=10 \
    -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/${name}-" "$work" "$seeds" \
    >"build-fuzz/$name.log" 2>&1 &
  pids+=("$!")
done
failed=0
i=0
for seeds in fuzz/corpus/*/; do
  name="$(basename "$seeds")"
  if ! wait "${pids[$i]}"; then
    tail -n 40 "build-fuzz/$name.log"
    echo "fuzz target ${name}_fuzz failed; the input is in build-fuzz/artifacts/" >&2
    failed=1
  else
    echo "${name}_fuzz: $(grep -E '^stat::number_of_executed_units' "build-fuzz/$name.log" |
      awk '{print $2}') inputs, no crash, leak or sanitizer report"
  fi
  i=$((i + 1))
done
[ "$failed" -eq 0 ] || exit 1

# The test runs' closing lines again, last, so that the end of the log tells the outcome.
echo "== summary"
grep -h "tests passed" build-sanitize/ctest.log | sed "s/^/with ASan and UBSan: /"
grep -h "tests passed" build/ctest.log

#!/usr/bin/env bash
# Builds bootprobe and runs the whole test suite. Installs, when missing, the Debian packages the
# tests use as independent checks (GNU binutils for little-endian MIPS, the LLVM DWARF verifier).
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v mipsel-linux-gnu-objdump >/dev/null || need+=(binutils-mipsel-linux-gnu)
command -v cmake >/dev/null || need+=(cmake)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBOOTPROBE_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build -j"$(nproc)" --output-on-failure

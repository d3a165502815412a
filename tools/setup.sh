#!/usr/bin/env bash
# Sets up a Debian machine for the engine and builds it.
#   bash tools/setup.sh          install what is missing, configure and build (preset "default")
#   bash tools/setup.sh --test   the same, then run every test: once normally, once under
#                                AddressSanitizer + UndefinedBehaviorSanitizer, and the threaded
#                                tests under ThreadSanitizer, then a short pass of every fuzz
#                                target (clang + libFuzzer), then the 32-bit ARM (armhf) cross
#                                build with its tests under qemu-user
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config binutils libgtest-dev libgmock-dev libbenchmark-dev
          libpng-dev libfreetype-dev valgrind clang libclang-rt-14-dev libpixman-1-dev libsdl2-dev libsdl2-gfx-dev libcairo2-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

# The 32-bit ARM build (armhf, the device's architecture): Debian's cross compiler, qemu-user and
# the armhf libraries through multiarch. Its tests, and a demo whose pictures must match the build
# machine's byte for byte, run under the emulator (presets "armhf"; see cmake/toolchains/armhf.cmake).
test_armhf() {
  local sudo=() wanted=(g++-arm-linux-gnueabihf qemu-user-static libgtest-dev:armhf libgmock-dev:armhf
                       libpng-dev:armhf) absent=() p
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    "${sudo[@]}" dpkg --add-architecture armhf
  fi
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || absent+=("$p")
  done
  if ((${#absent[@]})); then
    echo "installing: ${absent[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${absent[@]}"
  fi
  build armhf
  ctest --preset armhf
}

build default
if [ "${1:-}" = "--test" ]; then
  ctest --preset default
  build asan
  ctest --preset asan
  build tsan
  ctest --preset tsan
  bash tools/run_fuzzers.sh 15
  test_armhf
fi

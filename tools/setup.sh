#!/usr/bin/env bash
# Sets up a Debian machine for the engine and builds it.
#   bash tools/setup.sh          install what the library and the demo need, configure (preset
#                                "default", without tests and benchmarks) and build the library and
#                                the demo host only
#   bash tools/setup.sh --window the same with SDL2, so that VFW_VIDEO=sdl shows a real window
#   bash tools/setup.sh --test   install everything (test, benchmark, fuzzing and window packages),
#                                build everything, then run every test: once normally (ctest, with
#                                the install check), once under AddressSanitizer +
#                                UndefinedBehaviorSanitizer, the threaded tests under
#                                ThreadSanitizer, then a short pass of every fuzz target (clang +
#                                libFuzzer, 15 s each), then the 32-bit ARM (armhf) cross
#                                build with its tests under qemu-user
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-}
case "$mode" in
  ""|--window|--test) ;;
  *) echo "usage: bash tools/setup.sh [--window|--test]" >&2; exit 2 ;;
esac

# The library and the demo host; FreeType, a GB2312 font and a GB2312 bitmap font for the bundled
# fonts the build makes.
main_packages=(cmake ninja-build g++ pkg-config libpng-dev libfreetype-dev fonts-wqy-microhei xfonts-wqy
               # the platform's GDI finds font faces by name
               libfontconfig-dev)
# A real window for VFW_VIDEO=sdl (SDL2 pulls in the X11/Wayland/audio development stack).
window_packages=(libsdl2-dev)
# Tests, benchmarks and fuzzing.
test_packages=(binutils libgtest-dev libgmock-dev libbenchmark-dev valgrind clang
               libclang-rt-14-dev libpixman-1-dev libsdl2-gfx-dev libcairo2-dev
               # the Latin font the font tool's test converts (the GB2312 one is a main package)
               fonts-dejavu-core
               # the demo in an SDL window on a virtual X display, and a dump of that window
               xvfb xauth x11-apps)

packages=("${main_packages[@]}")
[ "$mode" = "" ] || packages+=("${window_packages[@]}")
[ "$mode" != "--test" ] || packages+=("${test_packages[@]}")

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

# The options are given every time: one build folder serves both the short and the full setup.
if [ "$mode" != "--test" ]; then
  cmake --preset default -DVFW_BUILD_TESTS=OFF -DVFW_BUILD_BENCH=OFF >/dev/null
  cmake --build --preset default -j "$jobs" --target vfw_demo
  exit 0
fi

build() {
  cmake --preset "$1" -DVFW_BUILD_TESTS=ON -DVFW_BUILD_BENCH=ON >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

# The 32-bit ARM build (armhf, the device's architecture): Debian's cross compiler, qemu-user and
# the armhf libraries through multiarch. Its tests, and a demo whose pictures must match the build
# machine's byte for byte, run under the emulator (presets "armhf"; see cmake/toolchains/armhf.cmake).
test_armhf() {
  local sudo=() wanted=(g++-arm-linux-gnueabihf qemu-user-static libgtest-dev:armhf libgmock-dev:armhf
                       libpng-dev:armhf libfreetype-dev:armhf libfontconfig-dev:armhf) absent=() p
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
  # The preset itself leaves the benchmarks out: their peer libraries are not cross-installed.
  # The fonts are made by the native build's font tool (the same bytes, without the emulator).
  cmake --preset armhf -DVFW_HOST_FONT_TOOL="$PWD/build/default/tools/vfw_font_tool" >/dev/null
  cmake --build --preset armhf -j "$jobs"
  ctest --preset armhf
}

build default
ctest --preset default
build asan
ctest --preset asan
build tsan
ctest --preset tsan
bash tools/run_fuzzers.sh 15
test_armhf

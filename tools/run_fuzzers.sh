#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + ASan + UBSan) and runs each for a while.
#
#   bash tools/run_fuzzers.sh [SECONDS]     default 60 per target; CI runs a short pass
#
# Targets: vfw_fuzz_gmi_conf (the device-configuration reader), vfw_fuzz_logo (the start-up logo
# reader) and vfw_fuzz_layer_file (the layermanager.xml scanner). Corpora grow under
# build/fuzz/corpus/<target>; a crash leaves the input in build/fuzz/artifacts/ and a non-zero
# exit. Replay a crash file with the replay programs of an ordinary build
# (tests/display/fuzz/vfw_fuzz_logo_replay FILE) or by feeding it to the target.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=build/fuzz
command -v clang++ >/dev/null || { echo "clang++ is needed for libFuzzer" >&2; exit 1; }

# Configured every time, so that a build folder made before a setting changed gets it too;
# warnings are errors here as in every other build.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DVFW_BUILD_BENCH=OFF -DVFW_BUILD_TESTS=ON -DVFW_WERROR=ON >/dev/null
else
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVFW_BUILD_BENCH=OFF -DVFW_BUILD_TESTS=ON -DVFW_WERROR=ON >/dev/null
fi
targets=(vfw_fuzz_gmi_conf vfw_fuzz_logo vfw_fuzz_layer_file)
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}" vfw_fuzz_logo_replay

mkdir -p "$build/artifacts"
"$build/tests/display/fuzz/vfw_fuzz_logo_replay" --write-seeds "$build/corpus/vfw_fuzz_logo" "$build/corpus/vfw_fuzz_logo" >/dev/null
for t in "${targets[@]}"; do
  exe=$(find "$build/tests" -type f -name "$t" -perm -u+x | head -n 1)
  mkdir -p "$build/corpus/$t"
  echo "fuzzing $t for ${seconds}s"
  "$exe" -max_total_time="$seconds" -max_len=8192 -artifact_prefix="$build/artifacts/$t-" \
    -print_final_stats=1 "$build/corpus/$t" 2>&1 | tail -n 12
done

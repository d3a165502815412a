#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer + ASan + UBSan) and runs each for a while.
#
#   bash tools/run_fuzzers.sh [SECONDS]     default 60 per target; CI runs a short pass
#
# Targets: vfw_fuzz_gmi_conf (the device-configuration reader), vfw_fuzz_logo (the start-up logo
# reader), vfw_fuzz_layer_file (the layermanager.xml scanner), vfw_fuzz_font_set (its <FontSet>
# scanner) and vfw_fuzz_raw_nff, vfw_fuzz_gray_font and vfw_fuzz_preload_list (the font-file
# readers), vfw_fuzz_bdf (the BDF parser) and vfw_fuzz_mix_list (the mixed-font list reader). Corpora
# grow under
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
targets=(vfw_fuzz_gmi_conf vfw_fuzz_logo vfw_fuzz_layer_file vfw_fuzz_font_set vfw_fuzz_raw_nff vfw_fuzz_gray_font
         vfw_fuzz_preload_list vfw_fuzz_bdf vfw_fuzz_mix_list)
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}" vfw_fuzz_logo_replay

mkdir -p "$build/artifacts"
# The gmi.conf target starts from the built-in description and gets the tags as a dictionary, so
# that it soon reaches the display and screen-text readers.
mkdir -p "$build/corpus/vfw_fuzz_gmi_conf"
printf '%s' '<Driver><Path>AuDrv.dll<Path/><Desc><Desc/><Display><size>8000K<size/><Screen><name>TolvaWindow<name/><width>800<width/><height>480<height/><vsync>70<vsync/><surfaceCnt>6<surfaceCnt/><render>GDI<render/><Screen/><Display/><Driver/>' \
  > "$build/corpus/vfw_fuzz_gmi_conf/seed-built-in"
"$build/tests/display/fuzz/vfw_fuzz_logo_replay" --write-seeds "$build/corpus/vfw_fuzz_logo" "$build/corpus/vfw_fuzz_logo" >/dev/null
for t in "${targets[@]}"; do
  exe=$(find "$build/tests" -type f -name "$t" -perm -u+x | head -n 1)
  mkdir -p "$build/corpus/$t"
  echo "fuzzing $t for ${seconds}s"
  dict=$(find tests -name "${t#vfw_fuzz_}.dict" | head -n 1)
  "$exe" -max_total_time="$seconds" -max_len=8192 -artifact_prefix="$build/artifacts/$t-" \
    ${dict:+-dict="$dict"} -print_final_stats=1 "$build/corpus/$t" 2>&1 | tail -n 12
done

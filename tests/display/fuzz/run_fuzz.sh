#!/usr/bin/env bash
# Fuzzes the start-up logo reader (DecodeLogo) with libFuzzer for a while.
#
#   tests/display/fuzz/run_fuzz.sh [-t SECONDS] [-b BUILD_DIR] [-j JOBS] [-- LIBFUZZER_ARGS...]
#     -t SECONDS    how long to fuzz (default 60)
#     -b BUILD_DIR  clang build folder (default build/fuzz); configured on first use
#     -j JOBS       build jobs (default 2)
#
# Configures a clang build (the libFuzzer target exists only when the compiler is clang), builds
# vfw_fuzz_logo and the replay driver, writes the seeds into BUILD_DIR/logo_corpus and fuzzes from
# there; inputs that reach new code are added to that folder, so later runs continue where this one
# stopped. A crash or a broken rule leaves BUILD_DIR/fuzz-artifacts/crash-* and a non-zero exit;
# replay it with  BUILD_DIR/tests/display/fuzz/vfw_fuzz_logo_replay FILE  (any compiler, any preset).
set -euo pipefail
cd "$(dirname "$0")/../../.."

seconds=60
build=build/fuzz
jobs=2
while getopts "t:b:j:h" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    b) build=$OPTARG ;;
    j) jobs=$OPTARG ;;
    h) sed -n '2,15p' "$0"; exit 0 ;;
    *) sed -n '2,15p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

command -v clang++ >/dev/null || { echo "clang++ is not installed (the libFuzzer runtime comes with clang)" >&2; exit 1; }

if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DVFW_WERROR=ON >/dev/null
else
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVFW_BUILD_BENCH=OFF -DVFW_WERROR=ON
fi
cmake --build "$build" -j "$jobs" --target vfw_fuzz_logo vfw_fuzz_logo_replay

corpus=$build/logo_corpus
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
"$build/tests/display/fuzz/vfw_fuzz_logo_replay" --write-seeds "$corpus" "$corpus"
"$build/tests/display/fuzz/vfw_fuzz_logo" "$corpus" -max_total_time="$seconds" -timeout=10 \
  -max_len=8192 -artifact_prefix="$artifacts/" -print_final_stats=1 "$@"

#!/usr/bin/env bash
# Instructions per pixel of every row of the composition benchmark, counted by callgrind: the same
# method as callgrind.sh (two runs of N and 2N items, only the measured call counted), on
# vfw_bench_compose. A frame item is six 800x480 planes; the unit is one source pixel.
#
#   bench/callgrind_compose.sh [-b BINARY] [-n N] [FILTER]
#     -b BINARY  the benchmark (default: build/default/bench/vfw_bench_compose)
#     -n N       items (frames or plane transfers) per run instead of 2
#     FILTER     only the rows whose WORKLOAD:ROW contains FILTER (e.g. "plane.8888" or ":engine")
set -euo pipefail
here=$(dirname "$0")
exec "$here/callgrind.sh" -b build/default/bench/vfw_bench_compose "$@"

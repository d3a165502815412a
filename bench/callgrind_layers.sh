#!/usr/bin/env bash
# Instructions per frame tick of an idle engine, counted by callgrind: the same method as
# callgrind.sh, on vfw_bench_layers. Each run starts the engine on a copy of the bundled layer file,
# parks the presentation thread in a long frame wait and calls LayerManager::OnFrame N times inside
# vfw_bench_measured; the runs of N and 2N ticks give (Ir(2N) - Ir(N)) / N, free of start-up and
# shut-down. The engine's other threads run outside the measured call and are not counted.
#
#   bench/callgrind_layers.sh [-b BINARY] [-n N]
#     -b BINARY  the benchmark (default: build/default/bench/vfw_bench_layers)
#     -n N       ticks per run instead of 2000
set -euo pipefail
here=$(dirname "$0")
exec "$here/callgrind.sh" -b build/default/bench/vfw_bench_layers "$@"

#!/usr/bin/env bash
# Instructions per primitive (per pixel for the fill rows) of every benchmark row, counted by
# callgrind. Each row runs twice, `--only ROW --count N` and `--only ROW --count 2N`, and the count of
# the extra N items is the difference of the two totals: start-up, set-up and any first-call cost of
# a library drop out. Only the measured call is counted (--toggle-collect=vfw_bench_measured), so
# geometry generation and surface creation never enter the totals either.
#
#   bench/callgrind.sh [-b BINARY] [-n N] [FILTER]
#     -b BINARY  the benchmark (default: build/default/bench/vfw_bench_raster)
#     -n N       items per run instead of each workload's own callgrind count (frames for fill.*)
#     FILTER     only the rows whose WORKLOAD:ROW contains FILTER (e.g. "lines1.565" or ":engine")
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build/default/bench/vfw_bench_raster
count_override=""
while getopts "b:n:h" opt; do
  case $opt in
    b) bin=$OPTARG ;;
    n) count_override=$OPTARG ;;
    h) sed -n '2,11p' "$0"; exit 0 ;;
    *) sed -n '2,11p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
filter=${1:-}

command -v valgrind >/dev/null || { echo "valgrind is not installed (tools/setup.sh installs it)" >&2; exit 1; }
[ -x "$bin" ] || { echo "no benchmark at $bin: build it first (cmake --build --preset default -j2 --target vfw_bench_raster)" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Total instructions counted inside the measured call for one run.
collected() {
  local row=$1 n=$2 log=$tmp/log
  if ! valgrind --tool=callgrind --callgrind-out-file="$tmp/out" --collect-atstart=no \
         --toggle-collect=vfw_bench_measured "$bin" --only "$row" --count "$n" >/dev/null 2>"$log"; then
    echo "valgrind failed on $row --count $n:" >&2
    cat "$log" >&2
    exit 1
  fi
  sed -n 's/^==[0-9]*== Collected : *\([0-9]*\).*/\1/p' "$log" | tail -1
}

declare -A per_unit
printf '%-40s %6s %14s %14s %14s %10s\n' "row" "N" "Ir(N)" "Ir(2N)" "Ir per unit" "engine x"
printf '%-40s %6s %14s %14s %14s %10s\n' "---" "-" "-----" "------" "-----------" "--------"
start=$SECONDS
while IFS=$'\t' read -r row kind unit units_per_item cg_count compare; do
  [ -n "$filter" ] && [[ $row != *"$filter"* ]] && continue
  n=${count_override:-$cg_count}
  ir1=$(collected "$row" "$n")
  ir2=$(collected "$row" $((2 * n)))
  ipu=$(awk -v a="$ir1" -v b="$ir2" -v n="$n" -v u="$units_per_item" 'BEGIN { printf "%.2f", (b - a) / (n * u) }')
  per_unit[$row]=$ipu
  ratio=""
  if [ "$kind" = peer ]; then
    ref="${row%%:*}:$compare"
    if [ -n "${per_unit[$ref]:-}" ]; then
      ratio=$(awk -v p="$ipu" -v e="${per_unit[$ref]}" 'BEGIN { if (e > 0) printf "%.2f", p / e; else print "-" }')
    fi
  fi
  printf '%-40s %6s %14s %14s %10s/%-3s %10s\n' "$row" "$n" "$ir1" "$ir2" "$ipu" "$unit" "$ratio"
done < <("$bin" --list)
echo
echo "Ir per unit: instructions per item of the row's workload (segment, polygon, triangle; pixel for fill.*),"
echo "from (Ir(2N) - Ir(N)) / N. engine x: a peer row's count over the count of the engine row it is"
echo "compared with (how many times fewer instructions the engine executes). $((SECONDS - start)) s."

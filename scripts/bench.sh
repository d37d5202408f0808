#!/usr/bin/env bash
# Builds every Google Benchmark program in release mode, runs each, prints its ratios, and ends with
# one summary table: each ratio or figure, its goal, met or not, and the machine load of the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}/bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARBOR_BENCH=ON -DHARBOR_TESTS=OFF
cmake --build "$build" -j "$(nproc)"

summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
export HARBOR_BENCH_SUMMARY=$summary
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for program in "$build"/bin/bench/*; do
  [[ -f $program && -x $program ]] || continue
  echo "== $(basename "$program")"
  # Five repetitions in random order, compared by their medians: a burst of load elsewhere on the
  # machine slows one repetition of one side, not the ratio.
  "$program" --benchmark_min_time=0.1 --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "== summary ($(nproc) cores; load average before: $load_before, after: $load_after)"
awk -F'\t' 'BEGIN { printf "%-58s %10s %10s  %s\n", "what", "figure", "goal", "verdict" }
             { printf "%-58s %10s %10s  %s\n", $1, $2, $3, $4 }' "$summary"

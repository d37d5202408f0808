#!/usr/bin/env bash
# Builds every Google Benchmark program in release mode, runs each, and prints its ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}/bench
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARBOR_BENCH=ON -DHARBOR_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
for program in "$build"/bin/bench/*; do
  [[ -f $program && -x $program ]] || continue
  echo "== $(basename "$program")"
  "$program" --benchmark_min_time=0.2
done

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}/fuzz
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DHARBOR_SANITIZE=address -DHARBOR_FUZZ=ON -DHARBOR_TESTS=OFF
bash "$root/scripts/timed.sh" fuzz-build cmake --build "$build" --target harbor_fuzzers -j "${JOBS:-$(nproc)}"
targets=()
for file in "$build"/bin/fuzz/*; do
  [[ -f $file && -x $file ]] && targets+=("$file")
done
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets"
  exit 0
fi
started=$(date +%s)
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=("$root/fuzz/seeds/$name")
  [[ -d ${seeds[0]} ]] || seeds=()
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="$build/" "$corpus" "${seeds[@]}" 2>"$build/$name.log" \
    || { tail -50 "$build/$name.log"; exit 1; }
done
echo "stage fuzz-runs: $(($(date +%s) - started)) s, exit 0, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "fuzz: all targets ran clean"

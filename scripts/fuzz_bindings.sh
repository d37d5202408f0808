#!/usr/bin/env bash
# Runs the binding fuzzer of the address-sanitizer build for the given number of seconds per
# class, with a new seed each run (FUZZ_SEED replays one).
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}/asan
seed=${FUZZ_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHARBOR_SANITIZE=address -DHARBOR_WERROR=ON
cmake --build "$build" --target harbor_binding_fuzz -j "${JOBS:-$(nproc)}"
"$build/tests/app/harbor_binding_fuzz" --seconds "$seconds" --seed "$seed" --jobs "${FUZZ_JOBS:-2}"

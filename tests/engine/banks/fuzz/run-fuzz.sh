#!/usr/bin/env bash
# Builds the bank fuzz targets with clang and runs each for a while, seeded from
# the bank fixtures. Usage: run-fuzz.sh <this folder> <build folder> <seconds>.
# A finding fails the run and leaves its input in <build folder>/artifacts/.
# The seed is fixed so that CI replays the same inputs; set FUZZ_SEED to explore.
set -euo pipefail
src=$(cd "$1" && pwd)
build=$2
seconds=$3
seeds="$src/../../../fixtures/banks"

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="${CC:-clang}" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-2}" --target BankOpenFuzz ProgramFileFuzz

mkdir -p "$build/artifacts"
for target in BankOpenFuzz ProgramFileFuzz; do
    corpus="$build/corpus-$target"
    mkdir -p "$corpus"
    echo "== $target for $seconds s"
    "$build/$target" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 "$corpus" "$seeds"
done

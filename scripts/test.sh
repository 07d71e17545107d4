#!/usr/bin/env bash
# Builds and runs every test: the normal build, and the JUCE-free libraries
# again under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# Address and undefined-behaviour sanitizers over the pattern library's tests.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELMOR_SANITIZE=address,undefined
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The mutator on arbitrary text, seeds and kinds under the sanitizers, for a bounded time.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELMOR_FUZZ=ON -DPELMOR_TESTS=OFF -DPELMOR_SANITIZE=address,undefined
cmake --build build-fuzz -j "$jobs" --target mutate_fuzz
mkdir -p build-fuzz/corpus/mutate
build-fuzz/fuzz/mutate_fuzz -max_total_time=60 -max_len=512 -timeout=10 \
    build-fuzz/corpus/mutate fuzz/corpus/mutate

echo "All tests passed."

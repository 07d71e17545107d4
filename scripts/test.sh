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

# The processor's thread test under the thread sanitizer, on its own small JUCE build.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMOR_SANITIZE=thread -DPELMOR_PROCESSOR_TSAN=ON
cmake --build build-tsan -j "$jobs" --target processor_thread_tests
ctest --test-dir build-tsan --output-on-failure -R '^Threads\.'

echo "All tests passed."

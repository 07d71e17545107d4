#!/usr/bin/env bash
# Builds and runs every test: the normal build, and the JUCE-free libraries
# again under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs=$(nproc)

# Headless tests must not find a display: with none named, JUCE opens ":0", which may be a
# private display that a window test (this run's or another's on the machine) starts and stops
# meanwhile, or the user's desktop. So they are given a name no display has. Window tests name
# their own.
export DISPLAY="none"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# Address and undefined-behaviour sanitizers over the JUCE-free libraries' tests, with the
# engine's filter on plain doubles (the form of platforms without SSE2), which the engine's
# comparison with its plain renderer then covers too.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELMOR_SANITIZE=address,undefined -DPELMOR_PLAIN_LANES=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The program itself, JUCE included, under AddressSanitizer (Debug, so JUCE's assertions
# are logged too), through its ways out: the close button, SIGTERM and SIGINT, each also
# with the audio settings dialog open. Any sanitizer report, leaks included, fails.
cmake -S . -B build-asan-program -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DPELMOR_SANITIZE=address -DPELMOR_SANITIZE_PROGRAM=ON
cmake --build build-asan-program -j "$jobs" --target Pelmor_Standalone standalone_state_probe
ctest --test-dir build-asan-program --output-on-failure -R '^standalone_quit_paths$'

# Fuzz the compiler and its queries for about a minute under the same sanitizers (clang's
# libFuzzer): any crash, sanitizer report or input slower than the timeout fails. The
# build also holds the processor on a small JUCE, for the state fuzzer below.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DPELMOR_TESTS=OFF -DPELMOR_FUZZ=ON -DPELMOR_SANITIZE=address,undefined
cmake --build build-fuzz -j "$jobs"
fuzz_corpus=$(mktemp -d)
trap 'rm -rf "$fuzz_corpus"' EXIT
build-fuzz/fuzz/pattern_fuzz -max_total_time=60 -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict=fuzz/notation.dict "$fuzz_corpus" fuzz/corpus

# The mutator on arbitrary text, seeds and kinds: it never crashes, and a changed text compiles.
mutate_corpus=$(mktemp -d)
trap 'rm -rf "$fuzz_corpus" "$mutate_corpus"' EXIT
build-fuzz/fuzz/mutate_fuzz -max_total_time=60 -max_len=512 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict=fuzz/notation.dict "$mutate_corpus" fuzz/mutate_corpus

# Arbitrary bytes as a saved state, seeded with real ones: no crash or hang, and what
# restores saves, restores and saves again to the same bytes.
state_corpus=$(mktemp -d)
trap 'rm -rf "$fuzz_corpus" "$mutate_corpus" "$state_corpus"' EXIT
build-fuzz/fuzz/state_fuzz -max_total_time=60 -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict=fuzz/state.dict "$state_corpus" fuzz/state_corpus

# Arbitrary bytes as a file in the user's preset folder, read as the preset loader reads it,
# seeded with the factory presets saved as a user's files and hostile ones: nothing reaches
# JUCE's reader that it would overflow on, nest too deep in or read past the end of. The
# fuzzer makes its temporary home under TMPDIR, here a folder removed whatever the outcome.
(
    preset_fuzz_dir=$(mktemp -d)
    trap 'rm -rf "$preset_fuzz_dir"' EXIT
    mkdir "$preset_fuzz_dir/corpus" "$preset_fuzz_dir/tmp"
    TMPDIR="$preset_fuzz_dir/tmp" build-fuzz/fuzz/preset_fuzz -max_total_time=60 -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -dict=fuzz/preset.dict "$preset_fuzz_dir/corpus" fuzz/preset_corpus
)

# Arbitrary bytes as the program's settings file, seeded with hostile and real ones: what
# the settings check lets through, JUCE reads as the program's start does and writes back
# unchanged, without a crash or hang.
settings_corpus=$(mktemp -d)
trap 'rm -rf "$fuzz_corpus" "$mutate_corpus" "$state_corpus" "$settings_corpus"' EXIT
build-fuzz/fuzz/settings_fuzz -max_total_time=60 -max_len=8192 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -dict=fuzz/settings.dict "$settings_corpus" fuzz/settings_corpus

# ThreadSanitizer over the engine core's tests (hand-over between threads).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELMOR_SANITIZE=thread
cmake --build build-tsan -j "$jobs" --target engine_tests engine_allocation_tests engine_thread_tests
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L engine

# The processor's thread test under the thread sanitizer, on its own small JUCE build.
cmake -S . -B build-tsan-processor -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMOR_SANITIZE=thread -DPELMOR_PROCESSOR_TSAN=ON
cmake --build build-tsan-processor -j "$jobs" --target processor_thread_tests
ctest --test-dir build-tsan-processor --output-on-failure -R '^Threads\.'

echo "All tests passed."

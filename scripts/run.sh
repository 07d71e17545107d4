#!/usr/bin/env bash
# Builds Pelmor and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

echo "Built the pattern library and its tests; there is no program to start yet."

#!/usr/bin/env bash
# The editor's CPU as % of one core, shown and idle, minimised, hidden in a host's window and
# playing at 120 bpm: each case on a fresh private X display (Xvfb with openbox, which
# scripts/with-display.sh starts and stops by process id).
# Usage: bench/editor-cpu.sh [program [seconds]]
#   program  defaults to build-bench/bench/editor_cpu_bench
#   seconds  measured per case after 3 s of settling, 20 by default
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-build-bench/bench/editor_cpu_bench}
seconds=${2:-20}

for mode in idle minimised hidden playing; do
    scripts/with-display.sh "$program" "$mode" "$seconds"
done

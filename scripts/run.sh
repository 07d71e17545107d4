#!/usr/bin/env bash
# Builds Pelmor.vst3 and the program Pelmor, installs the plug-in for the user
# and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target Pelmor_VST3 Pelmor_Standalone

artefacts=build/Pelmor_artefacts/RelWithDebInfo
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Pelmor.vst3"
cp -r "$artefacts/VST3/Pelmor.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Pelmor.vst3"

program="$artefacts/Standalone/Pelmor"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$program"
elif command -v xvfb-run > /dev/null; then
    echo "No display: starting Pelmor on a virtual display (xvfb-run); its window is not visible."
    exec xvfb-run -a "$program"
else
    echo "No display: Pelmor was built but not started."
fi

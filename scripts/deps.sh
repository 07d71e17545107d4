#!/usr/bin/env bash
# Installs, with apt-get, whatever of Pelmor's build and test packages is missing.
# Usage: scripts/deps.sh [package ...]   (no arguments: everything the project uses)
set -euo pipefail

packages=("$@")
if [ ${#packages[@]} -eq 0 ]; then
    packages=(
        build-essential cmake ninja-build pkg-config
        libgtest-dev libbenchmark-dev
        clang libclang-rt-14-dev
        juce-modules-source juce-tools
        libasound2-dev libfreetype-dev libpng-dev libjpeg-dev zlib1g-dev
        libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
        xvfb xauth openbox metacity xdotool wmctrl imagemagick
        libexpat1-dev jackd2 libjack-jackd2-dev
        fonts-dejavu-core
    )
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

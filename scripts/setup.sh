#!/usr/bin/env bash
# Installs what Auralith needs from Debian's packages (only what is missing)
# and builds it into ./build. Safe to run again: it only does what is left.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ make cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          portaudio19-dev libasound2-dev libcli11-dev libyaml-cpp-dev
          libebur128-dev libsndfile1-dev
          # The Windows build (scripts/windows.sh): cross compilers, GoogleTest's
          # sources, and Wine (64-bit only) to run the tests.
          g++-mingw-w64-x86-64-posix googletest wine wine64)
packages+=(clang libclang-rt-14-dev)  # the fuzzing smoke run, fuzz/smoke.sh
# Live play: JACK (client library and server for the tests), ALSA's sequencer,
# resampling, LV2 headers, lilv and the validators for the plugin's tests.
packages+=(jackd2 libjack-jackd2-dev libsoxr-dev lv2-dev liblilv-dev lilv-utils serdi sordi jalv jack-tools)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

#!/usr/bin/env bash
# The Windows player: cross-builds the library, auralith.exe and the tests
# with MinGW-w64 into build-win, then tests them under Wine (the test binary,
# and every example and the built-in song rendered byte for byte as on Linux).
# Needs the native build in build/ (scripts/setup.sh): its song compiler makes
# the song files, and its player is the one compared with.
set -euo pipefail
cd "$(dirname "$0")/.."

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake --build build -j "$(nproc)" --target auralith auralith-song
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DAURALITH_HOST_BUILD="$PWD/build" "${launcher[@]}" >/dev/null
cmake --build build-win -j "$(nproc)"
ctest --test-dir build-win --output-on-failure -j 2

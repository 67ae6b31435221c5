#!/usr/bin/env bash
# A second compiler and the sanitizers over the render path, beside the
# normal build (./build, gcc, built and tested first):
#  - a clang build (-O3) renders the built-in song, the examples and the
#    songs kept for the render path's tests to the very bytes gcc's gives;
#  - an AddressSanitizer + UBSan build (clang) runs the unit tests, with 50
#    generated songs compared every way instead of 200. Any fault stops it.
#   CLANG_BUILD_DIR     (default build-clang)
#   SANITIZE_BUILD_DIR  (default build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."

gcc_build=build
clang_build=${CLANG_BUILD_DIR:-build-clang}
asan_build=${SANITIZE_BUILD_DIR:-build-asan}
jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DAURALITH_BENCH=OFF "${launcher[@]}")

started=$SECONDS
cmake -S . -B "$clang_build" -DCMAKE_BUILD_TYPE=Release -DAURALITH_TESTS=OFF "${clang[@]}" >/dev/null
cmake --build "$clang_build" -j "$jobs" --target auralith >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
songs=(built-in)
for source in songs/examples/*.yaml; do
    name=$(basename "$source" .yaml)
    "$gcc_build/tools/aurtool/auralith-song" compile "$source" -o "$work/$name.aurs" >/dev/null
    songs+=("$work/$name.aurs")
done
songs+=(tests/engine/songs/*.aurs fuzz/corpus/render/*.aurs)
failed=0
for song in "${songs[@]}"; do
    input=()
    [ "$song" = built-in ] || input=("$song")
    "$gcc_build/auralith" --no-play -q -o "$work/gcc.wav" "${input[@]}" 2>/dev/null
    "$clang_build/auralith" --no-play -q -o "$work/clang.wav" "${input[@]}" 2>/dev/null
    if ! cmp -s "$work/gcc.wav" "$work/clang.wav"; then
        echo "builds: clang renders $(basename "$song") other than gcc" >&2
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "builds: clang renders ${#songs[@]} songs as gcc does ($((SECONDS - started)) s)"

started=$SECONDS
# -O1: the sanitizers' usual speed, with line numbers in their reports.
cmake -S . -B "$asan_build" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" \
      -DAURALITH_SANITIZE=ON "${clang[@]}" >/dev/null
cmake --build "$asan_build" -j "$jobs" --target auralith_tests >/dev/null
AURALITH_GENERATED_SEEDS=50 UBSAN_OPTIONS=print_stacktrace=1 \
    "$asan_build/auralith_tests" --gtest_brief=1
echo "builds: the unit tests pass under AddressSanitizer and UBSan ($((SECONDS - started)) s)"

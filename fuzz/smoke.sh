#!/usr/bin/env bash
# A short fuzzing run: builds the fuzz targets (the readers of untrusted
# files, the MIDI import and the render path) with clang, libFuzzer,
# AddressSanitizer and UBSan in their own build folder, then fuzzes each one
# for a few seconds from its seed corpus. Any crash, leak, hang or undefined
# behaviour fails the run and leaves the input in the work folder.
#   FUZZ_SECONDS   seconds per target (default 10)
#   FUZZ_BUILD_DIR build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-10}
build=${FUZZ_BUILD_DIR:-build-fuzz}
targets=(song_file sound_bank song_source midi render)

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# -O1 without full debug information: a quick build that still fuzzes fast.
cmake -S . -B "$build" -DAURALITH_FUZZ=ON -DAURALITH_TESTS=OFF -DAURALITH_BENCH=OFF \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

seeds_of() {
    case "$1" in
        song_source) echo fuzz/corpus/song_source songs/examples songs/demo.yaml ;;
        render) echo fuzz/corpus/render tests/engine/songs ;;
        *) echo "fuzz/corpus/$1" ;;
    esac
}

for name in "${targets[@]}"; do
    work="$build/work/$name"
    rm -rf "$work" && mkdir -p "$work/corpus"
    for seed in $(seeds_of "$name"); do
        if [ -d "$seed" ]; then cp "$seed"/* "$work/corpus/"; else cp "$seed" "$work/corpus/"; fi
    done
    options=()
    [ -f "fuzz/$name.dict" ] && options+=(-dict="$PWD/fuzz/$name.dict")
    echo "fuzz: $name for ${seconds}s"
    if ! (cd "$work" && "../../fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -max_len=65536 -print_final_stats=1 "${options[@]}" corpus >log.txt 2>&1); then
        tail -n 40 "$work/log.txt"
        echo "fuzz: $name found a fault; the input is in $work" >&2
        exit 1
    fi
    grep -E "stat::number_of_executed_units" "$work/log.txt" | sed "s/^/fuzz: $name /"
done

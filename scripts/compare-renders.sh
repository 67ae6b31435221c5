#!/usr/bin/env bash
# Renders the built-in song, every example and the MIDI files of the fuzz
# corpus (imported with the built-in General MIDI set) with the Windows player
# under Wine and with the host's player, and compares the saved files byte
# for byte.
#   scripts/compare-renders.sh HOST_BUILD WINDOWS_BUILD
# HOST_BUILD holds auralith and the song compiler (built), WINDOWS_BUILD
# auralith.exe.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
host=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
work=$(mktemp -d "$windows/renders.XXXXXX")
trap 'rm -rf "$work"' EXIT

songs=(built-in)
for source in "$source_dir"/songs/examples/*.yaml; do
    name=$(basename "$source" .yaml)
    "$host/tools/aurtool/auralith-song" compile "$source" -o "$work/$name.aurs" >/dev/null
    songs+=("$name")
done

for midi in "$source_dir"/fuzz/corpus/midi/*.mid; do
    cp "$midi" "$work/$(basename "$midi")"
    songs+=("$(basename "$midi")")
done

failed=0
for name in "${songs[@]}"; do
    song=()
    case "$name" in
        built-in) ;;
        *.mid) song=("$work/$name") ;;
        *) song=("$work/$name.aurs") ;;
    esac
    # The two renders at once: one core each.
    "$host/auralith" --no-play -q -o "$work/$name.host.wav" "${song[@]}" &
    host_job=$!
    "$source_dir/scripts/wine-run.sh" "$windows/auralith.exe" --no-play -q -o "$work/$name.windows.wav" "${song[@]}"
    wait "$host_job"
    if cmp -s "$work/$name.host.wav" "$work/$name.windows.wav"; then
        echo "same bytes: $name ($(stat -c %s "$work/$name.host.wav") bytes)"
    else
        echo "DIFFERENT: $name"
        failed=1
    fi
done
exit $failed

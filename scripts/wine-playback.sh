#!/usr/bin/env bash
# The Windows player under Wine, start to end with sound: an example song
# played through Wine's sound driver into ALSA's file device, then the
# console texts, the saved file and the frames the device got are checked.
#   scripts/wine-playback.sh HOST_BUILD WINDOWS_BUILD
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
host=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
work=$(mktemp -d "$windows/playback.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "wine playback: $*"; exit 1; }

cat >"$work/asound.conf" <<CONF
pcm.!default {
    type file
    slave.pcm "nullpcm"
    file "$work/device.raw"
    format "raw"
}
pcm.nullpcm {
    type null
}
CONF
"$host/tools/aurtool/auralith-song" compile "$source_dir/songs/examples/fm_bell.yaml" -o "$work/bell.aurs" >/dev/null
"$host/auralith" --no-play -q -o "$work/host.wav" "$work/bell.aurs"

# A head start long enough for the whole render, so every frame is played.
(cd "$work" && ALSA_CONFIG_PATH="$work/asound.conf" \
    "$source_dir/scripts/wine-run.sh" "$windows/auralith.exe" --head-start 5 bell.aurs \
    >"$work/stdout.txt" 2>"$work/stderr.txt") || fail "exit status $? ($(cat "$work/stderr.txt"))"

[ ! -s "$work/stderr.txt" ] || fail "unexpected errors: $(cat "$work/stderr.txt")"
grep -q '^Song   : FM Bells$' "$work/stdout.txt" || fail "no banner"
marks=$(sed -n 's/^PlayPos: \(#*\)$/\1/p' "$work/stdout.txt")
[ -n "$marks" ] && [ ${#marks} -le 70 ] || fail "progress line is \"$(tail -n 1 "$work/stdout.txt")\""
cmp -s "$work/host.wav" "$work/exemusic.wav" || fail "exemusic.wav differs from the host's render"

# The device got the song's frames in order, none lost, none repeated, then
# silence; before them only silence (a device may be primed).
song_bytes=$(($(stat -c %s "$work/host.wav") - 44))
tail -c +45 "$work/host.wav" >"$work/song.raw"
lead=0
while [ "$(head -c $((lead + 8)) "$work/device.raw" | tail -c 8 | od -An -tx1 | tr -d ' 0\n')" = "" ] &&
      [ $lead -lt "$(stat -c %s "$work/device.raw")" ]; do
    lead=$((lead + 8))
done
first_sound=0
while [ "$(head -c $((first_sound + 8)) "$work/song.raw" | tail -c 8 | od -An -tx1 | tr -d ' 0\n')" = "" ]; do
    first_sound=$((first_sound + 8))
done
offset=$((lead - first_sound))
[ $offset -ge 0 ] || fail "the device's first sound comes before the song's"
cmp -s -n "$song_bytes" -i "$offset:0" "$work/device.raw" "$work/song.raw" ||
    fail "the device did not get the song's frames"
trailing=$(tail -c +$((offset + song_bytes + 1)) "$work/device.raw" | tr -d '\0' | wc -c)
[ "$trailing" -eq 0 ] || fail "sound after the song's end"
echo "played through Wine: ${#marks} marks, $((song_bytes / 8)) frames at device frame $((offset / 8))"

# Without a sound device the player says so once and renders and saves as
# with --no-play. (Wine's ALSA driver adds ALSA's own complaints to stderr.)
echo 'pcm.!default { type hw card 7 }' >"$work/broken.conf"
rm -f "$work/exemusic.wav"
(cd "$work" && ALSA_CONFIG_PATH="$work/broken.conf" \
    "$source_dir/scripts/wine-run.sh" "$windows/auralith.exe" --head-start 0 bell.aurs \
    >"$work/stdout.txt" 2>"$work/stderr.txt") || fail "exit status $? without a device"
grep -qx 'auralith: no audio output device found; rendering without playback' "$work/stderr.txt" ||
    fail "no fallback note without a device: $(grep -v '^ALSA' "$work/stderr.txt")"
cmp -s "$work/host.wav" "$work/exemusic.wav" || fail "exemusic.wav without a device differs from the host's render"
echo "without a device: rendered and saved without playback"

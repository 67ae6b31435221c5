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

# The device got the song's sounding frames, in order, none lost, none
# repeated. Silence may come between them: Wine's driver fills a gap with
# silence when its feeding thread falls behind on a busy machine.
sounding() { od -An -v -w8 -tx8 "$1" | grep -v '^ *0000000000000000$'; }
tail -c +45 "$work/host.wav" >"$work/song.raw"
sounding "$work/song.raw" >"$work/song.frames"
sounding "$work/device.raw" >"$work/device.frames"
cmp -s "$work/song.frames" "$work/device.frames" || fail "the device did not get the song's frames"
song_bytes=$(stat -c %s "$work/song.raw")
echo "played through Wine: ${#marks} marks, $((song_bytes / 8)) frames, $(wc -l <"$work/song.frames") of them sounding"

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

#!/bin/sh
# Runs a Windows program under Wine: the emulator of the cross-built tests
# (CMAKE_CROSSCOMPILING_EMULATOR) and of scripts/windows.sh.
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENTS...]
# The Wine prefix is private to the build: $WINEPREFIX when set, otherwise
# "wineprefix" beside the program, made on first use. Wine's own messages are
# off, and Wine never offers to fetch its Mono or Gecko add-ons.
set -eu
program=$1
shift
if [ -z "${WINEPREFIX:-}" ]; then
    WINEPREFIX=$(cd "$(dirname "$program")" && pwd)/wineprefix
fi
export WINEPREFIX
# Wine turns file names into Unix ones through the locale's character set: a
# bare environment (no LANG, as a fresh container starts) would give it ASCII,
# and names such as "Klänge 音.aurs" could not be made. UTF-8 it is.
case "$(locale charmap 2>/dev/null)" in
    UTF-8) ;;
    *) export LC_ALL=C.UTF-8 ;;
esac
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Tests start in parallel: one of them makes the prefix, the others wait.
# Wine writes the prefix's files while it is still being made, so only a
# mark left once wineboot has finished says the prefix is ready.
# A first attempt that fails (a busy machine can make wineboot give up) is
# tried once more before the run is given up with one line that says why.
ready="$WINEPREFIX/.ready"
for attempt in 1 2; do
    [ -f "$ready" ] && break
    mkdir -p "$(dirname "$WINEPREFIX")"
    flock "$WINEPREFIX.lock" sh -c \
        '[ -f "$1" ] || { { wineboot -i && wineserver -w; } >/dev/null 2>&1 && touch "$1"; }' sh "$ready" || true
done
if [ ! -f "$ready" ]; then
    echo "wine-run: could not make the Wine prefix $WINEPREFIX" >&2
    exit 1
fi
# A wine server that outlives single runs saves seconds on each of them.
wineserver -p30 >/dev/null 2>&1 || true
exec wine "$program" "$@"

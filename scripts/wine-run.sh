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
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # Tests start in parallel: one of them makes the prefix, the others wait.
    mkdir -p "$(dirname "$WINEPREFIX")"
    flock "$WINEPREFIX.lock" sh -c \
        '[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i && wineserver -w; } >/dev/null 2>&1'
fi
# A wine server that outlives single runs saves seconds on each of them.
wineserver -p30 >/dev/null 2>&1 || true
exec wine "$program" "$@"

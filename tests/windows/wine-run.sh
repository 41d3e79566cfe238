#!/bin/sh
# wine-run.sh PREFIX PROGRAM.exe [ARGS...]
# Runs a Windows program under wine64 in a private prefix, made on first use
# (one wineboot per build tree: it is slow) and reused afterwards.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine64
mkdir -p "$(dirname "$prefix")"
# Concurrent tests wait for the one that makes the prefix.
(
    flock 9
    if [ ! -f "$prefix/.rumo-ready" ]; then
        # The server that wineboot started stays for the programs that follow.
        "$wine" wineboot -i >/dev/null 2>&1 || true
        touch "$prefix/.rumo-ready"
    fi
) 9>"$prefix.lock"
exec "$wine" "$@"

#!/usr/bin/env bash
# Installs the Debian packages of dist/linux/ into this machine as a hall PC
# would (apt), checks what a user and a developer reach through them, checks
# the packages with lintian and the units with systemd-analyze, and removes
# the packages again (those that were installed before are left installed).
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(sornrumo librumo1 librumo-dev rumo-tools)
debs=(dist/linux/*.deb)
[[ ${#debs[@]} -eq 4 ]] || { echo "expected four packages in dist/linux/, found: ${debs[*]}" >&2; exit 1; }

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
installed_before=()
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then installed_before+=("$p"); fi
done
work=$(mktemp -d)
cleanup() {
  rm -rf "$work"
  if ((${#installed_before[@]} == 0)); then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >/dev/null || true
  fi
}
trap cleanup EXIT

echo "== lintian"
lintian --fail-on error "${debs[@]}"

echo "== apt install ./dist/linux/*.deb"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall --no-install-recommends \
  "${debs[@]/#/./}" >/dev/null

echo "== the programs, as installed"
for program in sornrumo eboard-sim rumo-server rumo-perft rumo-replay rumo-relay-config; do
  [[ $(command -v "$program") == /usr/bin/$program ]] || { echo "$program is not /usr/bin/$program" >&2; exit 1; }
done
# Whole outputs first: grep -q would end the pipe early, and pipefail take the writer's SIGPIPE for a failure.
grep -q '^usage: sornrumo' <<<"$(/usr/bin/sornrumo --help)"
grep -q '^usage: eboard-sim' <<<"$(/usr/bin/eboard-sim --help)"
grep -q 'rumo-server' <<<"$(/usr/bin/rumo-server --help)"
# The tools find librumo where the packages put it, with no run path of their own.
(cd "$work" && /usr/bin/rumo-replay --help >/dev/null 2>&1)
grep -q '^perft 3 ' <<<"$(/usr/bin/rumo-perft 3)"
for page in sornrumo eboard-sim rumo-server; do
  [[ -f /usr/share/man/man1/$page.1.gz ]] || { echo "no manual page of $page" >&2; exit 1; }
done
[[ -f /usr/share/applications/sornrumo.desktop && -f /usr/share/icons/hicolor/scalable/apps/sornrumo.svg ]]

echo "== a C program against the installed rumo.h, linked by pkg-config --libs librumo"
libs=$(pkg-config --libs librumo)
[[ $libs == *-lrumo* ]] || { echo "pkg-config --libs librumo: $libs" >&2; exit 1; }
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror tests/librumo/rumo_c_client.c $(pkg-config --cflags librumo) $libs -o "$work/c_client"
output=$(cd "$work" && ./c_client 2>/dev/null)
grep -q '^  1. 32-28 {\[%clock w1:29:50 B1:29:40\]}$' <<<"$output" || { echo "$output" >&2; exit 1; }

echo "== systemd-analyze verify"
systemd-analyze verify /usr/lib/systemd/system/sornrumo.service /usr/lib/systemd/system/rumo-server.service

echo "packages install, serve a user and a C program, and pass lintian"

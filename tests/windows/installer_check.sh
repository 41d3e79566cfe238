#!/usr/bin/env bash
# installer_check.sh WINE_PREFIX SORNRUMO_EXE
# Makes the installer of the exe, installs it silently under wine, runs the
# installed program, uninstalls it, and checks what each step leaves.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
exe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { "$here/wine-run.sh" "$prefix" "$@"; }
wait_wine() { WINEPREFIX="$prefix" wineserver -w; }
fail() { echo "installer_check: $*" >&2; exit 1; }

makensis -V1 -DVERSION=2.0 -DEXE="$exe" -DOUTFILE="$work/sornrumo-setup.exe" "$here/../../installer/sornrumo.nsi"
installed="$prefix/drive_c/Program Files/SORN RUMO Draughts"
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/SORN RUMO Draughts"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SORN RUMO Draughts'

run "$work/sornrumo-setup.exe" /S
wait_wine
[[ -f "$installed/sornrumo.exe" ]] || fail "sornrumo.exe not installed"
[[ -f "$installed/uninstall.exe" ]] || fail "no uninstaller"
[[ -f "$menu/SORN RUMO Draughts.lnk" ]] || fail "no Start-menu entry"
grep -q "2.0" <<<"$(run reg query "$key" /v DisplayVersion)" || fail "not in the list of installed programs"
grep -q -- "--headless" <<<"$(run "C:\\Program Files\\SORN RUMO Draughts\\sornrumo.exe" --help)" || fail "the installed program does not run"

# The uninstaller copies itself away and waits for nothing: wait for wine.
run "C:\\Program Files\\SORN RUMO Draughts\\uninstall.exe" /S
wait_wine
sleep 2
wait_wine
[[ ! -e "$installed/sornrumo.exe" ]] || fail "sornrumo.exe left after uninstall"
[[ ! -e "$menu" ]] || fail "Start-menu entry left after uninstall"
if run reg query "$key" >/dev/null 2>&1; then fail "uninstall key left"; fi
echo "installer_check: installed, ran and uninstalled"

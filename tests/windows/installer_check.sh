#!/usr/bin/env bash
# installer_check.sh WINE_PREFIX SORNRUMO_EXE RUMO_SERVER_EXE LIBRUMO_DLL
# Makes the installer of the hall program and server, installs it silently under
# wine, runs the installed programs, uninstalls it, and checks what each step leaves.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
exe=$2
server=$3
library=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { "$here/wine-run.sh" "$prefix" "$@"; }
wait_wine() { WINEPREFIX="$prefix" wineserver -w; }
fail() { echo "installer_check: $*" >&2; exit 1; }

makensis -V1 -DVERSION=2.0 -DEXE="$exe" -DSERVER="$server" -DLIBRARY="$library" -DOUTFILE="$work/sornrumo-setup.exe" \
  "$here/../../installer/sornrumo.nsi"
installed="$prefix/drive_c/Program Files/SORN RUMO Draughts"
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/SORN RUMO Draughts"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\SORN RUMO Draughts'
service='HKLM\System\CurrentControlSet\Services\rumo-server'
data="$prefix/drive_c/ProgramData/SORN RUMO Draughts"

# The uninstaller keeps the server's data: a run before this one's must not count.
rm -rf "$data"
run "$work/sornrumo-setup.exe" /S || fail "the silent install failed (exit status $?)"
wait_wine
[[ -f "$installed/sornrumo.exe" ]] || fail "sornrumo.exe not installed"
[[ -f "$installed/uninstall.exe" ]] || fail "no uninstaller"
[[ -f "$menu/SORN RUMO Draughts.lnk" ]] || fail "no Start-menu entry"
grep -q "2.0" <<<"$(run reg query "$key" /v DisplayVersion)" || fail "not in the list of installed programs"
grep -q -- "--headless" <<<"$(run "C:\\Program Files\\SORN RUMO Draughts\\sornrumo.exe" --help)" || fail "the installed program does not run"
# The hall server: beside it, registered as a service started at boot with its data under ProgramData.
[[ -f "$installed/rumo-server.exe" && -f "$installed/librumo.dll" ]] || fail "the hall server not installed"
[[ -f "$menu/Hall web view.url" && -f "$menu/Add an arbiter.lnk" ]] || fail "no Start-menu entries of the server"
[[ -d "$data/pdn" ]] || fail "no data folder under ProgramData"
[[ -f "$data/rumo-server.ini" && -f "$menu/Hall server settings.lnk" ]] || fail "no settings file of the service"
grep -q -- "--service.*--config" <<<"$(run reg query "$service" /v ImagePath)" || fail "the service is not registered"
grep -q "0x2" <<<"$(run reg query "$service" /v Start)" || fail "the service does not start at boot"
grep -q -- "--add-arbiter" <<<"$(run "C:\\Program Files\\SORN RUMO Draughts\\rumo-server.exe" --help)" ||
  fail "the installed server does not run"
# Wine's service manager starts the service: it opens its database and listens.
for _ in $(seq 1 300); do
  grep -q "Listening on port" "$data/rumo-server.log" 2>/dev/null && break
  sleep 0.1
done
grep -q "Listening on port" "$data/rumo-server.log" 2>/dev/null || fail "the service did not start"
[[ -s "$data/rumo-server.db" ]] || fail "the service has no database under ProgramData"

# A service that cannot start (its web port taken) says so in its log and stops with its exit code.
service_state() { run sc query rumo-server | tr -d '\r'; }
web_starts() { grep -c "Web view at" "$data/rumo-server.log" 2>/dev/null || true; }
wait_web() {
  for _ in $(seq 1 300); do
    [[ "$(web_starts)" -ge "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}
run sc stop rumo-server >/dev/null
for _ in $(seq 1 100); do grep -q "STOPPED" <<<"$(service_state)" && break; sleep 0.2; done
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("0.0.0.0", 8080)); s.listen(); print("held", flush=True); time.sleep(60)' >"$work/port.txt" &
port_holder=$!
for _ in $(seq 1 50); do grep -q held "$work/port.txt" && break; sleep 0.1; done
run sc start rumo-server >/dev/null || true
for _ in $(seq 1 100); do grep -q "Cannot start" "$data/rumo-server.log" && grep -q "STOPPED" <<<"$(service_state)" && break; sleep 0.2; done
kill "$port_holder"
grep -q "Cannot start: cannot serve the web view" "$data/rumo-server.log" || fail "the service's log does not say why it did not start"
grep -q "SERVICE_EXIT_CODE *: 1 " <<<"$(service_state)" || fail "the service did not report its exit code: $(service_state)"
started=$(web_starts)
run sc start rumo-server >/dev/null || true
wait_web $((started + 1)) || fail "the service did not start again once its port was free"

# Installed again over the running service (an upgrade, or what a run that ended early left). The
# old service takes longer to stop than the service manager waits (as one with much to close would):
# held from the setup's `sc stop` for 12 s, past wine's 10 s. Until it has ended its name stays taken.
ours() { grep -qzxF "WINEPREFIX=$prefix" "/proc/$1/environ" 2>/dev/null; }
hold_old_service() {
  local p stop="" old=""
  for _ in $(seq 1 6000); do
    for p in $(pgrep -f 'sc stop rumo-server'); do ours "$p" && stop=$p; done
    [[ -n "$stop" ]] && break
    sleep 0.01
  done
  for p in $(pgrep -f 'rumo-server.exe --service'); do ours "$p" && old=$p; done
  [[ -n "$stop" && -n "$old" ]] || return 1
  trap 'kill -CONT "$old"' EXIT
  kill -STOP "$old"
  sleep 12
}
# The organiser's settings of the service survive the upgrade.
printf 'public-delay = 0.5\r\n' >>"$data/rumo-server.ini"
hold_old_service &
holder=$!
run "$work/sornrumo-setup.exe" /S || fail "the install over an installation failed (exit status $?)"
wait "$holder" || fail "the old service was not running when the setup stopped it"
wait_wine
grep -q -- "--service" <<<"$(run reg query "$service" /v ImagePath)" || fail "the service is not registered after an upgrade"
[[ -s "$data/rumo-server.db" ]] || fail "the upgrade lost the database"
grep -q "^public-delay = 0.5" "$data/rumo-server.ini" || fail "the upgrade replaced the service's settings"

# The uninstaller copies itself away and waits for nothing: wait for wine.
run "C:\\Program Files\\SORN RUMO Draughts\\uninstall.exe" /S
wait_wine
sleep 2
wait_wine
[[ ! -e "$installed/sornrumo.exe" ]] || fail "sornrumo.exe left after uninstall"
[[ ! -e "$menu" ]] || fail "Start-menu entry left after uninstall"
if run reg query "$key" >/dev/null 2>&1; then fail "uninstall key left"; fi
[[ ! -e "$installed/rumo-server.exe" ]] || fail "rumo-server.exe left after uninstall"
if run reg query "$service" >/dev/null 2>&1; then fail "the service left after uninstall"; fi
grep -q "Stopping on a close request" "$data/rumo-server.log" || fail "the service was not stopped in order"
[[ -s "$data/rumo-server.db" ]] || fail "the uninstaller removed the database unasked"
echo "installer_check: installed, ran and uninstalled"

#!/usr/bin/env bash
# server_check.sh WINE_PREFIX RUMO_SERVER_EXE LIBRUMO_DLL
# rumo-server.exe under wine with librumo.dll, read from Linux: an arbiter added
# on the command line logs in to the console (libsodium's password hash), the
# web view answers, Ctrl+C ends it in order, and a server killed and started
# again on its database still has the arbiter.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
server=$2
library=$3
work=$(mktemp -d)
pid=""
cleanup() {
  if [[ -n "$pid" ]]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "server_check: $*" >&2
  cat "$work/out.txt" "$work/log.txt" >&2 2>/dev/null || true
  exit 1
}
# Wine takes a Linux path as the drive Z:.
db="Z:$work/rumo-server.db"
run() { "$here/wine-run.sh" "$prefix" "$server" "$@"; }

printf 'secret-1\nsecret-1\n' | run --db "$db" --add-arbiter anna >"$work/add.txt" 2>&1 ||
  fail "--add-arbiter failed: $(cat "$work/add.txt")"

start() {
  : >"$work/out.txt"
  # Job control on: a background job of a script would ignore SIGINT. wine-run.sh
  # execs wine, so the job's process is the server's.
  set -m
  "$here/wine-run.sh" "$prefix" "$server" --port 0 --host-name 127.0.0.1 --db "$db" --library "Z:$library" \
    --pdn-dir "Z:$work/pdn" --http 0 --http-bind 127.0.0.1 --log "Z:$work/log.txt" >"$work/out.txt" 2>&1 &
  pid=$!
  set +m
  for _ in $(seq 1 600); do
    web=$(sed -n 's|.*web view at http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/out.txt" | tr -d '\r')
    [[ -n "$web" ]] && return 0
    kill -0 "$pid" 2>/dev/null || fail "rumo-server.exe ended at start"
    sleep 0.1
  done
  fail "rumo-server.exe did not report its web view"
}
login() {
  curl -s -o /dev/null -w '%{http_code}' -c "$work/cookies" --data 'name=anna&password=secret-1' \
    "http://127.0.0.1:$web/arbiter/login"
}

start
[[ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$web/")" == 200 ]] || fail "no web view"
curl -s "http://127.0.0.1:$web/api/boards" | grep -q '^\[' || fail "no board list"
[[ "$(login)" == 200 ]] || fail "the arbiter added on the command line cannot log in"
[[ "$(curl -s -o /dev/null -w '%{http_code}' -b "$work/cookies" "http://127.0.0.1:$web/arbiter/api/session")" == 200 ]] ||
  fail "no console session after login"

# Ctrl+C: wine hands SIGINT to the console program as a Ctrl+C event.
kill -INT "$pid"
status=0
wait "$pid" || status=$?
pid=""
[[ $status == 0 ]] || fail "Ctrl+C: exit status $status"
grep -q "Stopping on a close request" "$work/log.txt" || fail "no orderly stop in the log"

# Killed, then started again on the same database: the arbiter is still there.
start
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
pid=""
start
[[ "$(login)" == 200 ]] || fail "the arbiter lost after a kill and a restart"
kill -INT "$pid"
wait "$pid" || fail "the restarted server did not end in order"
pid=""
echo "server_check: rumo-server.exe served, took the arbiter, stopped on Ctrl+C and kept its database"

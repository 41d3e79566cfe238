#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; only what is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format
  qt6-base-dev
  libboost-dev
  libcli11-dev help2man
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb
  libsqlite3-dev nlohmann-json3-dev libsodium-dev libssl-dev
  chromium curl
  # The relay that shows the games to the world, run by the whole-system tests on loopback:
  # nginx with nchan for the event streams, Redis for several relay nodes.
  nginx-light libnginx-mod-nchan redis-server
)
# Making and checking the Debian packages (make package, make test-package).
if [[ "${1:-}" == "--package" ]]; then
  packages+=(file lintian systemd man-db)
fi
# The Windows build: the cross compiler, GoogleTest's source, wine for its
# tests, NSIS and zip for the installer; asked for explicitly. SQLite and
# libsodium for Windows are built from Debian's source packages
# (scripts/build-windows-libs.sh): dpkg-dev unpacks them, tcl generates
# SQLite's single file, autoconf, automake and libtool make libsodium's configure.
if [[ "${1:-}" == "--windows" ]]; then
  packages+=(g++-mingw-w64-x86-64-posix googletest wine wine64 nsis zip xvfb dpkg-dev tcl autoconf automake libtool)
fi
# Fuzz targets want clang with its runtime; asked for explicitly.
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

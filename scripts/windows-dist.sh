#!/usr/bin/env bash
# dist/windows/: sornrumo.exe, rumo-server.exe and librumo.dll, the installer and a zip,
# from build-windows/; CONTENTS.txt lists each file with its size and imported DLLs.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(sornrumo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
exe=build-windows/app/win32/sornrumo.exe
server=build-windows/server/rumo-server.exe
library=build-windows/library/librumo.dll
out=dist/windows
rm -rf "$out"
mkdir -p "$out"
x86_64-w64-mingw32-strip -o "$out/sornrumo.exe" "$exe"
x86_64-w64-mingw32-strip -o "$out/rumo-server.exe" "$server"
x86_64-w64-mingw32-strip --strip-unneeded -o "$out/librumo.dll" "$library"
# Only Windows' own DLLs may be needed: the C++ runtime and the server's
# libraries are linked in; the server loads librumo.dll itself.
dlls_of() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'; }
for file in sornrumo.exe rumo-server.exe librumo.dll; do
  for dll in $(dlls_of "$out/$file"); do
    case "$dll" in
      kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|ws2_32.dll|mswsock.dll|setupapi.dll|comctl32.dll|comdlg32.dll|\
      shell32.dll|ole32.dll|oleaut32.dll|gdiplus.dll|uxtheme.dll|msvcrt.dll|bcrypt.dll|secur32.dll|crypt32.dll|\
      api-ms-win-*.dll) ;;
      *) echo "$file needs $dll, which Windows does not bring" >&2; exit 1 ;;
    esac
  done
done
makensis -V2 -DVERSION="$version" -DEXE="$PWD/$out/sornrumo.exe" -DSERVER="$PWD/$out/rumo-server.exe" \
  -DLIBRARY="$PWD/$out/librumo.dll" -DOUTFILE="$PWD/$out/sornrumo-setup.exe" installer/sornrumo.nsi
readme=$(mktemp -d)
cp "$out/sornrumo.exe" "$out/rumo-server.exe" "$out/librumo.dll" "$readme/"
sed -n '/^## Windows/,/^## [^W]/p' README.md | sed '$d' > "$readme/README.txt"
(cd "$readme" && zip -q -9 "$OLDPWD/$out/sornrumo-$version-win64.zip" sornrumo.exe rumo-server.exe librumo.dll README.txt)
rm -rf "$readme"
# What was made: each file's size and the DLLs it imports.
for file in "$out"/*; do
  name=$(basename "$file")
  imports=""
  case "$name" in *.exe | *.dll) imports=$(dlls_of "$file" | sort | tr '\n' ' ') ;; esac
  printf '%-32s %10d  %s\n' "$name" "$(stat -c %s "$file")" "$imports"
done | tee "$out/CONTENTS.txt"

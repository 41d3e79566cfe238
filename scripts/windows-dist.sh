#!/usr/bin/env bash
# dist/windows/: sornrumo.exe, its installer and a zip, from build-windows/.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(sornrumo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
exe=build-windows/app/win32/sornrumo.exe
out=dist/windows
rm -rf "$out"
mkdir -p "$out"
x86_64-w64-mingw32-strip -o "$out/sornrumo.exe" "$exe"
# Only Windows' own DLLs may be needed: the C++ runtime is linked in.
dlls=$(x86_64-w64-mingw32-objdump -p "$out/sornrumo.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
for dll in $dlls; do
  case "$dll" in
    kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|ws2_32.dll|setupapi.dll|comctl32.dll|comdlg32.dll|shell32.dll|\
    ole32.dll|oleaut32.dll|gdiplus.dll|uxtheme.dll|msvcrt.dll|api-ms-win-*.dll) ;;
    *) echo "sornrumo.exe needs $dll, which Windows does not bring" >&2; exit 1 ;;
  esac
done
makensis -V2 -DVERSION="$version" -DEXE="$PWD/$out/sornrumo.exe" -DOUTFILE="$PWD/$out/sornrumo-setup.exe" \
  installer/sornrumo.nsi
readme=$(mktemp -d)
cp "$out/sornrumo.exe" "$readme/"
sed -n '/^## Windows/,/^## [^W]/p' README.md | sed '$d' > "$readme/README.txt"
(cd "$readme" && zip -q -9 "$OLDPWD/$out/sornrumo-$version-win64.zip" sornrumo.exe README.txt)
rm -rf "$readme"
ls -l "$out"

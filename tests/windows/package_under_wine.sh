#!/usr/bin/env bash
# The folder a Windows user gets, as they get it: made from the build's programs by
# scripts/windows_folder.sh (which refuses a program that imports a DLL Windows does not ship),
# its zip unpacked into a new Wine prefix that has seen nothing of the build, and both programs
# started from there.
#   package_under_wine.sh <windows_folder.sh> <library prefix> <tavren.exe> <tavren-client.exe>
set -euo pipefail

folder_script=$1
libraries=$2
launcher=$3
viewer=$4

source "$(dirname "$0")/wine_display_test.sh"

bash "$folder_script" "$work/dist" "$libraries" "$launcher" "$viewer" >/dev/null ||
  fail "the folder was not made"
for file in tavren.exe tavren-client.exe README.txt licenses/OFL-Archivo.txt licenses/curl.txt; do
  [[ -s $work/dist/Tavren/$file ]] || fail "the folder has no $file"
done

unset DISPLAY
use_own_prefix
# Unpacked where a person might, in a folder whose name has a space.
unpacked="$WINEPREFIX/drive_c/Unpacked here"
mkdir -p "$unpacked"
python3 -m zipfile -e "$work/dist/Tavren.zip" "$unpacked" || fail "the zip did not unpack"
cd "$unpacked/Tavren"

wine tavren-client.exe --help >"$work/viewer.log" 2>&1 || fail "tavren-client.exe --help: $(cat "$work/viewer.log")"
grep -q "^tavren-client: the Tavren session window" "$work/viewer.log" ||
  fail "tavren-client.exe printed $(cat "$work/viewer.log")"
echo "tavren-client.exe starts: ok"
wine tavren.exe --registration >"$work/launcher.log" 2>&1 || true
grep -q "are not registered to open with Tavren" "$work/launcher.log" ||
  fail "tavren.exe --registration printed $(cat "$work/launcher.log")"
echo "tavren.exe starts: ok"

#!/usr/bin/env bash
# Makes the folder a Windows user runs from cross-built programs: <dist>/Tavren/ with tavren.exe,
# tavren-client.exe, the licences of the embedded fonts and of the libraries the programs carry,
# and a short read-me, then <dist>/Tavren.zip. The programs carry their runtime: it fails when
# one imports a DLL that Windows does not ship.
#   windows_folder.sh <dist> <library prefix> <tavren.exe> <tavren-client.exe>
# The embedded fonts' licences are those the build puts beside tavren.exe (licenses/).
set -euo pipefail
cd "$(dirname "$0")/.."

dist=$1
prefix=$2
launcher=$3
viewer=$4
folder=$dist/Tavren

rm -rf "$folder" "$dist/Tavren.zip"
mkdir -p "$folder/licenses"
x86_64-w64-mingw32-strip -o "$folder/tavren.exe" "$launcher"
x86_64-w64-mingw32-strip -o "$folder/tavren-client.exe" "$viewer"
cp "$(dirname "$launcher")"/licenses/* "$folder/licenses/"
# The libraries' licences (the copyright files of the sources they were built from); the
# test framework stays out, as no program links it.
for licence in "$prefix"/share/licenses/*.txt; do
  [[ $(basename "$licence") == googletest.txt ]] && continue
  cp "$licence" "$folder/licenses/"
done
cat >"$folder/README.txt" <<EOF
Tavren $(sed -n 's/^project(tavren VERSION \([^ ]*\).*/\1/p' CMakeLists.txt) for Windows 10 and later (64-bit)

tavren.exe         the launcher: sign in to your organisation's portal, see your desktops,
                   and open a ticket (a tavren:// link or a .tavren file).
tavren-client.exe  the viewer the launcher starts for each session; keep it beside
                   tavren.exe.

Nothing needs installing: unpack the folder anywhere and start tavren.exe. On its first start
it registers itself, for you alone, as the program that opens tavren:// links and .tavren
files (HKEY_CURRENT_USER\Software\Classes). To remove that registration:

    tavren.exe --unregister

The licences of the fonts and of the libraries the programs carry are in the licenses folder.
EOF
sed -i 's/$/\r/' "$folder/README.txt"

# Only the system's own DLLs: anything else would have to come from the build machine.
system_dlls='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|advapi32|ws2_32|iphlpapi|bcrypt|crypt32|secur32|normaliz|wldap32|imm32|winmm|version|setupapi|opengl32|shlwapi|comdlg32|uuid|dwmapi|uxtheme|msvcrt|ntdll|dbghelp|hid|cfgmgr32|mfplat|mfuuid|d3d11|dxgi|d3d9|dxva2|avrt|mmdevapi|ncrypt|rpcrt4|userenv|api-ms-win-[a-z0-9-]+)\.dll$'
for exe in "$folder"/*.exe; do
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  [[ -n $imports ]] || { echo "windows_folder.sh: no imports read from $exe" >&2; exit 1; }
  while read -r dll; do
    if ! grep -qiE "$system_dlls" <<<"$dll"; then
      echo "windows_folder.sh: $(basename "$exe") imports $dll, which Windows does not ship" >&2
      exit 1
    fi
  done <<<"$imports"
done
# Compressed, with Python's own zip writer (no zip program needed).
python3 - "$dist" <<'EOF'
import os, sys, zipfile
dist = sys.argv[1]
with zipfile.ZipFile(os.path.join(dist, "Tavren.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
    for root, dirs, files in os.walk(os.path.join(dist, "Tavren")):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            archive.write(path, os.path.relpath(path, dist))
EOF
echo "$folder"

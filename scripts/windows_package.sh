#!/usr/bin/env bash
# The folder a Windows user runs: builds the programs for x86_64-w64-mingw32 as a release (in a
# build folder of its own, without tests) and makes build/windows/dist/Tavren/ with tavren.exe,
# tavren-client.exe when the viewer builds for Windows, the licences of the embedded fonts and of
# the libraries the programs carry, and a short read-me, then a zip of it. The programs carry
# their runtime: the check at the end fails when one imports a DLL that Windows does not ship.
#   bash scripts/windows.sh package     (TAVREN_JOBS sets the jobs)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${TAVREN_JOBS:-$(nproc)}
prefix=$(bash scripts/setup_windows.sh | tail -1)
modules=$1
build=${TAVREN_WINDOWS_PACKAGE_BUILD:-build/windows-release}
dist=build/windows/dist
folder=$dist/Tavren

if ! grep -qxF "TAVREN_WINDOWS_PREFIX:UNINITIALIZED=$prefix" "$build/CMakeCache.txt" 2>/dev/null; then
  rm -f "$build/CMakeCache.txt"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DTAVREN_WINDOWS_PREFIX="$prefix" -DTAVREN_MODULES="$modules" -DCMAKE_BUILD_TYPE=Release \
  -DTAVREN_WERROR=ON -DTAVREN_TESTS=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
programs=(tavren)
if cmake --build "$build" --target help | grep -q '^tavren-client:'; then
  programs+=(tavren-client)
else
  echo "windows_package.sh: tavren-client does not build for Windows yet; the folder has tavren.exe only" >&2
fi
cmake --build "$build" -j "$jobs" --target "${programs[@]}"

rm -rf "$folder" "$dist/Tavren.zip"
mkdir -p "$folder/licenses"
for program in "${programs[@]}"; do
  exe=$(find "$build" -name "$program.exe" -not -path '*/CMakeFiles/*' | head -1)
  x86_64-w64-mingw32-strip -o "$folder/$program.exe" "$exe"
done
# The embedded fonts' licences, as the build puts them beside the launcher.
cp "$(dirname "$(find "$build" -name tavren.exe -not -path '*/CMakeFiles/*' | head -1)")"/licenses/* \
  "$folder/licenses/"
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
  while read -r dll; do
    if ! grep -qiE "$system_dlls" <<<"$dll"; then
      echo "windows_package.sh: $(basename "$exe") imports $dll, which Windows does not ship" >&2
      exit 1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done
(cd "$dist" && zip -qr Tavren.zip Tavren)
echo "$folder"

#!/usr/bin/env bash
# The Windows stage's set-up: installs the mingw-w64 cross toolchain and Wine from Debian and
# cross-builds the libraries the stage links from Debian's source packages, pinned below.
#   bash scripts/setup_windows.sh      prints the prefix of the built libraries on its last line
# The built libraries stay in a folder keyed by this script's contents and the toolchain
# file's (under $TAVREN_WINDOWS_CACHE, default ~/.cache/tavren-windows), so a fresh clone
# reuses them and a second run takes seconds. The machine's apt configuration is never
# changed: the sources are fetched through a source list of this script's own.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
toolchain_file=$repo/cmake/mingw-w64-x86_64.cmake
host=x86_64-w64-mingw32

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64 dpkg-dev cmake ninja-build pkg-config m4
  libtomlplusplus-dev libasio-dev
)
# Source packages and the versions built: each from bookworm or bookworm-updates (the
# security archive serves no sources).
sources=(
  googletest=1.12.1-0.2
  libzstd=1.5.4+dfsg2-5
  nettle=3.8.1-2
  fmtlib=9.1.0+ds1-2
  nlohmann-json3=3.11.2-2
  libsdl2=2.26.5+dfsg-1
  imgui=1.86+ds-1
)

jobs=${TAVREN_WINDOWS_JOBS:-$(nproc)}
key=$(cat "${BASH_SOURCE[0]}" "$toolchain_file" | sha256sum | cut -c1-16)
cache_root=${TAVREN_WINDOWS_CACHE:-$HOME/.cache/tavren-windows}
prefix=$cache_root/$key

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  for attempt in 1 2 3 4 5; do
    # Another apt run may hold the lock for a moment.
    if $sudo apt-get install -y --no-install-recommends "${missing[@]}"; then break; fi
    if ((attempt == 5)); then exit 1; fi
    sleep 15
  done
fi

if [[ -f $prefix/complete ]]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/src" "$work/build"

# The machine's own Debian mirror, from its apt sources.
mirror=$(grep -hoE '^(URIs:|deb) +[^ ]+' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
  awk '{print $2}' | grep -v -- '-security' | grep -E '/debian/?$' | head -1 || true)
mirror=${mirror:-http://deb.debian.org/debian}
printf 'deb-src %s bookworm main\ndeb-src %s bookworm-updates main\n' "$mirror" "$mirror" \
  >"$work/sources.list"
apt_options=(
  -o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/none"
  -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
  -o "Dir::Cache::archives=$work/archives" -o "APT::Sandbox::User=root"
)
apt-get "${apt_options[@]}" update
(cd "$work/src" && apt-get "${apt_options[@]}" source --only-source "${sources[@]}")

source_dir() {
  find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -1
}

stage=$prefix.partial
rm -rf "$stage"
mkdir -p "$stage"

cmake_build() {
  local name=$1
  local dir=$2
  shift 2
  cmake -S "$dir" -B "$work/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DCMAKE_INSTALL_PREFIX="$stage" \
    -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$work/build/$name" -j "$jobs"
  cmake --install "$work/build/$name"
}

cmake_build googletest "$(source_dir googletest)" -Dgtest_disable_pthreads=OFF
cmake_build zstd "$(source_dir libzstd)/build/cmake" -DZSTD_BUILD_PROGRAMS=OFF \
  -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF
cmake_build fmt "$(source_dir fmtlib)" -DFMT_DOC=OFF -DFMT_TEST=OFF
cmake_build nlohmann "$(source_dir nlohmann-json3)" -DJSON_BuildTests=OFF -DJSON_Install=ON
# toml++ and Asio are header-only: the headers of Debian's packages (toml++ 3.3.0+ds-1, whose
# source the mirror does not serve; Asio 1.22, as the Linux build has it) and a pkg-config
# file for toml++.
mkdir -p "$stage/include" "$stage/lib/pkgconfig"
cp -r /usr/include/toml++ /usr/include/asio /usr/include/asio.hpp "$stage/include/"
cat >"$stage/lib/pkgconfig/tomlplusplus.pc" <<EOF
prefix=$prefix
includedir=\${prefix}/include
Name: tomlplusplus
Description: TOML config file parser and serializer for C++
Version: 3.3.0
Cflags: -I\${includedir} -DTOML_HEADER_ONLY=1
EOF
# nettle with its own small bignum code, so no gmp is needed. Debian's patches leave
# configure.ac newer than what autoconf made of it: the generated files are made current, so
# that make does not ask for autoconf.
nettle=$(source_dir nettle)
touch "$nettle/aclocal.m4" && touch "$nettle/configure" "$nettle/config.h.in" && touch "$nettle/stamp-h.in"
(cd "$work/build" && mkdir nettle && cd nettle &&
  "$nettle/configure" --host=$host --prefix="$stage" --libdir="$stage/lib" --enable-mini-gmp --disable-shared \
    --disable-documentation --disable-openssl --disable-fat &&
  make -j "$jobs" && make install)

# SDL2, static, with its Windows video and audio drivers (OpenGL through WGL), and Dear ImGui as
# the Linux package has it: one static library of the core, the C++ string helpers and the SDL2
# and OpenGL3 backends, with imgui's bundled stb code (Debian's links its own stb package).
cmake_build sdl2 "$(source_dir libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
  -DSDL_TESTS=OFF
imgui=$(source_dir imgui)
mkdir -p "$work/build/imgui" "$stage/include/imgui/backends"
imgui_sources=(imgui.cpp imgui_demo.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp
  misc/cpp/imgui_stdlib.cpp backends/imgui_impl_sdl.cpp backends/imgui_impl_opengl3.cpp)
for file in "${imgui_sources[@]}"; do
  $host-g++-posix -O2 -std=c++17 -I"$imgui" -I"$stage/include/SDL2" -c "$imgui/$file" \
    -o "$work/build/imgui/$(basename "$file" .cpp).o"
done
$host-ar rcs "$stage/lib/libimgui.a" "$work/build/imgui"/*.o
cp "$imgui"/*.h "$imgui/misc/cpp/imgui_stdlib.h" "$stage/include/imgui/"
cp "$imgui"/backends/imgui_impl_sdl.h "$imgui"/backends/imgui_impl_opengl3*.h \
  "$stage/include/imgui/backends/"
cat >"$stage/lib/pkgconfig/imgui.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include/imgui

Name: imgui
Description: Bloat-free Immediate Mode Graphical User interface for C++
Version: 1.86
Requires: sdl2
URL: https://github.com/ocornut/imgui
Libs: -L\${libdir} -limgui
Libs.private: -lopengl32
Cflags: -I\${includedir}
EOF

# The pkg-config files name the final prefix.
find "$stage/lib/pkgconfig" -name '*.pc' -exec sed -i "s|$stage|$prefix|g" {} +
rm -rf "$prefix"
mv "$stage" "$prefix"
touch "$prefix/complete"
# Older keys' builds are of no more use.
find "$cache_root" -mindepth 1 -maxdepth 1 -type d ! -name "$key" -exec rm -rf {} +
echo "$prefix"

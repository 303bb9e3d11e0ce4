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
  meson nasm yasm icu-devtools libstb-dev
)
# Source packages and the versions built: each from bookworm or bookworm-updates (the
# security archive serves no sources).
sources=(
  googletest=1.12.1-0.2
  libzstd=1.5.4+dfsg2-5
  nettle=3.8.1-2
  fmtlib=9.1.0+ds1-2
  nlohmann-json3=3.11.2-2
  libtasn1-6=4.19.0-2+deb12u1
  gnutls28=3.7.9-2+deb12u7
  ngtcp2=0.12.1+dfsg-1+deb12u1
  ffmpeg=7:5.1.9-0+deb12u1
  dav1d=1.0.0-2+deb12u1
  libvpx=1.12.0-1+deb12u5
  opus=1.3.1-3
  libjpeg-turbo=1:2.1.5-2
  libpng1.6=1.6.39-2+deb12u5
  libisal=2.30.0-5
  libsdl2=2.26.5+dfsg-1
  imgui=1.86+ds-1
  curl=7.88.1-10+deb12u15
  icu=72.1-3+deb12u1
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

# One build of the cache at a time: a second run (another clone's, say) waits for the first and
# then finds its result, rather than clearing the half-built set under it.
mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9

if [[ -f $prefix/complete ]]; then
  echo "$prefix"
  exit 0
fi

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

# A static library's own dependencies stand in its pkg-config file's private fields, which a
# plain `pkg-config --libs` leaves out: they are folded into the public ones.
link_private_deps() {
  local file libs requires
  for file in "$@"; do
    libs=$(sed -n 's/^Libs\.private: *//p' "$file")
    requires=$(sed -n 's/^Requires\(\.private\)\?: *//p' "$file" | tr '\n' ' ')
    sed -i -e '/^Libs\.private:/d' -e '/^Requires\(\.private\)\?:/d' -e "s|^Libs: .*|& $libs|" "$file"
    echo "Requires: $requires" >>"$file"
  done
}

# libcurl for the launcher's portal client: HTTPS only, on Schannel, whose trust is the Windows
# certificate store; the library alone, without the curl program, tests and documentation.
curl=$(source_dir curl)
(cd "$work/build" && mkdir curl && cd curl &&
  PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig" PKG_CONFIG_PATH="" "$curl/configure" --host=$host \
    --prefix="$stage" --libdir="$stage/lib" --disable-shared --enable-static --with-schannel \
    --without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2 \
    --without-nghttp2 --without-ngtcp2 --without-nghttp3 --without-libssh2 --without-librtmp \
    --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
    --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
    --disable-gopher --disable-mqtt --disable-manual --disable-dependency-tracking &&
  make -j "$jobs" -C lib && make -C lib install && make -C include install &&
  make install-pkgconfigDATA)
link_private_deps "$stage/lib/pkgconfig/libcurl.pc"
# ICU for the portal address's international domain names (the URL standard's rules, as the
# Linux build has them): its common library alone, with data cut to the one table those rules
# need (UTS #46), so it builds quickly and the programs carry 60 kB of it, not 30 MB. A cross
# build packs its data with tools of this machine's: those of Debian's icu-devtools, built from
# the same source package, put where a build for this machine would have them. ICU is C++ whose
# threads are std::thread's: built with the POSIX thread model, as the programs are, so that
# both sides agree on what a std::mutex is.
icu=$(source_dir icu)/source
icu_version=$(basename "$(source_dir icu)")
icu_tools=$work/build/icu-tools
mkdir -p "$icu_tools/bin" "$icu_tools/config" "$work/build/icu-data"
for tool in $(dpkg -L icu-devtools | grep -E '/s?bin/'); do ln -s "$tool" "$icu_tools/bin/"; done
printf '%s\n' "CROSS_ICU_VERSION=${icu_version#icu-}" 'TOOLEXEEXT=' "TOOLBINDIR=$icu_tools/bin" \
  'TOOLLIBDIR=' 'INVOKE=' 'PKGDATA_INVOKE=' >"$icu_tools/config/icucross.mk"
printf '%s\n' "CURR_FULL_DIR?=\$(shell pwd | sed 's/ /\\\\ /g')" >"$icu_tools/config/icucross.inc"
icu_data=$(echo "$icu"/data/in/icudt*l.dat)
"$icu_tools/bin/icupkg" -d "$work/build/icu-data" -x uts46.nrm "$icu_data"
"$icu_tools/bin/icupkg" -tl -s "$work/build/icu-data" -a uts46.nrm new "$icu_data"
(cd "$work/build" && mkdir icu && cd icu &&
  CC=$host-gcc-posix CXX=$host-g++-posix "$icu/configure" --host=$host --prefix="$stage" \
    --libdir="$stage/lib" --with-cross-build="$icu_tools" --with-data-packaging=static \
    --disable-shared --enable-static --disable-tools --disable-tests --disable-samples \
    --disable-extras --disable-icuio --disable-layoutex &&
  mkdir -p lib && make -j "$jobs" -C common && make -C data && make -C common install &&
  make install-pkgconfig)
# Its static libraries on Windows have names of their own (libsicuuc.a, sicudt.a), which its
# pkg-config file does not; their users must not take its functions as imported from a DLL.
mv "$stage/lib/libsicuuc.a" "$stage/lib/libicuuc.a"
install -m644 "$work/build/icu/lib/sicudt.a" "$stage/lib/libicudt.a"
rm "$stage/lib/pkgconfig/icu-i18n.pc"
sed -i 's|^Cflags:.*|& -DU_STATIC_IMPLEMENTATION|' "$stage/lib/pkgconfig/icu-uc.pc"
link_private_deps "$stage/lib/pkgconfig/icu-uc.pc"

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

# TLS and QUIC: libtasn1, GnuTLS on nettle (its mini-gmp stands in for gmp), ngtcp2 with its
# GnuTLS crypto. GnuTLS without p11-kit, IDN or TPM; on Windows its system trust is the
# Windows certificate store, which needs nothing here. Only the libraries are built.
tasn1=$(source_dir libtasn1-6)
(cd "$work/build" && mkdir tasn1 && cd tasn1 &&
  "$tasn1/configure" --host=$host --prefix="$stage" --libdir="$stage/lib" --disable-shared \
    --disable-doc --disable-valgrind-tests --disable-gcc-warnings --disable-dependency-tracking &&
  make -j "$jobs" -C lib && make -C lib install)
gnutls=$(source_dir gnutls28)
# Debian's patches add gnulib's hashed list to gl/Makefile.am, which its build regenerates
# with automake; the generated file gets the two objects instead, and maintainer mode stays
# off so that make does not ask for automake.
sed -i 's/^am_libgnu_la_OBJECTS = /&gl_linkedhash_list.lo gl_list.lo /' "$gnutls/gl/Makefile.in"
(cd "$work/build" && mkdir gnutls && cd gnutls &&
  PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig" PKG_CONFIG_PATH="" "$gnutls/configure" --host=$host \
    --prefix="$stage" --libdir="$stage/lib" --disable-shared --enable-static --with-nettle-mini \
    --with-included-unistring --without-p11-kit --without-idn --without-tpm --without-tpm2 \
    --without-zlib --without-brotli --without-zstd --disable-tools --disable-tests --disable-doc \
    --disable-manpages --disable-nls --disable-cxx --disable-guile --disable-libdane \
    --disable-srp-authentication --disable-anon-authentication --disable-heartbeat-support \
    --disable-gost --disable-dtls-srtp-support --disable-maintainer-mode \
    --disable-dependency-tracking --disable-gcc-warnings --disable-valgrind-tests \
    --disable-full-test-suite &&
  make -j "$jobs" && make install)
# The header declares GnuTLS's variables (gnutls_free) as imported from its DLL; from the
# static library they are linked as they are.
sed -i 's/^# define _SYM_EXPORT __declspec(dllimport)$/# define _SYM_EXPORT/' \
  "$stage/include/gnutls/gnutls.h"
grep -q '^# define _SYM_EXPORT$' "$stage/include/gnutls/gnutls.h"
cmake_build ngtcp2 "$(source_dir ngtcp2)" -DTAVREN_WINDOWS_PREFIX="$stage" -DENABLE_GNUTLS=ON \
  -DENABLE_OPENSSL=OFF -DENABLE_SHARED_LIB=OFF -DENABLE_STATIC_LIB=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_Libev=ON -DCMAKE_DISABLE_FIND_PACKAGE_Libnghttp3=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_CUnit=ON -DCMAKE_DISABLE_FIND_PACKAGE_Jemalloc=ON
# The prefix holds static libraries only, and CMake's pkg-config targets read only Libs and
# Requires: GnuTLS's private needs become its own. ngtcp2's static libraries take the names
# its pkg-config files give, and their users the define that static linking asks for.
gnutls_pc=$stage/lib/pkgconfig/gnutls.pc
gnutls_private=$(sed -n 's/^Libs.private://p' "$gnutls_pc")
gnutls_requires=$(sed -n 's/^Requires.private://p' "$gnutls_pc")
sed -i -e '/^Libs.private:/d' -e '/^Requires.private:/d' -e "s|^Libs:.*|& $gnutls_private|" \
  "$gnutls_pc"
echo "Requires:$gnutls_requires" >>"$gnutls_pc"
for library in ngtcp2 ngtcp2_crypto_gnutls; do
  mv "$stage/lib/lib${library}_static.a" "$stage/lib/lib$library.a"
  sed -i 's|^Cflags:.*|& -DNGTCP2_STATICLIB|' "$stage/lib/pkgconfig/lib$library.pc"
done
echo "Requires: gnutls, libngtcp2" >>"$stage/lib/pkgconfig/libngtcp2_crypto_gnutls.pc"
# The media libraries: only the decoders and the parts of each that the programs link, static,
# without their programs, tests and documentation.
cmake_build libpng "$(source_dir libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF \
  -DPNG_TESTS=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON
link_private_deps "$stage/lib/pkgconfig/libpng.pc" "$stage/lib/pkgconfig/libpng16.pc"
# libjpeg-turbo: the TurboJPEG library alone (its install step would build the tools too).
jpeg=$(source_dir libjpeg-turbo)
cmake -S "$jpeg" -B "$work/build/libjpeg-turbo" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF -DREQUIRE_SIMD=ON -DCMAKE_INSTALL_PREFIX="$stage"
cmake --build "$work/build/libjpeg-turbo" -j "$jobs" --target turbojpeg-static
install -m644 "$work/build/libjpeg-turbo/libturbojpeg.a" "$stage/lib/"
install -m644 "$jpeg/turbojpeg.h" "$stage/include/"
install -m644 "$work/build/libjpeg-turbo/pkgscripts/libturbojpeg.pc" "$stage/lib/pkgconfig/"
# Opus fortifies its calls, which on mingw would make every program link libssp: not here.
(cd "$work/build" && mkdir opus && cd opus &&
  "$(source_dir opus)/configure" --host=$host --prefix="$stage" --disable-shared --disable-doc \
    --disable-extra-programs CPPFLAGS=-D_FORTIFY_SOURCE=0 &&
  make -j "$jobs" && make install)
cat >"$work/meson-cross.txt" <<EOF
[binaries]
c = '$host-gcc'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
pkg-config = 'pkg-config'
nasm = 'nasm'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
# dav1d with both bit depths: a 10-bit stream must decode to be refused by its depth.
meson setup "$work/build/dav1d" "$(source_dir dav1d)" --cross-file "$work/meson-cross.txt" \
  --prefix="$stage" --libdir=lib --buildtype=release --default-library=static \
  -Denable_tools=false -Denable_tests=false -Denable_examples=false
meson compile -C "$work/build/dav1d" -j "$jobs"
meson install -C "$work/build/dav1d"
(cd "$work/build" && mkdir libvpx && cd libvpx &&
  CROSS=$host- "$(source_dir libvpx)/configure" --target=x86_64-win64-gcc --prefix="$stage" \
    --libdir="$stage/lib" --enable-static --disable-shared --disable-vp9 --disable-vp8-encoder \
    --disable-examples --disable-tools --disable-docs --disable-unit-tests --disable-install-bins \
    --disable-webm-io --disable-libyuv --as=nasm &&
  make -j "$jobs" && make install)
link_private_deps "$stage/lib/pkgconfig/vpx.pc"
# FFmpeg: the H.264 and HEVC decoders with their parsers and Direct3D paths, and swscale.
# Nothing is detected from the build machine.
(cd "$work/build" && mkdir ffmpeg && cd ffmpeg &&
  "$(source_dir ffmpeg)/configure" --prefix="$stage" --enable-cross-compile --cross-prefix=$host- \
    --arch=x86_64 --target-os=mingw32 --pkg-config=pkg-config --enable-static --disable-shared \
    --disable-debug --disable-doc --disable-programs --disable-network --disable-autodetect \
    --disable-everything --disable-avdevice --disable-avformat --disable-avfilter \
    --disable-swresample --disable-postproc --enable-w32threads --enable-d3d11va --enable-dxva2 \
    --enable-decoder=h264,hevc --enable-parser=h264,hevc \
    --enable-hwaccel=h264_d3d11va,h264_d3d11va2,h264_dxva2,hevc_d3d11va,hevc_d3d11va2,hevc_dxva2 &&
  make -j "$jobs" && make install)
# ISA-L: the erasure code alone, with the assembler its mingw build asks for (yasm); it has
# no install step of its own for that build.
cp -r "$(source_dir libisal)" "$work/build/isa-l"
make -C "$work/build/isa-l" -f Makefile.unx -j "$jobs" arch=mingw host_cpu=x86_64 \
  units=erasure_code have_threads=n CC=$host-gcc AR=$host-ar DEBUG= lib
install -m644 "$work/build/isa-l/bin/isa-l.a" "$stage/lib/libisal.a"
mkdir -p "$stage/include/isa-l"
install -m644 "$work/build/isa-l/include/erasure_code.h" "$work/build/isa-l/include/gf_vect_mul.h" \
  "$stage/include/isa-l/"
cat >"$stage/lib/pkgconfig/libisal.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: libisal
Description: Library for storage systems
Version: 2.30.0
Libs: -L\${libdir} -lisal
Cflags: -I\${includedir}
EOF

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
# stb_image, which the launcher decodes its icon with, from Debian's package as the Linux build
# links it: its header and the one source that holds its code.
mkdir -p "$stage/include/stb" "$work/build/stb"
cp /usr/include/stb/stb_image.h "$stage/include/stb/"
printf '#define STB_IMAGE_IMPLEMENTATION\n#include "stb_image.h"\n' >"$work/build/stb/stb_image.c"
$host-gcc-posix -O2 -I"$stage/include/stb" -c "$work/build/stb/stb_image.c" -o "$work/build/stb/stb_image.o"
$host-ar rcs "$stage/lib/libstb.a" "$work/build/stb/stb_image.o"
cat >"$stage/lib/pkgconfig/stb.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include/stb

Name: stb
Description: single-file image and audio processing libraries for C/C++
Version: $(dpkg-query -W -f='${Version}' libstb-dev)
Libs: -L\${libdir} -lstb
Cflags: -I\${includedir}
EOF
cat >"$stage/lib/pkgconfig/imgui.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include/imgui

Name: imgui
Description: Bloat-free Immediate Mode Graphical User interface for C++
Version: 1.86
Requires: sdl2, stb
URL: https://github.com/ocornut/imgui
Libs: -L\${libdir} -limgui
Libs.private: -lopengl32
Cflags: -I\${includedir}
EOF

# The licences of everything the programs may carry, for the folder a Windows user gets: each
# source package's copyright file, and those of the Debian packages used as they are (zlib,
# toml++, Asio, stb, and the mingw-w64 runtime and GCC's, which the programs link statically).
mkdir -p "$stage/share/licenses"
for source in "${sources[@]}"; do
  name=${source%%=*}
  cp "$(source_dir "$name")/debian/copyright" "$stage/share/licenses/$name.txt"
done
for package in libz-mingw-w64-dev libtomlplusplus-dev libasio-dev libstb-dev mingw-w64-x86-64-dev \
  gcc-mingw-w64-x86-64-posix-runtime; do
  cp "/usr/share/doc/$package/copyright" "$stage/share/licenses/$package.txt"
done

# The pkg-config files name the final prefix.
find "$stage/lib/pkgconfig" -name '*.pc' -exec sed -i "s|$stage|$prefix|g" {} +
rm -rf "$prefix"
mv "$stage" "$prefix"
touch "$prefix/complete"
# Older keys' builds are of no more use.
find "$cache_root" -mindepth 1 -maxdepth 1 -type d ! -name "$key" -exec rm -rf {} +
echo "$prefix"

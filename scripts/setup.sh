#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again:
# apt is only touched when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache python3 clang-format
  clang-14 libclang-rt-14-dev
  libgnutls28-dev nettle-dev gnutls-bin openssl
  libngtcp2-dev libngtcp2-crypto-gnutls-dev
  libasio-dev nlohmann-json3-dev libtomlplusplus-dev libfmt-dev
  libzstd-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-gnutls-dev libicu-dev
  libcurl4-gnutls-dev libidn2-dev libicu-dev
  libavcodec-dev libavutil-dev libswscale-dev libdav1d-dev libvpx-dev libturbojpeg0-dev
  libjpeg62-turbo-dev libopus-dev libsdl2-dev libpng-dev libgl-dev libgl1-mesa-dri libimgui-dev
  libisal-dev
  coturn ngtcp2-server ngtcp2-client
  xvfb xauth imagemagick x11-apps xclip xdotool sox chromium openbox xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

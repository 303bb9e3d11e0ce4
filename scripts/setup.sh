#!/usr/bin/env bash
# Installs the Debian packages a command needs, and nothing when they are there already:
#   bash scripts/setup.sh run    building the programs and running them (scripts/run.sh)
#   bash scripts/setup.sh test   that, and the tools only the tests use (scripts/test.sh)
# No service starts: a policy-rc.d refuses every start while apt installs, and afterwards
# every service the packages enabled (coturn's TURN server, ngtcp2-server's QUIC server; not
# systemd's own units) is disabled, and stopped where systemd runs. The tests start their own peers from the
# programs. The set-up then checks that none of those units is enabled or running.
set -euo pipefail

purpose=${1:-test}

# Compiler, build tools and the libraries the programs link (the demo peers that run.sh starts
# need no more), and what the launcher's fonts are made with.
build_packages=(
  build-essential cmake ninja-build pkg-config git ccache
  libgnutls28-dev nettle-dev
  libngtcp2-dev libngtcp2-crypto-gnutls-dev
  libasio-dev nlohmann-json3-dev libtomlplusplus-dev libfmt-dev
  libzstd-dev zlib1g-dev
  libcurl4-gnutls-dev libidn2-dev libicu-dev
  libavcodec-dev libavutil-dev libswscale-dev libdav1d-dev libvpx-dev libturbojpeg0-dev
  libjpeg62-turbo-dev libopus-dev libsdl2-dev libpng-dev libgl-dev libimgui-dev
  libisal-dev libfontconfig-dev
  python3-fonttools python3-brotli
)
# What the programs load or start while they run: the GL drivers, the system's certificate
# store, the desktop's opener for links, certtool, with which the demo peers make the demo
# deployment's certificates, and fontconfig with a font for the scripts the launcher's own
# fonts lack (Cyrillic, Greek, Arabic).
run_packages=(libgl1-mesa-dri ca-certificates xdg-utils gnutls-bin fontconfig fonts-dejavu-core)
# Only the tests: GoogleTest, benchmarks, fuzzing, LLVM's linker for the Windows stage, an X server and desktop tools, independent
# peers (coturn, ngtcp2's examples, Chromium), picture, sound and video tools (ffmpeg is the
# decode benchmarks' reference), the formatter, and a CJK font for names the launcher draws
# with the system's fonts.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev lld-14 python3 openssl clang-format
  xvfb xauth x11-apps xclip xdotool openbox imagemagick sox ffmpeg libxfixes-dev
  coturn ngtcp2-server ngtcp2-client chromium fonts-wqy-microhei
)
# Units that packages of the list enable on install. Checked on every run, so a machine set
# up before this script disabled them is mended too.
known_units=(coturn.service ngtcp2d.service)

case $purpose in
  run) packages=("${build_packages[@]}" "${run_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: bash scripts/setup.sh run|test" >&2
    exit 2
    ;;
esac

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi

# The packages of the arguments that are installed, one a line.
installed_of() {
  dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null |
    awk '$2 == "install" && $3 == "ok" && $4 == "installed" {print $1}' || true
}

# The units enabled through systemd's links, one a line.
enabled_units() {
  find /etc/systemd/system -path '*.wants/*' -printf '%f\n' 2>/dev/null | sort -u
}

systemd_runs() {
  [[ -d /run/systemd/system ]] && command -v systemctl >/dev/null
}

# Whether a unit is enabled: systemd's answer where there is a systemctl, its links otherwise.
unit_enabled() {
  local unit=$1
  if command -v systemctl >/dev/null &&
    [[ $(systemctl is-enabled "$unit" 2>/dev/null || true) == enabled ]]; then
    return 0
  fi
  grep -qxF "$unit" <<<"$(enabled_units)"
}

# Whether the System V init links would start the unit's script at boot.
starts_at_boot() {
  compgen -G "/etc/rc[2-5].d/S??${1%.service}" >/dev/null
}

unit_running() {
  systemd_runs && systemctl is-active --quiet "$1"
}

# Disables a unit and stops it where systemd runs. Without systemctl, the helper that the
# packages' scripts enabled it with takes the links away.
quiet_unit() {
  local unit=$1
  if unit_enabled "$unit"; then
    if command -v systemctl >/dev/null; then
      $sudo systemctl disable --quiet "$unit" 2>/dev/null || true
    elif command -v deb-systemd-helper >/dev/null; then
      $sudo deb-systemd-helper disable "$unit" 2>/dev/null || true
    fi
  fi
  if starts_at_boot "$unit" && command -v update-rc.d >/dev/null; then
    $sudo update-rc.d "${unit%.service}" disable >/dev/null 2>&1 || true
  fi
  if unit_running "$unit"; then $sudo systemctl stop "$unit"; fi
}

# Fails when a unit is still enabled or running.
check_quiet() {
  local unit failed=0
  for unit in "$@"; do
    if unit_enabled "$unit" || starts_at_boot "$unit"; then
      echo "setup: $unit is still enabled" >&2
      failed=1
    fi
    if unit_running "$unit"; then
      echo "setup: $unit is still running" >&2
      failed=1
    fi
  done
  return "$failed"
}

install_refusing_starts() {
  local policy=/usr/sbin/policy-rc.d ours=0
  # 101: "action forbidden by policy"; invoke-rc.d and deb-systemd-invoke ask it before
  # starting anything. A policy that is there already is the machine's and stays.
  if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\n# scripts/setup.sh: no service starts while it installs.\nexit 101\n' |
      $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    ours=1
  fi
  local status=0
  $sudo apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@" ||
    status=$?
  if ((ours)); then $sudo rm -f "$policy"; fi
  return "$status"
}

declare -A present=()
while read -r p; do present[$p]=1; done < <(installed_of "${packages[@]}")
missing=()
for p in "${packages[@]}"; do
  [[ -n ${present[$p]:-} ]] || missing+=("$p")
done

newly_enabled=()
if ((${#missing[@]})); then
  echo "setup ($purpose): installing ${missing[*]}"
  before=$(enabled_units)
  install_refusing_starts "${missing[@]}"
  mapfile -t newly_enabled < <(comm -13 <(echo "$before") <(enabled_units))
fi

# The launcher's fonts (SIL Open Font License 1.1), from the npm registry into a folder of
# the build, never globally; the build instances and subsets them (python3-fonttools).
font_packages=(@fontsource-variable/archivo@5.3.0 @fontsource/michroma@5.3.0)
font_folder="$(cd "$(dirname "$0")/.." && pwd)/build/fonts"
if [[ ! -e $font_folder/node_modules/@fontsource/michroma/package.json ||
  ! -e $font_folder/node_modules/@fontsource-variable/archivo/package.json ]]; then
  echo "setup ($purpose): installing the fonts ${font_packages[*]} into $font_folder"
  # Debian's npm, unless the machine has one already (a Node.js of its own brings its npm).
  command -v npm >/dev/null || install_refusing_starts npm
  mkdir -p "$font_folder"
  npm install --prefix "$font_folder" --no-save --no-audit --no-fund "${font_packages[@]}" >/dev/null
fi

# Whether a unit that the install enabled may run a service of a package: a service or a
# socket, and not one of systemd's own (a console's getty, when the install brought systemd).
package_service() {
  local unit=$1 file owner
  [[ $unit == *.service || $unit == *.socket ]] || return 1
  file=/lib/systemd/system/${unit/@*./@.}
  owner=$(dpkg-query -S "$file" 2>/dev/null | cut -d: -f1 || true)
  [[ -n $owner && ! $owner =~ ^(systemd|udev)($|-) ]]
}

units=()
for unit in "${known_units[@]}"; do
  if [[ -e /lib/systemd/system/$unit ]] || grep -qxF "$unit" <<<"$(enabled_units)"; then
    units+=("$unit")
  fi
done
for unit in "${newly_enabled[@]}"; do
  if [[ -n $unit ]] && package_service "$unit"; then units+=("$unit"); fi
done
if ((${#units[@]})); then
  for unit in "${units[@]}"; do
    quiet_unit "$unit"
  done
  check_quiet "${units[@]}"
fi

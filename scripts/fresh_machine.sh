#!/usr/bin/env bash
# Tries the two commands as a new user would, on a fresh Debian 12 minimal system: a chroot
# made with debootstrap (as root; it downloads Debian's packages). Into it goes a copy of
# this working tree's committed files, then:
#   1. bash scripts/run.sh    the packages it installed are listed; it must build both
#                             programs and save the capture's pictures;
#   2. bash scripts/test.sh   the packages it installed in addition are listed; it must pass;
#   3. no unit is enabled and no process runs in the chroot afterwards.
# Each step's output goes to a log under the report folder; its last lines show here.
#
#   sudo bash scripts/fresh_machine.sh [--run-only] [ROOT]
# ROOT (default /var/tmp/tavren-fresh) is made anew; TAVREN_FRESH_MIRROR picks the mirror,
# TAVREN_JOBS the build's jobs inside.
set -euo pipefail
cd "$(dirname "$0")/.."

run_only=0
if [[ ${1:-} == --run-only ]]; then
  run_only=1
  shift
fi
root=${1:-/var/tmp/tavren-fresh}
mirror=${TAVREN_FRESH_MIRROR:-http://deb.debian.org/debian}
report=${TAVREN_FRESH_REPORT:-$(pwd)/build/fresh-machine}
[[ $(id -u) -eq 0 ]] || {
  echo "fresh_machine: run it as root (debootstrap and chroot need it)" >&2
  exit 2
}

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[i]}" 2>/dev/null || true
  done
}
trap unmount_all EXIT

mount_into() {
  local target=$root$2
  mkdir -p "$target"
  mount "${@:3}" "$1" "$target"
  mounted+=("$target")
}

# The units enabled in the chroot, one a line.
enabled_units() {
  find "$root/etc/systemd/system" -path '*.wants/*' -printf '%f\n' 2>/dev/null | sort -u
}

# The packages installed in the chroot, one a line.
packages() {
  chroot "$root" dpkg-query -W -f='${Status} ${Package}\n' | awk '$3 == "installed" {print $4}' |
    sort
}

# Runs one command in the chroot, its output in the report; the last lines shown.
step() {
  local name=$1 started status=0
  shift
  started=$(date +%s)
  # npm trusts only its own list of authorities unless told of the system's store.
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    TAVREN_JOBS="${TAVREN_JOBS:-$(nproc)}" ${NODE_EXTRA_CA_CERTS:+NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt} \
    bash -c "cd /src && $*" >"$report/$name.log" 2>&1 ||
    status=$?
  echo "fresh_machine: $name ended with status $status after $(($(date +%s) - started)) s"
  tail -n 15 "$report/$name.log"
  return "$status"
}

mkdir -p "$report"
if ! command -v debootstrap >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi
rm -rf "$root"
echo "fresh_machine: making a minimal Debian 12 in $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$report/debootstrap.log" 2>&1
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A host behind a TLS-inspecting proxy trusts the proxy's authority through
# /usr/local/share/ca-certificates; the chroot goes out through the same proxy, so it gets them
# too (the system's store takes them in once the set-up installs ca-certificates).
if [[ -d /usr/local/share/ca-certificates ]]; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp -r /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi
mount_into proc /proc -t proc
mount_into sysfs /sys -t sysfs
mount_into /dev /dev --bind
mount_into devpts /dev/pts -t devpts
mount_into tmpfs /dev/shm -t tmpfs
mount_into tmpfs /tmp -t tmpfs

# The committed files only, as a clone would have them.
mkdir -p "$root/src"
git archive --format=tar HEAD | tar -x -C "$root/src"
packages >"$report/packages-fresh.txt"
enabled_units >"$report/units-fresh.txt"

step run "bash scripts/run.sh"
packages >"$report/packages-after-run.txt"
comm -13 "$report/packages-fresh.txt" "$report/packages-after-run.txt" >"$report/installed-by-run.txt"
echo "fresh_machine: run.sh installed $(wc -l <"$report/installed-by-run.txt") packages" \
  "(listed in $report/installed-by-run.txt)"
ls -l "$root/src/build/release/src/desktop/tavren" "$root/src/build/release/src/client/tavren-client" \
  "$root/src/build/release/demo-capture/"

if ((!run_only)); then
  step test "bash scripts/test.sh"
  packages >"$report/packages-after-test.txt"
  comm -13 "$report/packages-after-run.txt" "$report/packages-after-test.txt" \
    >"$report/installed-by-test.txt"
  echo "fresh_machine: test.sh installed $(wc -l <"$report/installed-by-test.txt") more packages" \
    "(listed in $report/installed-by-test.txt)"
fi

# Nothing the set-up installed may be enabled, nor may anything still run in the chroot.
enabled_units >"$report/units-after.txt"
new_units=$(comm -13 "$report/units-fresh.txt" "$report/units-after.txt")
echo "fresh_machine: units enabled by the set-up: ${new_units:-none}"
running=()
for proc in /proc/[0-9]*; do
  if [[ $(readlink "$proc/root" 2>/dev/null) == "$root" ]]; then
    running+=("$(basename "$proc"): $(tr '\0' ' ' <"$proc/cmdline")")
  fi
done
if ((${#running[@]})); then
  printf 'fresh_machine: still running in the chroot: %s\n' "${running[@]}"
  exit 1
fi
echo "fresh_machine: nothing runs in the chroot"
[[ -z $new_units ]]

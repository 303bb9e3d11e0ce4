#!/usr/bin/env bash
# What only the benchmarks need beyond `bash scripts/setup.sh test`: ffmpeg (the decode
# benchmarks' reference, which the test set-up also brings) and the quinn reference of
# bench_quic, built offline from Debian's Rust crate sources (librust-quinn-dev and what it
# depends on, under /usr/share/cargo/registry) into build/quinn_peer. Not part of the tests.
#   bash scripts/setup_bench.sh
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi

packages=(librust-quinn-dev librust-rustls-pemfile-dev librust-tokio-dev ffmpeg)
# Debian's cargo, unless the machine has one already.
command -v cargo >/dev/null || packages+=(cargo)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup_bench: installing ${missing[*]}"
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# bench/quinn_peer/.cargo/config.toml points cargo at the Debian registry, offline.
(cd "$root/bench/quinn_peer" &&
  CARGO_TARGET_DIR="$root/build/quinn_peer" cargo build --release --locked -j "${JOBS:-2}")
echo "setup_bench: quinn peer at $root/build/quinn_peer/release/quinn-bench-peer"

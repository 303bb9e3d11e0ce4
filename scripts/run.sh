#!/usr/bin/env bash
# Sets up, builds the optimised release of the programs it runs and runs the viewer's main
# job: a capture of both screens of the demo deployment (a broker and a media host on
# loopback, showing a moving test picture on two monitors), for which it builds the viewer
# tavren-client and the demo deployment's peers. `run.sh window` shows the demo deployment's
# desktop in the viewer's window instead (it needs a display; `xvfb-run` gives one).
# `run.sh launcher [ticket]` builds the launcher tavren and the viewer it starts, and opens
# the launcher's window. With other arguments, builds tavren-client and runs it with them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run

build=build/release
client="$build/src/client/tavren-client"
window=false
if [ "${1:-}" = launcher ]; then
  bash scripts/release_build.sh tavren tavren-client
  exec "$build/src/desktop/tavren" "${@:2}"
elif [ "${1:-}" = window ] && [ "$#" -eq 1 ]; then
  window=true
elif [ "$#" -gt 0 ]; then
  bash scripts/release_build.sh tavren-client
  exec "$client" "$@"
fi
bash scripts/release_build.sh tavren-client tavren-demo-peers
echo "Built: $(pwd)/$client"

out_dir="${TAVREN_DEMO_OUT:-$build/demo-capture}"
mkdir -p "$out_dir"
rm -f "$out_dir"/screen*.png

seconds=120
if $window; then seconds=86400; fi
# TAVREN_DEMO_DATAGRAMS=1: the host sends its video as datagrams with FEC, a few lost.
peer_args=(--seconds "$seconds")
if [ "${TAVREN_DEMO_DATAGRAMS:-}" = 1 ]; then peer_args+=(--datagram-video); fi
coproc PEERS { exec "$build/tests/peers/demo/tavren-demo-peers" "${peer_args[@]}"; }
peers_pid=$PEERS_PID
console=$(mktemp)
trap 'kill "$peers_pid" 2>/dev/null || true; wait "$peers_pid" 2>/dev/null || true; rm -f "$console"' EXIT
read -r _ broker <&"${PEERS[0]}"
read -r _ roots <&"${PEERS[0]}"

if $window; then
  status=0
  TAVREN_TLS_ROOTS="$roots" "$client" --max-monitors 2 connect "$broker" demo-tenant \
    demo-credential demo-desktop || status=$?
  exit "$status"
fi

# The viewer logs to its console as well as to its session log; here the console's log lines
# stay out of sight (the file has them all) and the capture's own lines show.
status=0
NO_COLOR=1 TAVREN_TLS_ROOTS="$roots" "$client" --max-monitors 2 capture "$broker" demo-tenant \
  demo-credential demo-desktop "$out_dir/screen.png" >"$console" || status=$?
log_line='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z +(TRACE|DEBUG|INFO|WARN|ERROR) '
grep -Ev "$log_line" "$console" || true
session_log=$(sed -n "s/.*client: this session's log is also being written to a file path=//p" \
  "$console" | head -n 1)

if ((status == 0)); then
  echo "The pictures were saved in $(cd "$out_dir" && pwd):"
  for picture in "$out_dir"/screen*.png; do
    echo "  $(cd "$(dirname "$picture")" && pwd)/$(basename "$picture")"
  done
fi
if [[ -n $session_log ]]; then
  echo "The session's log: $session_log"
else
  # No file of its own (TAVREN_CLIENT_LOG_DIR=off, or it could not be made): the console's.
  echo "The session's log lines:"
  grep -E "$log_line" "$console" || true
fi
exit "$status"

# What the checks of the Windows programs under Wine share, sourced by each: a work folder that
# goes at the end with everything the check started, a failure that shows the check's logs, a
# bounded poll, window shots, an X server with openbox of the check's own, and a Wine prefix
# with a server of the check's own. `limit` (seconds, default 60) bounds each wait; shots are
# kept in $TAVREN_TEST_SHOTS when it is set.

limit=${limit:-60}
work=$(mktemp -d)
own_prefix=""
# Only the check's own server: the stage's, of the prefix it was given, goes on.
cleanup() {
  if [[ -n $own_prefix ]]; then WINEPREFIX=$own_prefix wineserver -k >/dev/null 2>&1 || true; fi
  [[ -n ${wm:-} ]] && kill "$wm" 2>/dev/null || true
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The logs the check wrote into its work folder go with the failure.
fail() {
  echo "FAILED: $*" >&2
  for log in "$work"/*.log; do
    [[ -f $log ]] && { echo "--- $(basename "$log")" >&2; tail -n 40 "$log" >&2; }
  done
  exit 1
}

# Polls the command until it succeeds, for the limit at most: what it looks at (an X window, a
# log line, a picture) belongs to another program and sends no signal to wait on.
wait_for() {
  local until=$((SECONDS + limit))
  while ! "$@"; do
    ((SECONDS < until)) || return 1
    sleep 0.2
  done
}

# A shot of the window (an X window id, or root) named after what it shows; prints its path.
shots=0
shoot() {
  local shot=$work/$1-$((shots++)).png
  import -window "$2" "$shot"
  [[ -n ${TAVREN_TEST_SHOTS:-} ]] && cp "$shot" "$TAVREN_TEST_SHOTS/wine-$(basename "$shot")"
  echo "$shot"
}
# The window's picture is neither black (not drawn yet) nor one flat colour.
drawn() {
  local shot
  shot=$(shoot "$1" "$2")
  awk -v mean="$(convert "$shot" -format '%[fx:mean]' info:)" \
    -v spread="$(convert "$shot" -format '%[fx:standard_deviation]' info:)" \
    'BEGIN { exit !(mean > 0.05 && spread > 0.02) }'
}

# An X server of the check's own, managed by openbox, as DISPLAY. Before any Wine server of
# the check's: Wine's desktop keeps the display its server's first program met.
start_display() {
  local display_file=$work/display
  Xvfb -displayfd 3 -noreset -screen 0 1280x900x24 -nolisten tcp 3>"$display_file" </dev/null \
    >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  wait_for test -s "$display_file" || fail "Xvfb did not start"
  export DISPLAY=:$(head -1 "$display_file")
  unset XDG_CONFIG_DIRS XDG_DATA_DIRS WAYLAND_DISPLAY
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm=$!
  wait_for sh -c "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'" ||
    fail "openbox did not manage the screen"
}

# Makes the prefix at $work/prefix the check's (a copy of the one given, or a new one when
# none is), as WINEPREFIX, with a server of its own started detached: a server that a program
# of the check started would hold ctest's output open.
use_own_prefix() {
  own_prefix=$work/prefix
  if [[ -n ${1:-} ]]; then
    cp -a "$1" "$own_prefix"
  else
    WINEPREFIX=$own_prefix wineboot --init >/dev/null 2>&1 || fail "no new Wine prefix"
    WINEPREFIX=$own_prefix wineserver -w
  fi
  export WINEPREFIX=$own_prefix WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  wineserver -p </dev/null >/dev/null 2>&1 &
}

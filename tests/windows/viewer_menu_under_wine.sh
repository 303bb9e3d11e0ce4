#!/usr/bin/env bash
# The viewer's demo window under Wine as a person meets it: on an X server of its own with
# openbox, in a copy of the build's Wine prefix with a server of its own, its native menu bar
# (Wine draws it in the window's X window, above the client area) driven with xdotool and
# looked at with ImageMagick.
#   viewer_menu_under_wine.sh <tavren-client.exe>    (in the Wine prefix WINEPREFIX names)
# Shots are kept in $TAVREN_TEST_SHOTS when it is set.
set -euo pipefail

viewer=$1
source "$(dirname "$0")/wine_display_test.sh"

logged() { grep -qF -- "$1" "$work/viewer.log"; }
# The X windows of the program that are on screen: its window, and a menu while one is open.
shown_windows() { xdotool search --onlyvisible --pid "$wine_pid" 2>/dev/null | wc -l; }
more_shown_than() { (($(shown_windows) > $1)); }
only_window_shown() { (($(shown_windows) == 1)); }
size_is() { [[ $(size_of "$window") == "$1" ]]; }
size_of() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }

start_display
use_own_prefix "$WINEPREFIX"
export TAVREN_LOG=info NO_COLOR=1 TAVREN_CLIENT_LOG_DIR=off
export APPDATA= LOCALAPPDATA=

wine "$viewer" >"$work/viewer.log" 2>&1 &
viewer_pid=$!
demo_window() { xdotool search --onlyvisible --name '^Tavren \(demo\)' 2>/dev/null | head -1; }
has_demo_window() { test -n "$(demo_window)"; }
wait_for has_demo_window || fail "the demo window was not shown"
window=$(demo_window)
wine_pid=$(xdotool getwindowpid "$window")
wait_for drawn demo "$window" || fail "the demo window was not drawn"
logged "menu bar unavailable" && fail "the window has no menu bar"
before=$(size_of "$window")
echo "demo window shown with its menu bar: $(shoot demo "$window")"

# Opens the View menu with a click on its title, the bar's first, and waits for its popup.
open_view_menu() {
  local shown
  shown=$(shown_windows)
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  # A click that comes while Wine is still leaving the menu's modal loop (just after an Escape
  # closed it) goes to that loop and opens nothing: as a person would, click again.
  local until=$((SECONDS + limit))
  while ((SECONDS < until)); do
    xdotool mousemove --window "$window" 20 9 click 1
    limit=5 wait_for more_shown_than "$shown" && return 0
  done
  fail "the View menu did not open"
}

# Frame Rate in Title Bar, the ninth of View's entries: its mark is set and the viewer acts.
open_view_menu
echo "View menu open: $(shoot view-menu root)"
xdotool key Down Down Down Down Down Down Down Down Down Return
wait_for logged "menu: frame rate in the title bar; it applies within a second on=true" ||
  fail "the click on Frame Rate in Title Bar did not reach the viewer"
title_has_rate() { xdotool getwindowname "$window" | grep -q " fps$"; }
wait_for title_has_rate ||
  fail "the title did not show the frame rate"
open_view_menu
echo "View menu with the mark: $(shoot view-menu-marked root)"
# The first Escape closes the popup and leaves the bar selected; the second leaves the bar.
xdotool key Escape Escape
wait_for only_window_shown || fail "the View menu did not close"

# Full Screen takes the bar off: the client area is the whole display; F11 puts it back.
open_view_menu
xdotool key Down Down Return
wait_for logged "menu: after toggle now_fullscreen=true inner=1280x900" ||
  fail "full screen from the menu did not take the whole display"
echo "full screen: $(shoot full-screen "$window")"
xdotool key F11
wait_for logged "f11: after toggle now_fullscreen=false" || fail "F11 did not leave full screen"
wait_for size_is "$before" ||
  fail "the window came back at $(size_of "$window"), not $before"
echo "back from full screen with the menu bar: $(shoot windowed "$window")"

xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 >/dev/null 2>&1 || true
viewer_ended() { ! kill -0 "$viewer_pid" 2>/dev/null; }
wait_for viewer_ended || fail "the viewer did not close"
echo "all passed"

#!/usr/bin/env bash
# The Windows launcher as a person meets it under Wine: on an X server of its own with openbox,
# in a copy of the build's Wine prefix with a server of its own, driven with xdotool and looked
# at with ImageMagick (Wine's windows are X windows). A stand-in viewer beside it, named as the
# viewer, records how the launcher started it.
#   launcher_under_wine.sh <tavren.exe> <stub viewer .exe>    (in the Wine prefix WINEPREFIX names)
# Shots are kept in $TAVREN_TEST_SHOTS when it is set.
set -euo pipefail

launcher=$1
stub=$2
source "$(dirname "$0")/wine_display_test.sh"

start_display
use_own_prefix "$WINEPREFIX"
windows_path() { winepath -w "$1" 2>/dev/null; }

mkdir -p "$work/bin"
cp "$launcher" "$work/bin/tavren.exe"
cp "$stub" "$work/bin/tavren-client.exe"
exe=$work/bin/tavren.exe

# The registration round trip in the prefix's registry.
command_key='HKCU\Software\Classes\tavren\shell\open\command'
wine "$exe" --registration >"$work/registration-before.log" 2>&1 || true
grep -q "are not registered to open with Tavren" "$work/registration-before.log" ||
  fail "a fresh prefix read as registered: $(cat "$work/registration-before.log")"
wine "$exe" --register >"$work/register.log" 2>&1 || fail "--register failed"
wine reg query "$command_key" /ve >"$work/reg-query.log" 2>&1 || fail "no open command after --register"
grep -qF "$(windows_path "$exe")" "$work/reg-query.log" || fail "the open command names another program"
wine "$exe" --registration >"$work/registration.log" 2>&1 || true
grep -q "This copy of Tavren opens" "$work/registration.log" ||
  fail "--registration after --register: $(cat "$work/registration.log")"
wine "$exe" --unregister >"$work/unregister.log" 2>&1 || fail "--unregister failed"
if wine reg query "$command_key" /ve >/dev/null 2>&1; then fail "the open command stayed after --unregister"; fi
echo "registration round trip: ok"

# A saved development connection, which the launcher starts with the development credential.
# Wine sets the folder variables from the prefix's own profile, whatever this side says: the
# file goes into the copy's roaming folder.
appdata=$(winepath -u "$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')" 2>/dev/null)
[[ -d $appdata ]] || fail "no roaming folder in the prefix: $appdata"
mkdir -p "$appdata/tavren"
cat >"$appdata/tavren/client.json" <<'EOF'
{"connections":{"c-1":{"id":"c-1","name":"Saved desk","broker":"127.0.0.1:4433","tenant":"lab","desktop":"d-1","last_used_unix_ms":0}}}
EOF
record=$work/viewer-args.txt
export TAVREN_NO_REGISTER=1 TAVREN_LOG=info NO_COLOR=1 TAVREN_DEV_CREDENTIAL=dev-secret
export STUB_VIEWER_RECORD=$(windows_path "$record") STUB_VIEWER_RECORD_ENV=TAVREN_DEV_CREDENTIAL

wine "$exe" >"$work/launcher.log" 2>&1 &
launcher_pid=$!
# What the stand-in viewer recorded, its Windows line ends read as this machine's.
recorded() { [[ -f $record ]] && tr -d '\r' <"$record"; }
recorded_line() { recorded | grep -qx -- "$1"; }
launcher_window() { xdotool search --onlyvisible --name '^Tavren$' 2>/dev/null | head -1; }
has_launcher_window() { test -n "$(launcher_window)"; }
wait_for has_launcher_window || fail "the launcher's window was not shown"
window=$(launcher_window)
wait_for drawn desktops-page "$window" || fail "the desktops page was not drawn"
echo "desktops page shown: $(shoot desktops-page "$window")"

# From the filter: New connection, its arrow, the saved row, and the row's Connect.
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool key --window "$window" slash
xdotool key --window "$window" Tab Tab Tab Tab
shoot connect-focused "$window" >/dev/null
xdotool key --window "$window" space
wait_for recorded_line connect || fail "the saved connection did not start the viewer"
expected=$'connect\n127.0.0.1:4433\nlab\n-\nd-1\n'
[[ $(recorded | sed -n '1,5p')$'\n' == "$expected" ]] || fail "the viewer was started with $(recorded)"
recorded_line TAVREN_DEV_CREDENTIAL=dev-secret || fail "the viewer did not get the credential"
echo "saved connection started the viewer: ok"
rm -f "$record"

# The launcher closes with its window.
close_launcher() {
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 >/dev/null 2>&1 || true
  wait_for sh -c "! kill -0 $launcher_pid 2>/dev/null" || fail "the launcher did not close"
}
close_launcher
echo "launcher closed: ok"

# A ticket link on the command line starts the viewer with a private file that holds the
# ticket; the viewer holds on until the file is checked, since the launcher removes the ticket
# file once its viewer has ended. (A link handed over to a running launcher is not tried here:
# Wine's socket table names no socket's owner, so a later launch finds no listener it can trust
# and takes over.)
expires=$(($(date +%s) * 1000 + 600000))
base64url() { base64 -w0 | tr '+/' '-_' | tr -d '='; }
descriptor=$(printf '{"session":"s-1","host":"host-7","desktop":"Design desk","media_token":"secret-token","via_relay":false,"expires_at_unix_ms":%s}' "$expires")
envelope=$(printf '{"v":1,"payload":"%s","alg":"ES256","sig":"MEUCIQ","chain":["MIIB"]}' "$(printf '%s' "$descriptor" | base64url)")
link="tavren://connect/$(printf '%s' "$envelope" | base64url)"
hold=$work/viewer-holds
export STUB_VIEWER_HOLD=$(windows_path "$hold") STUB_VIEWER_WINDOW="Stand-in viewer"
wine "$exe" "$link" >"$work/ticket-launch.log" 2>&1 &
launcher_pid=$!
wait_for recorded_line open || fail "the ticket did not start the viewer"
ticket=$(recorded | sed -n 2p)
[[ $(cat "$(winepath -u "$ticket" 2>/dev/null)") == "$envelope" ]] ||
  fail "the viewer's ticket file holds another ticket"
grep -q "session launched" "$work/ticket-launch.log" || fail "the launcher did not log the viewer's start"
wait_for has_launcher_window || fail "the launcher's window was not shown with the ticket"
window=$(launcher_window)
wait_for drawn ticket-opened "$window" || fail "the launcher's window was not drawn with the ticket"
echo "ticket link started the viewer: $(shoot ticket-opened "$window")"

# The same machine's ticket again, typed into the dialog the first one left open: the
# launcher brings the running viewer's window, which it showed minimised, back instead of
# starting another.
viewer_window() { xdotool search --name '^Stand-in viewer$' 2>/dev/null | head -1; }
has_viewer_window() { test -n "$(viewer_window)"; }
wait_for has_viewer_window || fail "the stand-in viewer made no window"
viewer=$(viewer_window)
# Iconic to the window manager, and off the screen.
minimised() {
  xprop -id "$viewer" WM_STATE 2>/dev/null | grep -q "window state: Iconic" &&
    xwininfo -id "$viewer" 2>/dev/null | grep -q "Map State: IsUnMapped"
}
wait_for minimised || fail "the stand-in viewer's window is not minimised"
echo "stand-in viewer minimised: $(shoot viewer-minimised root)"
rm -f "$record"
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool mousemove --window "$window" 495 328 click 1
xdotool type --window "$window" --delay 5 "$link"
xdotool key --window "$window" Return
# Back at its size, not the strip Wine draws for a minimised window.
restored() {
  xprop -id "$viewer" WM_STATE 2>/dev/null | grep -q "window state: Normal" &&
    xwininfo -id "$viewer" 2>/dev/null | grep -q "Map State: IsViewable" &&
    [[ $(xwininfo -id "$viewer" 2>/dev/null | awk '/Width:/ { print $2 }') -ge 400 ]]
}
wait_for restored || fail "the running viewer's window was not brought back: $(shoot not-raised root)"
# And in front, as a person would see it: the window manager's active window.
active_window() { xdotool getactivewindow 2>/dev/null; }
in_front() { [[ $(active_window) == "$viewer" ]]; }
wait_for in_front ||
  fail "the running viewer's window came back but not to the front (active: $(active_window)" \
    "$(xdotool getactivewindow getwindowname 2>/dev/null)): $(shoot not-in-front root)"
[[ ! -f $record ]] || fail "a second viewer was started for the same machine"
echo "minimised viewer raised: $(shoot viewer-raised root)"
rm -f "$hold"
close_launcher
echo "all passed"

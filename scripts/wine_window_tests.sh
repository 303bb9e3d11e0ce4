#!/usr/bin/env bash
# The viewer's window tests of this machine's build run against the Windows build's
# tavren-client.exe under Wine: each test starts its own Xvfb, openbox and loopback peers, and
# the Windows program (TAVREN_TEST_WINE_CLIENT) in place of this machine's, in the Wine prefix
# of WINEPREFIX, with no Wine server running yet. scripts/windows.sh runs it last.
#   bash scripts/wine_window_tests.sh <the Windows build folder>
# The test program is scripts/test.sh's debug build (build/test, or TAVREN_TEST_BUILD),
# configured and built here when it is missing. TAVREN_JOBS sets the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
windows_build=$1
linux_build=${TAVREN_TEST_BUILD:-build/test}
jobs=${TAVREN_JOBS:-$(nproc)}

# The tests that drive the window and the session as a person does, without the drawn menu's
# spots (the native menu bar takes its place on Windows).
tests=(
  ViewerWindowBinaryTest.TheDemoWindowAsAPersonSeesAndUsesIt
  ViewerWindowBinaryTest.ConnectShowsTheHostsPictureTitledWithItsDesktop
  ViewerWindowBinaryTest.AVerifiedTicketShowsTheHostsPictureTitledWithItsDesktopName
  ViewerWindowBinaryTest.AHostThatDropsTheSessionIsReconnectedInTheSameWindow
  ViewerWindowBinaryTest.ABrokerPortThatRefusesSaysSoUnderTheStatus
  ViewerInputBinaryTest.KeysPointerWheelAndButtonsReachTheHostAsTheyArePressed
  ViewerInputBinaryTest.TheViewersShortcutsActHereAndNeverReachTheHostAsKeys
  ViewerInputBinaryTest.KeysHeldWhenTheWindowLosesTheFocusAreReleasedOnTheHost
  ViewerInputBinaryTest.TheClipboardGoesBothWays
  ViewerInputBinaryTest.TheHostsClipboardSentAsTheLaneOpensReachesTheLocalClipboard
  ViewerInputBinaryTest.TheClipboardGoesBothWaysWithAnotherWindowsProgram
  ViewerInputBinaryTest.FullScreenHoldsTheInputAndItsMenuKeepsItsClicks
  ViewerMonitorsBinaryTest.EachHostScreenHasItsWindowUntilClosedAndTheFocusSetsThePace
  ViewerMonitorsBinaryTest.ASecondScreensWindowLeavesTheMainWindowsTitleAndMenuInSight
  ViewerMonitorsBinaryTest.AScreenTheHostNoLongerListsTakesItsWindowWithIt
  ViewerMonitorsBinaryTest.AMonitorsWindowTellsThatTheSessionIsReconnecting
  ViewerMonitorsBinaryTest.TheEveryScreenShortcutGivesTheOnlyDisplayToTheFirstScreen
  ViewerMonitorsBinaryTest.TheHostsPointerIsDrawnHiddenWhenPaintedAndFollowedWhenItMoves
)
# Not here: ViewerDisplaysBinaryTest, whose X server has two screens. Wine's X11 driver puts
# every window on the server's default screen, so a Windows program sees one display there.

[[ -f $linux_build/CMakeCache.txt ]] || bash scripts/configure_test_build.sh "$linux_build"
cmake --build "$linux_build" -j "$jobs" --target tavren_client_tests
program=$linux_build/src/client/tavren_client_tests
export TAVREN_TEST_WINE_CLIENT=$PWD/$windows_build/src/client/tavren-client.exe
# The other Windows program of the clipboard's test.
export TAVREN_TEST_WINE_CLIPBOARD_PEER=$PWD/$windows_build/tests/windows/tavren-clipboard-peer.exe
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# One test at a time, each in a process of its own: they share the prefix. As on this machine
# (scripts/run_tests.sh), a window test that fails runs once more, and one that passes only then
# is printed as such.
status=0
for test in "${tests[@]}"; do
  started=$SECONDS
  passed=""
  for attempt in 1 2; do
    # Only a guard against a hang: a test waits 60 s at most for each thing it waits on.
    if timeout 600 "$program" --gtest_filter="$test" --gtest_brief=1; then
      passed=$attempt
      break
    fi
    wineserver -k >/dev/null 2>&1 || true
  done
  case $passed in
    1) echo "wine_window_tests.sh: passed in $((SECONDS - started)) s: $test" ;;
    2) echo "wine_window_tests.sh: passed only on its second try: $test" ;;
    *)
      echo "wine_window_tests.sh: failed twice: $test"
      status=1
      ;;
  esac
done
exit $status

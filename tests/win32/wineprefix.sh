#!/bin/sh
# The wine prefix of the win32 tests: "start" makes it when it is missing,
# starts the wineserver that the tests share and an X server for the tests
# that show windows (its display number in $KVN_XVFB_FILE, its process in
# $KVN_XVFB_FILE.pid); "run" runs a test program under wine on that
# display, with the program's font file ($KVN_FONT_FILE) in the prefix's
# system directory as an installation puts it; "gtest" runs a test program
# so and fails when it ended without its report; "stop" ends both.
set -eu
case "$1" in
  start)
    mkdir -p "$WINEPREFIX"
    # Xvfb first: the prefix's desktop, started with its first program,
    # shows every program's windows on the display it was started with.
    # Xvfb picks a free display and writes its number once it accepts
    # clients.  Its screen is $KVN_XVFB_SCREEN, else 1280 x 1024.
    rm -f "$KVN_XVFB_FILE"
    Xvfb -displayfd 3 -screen 0 "${KVN_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp 3>"$KVN_XVFB_FILE" </dev/null >/dev/null 2>&1 &
    echo $! >"$KVN_XVFB_FILE.pid"
    while ! grep -q '[0-9]' "$KVN_XVFB_FILE" 2>/dev/null; do
      kill -0 "$(cat "$KVN_XVFB_FILE.pid")" || exit 1
      sleep 0.1
    done
    DISPLAY=":$(cat "$KVN_XVFB_FILE")"
    export DISPLAY
    # A server that stays until it is told to go, so each test program does
    # not start and stop one of its own.
    # Its output goes nowhere: CTest waits for the output of a test to end.
    wineserver -p </dev/null >/dev/null 2>&1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i </dev/null >/dev/null 2>&1
    fi
    # The prefix's services start with the first program and stay with the
    # server: started here, they hold no test's output open.  That program
    # has the frames drawn as on Windows, captions and borders included (by
    # default wine leaves them to a window manager, and the test's X server
    # has none), and has wine place the windows itself, so that hiding or
    # closing one waits for no window manager either.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    ;;
  run|gtest)
    mode=$1
    shift
    font="$WINEPREFIX/drive_c/windows/system32/kvnfont.fon"
    if [ -n "${KVN_FONT_FILE:-}" ] && [ -f "$KVN_FONT_FILE" ] && ! cmp -s "$KVN_FONT_FILE" "$font"; then
      # Renamed into place: a program running meanwhile reads a whole file.
      cp "$KVN_FONT_FILE" "$font.$$" && mv "$font.$$" "$font"
    fi
    DISPLAY=":$(cat "$KVN_XVFB_FILE")"
    export DISPLAY
    if [ "$mode" = run ]; then
      exec wine "$@"
    fi
    # A test program that crashes under wine can end with exit code 0: it
    # has passed only when it also wrote its report at the end.
    report=$(mktemp "${TMPDIR:-/tmp}/kvn-gtest.XXXXXX")
    rm -f "$report"
    rc=0
    # The report's name as the program sees it: the root is wine's drive Z:.
    wine "$@" "--gtest_output=xml:Z:$(printf '%s' "$report.xml" | tr / '\\\\')" || rc=$?
    if [ "$rc" -eq 0 ] && ! grep -q '<testsuites' "$report.xml" 2>/dev/null; then
      echo "The test program ended without writing its report: it did not run to its end." >&2
      rc=1
    fi
    rm -f "$report.xml"
    exit "$rc"
    ;;
  stop)
    wineserver -k || true
    if [ -f "$KVN_XVFB_FILE.pid" ]; then
      kill "$(cat "$KVN_XVFB_FILE.pid")" 2>/dev/null || true
      rm -f "$KVN_XVFB_FILE.pid" "$KVN_XVFB_FILE"
    fi
    ;;
esac

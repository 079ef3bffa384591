#!/bin/sh
# The wine prefix of the win32 tests: "start" makes it when it is missing and
# starts the wineserver that the tests share; "stop" ends that server.
set -eu
case "$1" in
  start)
    mkdir -p "$WINEPREFIX"
    # A server that stays until it is told to go, so each test program does
    # not start and stop one of its own.
    # Its output goes nowhere: CTest waits for the output of a test to end.
    wineserver -p </dev/null >/dev/null 2>&1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i </dev/null >/dev/null 2>&1
    fi
    # The prefix's services start with the first program and stay with the
    # server: started here, they hold no test's output open.
    wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k || true
    ;;
esac

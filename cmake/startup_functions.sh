#!/bin/sh
# Writes cmake/startup_functions.txt, the functions that kvnview runs as it
# starts, which its link lays out together at the front of the program's
# text (see CMakeLists.txt).  The list comes from two runs of the program of
# a build (RelWithDebInfo, the build users make) under valgrind's callgrind:
# a run without screen that only quits, and the first screen of "make run"
# (the shipped configuration and the example's start-up script on an X
# server of its own), quit once its windows are up.  The functions of the
# first run come first.
#
#   cmake/startup_functions.sh [BUILD]      (default: build)
#
# Needs valgrind, Xvfb, xdotool, xwininfo, xwd and the X fonts of "make deps".
# Run it again when the start-up has changed much: a function that is not
# in the list only lies elsewhere in the text.
set -eu

source=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
out="$source/cmake/startup_functions.txt"
program="$build/kvnview"
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for tool in valgrind Xvfb xdotool xwininfo xwd; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
[ -x "$program" ] || { echo "no program $program" >&2; exit 1; }

# The functions of the program that a callgrind output names, in the order
# of the output, each once (callgrind marks recursion levels with 'N).
functions() {
  awk -v program="$program" '
    function name(table, v) {
      if (match(v, /^\([0-9]+\)/)) {
        id = substr(v, 2, RLENGTH - 2)
        if (length(v) > RLENGTH) table[id] = substr(v, RLENGTH + 2)
        return table[id]
      }
      return v
    }
    /^c?ob=/ { v = name(obs, substr($0, index($0, "=") + 1)); if ($0 ~ /^ob=/) mine = (v == program); next }
    /^c?fn=/ {
      v = name(fns, substr($0, index($0, "=") + 1))
      if ($0 !~ /^fn=/ || !mine) next
      sub(/\047[0-9]+$/, "", v)
      if (v !~ /^(0x|\()/ && !(v in seen)) { seen[v] = 1; print v }
    }
  ' "$1"
}

callgrind() {
  output=$1
  shift
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$output" "$@" >/dev/null 2>&1
}

# 1. No screen, quit at once.
printf 'OS=\nID=kvn\n\nSCREEN=OFF\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=OFF\n' >"$work/cfg.kvn"
printf 'QUIT 0\n' >"$work/quit.cmm"
KVNSYS="$build/sys" KVNTMP="$work/" callgrind "$work/quit.out" "$program" -c "$work/cfg.kvn,$work/quit.cmm"

# 2. The first screen of "make run": its windows up, then QUIT typed in the
# command line of the main window.
fonts="$source/sys/fonts"
for d in /usr/share/fonts/X11/misc /usr/share/fonts/X11/75dpi /usr/share/fonts/X11/100dpi; do
  [ -d "$d" ] && fonts="$fonts,$d"
done
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -fp "$fonts,built-ins" -noreset >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
tries=0
until [ -s "$work/display" ]; do
  tries=$((tries + 1)); [ $tries -le 200 ] || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
DISPLAY=:$(head -1 "$work/display")
export DISPLAY
KVNSYS="$build/sys" KVNTMP="$work/" callgrind "$work/screen.out" "$program" \
  -c "$source/sys/config.kvn,$source/sys/example/start.cmm" &
run=$!
# The script's last window is the registers'; the screen is complete when
# two pictures of it in a row are the same.
picture() { timeout 20 xwd -root -silent 2>/dev/null | cksum; }
tries=0
until timeout 10 xwininfo -root -children 2>/dev/null | grep -q '"B::Register.view"' &&
      a=$(picture) && sleep 1 && [ "$a" = "$(picture)" ]; do
  tries=$((tries + 1)); [ $tries -le 300 ] || { echo "the windows did not open" >&2; kill $run; exit 1; }
  sleep 1
done
main=$(timeout 10 xdotool search --name '^KORVANE$' | head -1)
eval "$(timeout 10 xdotool getwindowgeometry --shell "$main")"
timeout 10 xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
timeout 60 xdotool type --delay 200 'QUIT'
timeout 10 xdotool key Return
wait $run || true

# Each part in the order of the names, so that the list changes little from
# one run of this script to the next.
functions "$work/quit.out" | LC_ALL=C sort >"$work/quit.fns"
{
  echo "# The functions that kvnview runs as it starts (cmake/startup_functions.sh"
  echo "# writes this list): without screen first, then those that the first"
  echo "# screen of \"make run\" adds."
  cat "$work/quit.fns"
  functions "$work/screen.out" | grep -vxF -f "$work/quit.fns" | LC_ALL=C sort || true
} >"$out.new"
mv "$out.new" "$out"
echo "$(grep -vc '^#' "$out") functions in $out"

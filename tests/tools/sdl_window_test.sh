#!/usr/bin/env bash
# The demo in a real SDL window on a virtual X display shows what the headless window shows.
#
#   sdl_window_test.sh DEMO COMPARE WORK_DIR HAVE_SDL
#
# Runs the demo headless, then with VFW_VIDEO=sdl under xvfb-run; once the SDL run has written its
# presented frame and holds the picture still, a dump of the window (xwd) is compared with the
# headless presented frame. The two presented frames must also be byte-identical. Exit status 77
# (skipped) when the build has no SDL backend or xvfb-run or xwd is missing.
set -u

if [ "${1:-}" = "--inside" ]; then
  # Under xvfb-run: DISPLAY names the virtual display.
  demo=$2 compare=$3
  # The software renderer keeps the window's pixels independent of the machine's GL stack.
  export VFW_VIDEO=sdl VFW_WINDOW_TITLE=QRN06 SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=software
  # SDL's video start loads the X and D-Bus libraries, which keep some allocations to process exit
  # (some from modules unloaded by then, so suppressions cannot name them). Leaks of the engine are
  # looked for in the headless run and the other tests.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  "$demo" --hold 120 --still sdl.png > sdl.log 2>&1 &
  pid=$!
  # The demo says "showing the screen" once its frame is written and checked, and then keeps the
  # picture still until it is asked to stop. Bounded: 30 s.
  held=0
  for _ in $(seq 300); do
    if grep -q "^showing the screen" sdl.log; then held=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  matched=0
  if [ "$held" = 1 ]; then
    # The SDL thread shows new client pixels shortly after they arrive: try a few dumps (bounded).
    for _ in $(seq 50); do
      if xwd -silent -name QRN06 -out window.xwd 2> xwd.log && "$compare" window.xwd headless.png > compare.log 2>&1
      then matched=1; break; fi
      sleep 0.1
    done
  fi
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  demo_status=$?
  echo "--- demo under SDL (exit status $demo_status):"
  cat sdl.log
  [ "$held" = 1 ] || { echo "FAIL: the demo under SDL did not reach the point where it holds the picture"; exit 1; }
  echo "--- window against the headless presented frame:"
  cat xwd.log compare.log 2>/dev/null
  [ "$matched" = 1 ] || { echo "FAIL: the SDL window does not show the headless presented frame"; exit 1; }
  [ "$demo_status" = 0 ] || { echo "FAIL: the demo under SDL ended with status $demo_status"; exit 1; }
  tail -n 1 sdl.log | grep -q "^vfw_demo: OK" || { echo "FAIL: the demo under SDL gave no OK verdict"; exit 1; }
  cmp sdl.png headless.png || { echo "FAIL: the presented frames under SDL and headless differ"; exit 1; }
  echo "OK: the SDL window shows the headless presented frame"
  exit 0
fi

demo=$1 compare=$2 work=$3 have_sdl=$4
skip() { echo "skipped: $*"; exit 77; }
[ "$have_sdl" = 1 ] || skip "this build has no SDL window backend (Debian package libsdl2-dev)"
command -v xvfb-run > /dev/null || skip "xvfb-run is not installed (Debian package xvfb)"
command -v xwd > /dev/null || skip "xwd is not installed (Debian package x11-apps)"

rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
env -u VFW_VIDEO -u VFW_SCREEN -u VFW_WINDOW_TITLE "$demo" headless.png > headless.log 2>&1
status=$?
if [ "$status" != 0 ]; then
  cat headless.log
  echo "FAIL: the headless demo ended with status $status"
  exit 1
fi
# A screen larger than the window, so that the window opens at its full size.
exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --inside "$demo" "$compare"

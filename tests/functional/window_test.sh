#!/usr/bin/env bash
# The real executable in a private desktop (scripts/with-desktop): the window's
# size limits, single-instance hand-over, closing, and starting without a bus.
# usage: window_test.sh path/to/vantor
set -uo pipefail
app=$1
failures=0
pass() { echo "ok   - $*"; }
fail() { echo "FAIL - $*"; failures=$((failures + 1)); }

find_window() {
  # The top-level window titled exactly "Vantor".
  for _ in $(seq 1 200); do
    local w
    w=$(xdotool search --onlyvisible --name '^Vantor$' 2>/dev/null | head -n 1)
    if [ -n "$w" ]; then echo "$w"; return 0; fi
    sleep 0.1
  done
  return 1
}

wm_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null; }

"$app" >"$HOME/first.log" 2>&1 &
first=$!
if ! win=$(find_window); then
  fail "the window did not appear"; cat "$HOME/first.log"; exit 1
fi
pass "window appeared"

hints=$(xprop -id "$win" WM_NORMAL_HINTS)
if grep -q "program specified minimum size: 1280 by 720" <<<"$hints"; then
  pass "minimum size is 1280x720"
else
  fail "minimum size hint missing: $hints"
fi
grep -q "maximum size" <<<"$hints" && fail "a maximum size is set" || pass "no maximum size"
geometry=$(xdotool getwindowgeometry "$win" | grep Geometry)
[[ "$geometry" == *"1920x1080"* ]] && pass "initial size 1920x1080" || fail "initial size: $geometry"

# Try to shrink it: the window manager honours the hint.
xdotool windowsize "$win" 800 600; sleep 0.5
geometry=$(xdotool getwindowgeometry "$win" | grep Geometry)
size=${geometry##* }
w=${size%x*}; h=${size#*x}
if [ "$w" -ge 1280 ] && [ "$h" -ge 720 ]; then pass "refused to shrink below 1280x720 ($size)"; else fail "shrank to $size"; fi

# Minimise it, then launch again: the second process ends, the first comes back focused.
xdotool windowminimize "$win"; sleep 0.5
wm_state "$win" | grep -q _NET_WM_STATE_HIDDEN && pass "minimised" || fail "could not minimise: $(wm_state "$win")"
start=$(date +%s%N)
timeout 30 "$app" >"$HOME/second.log" 2>&1
rc=$?
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
[ $rc -eq 0 ] && pass "second launch exited with 0 after ${elapsed} ms" || fail "second launch exit code $rc"
sleep 0.5
count=$(xdotool search --onlyvisible --name '^Vantor$' | wc -l)
[ "$count" -eq 1 ] && pass "still one window" || fail "$count windows"
wm_state "$win" | grep -q _NET_WM_STATE_HIDDEN && fail "first window still minimised" || pass "first window restored"
[ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ] && pass "first window focused" || fail "first window not focused"
kill -0 $first 2>/dev/null && pass "first instance still running" || fail "first instance died"

# Closing the window ends the process.
xdotool windowactivate --sync "$win" 2>/dev/null; xdotool key alt+F4
for _ in $(seq 1 100); do kill -0 $first 2>/dev/null || break; sleep 0.1; done
if kill -0 $first 2>/dev/null; then fail "process still running after its window closed"; kill $first; else pass "closing the window ended the process"; fi
wait $first 2>/dev/null

# Without a session bus nothing guards the single instance, but the app still starts.
DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus "$app" >"$HOME/nobus.log" 2>&1 &
nobus=$!
if win2=$(find_window); then pass "starts without a session bus"; else fail "did not start without a session bus"; fi
grep -q "cannot guard a single instance" "$HOME/nobus.log" && pass "says it cannot guard a single instance" \
  || fail "no message about the single instance: $(cat "$HOME/nobus.log")"
kill $nobus 2>/dev/null; wait $nobus 2>/dev/null

echo "window tests: $failures failure(s)"
[ $failures -eq 0 ]

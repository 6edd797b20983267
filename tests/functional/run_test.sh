#!/usr/bin/env bash
# `make run`'s last step in a private desktop and network: with nothing on
# MultiViewer's port it starts the simulator, opens the window, and stops the
# simulator when the window closes.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
pass() { echo "ok   - $*"; }
fail() { echo "FAIL - $*"; failures=$((failures + 1)); }
answers() {
  curl -s -m 2 -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
    --data '{"query":"{ __typename }"}' http://127.0.0.1:10101/api/graphql | grep -q 200
}

answers && { echo "port 10101 already answers here; this test needs it free"; exit 1; }

"$root/scripts/run" >"$HOME/run.log" 2>&1 &
run=$!
win=""
for _ in $(seq 1 300); do
  win=$(xdotool search --onlyvisible --name '^Vantor$' 2>/dev/null | head -n 1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] && pass "window opened" || fail "no window: $(cat "$HOME/run.log")"
grep -q "No MultiViewer on 127.0.0.1:10101: starting the simulator" "$HOME/run.log" \
  && pass "said it starts the simulator" || fail "no word about the simulator: $(cat "$HOME/run.log")"
answers && pass "simulator answers on 10101" || fail "nothing answers on 10101"

xdotool windowactivate --sync "$win" 2>/dev/null; xdotool key alt+F4
for _ in $(seq 1 100); do kill -0 $run 2>/dev/null || break; sleep 0.1; done
kill -0 $run 2>/dev/null && { fail "run script still going after the window closed"; kill $run; } \
  || pass "run script ended with the window"
sleep 0.5
answers && fail "simulator still answers after the app closed" || pass "simulator stopped"
grep -q "Simulator stopped." "$HOME/run.log" && pass "said the simulator stopped" || fail "no word about stopping"

echo "run tests: $failures failure(s)"
[ $failures -eq 0 ]

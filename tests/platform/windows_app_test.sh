#!/usr/bin/env bash
# vantor.exe on a system without the WebView2 runtime (Wine has none): it must
# say so on standard error and end with a failure status, without crashing and
# without waiting on a dialog.
#   windows_app_test.sh WINE-PREFIX VANTOR.EXE
set -uo pipefail

prefix=$1 exe=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
err=$(mktemp)
trap 'rm -f "$err"' EXIT

# The data folder must not matter for this: a fresh user profile has none yet.
timeout 120 "$here/scripts/with-wine" "$prefix" "$exe" 2>"$err"
rc=$?
cat "$err" >&2

if [ "$rc" -eq 124 ]; then
  echo "FAIL: vantor.exe did not end within two minutes (a dialog waiting?)" >&2
  exit 1
fi
if [ "$rc" -eq 0 ]; then
  echo "FAIL: vantor.exe ended with status 0 without a web runtime" >&2
  exit 1
fi
# A crash ends with an exception code (0xC0000005 and friends), not our 1.
if [ "$rc" -ne 1 ]; then
  echo "FAIL: vantor.exe ended with status $rc, not 1 (a crash?)" >&2
  exit 1
fi
if ! grep -qx 'error while running Vantor: WebView2 runtime not found' <(tr -d '\r' <"$err"); then
  echo "FAIL: the runtime error line is missing from standard error" >&2
  exit 1
fi
echo "vantor.exe without a WebView2 runtime: status $rc and the error line, as expected"

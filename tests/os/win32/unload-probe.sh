#!/usr/bin/env bash
# Loads the unload probe into orvanehost under Wine, frees it at once, and checks what its detach
# saw (tests/os/win32/UnloadProbe.cpp).
#   unload-probe.sh WINE_RUN PREFIX ORVANEHOST PROBE_DLL
# Code of the probe that ran after the image had gone would crash the host, whose status is then
# the exception code.
set -euo pipefail
wine_run=$1
prefix=$2
host=$3
probe=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$probe" "$work/probe.dll"
cd "$work"

status=0
ORVANE_PROBE_RESULT='Z:'"$work/result.txt" \
    "$wine_run" "$prefix" "$host" --hold-ms 0 --report "Z:$work/probe.dll" >host.txt 2>&1 ||
    status=$?
cat host.txt
cat result.txt 2>/dev/null || echo "no result: the detach did not run"

fail() {
    echo "FAIL: $*"
    exit 1
}
((status == 0)) || fail "orvanehost ended with status $status"
grep -qx 'detach: unload' result.txt || fail "the detach was not that of an unload"
# The worker cancels the timer once it has seen ten ticks; on a busy machine a few more may come
# before the cancel.
grep -Eqx "timer: [1-9][0-9]+ ticks" result.txt || fail "the timer ticked fewer than ten times"
grep -q '^worker: done' result.txt || fail "the image went before its worker was done"
grep -q '"threads": 1, "moduleThreads": 0}' host.txt || fail "a thread of the probe was left"
echo "PASS"

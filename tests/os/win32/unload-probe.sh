#!/usr/bin/env bash
# Loads the unload probe into rundll32 under Wine and checks what its process detach saw.
#   unload-probe.sh WINE_RUN PREFIX PROBE_DLL [RUNDLL32]
# RUNDLL32 is the rundll32 of the probe's bitness (default: the 64-bit one).
# rundll32 calls the probe's Run, frees the DLL and exits. Code of the probe that ran after the
# unload would crash rundll32, whose status is then the exception code.
set -euo pipefail
wine_run=$1
prefix=$2
probe=$3
rundll32=${4:-rundll32.exe}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$probe" "$work/probe.dll"
cd "$work"

status=0
"$wine_run" "$prefix" "$rundll32" probe.dll,Run result.txt || status=$?
cat result.txt 2>/dev/null || echo "no result: the process detach did not run"

fail() {
    echo "FAIL: $*"
    exit 1
}
((status == 0)) || fail "rundll32 ended with status $status"
grep -qx 'detach: unload' result.txt || fail "the detach was not that of an unload"
grep -q '^timer: [1-9]' result.txt || fail "the timer never ticked"
# Only the routine that never returns is ended by force, after the join's time-out.
forced=$(grep -c 'ended by force' result.txt || true)
((forced == 1)) || fail "$forced threads ended by force, expected 1"
grep -q '^thread that never returns: joined in [0-9]\{5,\} ms' result.txt ||
    fail "the stuck routine was ended before the join's time-out"
echo "PASS"

#!/usr/bin/env bash
# orvane-host as the tests run it: a held load ends on time even while the module's children
# end (the SIGCHLD of each interrupts the host's wait), and SIGTERM ends a hold.
#   orvane-host-cli.sh ORVANE_HOST CHILD_EXIT_MODULE
set -u
host=$1
# It starts a child that exits at once, every 100 ms, while it is loaded.
module=$2
failures=0

"$host" --hold-ms 1500 "$module" &
pid=$!
# Far more than the hold: a wait that started again at each signal would never end.
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: --hold-ms 1500 still holding after 10 s"
    kill -KILL "$pid"
    failures=$((failures + 1))
fi
wait "$pid"
status=$?
[[ $status == 0 || $failures -gt 0 ]] || { echo "FAIL: exit status $status"; failures=$((failures + 1)); }

# SIGTERM during the hold ends it after the unload, with status 0. The signal is sent once the
# host has blocked it for its sigwait: sent earlier, on a slow machine, it would end the host by
# its default action before the host could take it. The host blocks the signals before it loads
# the module, whose thread inherits the mask (bit 15 of SigBlk); the main thread's own mask does
# not show it while it waits in sigwait.
sigterm_blocked() {
    local mask
    for mask in $(awk '/^SigBlk:/ {print $2}' /proc/"$1"/task/*/status 2>/dev/null); do
        (((16#$mask >> 14) & 1)) && return 0
    done
    return 1
}
"$host" --hold-ms 60000 "$module" &
pid=$!
for _ in $(seq 1 300); do
    sigterm_blocked "$pid" && break
    sleep 0.1
done
if ! sigterm_blocked "$pid"; then
    echo "FAIL: the host has not blocked SIGTERM after 30 s"
    failures=$((failures + 1))
fi
kill -TERM "$pid"
wait "$pid"
status=$?
[[ $status == 0 ]] || { echo "FAIL: SIGTERM during the hold: exit status $status"; failures=$((failures + 1)); }

[[ $failures == 0 ]] && echo "all orvane-host checks passed"
exit $((failures > 0))

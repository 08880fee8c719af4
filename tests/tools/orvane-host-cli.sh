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
# host waits for it in sigwait (its wait channel says so): sent earlier, on a slow machine, it
# could come before the host blocks it and end the host by its default action. (Blocked masks in
# /proc do not tell: a sanitizer's own threads block every signal from the start.)
waiting_for_signal() {
    [[ $(cat "/proc/$1/wchan" 2>/dev/null) == *sigtimedwait* ]]
}
"$host" --hold-ms 60000 "$module" &
pid=$!
waiting=0
for _ in $(seq 1 300); do
    if waiting_for_signal "$pid"; then
        waiting=1
        break
    fi
    sleep 0.1
done
if ((!waiting)); then
    echo "FAIL: the host is not waiting for a signal after 30 s" \
        "(wait channel: $(cat "/proc/$pid/wchan" 2>/dev/null))"
    failures=$((failures + 1))
fi
kill -TERM "$pid"
wait "$pid"
status=$?
[[ $status == 0 ]] || { echo "FAIL: SIGTERM during the hold: exit status $status"; failures=$((failures + 1)); }

[[ $failures == 0 ]] && echo "all orvane-host checks passed"
exit $((failures > 0))

"""Waiting for a condition, not for a fixed time: a test that waits for what it needs holds on a
slow or busy machine too."""

import time


def wait_for(predicate, timeout, interval=0.05):
    """Whether `predicate()` came true within `timeout` s; it is asked every `interval` s."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return False

"""The café PC on Linux is tests/harness/cafe.py now; this name stays for one release, for the
tests written against it."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.cafe import CafePc, Programs  # noqa: E402,F401
from harness.waiting import wait_for  # noqa: E402,F401

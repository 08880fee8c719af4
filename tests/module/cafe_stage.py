"""The café PC under Wine is staged by tests/harness/wine_pc.py now; this name stays for one
release, for the tests written against it."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness.wine_pc import stage_cafe_pc  # noqa: E402,F401

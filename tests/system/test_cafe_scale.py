#!/usr/bin/env python3
"""Twenty café PCs on one LAN, all started at once, and one new list published: every PC comes
to hold the list and then the new one, and none asks the report server more than once a query
cycle. The modules run a shortened cycle; bench/cafe_scale.py measures the same at larger sizes.

The programs come from the build folder named by ORVANE_BUILD.
"""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
import cafe_scale  # noqa: E402
from harness.cafe import Programs  # noqa: E402
from virtual_lan import run_lan_tests  # noqa: E402

BUILD = os.environ.get("ORVANE_BUILD", "")
PCS = 20
CYCLE_S = 20


class CafeAtScale(unittest.TestCase):
    def test_every_pc_takes_the_list_and_the_next_one(self):
        work = tempfile.mkdtemp(prefix="orvane-cafe-scale-")
        try:
            figures = cafe_scale.measure(Programs.from_build(BUILD), work, PCS, CYCLE_S,
                                         steady=False, slack_s=240)
        finally:
            shutil.rmtree(work, True)
        self.assertEqual(figures["opening"]["without_list"], 0, figures["opening"])
        self.assertEqual(figures["publish"]["without_new"], 0, figures["publish"])
        # A PC asks the server at most once a cycle, however many PCs start together.
        cycles = figures["run_s"] / CYCLE_S + 1
        asked = figures["server_requests_by_pc"]
        self.assertTrue(asked)
        for source, count in asked.items():
            self.assertLessEqual(count, cycles, source)


if __name__ == "__main__":
    run_lan_tests(None if BUILD else "set ORVANE_BUILD to the build folder")

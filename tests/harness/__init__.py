"""What the Python tests, the benchmarks and tests/wine-run share: the packets' bytes (packets),
waiting for a condition (waiting), a café PC's files (staging), a café PC on Linux (cafe) and
one under Wine with the Wine environment (wine).

A script reaches it by putting the tests folder on its path:

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    from harness.packets import request_bytes
"""

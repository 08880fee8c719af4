#!/usr/bin/env python3
"""The layering check catches an include that goes up or across: each case plants one include
in a copy of the sources and expects the check to fail naming the file, the line and the edge."""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "tests" / "layering" / "check_layers.py"

# (file that gets the include, the include, what the check must say about it)
CASES = [
    ("src/BasePlatform/Packet.cpp", "detect/OrvaneDetect.h", "layer base -> detect"),
    ("src/osbase/posix/TraceOutput.cpp", "BasePlatform/Trace.h", "layer osbase -> base"),
    ("src/os/posix/VersionInfo.cpp", "client/ClientData.h", "layer os -> client"),
    ("src/config/CfgSyntax.cpp", "client/Crc32.h", "layer config -> client"),
    ("src/net/NetBarManage.h", "detect/OrvaneDetect.h", "layer agent -> detect"),
    ("src/client/Crc32.cpp", "VersionBlockWriter.h", "tool-only code under tools/"),
    ("tools/imagewriters/VersionBlockWriter.cpp", "os/Path.h", "builds on layer image only"),
    ("tools/orvane-tool/ToolIo.cpp", "module/Module.h", "into the module's entry points"),
    ("src/client/Crc32.cpp", "common/ToolError.h", "tool-only code under tools/"),
    ("tools/common/JsonFields.cpp", "orvane-tool/ToolIo.h", "layer tools -> tool orvane-tool"),
    ("tools/common/PacketJson.cpp", "net/NetBarManage.h", "layer tools -> agent"),
    ("tools/lists/ListFile.cpp", "ToolError.h", "no file under src/ or tools/"),
]


def run_check(root):
    return subprocess.run([sys.executable, "-B", str(CHECK), "--root", str(root)],
                          capture_output=True, text=True, check=False)


class LayeringCheck(unittest.TestCase):
    def setUp(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="layers-"))
        self.addCleanup(shutil.rmtree, self.root)
        shutil.copytree(ROOT / "src", self.root / "src")
        shutil.copytree(ROOT / "tools", self.root / "tools")

    def test_copy_passes_then_each_planted_include_fails_with_its_place(self):
        clean = run_check(self.root)
        self.assertEqual(clean.returncode, 0, clean.stderr)
        for rel, include, edge in CASES:
            with self.subTest(file=rel, include=include):
                path = self.root / rel
                original = path.read_text()
                lines = original.splitlines(keepends=True)
                lines.insert(1, f'#include "{include}"\n')
                path.write_text("".join(lines))
                try:
                    result = run_check(self.root)
                finally:
                    path.write_text(original)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(f'{rel}:2: includes "{include}"', result.stderr)
                self.assertIn(edge, result.stderr)

    def test_a_table_row_naming_an_unknown_layer_is_refused(self):
        table = self.root / "src" / "Layers.cmake"
        table.write_text(table.read_text().replace("BELOW agent)", "BELOW agents)"))
        result = run_check(self.root)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("unknown layer agents", result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()

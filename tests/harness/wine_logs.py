"""Where the programs of a Wine prefix write: standard output and standard error in files of their
own, named after the program's role in the test. One file each, because Wine does not write the
two through one shared file offset, so in one file the trace could overwrite the program's own
lines. Files, not pipes: Wine's services outlive the programs and would hold a pipe open."""

import contextlib
import os


class WineLogs:
    def __init__(self, folder):
        self.folder = folder

    def path(self, name, stream):
        return os.path.join(self.folder, f"{name}.{stream}")

    @contextlib.contextmanager
    def streams(self, name):
        """The stdout and stderr arguments of a program started as `name`."""
        with open(self.path(name, "out"), "wb") as out, open(self.path(name, "err"), "wb") as err:
            yield {"stdout": out, "stderr": err}

    def read(self, name):
        """The program's standard output, then its standard error."""
        texts = []
        for stream in ("out", "err"):
            with open(self.path(name, stream), "rb") as f:
                texts.append(f.read().decode("utf-8", "replace"))
        return "".join(texts)

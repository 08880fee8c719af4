"""A PC's Wine prefix as a copy of the build's booted template prefix.

tests/wine-run boots one template prefix per build folder (the first boot of a prefix takes minutes
on a busy machine) and marks it complete with the file .orvane-template. A test whose PCs each
need a prefix of their own copies it, when ORVANE_WINE_TEMPLATE names one that is complete; else
it boots its own.
"""

import os
import shutil

STAMP = ".orvane-template"


def copy_template(prefix):
    """Makes `prefix` a copy of the template prefix; False when there is none to copy."""
    template = os.environ.get("ORVANE_WINE_TEMPLATE", "")
    if not template or not os.path.isfile(os.path.join(template, STAMP)):
        return False
    shutil.rmtree(prefix, ignore_errors=True)
    shutil.copytree(template, prefix, symlinks=True)
    os.remove(os.path.join(prefix, STAMP))
    return True

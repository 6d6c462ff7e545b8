"""The bytes each region of the two boot images has left."""

import os
import re
import subprocess

from common import REPO


def fig_size(res, build, work):
    """The boot build reports, for every region of an image, the bytes it has
    left; the same step is run here on the sources into the work directory."""
    fig = "5 size"
    for name, size in (("boot_sector", 512), ("loader", 2048)):
        src = os.path.join(REPO, "boot", f"{name}.asm")
        step = os.path.join(REPO, "boot", "assemble.cmake")
        if not (os.path.exists(src) and os.path.exists(step)):
            res.missing(fig, f"{name}: bytes left", f"boot/{name}.asm is not there yet")
            continue
        out = subprocess.run(["cmake", "-DNASM=nasm", f"-DSOURCE={src}",
                              f"-DOUTPUT={os.path.join(work, name + '.bin')}",
                              f"-DSIZE={size}", "-P", step],
                             capture_output=True, text=True, timeout=120)
        rows = re.findall(r"region (.*?): (\d+) bytes left", out.stdout + out.stderr)
        if out.returncode != 0 or not rows:
            res.missing(fig, f"{name}: bytes left", "the boot build reported no region sizes")
            continue
        for region, left in rows:
            res.add(fig, f"{name}.bin ({size} bytes): region {region}, bytes left", left)

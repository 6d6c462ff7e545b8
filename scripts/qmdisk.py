#!/usr/bin/env python3
"""What the scripts and tests need to know about a disk image, from the one
place each fact lives.

The offsets of the boot manager's fields come from boot/layout.h, parsed
here, so no script keeps a copy of its own. The logical geometry is what
every QEMU run of ours gives a drive: 255 heads and 63 sectors, the
geometry sfdisk writes its CHS values for (SeaBIOS would give an image
below 504 MiB 16 heads, and the table's CHS values would then name other
sectors), and the cylinders the image's size holds, a last partial one included (the
BIOS refuses a cylinder beyond the count, and sfdisk lets a partition run
to the image's end), 1 to 1024.

As a command:
  qmdisk.py qemu-geometry IMAGE    prints lcyls=C,lheads=255,lsecs=63
  qmdisk.py has-boot-manager IMAGE exit status 0 when sector 1 carries the
                                   boot manager's signature, else 1

Python standard library only.
"""

import os
import re
import sys

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LAYOUT_H = os.path.join(SOURCE_DIR, "boot", "layout.h")

HEADS = 255
SECTORS = 63
MAX_CYLINDERS = 1024
CYLINDER_BYTES = HEADS * SECTORS * 512


def parse_layout(path=LAYOUT_H):
    """constexpr integers, byte arrays and texts of layout.h, by name."""
    names = {}
    with open(path) as f:
        text = f.read()
    for m in re.finditer(r"constexpr\s+[\w:]+\s+(\w+)\s*\[\w*\]\s*=\s*\{([^}]*)\}", text):
        names[m.group(1)] = [int(v, 0) for v in m.group(2).replace(" ", "").split(",") if v]
    for m in re.finditer(r'constexpr\s+char\s+(\w+)\s*\[\w*\]\s*=\s*"([^"]*)"', text):
        names[m.group(1)] = m.group(2)
    for stmt in re.finditer(r"constexpr\s+(?:unsigned|uint8_t|uint16_t|int)\s+([^;(]*);", text):
        for m in re.finditer(r"(\w+)\s*=\s*(0x[0-9A-Fa-f]+|\d+)\b", stmt.group(1)):
            names[m.group(1)] = int(m.group(2), 0)
    return names


class Layout:
    """The names of boot/layout.h as attributes (L.BsPartitionTable, ...)."""

    def __init__(self, path=LAYOUT_H):
        self.__dict__.update(parse_layout(path))


def logical_cylinders(path):
    """Cylinders of a 255/63 geometry for the image at path, rounded up, 1
    to 1024."""
    return max(1, min(MAX_CYLINDERS, -(-os.path.getsize(path) // CYLINDER_BYTES)))


def qemu_geometry(path):
    """The ide-hd properties that give the image its logical geometry."""
    return "lcyls=%d,lheads=%d,lsecs=%d" % (logical_cylinders(path), HEADS, SECTORS)


def has_boot_manager(path, layout=None):
    """Whether sector 1 of the image carries the boot manager's signature."""
    L = layout or Layout()
    with open(path, "rb") as f:
        f.seek(L.BsSignature)
        return f.read(L.BsSignatureSize) == L.BsSignatureText.encode()


def main(argv):
    if len(argv) != 3 or argv[1] not in ("qemu-geometry", "has-boot-manager"):
        sys.stderr.write("usage: qmdisk.py qemu-geometry|has-boot-manager IMAGE\n")
        return 2
    if argv[1] == "qemu-geometry":
        print(qemu_geometry(argv[2]))
        return 0
    return 0 if has_boot_manager(argv[2]) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))

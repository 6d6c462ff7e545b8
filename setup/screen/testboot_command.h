// Info / Test boot in the screen program.
#pragma once

// Boots the disks in QEMU and shows, entry by entry, what each boot started.
void TestBootCommand();

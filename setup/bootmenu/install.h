// Finding an installed boot manager at start-up, and installing it.
#pragma once

// 0 when a boot manager of this layout is installed but its loader sectors
// cannot be read, else 1.
int DetectInstalled();
// Writes both images: 1 when written, 0 when refused because a partition of
// the first disk starts in the boot manager's sectors (nothing written); a
// failed write ends SETUP.
int InstallBootManager();

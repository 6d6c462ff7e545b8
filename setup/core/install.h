// Finding an installed boot manager at start-up, and installing it.
#pragma once

// 0 when a boot manager of this layout is installed but its loader sectors
// cannot be read, else 1.
int DetectInstalled();
// Writes both images; returns only on success (a failed write ends SETUP).
void InstallBootManager();

// The menu command Backup/Restore from file.
#pragma once

// Asks for the file, shows what it would write, writes it after one
// confirmation. 1 when it wrote: SETUP's scan no longer shows the disks as
// they are, so the caller ends SETUP (the box has told the user to start it
// again); 0 when nothing was written.
int RestoreCommand();

// The main command loop: the desktop's menu bar and the commands it leads to.
#pragma once

// Runs until the user confirms "Exit Setup?".
void MainLoop();

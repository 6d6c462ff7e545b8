// SETUP's own entry: the program's entry has set up the platform (drives,
// front end) before it calls this. Returns the exit status of a normal end;
// a fatal end leaves through FatalExit.
#pragma once
int SetupMain();

// Shutdown steps 1 to 5 for whatever exists at this moment: mouse, boot menu
// editor, memory blocks, windows, screen. Used by the normal end and FatalExit.
void ReleaseResources();

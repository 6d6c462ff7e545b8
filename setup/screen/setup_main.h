// SETUP's own entry: the program's entry has set up the platform (drives,
// front end) before it calls this. Returns the exit status of a normal end;
// a fatal end leaves through FatalExit.
#pragma once
int SetupMain();

// The shutdown for whatever exists at this moment, in this order: mouse, boot
// menu editor, memory blocks, windows, screen. Used by the normal end and,
// through SetFatalRelease, by FatalExit.
void ReleaseResources();

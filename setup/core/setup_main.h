// SETUP's own entry: the program's entry has set up the platform (drives,
// front end) before it calls this. Returns the exit status of a normal end;
// a fatal end leaves through FatalExit.
#pragma once
int SetupMain();

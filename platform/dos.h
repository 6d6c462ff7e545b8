// The DOS services SETUP calls: memory blocks, console input, timed waits,
// files of the backup, standard output and the exit status.
#pragma once
#include <cstddef>
#include <cstdint>

// INT 21h function 48h: a block of `paragraphs` x 16 bytes, null when DOS
// refuses (carry set). Function 49h frees it.
void* DosAllocate(uint32_t paragraphs);
void DosFree(void* block);

// Console input without echo: DosKeyAvailable tells whether a byte waits,
// DosReadKey takes it (blocking). An extended key arrives as a 0 byte
// followed by its scan code.
bool DosKeyAvailable();
uint8_t DosReadKey();

// Blocks until a key byte is available or the mouse driver has delivered an
// event to the registered handler. Never spins.
void DosWaitEvent();

// A timed wait (the explode animation, the click highlight). The screen is
// brought up to date first.
void DosDelay(unsigned milliseconds);

// Files. DOS path names ("A:\MBR.SEC") are mapped to host paths: drive A:
// is a host directory, backslashes separate folders; other drive letters do
// not exist. A name without a drive letter is a host path as it is.
enum DosCreateResult { DosCreated = 0, DosExists = 1, DosCreateFailed = 2 };
// Creates a new file exclusively (never follows or replaces anything that
// exists at that name, a dangling symlink included); *handle on success.
DosCreateResult DosCreateNew(const char* path, int* handle);
// Returns the number of bytes written (short on a full medium).
size_t DosWrite(int handle, const void* data, size_t length);
void DosClose(int handle);
// Opens an existing file for reading. Only a regular file opens: a
// directory, a device or a pipe is no file a program reads its data from.
enum DosOpenResult { DosOpened = 0, DosNotFound = 1, DosNotAFile = 2, DosOpenFailed = 3 };
DosOpenResult DosOpenRead(const char* path, int* handle);
// Reads up to `length` bytes; fewer only at the end of the file. -1 when
// the medium fails.
long DosRead(int handle, void* data, size_t length);

// Standard output of the process. The terminal has been given back before
// SETUP writes its closing lines.
void DosWriteStdout(const char* text);

// Ends the program: gives the terminal back and exits with `status`.
[[noreturn]] void DosExit(int status);

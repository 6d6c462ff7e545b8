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
// is a host directory and the current drive, so a name without a drive
// letter lies on it too; backslashes (or slashes) separate folders; other
// drive letters do not exist. "." and ".." are resolved inside the drive: a
// name that would climb out of it names no file. A name that starts with
// '/' is a host path as it stands.
//
// After a failed call, DosErrorText says why, as INT 21h function 59h
// does: "no such folder on A:", "outside drive A:", "no drive B:", or the
// system's own text ("Permission denied").
const char* DosErrorText();
enum DosCreateResult { DosCreated = 0, DosExists = 1, DosCreateFailed = 2 };
// Creates a new file exclusively (never follows or replaces anything that
// exists at that name, a dangling symlink included, and follows no symlink
// on the way to it); *handle on success.
DosCreateResult DosCreateNew(const char* path, int* handle);
// INT 21h function 60h (TRUENAME): the full name of a path, which on this
// PC is the absolute host path a file of that name has, its folders' UTF-8
// names in the PC's characters. False for a name
// that names no file, or when the full name needs `size` bytes or more.
bool DosTrueName(const char* path, char* fullName, size_t size);
// Returns the number of bytes written (short on a full medium).
size_t DosWrite(int handle, const void* data, size_t length);
void DosClose(int handle);
// Closes a file DosCreateNew made and deletes it again (INT 21h 41h): a
// write that failed half way leaves no partial file, and the name can be
// used again. Only that file goes, never another one that took its name
// meanwhile. True when it was removed.
bool DosDiscard(int handle);
// Opens an existing file for reading. Only a regular file opens: a
// directory, a device or a pipe is no file a program reads its data from.
enum DosOpenResult { DosOpened = 0, DosNotFound = 1, DosNotAFile = 2, DosOpenFailed = 3 };
DosOpenResult DosOpenRead(const char* path, int* handle);
// Reads up to `length` bytes; fewer only at the end of the file. -1 when
// the medium fails.
long DosRead(int handle, void* data, size_t length);

// After SETUP has written partition sectors of drive DL: the system beneath
// is told to take the disk's new partition table (DOS itself reads it only
// at the next start). DosTableUnused: nothing beneath keeps a table of this
// drive (a disk image); DosTableTaken: it uses the new one now; DosTableBusy:
// the disk is in use, so the system keeps the old table until it is free or
// restarted; DosTableNotTaken: it could not be told (no permission ...).
enum DosTableResult { DosTableUnused, DosTableTaken, DosTableBusy, DosTableNotTaken };
DosTableResult DosPartitionTableChanged(uint8_t dl);

// Standard output of the process, code page 437 text written as UTF-8. The
// terminal has been given back before SETUP writes its closing lines.
void DosWriteStdout(const char* text);

// Ends the program: gives the terminal back and exits with `status`.
[[noreturn]] void DosExit(int status);

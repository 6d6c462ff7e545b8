// Where drive A: lies on the host, for the DOS file services of dos.h.
#pragma once
#include <string>

// The host directory that stands for drive A: ("" = the current directory).
void DosSetDriveA(const std::string& directory);
// The host path of a DOS path name (relative to the current directory when
// drive A: is it); false for a drive that does not exist or a name that
// names no file on its drive (see dos.h).
bool DosHostPath(const char* dosPath, std::string* hostPath);

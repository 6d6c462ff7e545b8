// Where drive A: lies on the host, for the DOS file services of dos.h.
#pragma once
#include <string>

// The host directory that stands for drive A: ("" = the current directory).
void DosSetDriveA(const std::string& directory);
// Names given to the file services are the PC's characters (code page 437,
// as typed into SETUP) and become UTF-8 on the host; with true they are the
// host's own bytes already (the command line's arguments) and stay as given.
void DosNamesAreHosts(bool hosts);
// The host path of a DOS path name (relative to the current directory when
// drive A: is it); false for a drive that does not exist or a name that
// names no file on its drive (see dos.h).
bool DosHostPath(const char* dosPath, std::string* hostPath);

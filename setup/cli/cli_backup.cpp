// --backup-mbr FILE and --backup-all FILE: the files of the Backup
// commands, never replacing anything at FILE.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "setup/backup/backup.h"
#include "setup/base/report.h"
#include "setup/base/store.h"
#include "setup/cli/cli_common.h"

namespace {

// A lone '-' sends the backup's bytes down standard output (to a pipe or a
// file the shell opened), and nothing else goes there. A terminal would
// only show them as garbage.
int BackupToStdout(const char* program, const void* block, size_t length) {
  if (::isatty(STDOUT_FILENO)) {
    CliError(program, -1, "standard output is a terminal: the backup's bytes would only garble "
                          "it; redirect it to a file or a pipe");
    return 1;
  }
  std::fflush(stdout);
  if (DosWrite(STDOUT_FILENO, block, length) != length) {
    CliError(program, -1,
             std::string("cannot write the backup to standard output: ") + DosErrorText());
    return 1;
  }
  return 0;
}

}  // namespace

int CliBackupMode(const CliOptions& options, const char* program) {
  const std::string& path = options.file;
  const bool toStdout = path == "-";
  std::string name;
  if (!toStdout && !HostFileName(path, &name, program)) return 1;
  const bool all = options.mode == CliBackupAll;
  // The same file as the Backup command's: a sector reached by number has a
  // record that says so, and a disk SETUP leaves alone has none.
  unsigned records = 0;
  const std::vector<uint8_t> sectors = all ? AllSectorsBackupBytes(&records) : std::vector<uint8_t>();
  const void* block = all ? static_cast<const void*>(sectors.data()) : MbrCopy;
  const size_t length = all ? sectors.size() : 512u;
  if (toStdout) return BackupToStdout(program, block, length);
  Report report;
  const BackupWriteResult result = WriteBackupBytes(name.c_str(), block, length, report);
  switch (result) {
    case BackupWritten:
      std::printf("%s: %zu bytes written (%s)\n", path.c_str(), length,
                  all ? (std::to_string(records) + " partition sectors").c_str()
                      : "sector 1 of the first disk");
      return 0;
    case BackupNameTaken:
      CliError(program, -1, "'" + path + "' exists: a backup never replaces a file");
      return 1;
    case BackupCreateFailed:
      CliError(program, -1, "cannot create '" + path + "': " + DosErrorText());
      return 1;
    case BackupWriteFailed:
    case BackupWriteFailedRemoved:
      CliError(program, NoDisk,
               "cannot write '" + path + "': " + DosErrorText() +
                   (result == BackupWriteFailedRemoved ? "; the unfinished file was removed"
                                                      : "; the unfinished file is left"));
      return 1;
  }
  return 1;
}

bool HostFileName(const std::string& path, std::string* name, const char* program) {
  // The file services take a name that starts with '/' as the host's own
  // path, so the file is made (exclusively, never replacing anything) and
  // read by the Backup and Restore commands' own code.
  const std::string base = path.substr(path.rfind('/') + 1);
  if (base.empty() || base == "." || base == "..") {
    CliError(program, -1, "'" + path + "': not a name of a file");
    return false;
  }
  if (path[0] == '/') {
    *name = path;
    return true;
  }
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) {
    CliError(program, -1, "'" + path + "': " + std::strerror(errno));
    return false;
  }
  *name = std::string(cwd) + (cwd[1] == 0 ? "" : "/") + path;
  std::free(cwd);
  return true;
}

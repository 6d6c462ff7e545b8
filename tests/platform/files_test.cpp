// DOS path names on the host and the exclusive creation of backup files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/dos_files.h"
#include "tests/support/setup_runner.h"

namespace {

TEST(DosPaths, DriveAIsTheDirectoryAndOtherDrivesDoNotExist) {
  struct Case {
    const char* driveA;
    const char* dos;
    bool exists;
    const char* host;
  } cases[] = {
      {"/backups", "A:\\MBR.SEC", true, "/backups/MBR.SEC"},
      {"/backups/", "a:\\SUB\\X.BIN", true, "/backups/SUB/X.BIN"},
      {"/backups", "A:MBR.SEC", true, "/backups/MBR.SEC"},
      {"", "A:\\MBR.SEC", true, "./MBR.SEC"},
      {"/backups", "B:\\MBR.SEC", false, ""},
      {"/backups", "C:\\MBR.SEC", false, ""},
      // A: is the current drive; '/' separates folders as '\' does, but a
      // name that starts with it is the host's own path.
      {"/backups", "/tmp/mbr.sec", true, "/tmp/mbr.sec"},
      {"/backups", "sub/mbr.sec", true, "/backups/sub/mbr.sec"},
      {"/backups", "mbr.sec", true, "/backups/mbr.sec"},
      {"/backups", "A:\\SUB\\.\\..\\X\\\\Y.BIN", true, "/backups/X/Y.BIN"},
      {"/backups", "A:\\..\\UP.SEC", false, ""},
      {"/backups", "..\\UP.SEC", false, ""},
      {"/backups", "A:\\SUB\\", false, ""},
      {"/backups", "A:\\SUB\\..", false, ""},
      {"/backups", "A:", false, ""},
  };
  for (const Case& c : cases) {
    DosSetDriveA(c.driveA);
    std::string host;
    EXPECT_EQ(DosHostPath(c.dos, &host), c.exists) << c.dos;
    if (c.exists) {
      EXPECT_EQ(host, c.host) << c.dos;
    }
  }
  DosSetDriveA("");
}

class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override { DosSetDriveA(dir.Path()); }
  void TearDown() override { DosSetDriveA(""); }
  TempDir dir;
};

TEST_F(DosFiles, CreatesNewFileAndWritesIt) {
  ASSERT_EQ(::mkdir(dir.File("SUB").c_str(), 0755), 0);
  int handle = -1;
  mode_t old = ::umask(022);
  ASSERT_EQ(DosCreateNew("A:\\SUB\\MBR.SEC", &handle), DosCreated);
  ::umask(old);
  std::vector<uint8_t> data(512, 0xA5);
  EXPECT_EQ(DosWrite(handle, data.data(), data.size()), 512u);
  DosClose(handle);
  EXPECT_EQ(FileBytes(dir.File("SUB/MBR.SEC")), data);
  struct stat st;
  ASSERT_EQ(::stat(dir.File("SUB/MBR.SEC").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Every name stays inside drive A:'s directory: "." and ".." only while
// they stay inside, no symlink followed on the way; what leaves the drive
// or names no file creates nothing, inside or outside.
TEST_F(DosFiles, EveryNameStaysInsideTheDrive) {
  const std::string drive = dir.File("a"), outside = dir.File("out");
  ASSERT_EQ(::mkdir(drive.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((drive + "/SUB").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (drive + "/OUT").c_str()), 0);
  ASSERT_EQ(::symlink("SUB", (drive + "/INSUB").c_str()), 0);
  DosSetDriveA(drive);
  struct Case {
    std::string dos;
    const char* created;  // relative to the drive's directory; null: refused
    bool named = true;    // a name on the drive, whether it can be created or not
  } cases[] = {
      {"A:\\R1.SEC", "R1.SEC"},
      {"A:R2.SEC", "R2.SEC"},
      {"R3.SEC", "R3.SEC"},
      {"\\R4.SEC", "R4.SEC"},
      {"a:/SUB/S1.SEC", "SUB/S1.SEC"},
      {"SUB\\S2.SEC", "SUB/S2.SEC"},
      {"A:\\.\\SUB\\.\\S3.SEC", "SUB/S3.SEC"},
      {"A:\\SUB\\..\\R5.SEC", "R5.SEC"},
      {"A:\\SUB\\..\\SUB\\S4.SEC", "SUB/S4.SEC"},
      {"A:\\..\\UP.SEC", nullptr, false},
      {"..\\UP.SEC", nullptr, false},
      {"../UP.SEC", nullptr, false},
      {"A:\\SUB\\..\\..\\UP.SEC", nullptr, false},
      {"A:\\..\\out\\UP.SEC", nullptr, false},
      {"A:\\OUT\\UP.SEC", nullptr},    // a symlink out of the drive
      {"A:\\INSUB\\S5.SEC", nullptr},  // any symlink on the way
      {"A:\\SUB\\", nullptr, false},
      {"A:\\SUB\\..", nullptr, false},
      {"A:\\", nullptr, false},
      {"", nullptr, false},
      {"B:\\UP.SEC", nullptr, false},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    int handle = -1;
    DosCreateResult result = DosCreateNew(c.dos.c_str(), &handle);
    EXPECT_EQ(result, c.created ? DosCreated : DosCreateFailed) << c.dos;
    if (result == DosCreated) DosClose(handle);
    if (c.created) expected.push_back(c.created);
    char full[4096];
    EXPECT_EQ(DosTrueName(c.dos.c_str(), full, sizeof full), c.named) << c.dos;
    if (c.created) {
      EXPECT_EQ(std::string(full), drive + "/" + c.created) << c.dos;
    }
  }
  // What exists now: the drive's files and nothing else, anywhere.
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
    if (e.is_regular_file() && !e.is_symlink())
      found.push_back(std::filesystem::relative(e.path(), drive).string());
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  char full[8];
  EXPECT_FALSE(DosTrueName("A:\\LONGNAME.SEC", full, sizeof full));  // does not fit
}

// A name that starts with '/' is a host path: created where it says, the
// name itself never followed. Every refusal says why.
TEST_F(DosFiles, HostPathsAndWhyANameFails) {
  const std::string drive = dir.File("a"), outside = dir.File("out");
  ASSERT_EQ(::mkdir(drive.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (drive + "/OUT").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/GONE").c_str(), (outside + "/LINK.SEC").c_str()), 0);
  DosSetDriveA(drive);
  struct Case {
    std::string path;
    DosCreateResult result;
    const char* why;  // DosErrorText after a failure
  } cases[] = {
      {outside + "/HOST.SEC", DosCreated, ""},
      {outside + "/../out/UP.SEC", DosCreated, ""},
      {outside + "/LINK.SEC", DosExists, ""},
      {outside + "/NODIR/X.SEC", DosCreateFailed, "No such file or directory"},
      {outside + "/", DosCreateFailed, "no file name"},
      {"A:\\NODIR\\X.SEC", DosCreateFailed, "no such folder on A:"},
      {"A:\\..\\X.SEC", DosCreateFailed, "outside drive A:"},
      {"b:\\X.SEC", DosCreateFailed, "no drive B:"},
      {"A:\\OUT\\X.SEC", DosCreateFailed, "a symbolic link on the way, not followed"},
      {"A:\\", DosCreateFailed, "no file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int handle = -1;
    EXPECT_EQ(DosCreateNew(c.path.c_str(), &handle), c.result);
    if (c.result == DosCreated) DosClose(handle);
    if (c.result == DosCreateFailed) {
      EXPECT_STREQ(DosErrorText(), c.why);
    }
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(outside + "/HOST.SEC"));
  EXPECT_TRUE(std::filesystem::is_regular_file(outside + "/UP.SEC"));
  EXPECT_FALSE(std::filesystem::exists(outside + "/GONE"));  // the symlink was not followed
  EXPECT_FALSE(std::filesystem::exists(outside + "/X.SEC"));
  char full[4096];
  ASSERT_TRUE(DosTrueName((outside + "/HOST.SEC").c_str(), full, sizeof full));
  EXPECT_EQ(std::string(full),
            std::filesystem::canonical(outside).string() + "/HOST.SEC");
  std::string host;
  ASSERT_TRUE(DosHostPath((outside + "/HOST.SEC").c_str(), &host));
  EXPECT_EQ(host, outside + "/HOST.SEC");
}

// A file made and then discarded is gone, the name free again; a file that
// took the name meanwhile is not ours to remove.
TEST_F(DosFiles, ADiscardedFileIsGoneAndOnlyThatOne) {
  ASSERT_EQ(::mkdir(dir.File("SUB").c_str(), 0755), 0);
  for (const char* name : {"A:\\SUB\\MBR.SEC", "SUB/MBR.SEC"}) {
    SCOPED_TRACE(name);
    int handle = -1;
    ASSERT_EQ(DosCreateNew(name, &handle), DosCreated);
    ASSERT_EQ(DosWrite(handle, "half", 4), 4u);
    EXPECT_TRUE(DosDiscard(handle));
    EXPECT_FALSE(std::filesystem::exists(dir.File("SUB/MBR.SEC")));
  }
  const std::string host = dir.File("HOST.SEC");
  int handle = -1;
  ASSERT_EQ(DosCreateNew(host.c_str(), &handle), DosCreated);
  ASSERT_EQ(::rename(host.c_str(), dir.File("MOVED.SEC").c_str()), 0);
  { int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd); }
  EXPECT_FALSE(DosDiscard(handle));
  EXPECT_TRUE(std::filesystem::exists(host));
}

TEST_F(DosFiles, NothingThatExistsIsTouched) {
  // An existing file, a dangling symlink, a symlink to a file, a directory.
  { int fd = ::open(dir.File("OLD.SEC").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(fd, "old", 3), 3);
    ::close(fd); }
  ASSERT_EQ(::symlink(dir.File("nowhere").c_str(), dir.File("DANGLE.SEC").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("OLD.SEC").c_str(), dir.File("LINK.SEC").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.File("DIR.SEC").c_str(), 0755), 0);
  for (const char* name : {"A:\\OLD.SEC", "A:\\DANGLE.SEC", "A:\\LINK.SEC", "A:\\DIR.SEC"}) {
    int handle = -1;
    EXPECT_EQ(DosCreateNew(name, &handle), DosExists) << name;
  }
  EXPECT_EQ(FileBytes(dir.File("OLD.SEC")), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_NE(::access(dir.File("nowhere").c_str(), F_OK), 0);  // the symlink was not followed
}

TEST_F(DosFiles, WhatCannotBeCreatedFailsWithoutLeavingAFile) {
  int handle = -1;
  EXPECT_EQ(DosCreateNew("B:\\MBR.SEC", &handle), DosCreateFailed);
  EXPECT_EQ(DosCreateNew("A:\\NODIR\\MBR.SEC", &handle), DosCreateFailed);
  EXPECT_NE(::access("MBR.SEC", F_OK), 0);

  // A directory the user may not write to; root may write anywhere, so the
  // attempt runs as another user in a child.
  std::string locked = dir.File("LOCKED");
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    int h = -1;
    ::_exit(DosCreateNew("A:\\LOCKED\\MBR.SEC", &h) == DosCreateFailed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(::access((locked + "/MBR.SEC").c_str(), F_OK), 0);
}

TEST_F(DosFiles, AFullMediumIsAShortWrite) {
  int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  char data[512] = {};
  EXPECT_LT(DosWrite(fd, data, sizeof data), sizeof data);
  DosClose(fd);
}

}  // namespace

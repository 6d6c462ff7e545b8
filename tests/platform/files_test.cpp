// DOS path names on the host and the exclusive creation of backup files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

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
      {"/backups", "/tmp/mbr.sec", true, "/tmp/mbr.sec"},
      {"/backups", "mbr.sec", true, "mbr.sec"},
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

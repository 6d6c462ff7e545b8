// Whole-SETUP tests: runs build/quillmark-setup-scripted as a subprocess on
// real disk images made with sfdisk, and reads back what it showed and wrote.
//
//   TempDir dir;
//   std::string disk = dir.File("disk.img");
//   ASSERT_TRUE(MakeImage(disk, 64, "label: dos\n,16M,83\n,,5\n,8M,83\n"));
//   SetupScript script;
//   script.Key("Enter")             // the about box
//         .Snap("start")            // captured when SETUP next waits for input
//         .Key("Down Down Enter")   // several keys in one step
//         .Text("yes")              // one key per character
//         .Click(42, 16);
//   SetupResult r = RunSetup(script, {disk}, {"--no-mouse"});
//   EXPECT_EQ(r.status, 99) << r.Describe();   // 99: the script ran out
//   const ScreenSnapshot* s = r.Find("start");
//   ASSERT_NE(s, nullptr);
//   EXPECT_EQ(s->Row(3, 5, 10), "Partitions");
//   std::vector<uint64_t> starts = PartitionStarts(disk);  // sfdisk --json
//
// Key names: Enter Esc Tab Backspace Space Up Down Left Right Home End Ins
// Del PgUp PgDn F1..F10, 0xNNNN (a PC key code) or 'c' (one character).
// Options of the scripted program (besides DISKs): --geometry H/S,
// --drive-a DIR, --no-mouse, --disk-count N, --fail-read N[-M],
// --fail-at DRIVE:CYL:HEAD:SECTOR (drive in hex: 80:0:1:1),
// --fail-writes-after K, --fail-alloc N, --start-mode HEX, --disk-stats.
// RunSetup adds --script and --snapshots itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/scripted.h"

// ---- subprocesses -------------------------------------------------------

struct ProcessResult {
  int status = -1;        // exit status; 128 + signal when killed; -1 when timed out
  bool timedOut = false;  // killed (SIGKILL) at the time limit
  std::string out, err;
};
// Runs argv[0] (searched in PATH) with the arguments; `input` goes to its
// standard input (empty: /dev/null); `env` adds "NAME=value" settings.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = "",
                         unsigned timeoutSeconds = 30, const std::vector<std::string>& env = {});

// ---- whole-SETUP runs ---------------------------------------------------

// The steps of a script, one line each (the format of --script).
struct SetupScript {
  std::vector<std::string> lines;
  SetupScript& Key(const std::string& names);  // one or more key names, blank-separated
  SetupScript& Text(const std::string& text);  // each byte one key (code page 437)
  SetupScript& Click(int column, int row);
  SetupScript& Snap(const std::string& label);
  SetupScript& Line(const std::string& raw);   // a line as it is
  std::string Text() const;                    // the script file's contents
};

struct SetupResult : ProcessResult {
  std::vector<ScreenSnapshot> snapshots;  // in the order taken; when the script ran out,
                                          // a last one labelled "(script exhausted)"
  // The last snapshot with this label, or null.
  const ScreenSnapshot* Find(const std::string& label) const;
  // Standard output from its end lines on ("Chksum = ...", "Fatal exit!"),
  // without the Messages window's lines that come before them.
  std::string Ending() const;
  // Status, output and the last screen, for failure messages.
  std::string Describe() const;
};

// The scripted program's path (set by the build); a test of the program
// entry itself may put a program of its own in its place.
std::string ScriptedSetupPath();
void SetScriptedSetupPath(const std::string& path);
// Runs the scripted SETUP on the disks with the extra options; the script
// and the snapshot file live in a temporary directory of their own.
SetupResult RunSetup(const SetupScript& script, const std::vector<std::string>& disks,
                     const std::vector<std::string>& options = {}, unsigned timeoutSeconds = 30);

// ---- files and images ----------------------------------------------------

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  // Below TMPDIR (or /tmp); below `base` where one is given.
  explicit TempDir(const char* base = nullptr);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A sparse image of sizeMiB MiB partitioned by `sfdiskScript` (sfdisk's
// input format, e.g. "label: dos\n,16M,83\n,,5\n,8M,6\n"). An empty script
// leaves the image blank. False with sfdisk's message in *error.
bool MakeImage(const std::string& path, uint64_t sizeMiB, const std::string& sfdiskScript,
               std::string* error = nullptr);
// mkfs.fat on the sectors [startLba, startLba + sectors) of an image.
bool FormatFat(const std::string& image, uint64_t startLba, uint64_t sectors,
               std::string* error = nullptr);

std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t length);
bool WriteBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> FileBytes(const std::string& path);  // the whole file
uint64_t FileHash(const std::string& path);               // FNV-1a of the whole file
// Sector `lba` (512 bytes) of an image.
std::vector<uint8_t> ReadSector(const std::string& image, uint64_t lba);

// A loop device over an image (root only), detached again at the end; path
// is empty when none could be set up. With `partitions` the kernel's devices
// of its partitions exist once the constructor returns (some kernels leave
// a new loop device's partitions unscanned until asked); `readOnly` makes
// it one the kernel refuses to write (losetup -r).
struct LoopDevice {
  std::string path;
  explicit LoopDevice(const std::string& image, bool partitions = false, uint64_t offset = 0,
                      bool readOnly = false);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  // Whether the kernel has partition n of the device (sysfs, not udev).
  bool HasPartition(int n) const;
};

// What sfdisk says about an image's partitions, in its order (primaries
// 1-4, then logicals 5, 6, ...).
struct SfdiskPartition {
  std::string node;  // "disk.img5"
  uint64_t start = 0, size = 0;
  std::string type;  // "83", "5" ...
  bool bootable = false;
};
std::vector<SfdiskPartition> SfdiskDump(const std::string& image);  // sfdisk --dump
std::vector<uint64_t> PartitionStarts(const std::string& image);    // sfdisk --json, start LBAs

// CHS in the byte form INT 13h takes (CH, CL, DH) for a geometry.
struct ChsBytes {
  uint8_t cylinder = 0;  // CH: cylinder bits 0-7
  uint8_t sector = 0;    // CL: sector 1-63, cylinder bits 8-9 in bits 6-7
  uint8_t head = 0;      // DH
};
ChsBytes LbaToChs(uint64_t lba, unsigned heads = 255, unsigned sectors = 63);

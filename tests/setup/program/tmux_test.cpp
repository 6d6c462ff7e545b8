// The real program in a real terminal: tmux runs quillmark-setup on the demo
// disk, the test types keys and reads the pane.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "tests/support/setup_images.h"
#include "tests/support/tmux_server.h"

namespace {

// The program under test: session "qm" on a tmux server of its own.
class Tmux {
 public:
  ProcessResult Run(std::vector<std::string> args) { return server_.Run(std::move(args)); }
  bool Start(const std::string& command) { return server_.NewSession("qm", 80, 25, command); }
  std::string Pane() { return Run({"capture-pane", "-p", "-t", "qm"}).out; }
  std::string PaneWithAttributes() { return Run({"capture-pane", "-p", "-e", "-t", "qm"}).out; }
  // Polls the pane until it shows `text` (WaitFor) or no longer shows it
  // (WaitGone); gives up after 30 seconds, which no loaded machine needs.
  bool WaitFor(const std::string& text) { return Until(text, true); }
  bool WaitGone(const std::string& text) { return Until(text, false); }
  bool Until(const std::string& text, bool shown) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      if ((Pane().find(text) != std::string::npos) == shown) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  // The terminal as a program left it: alternate screen, cursor, keypad and
  // mouse modes ("0 1 0 0 0" once the terminal is given back).
  std::string Modes() {
    return Run({"display-message", "-p", "-t", "qm",
                "#{alternate_on} #{cursor_flag} #{keypad_flag} #{keypad_cursor_flag} "
                "#{mouse_any_flag}"})
        .out;
  }
  // A left click at a 0-based cell as an X10 mouse report: the press, and
  // the release `releaseMs` later.
  void Click(int column, int row, int releaseMs) {
    const std::string at = {static_cast<char>(33 + column), static_cast<char>(33 + row)};
    Run({"send-keys", "-t", "qm", "-l", "\033[M " + at});
    std::this_thread::sleep_for(std::chrono::milliseconds(releaseMs));
    Run({"send-keys", "-t", "qm", "-l", "\033[M#" + at});
  }
  // Sends each key (a tmux key name, or text with -l) at once; the tests
  // wait for what the key shows, not for a time.
  void Send(const std::string& key) { Run({"send-keys", "-t", "qm", key}); }
  void Type(const std::string& text) { Run({"send-keys", "-t", "qm", "-l", text}); }
  void Keys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
      Run({"send-keys", "-t", "qm", k});
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
  }

 private:
  TmuxServer server_;
};

// The demo disk: three primaries (the first active), an extended partition
// of type 05h with three logical drives, FAT where DOS lives, each FAT boot
// sector counting its partition's start as hidden sectors.
TEST(DemoImage, PartitionsAndFileSystems) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ProcessResult made = RunProcess({QM_MAKE_DEMO_IMAGE, disk}, "", 120);
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<SfdiskPartition> parts = SfdiskDump(disk);
  ASSERT_EQ(parts.size(), 7u);
  const char* const types[] = {"6", "83", "82", "5", "6", "83", "1"};
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].type, types[i]) << "partition " << i + 1;
    EXPECT_EQ(parts[i].bootable, i == 0) << "partition " << i + 1;
  }
  struct Fat {
    size_t partition;
    const char* kind;
  };
  for (Fat f : {Fat{0, "FAT16   "}, Fat{4, "FAT16   "}, Fat{6, "FAT12   "}}) {
    std::vector<uint8_t> boot = ReadSector(disk, parts[f.partition].start);
    SCOPED_TRACE("partition " + std::to_string(f.partition + 1));
    EXPECT_EQ(std::string(boot.begin() + 0x36, boot.begin() + 0x3E), f.kind);
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(boot[511], 0xAA);
    uint32_t hidden = boot[0x1C] | boot[0x1D] << 8 | boot[0x1E] << 16 | uint32_t{boot[0x1F]} << 24;
    EXPECT_EQ(hidden, parts[f.partition].start);
  }
  // Made once: a second call leaves the image alone (8 GiB: no hash of it).
  auto written = std::filesystem::last_write_time(disk);
  std::vector<uint8_t> mbr = ReadSector(disk, 0);
  ProcessResult again = RunProcess({QM_MAKE_DEMO_IMAGE, disk}, "", 120);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("exists, keeping it"), std::string::npos) << again.out;
  EXPECT_EQ(std::filesystem::last_write_time(disk), written);
  EXPECT_EQ(ReadSector(disk, 0), mbr);
}

TEST(SetupInTmux, DemoDiskAboutMenuListAndQuit) {
  if (RunProcess({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ProcessResult made = RunProcess({QM_MAKE_DEMO_IMAGE, disk}, "", 120);
  ASSERT_EQ(made.status, 0) << made.err;

  Tmux tmux;
  std::string command = std::string("'") + QM_SETUP_TERMINAL + "' '" + disk +
                        "'; echo \"[exit $?]\"; sleep 600";
  ASSERT_TRUE(tmux.Start(command));

  ASSERT_TRUE(tmux.WaitFor("Version 2.0  Beta8")) << tmux.Pane();
  EXPECT_EQ(tmux.Pane().find("Reading partition"), std::string::npos)
      << "the disk was read before the about box was answered";
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Found 16 partition table entries.")) << tmux.Pane();
  std::string main = tmux.Pane();
  EXPECT_NE(main.find("Install  Uninstall  Edit  Backup  Info  Quit"), std::string::npos) << main;
  EXPECT_NE(main.find("Quillmark Version 2.0 Beta8"), std::string::npos) << main;

  tmux.Keys({"e"});
  ASSERT_TRUE(tmux.WaitFor("SysID/Active Flag")) << tmux.Pane();
  tmux.Keys({"s"});
  ASSERT_TRUE(tmux.WaitFor("# HD ID  boot act  system")) << tmux.Pane();
  std::string list = tmux.Pane();
  EXPECT_NE(list.find("  0  0 06  yes  yes  DOS FAT16 'big' (> 32MB) fs or NTFS            512"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("  3  0 05  no   no   Extended partition                            1536"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("\u2195"), std::string::npos) << list;

  // The next key only once Esc has closed the list: a key right behind Esc
  // would arrive as Alt and that key.
  tmux.Keys({"Escape"});
  ASSERT_TRUE(tmux.WaitGone("# HD ID  boot act  system")) << tmux.Pane();
  tmux.Keys({"q"});
  ASSERT_TRUE(tmux.WaitFor("Exit Setup?")) << tmux.Pane();
  tmux.Keys({"y"});
  ASSERT_TRUE(tmux.WaitFor("[exit 0]")) << tmux.Pane();
  std::string end = tmux.Pane();
  size_t chksum = end.find("Chksum = ");
  ASSERT_NE(chksum, std::string::npos) << end;
  // The Messages window's lines, the start-up's that scrolled away first.
  EXPECT_NE(end.find("Reading partition table(s): okay.\nFound 16 partition table entries.\n"),
            std::string::npos)
      << end;
  std::string tail = end.substr(chksum, std::string("Chksum = xxxx\nGoodbye...\n[exit 0]").size());
  EXPECT_TRUE(tail.substr(13) == "\nGoodbye...\n[exit 0]") << end;
  for (char c : tail.substr(9, 4)) EXPECT_TRUE(std::isxdigit(c) && !std::isupper(c)) << end;
  EXPECT_EQ(tmux.Modes(), "0 1 0 0 0\n");
}

// A click whose release arrives while the clicked menu entry is still
// highlighted (the menu shows it for 200 ms): the window the command opens
// is on the screen at once, not only after the next key.
TEST(SetupInTmux, ClickReleasedDuringTheHighlightShowsTheNextWindow) {
  if (RunProcess({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  struct Click {
    int column, row;
    const char* shows;  // what is on the screen after it
  };
  struct Case {
    const char* name;
    std::vector<Click> clicks;
  } cases[] = {
      {"Quit on the bar", {{43, 1, "Exit Setup?"}}},
      {"second entry of Backup",
       {{29, 1, "All partition sectors"}, {32, 4, "Enter path name for backup file"}}},
  };
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 8, "label: dos\n,,83\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tmux tmux;
    std::string command = std::string("'") + QM_SETUP_TERMINAL + "' '" + disk + "'; sleep 600";
    ASSERT_TRUE(tmux.Start(command));
    ASSERT_TRUE(tmux.WaitFor("Version 2.0  Beta8")) << tmux.Pane();
    tmux.Keys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor("Found 4 partition table entries.")) << tmux.Pane();
    for (const Click& k : c.clicks) {
      tmux.Click(k.column, k.row, 50);
      EXPECT_TRUE(tmux.WaitFor(k.shows)) << tmux.Pane();
    }
  }
}

// The disk of today in the real terminal: a 20 GiB image whose extended
// partition sfdisk put at 10 GiB (CHS 1023/254/63), beside a LUKS container:
// the logical drives are listed, the container is named, neither disk is
// written.
TEST(SetupInTmux, LargeDiskAndLuksContainer) {
  if (RunProcess({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  std::string large = dir.File("large.img"), luks = dir.File("luks.img");
  ASSERT_TRUE(MakeImage(large, 20 << 10, "label: dos\n,10G,6,*\n,,5\n,4G,83\n,,8e\n"));
  ASSERT_TRUE(MakeImage(luks, 32, ""));
  std::ofstream(dir.File("key"), std::ios::binary) << "qm";
  ASSERT_EQ(RunProcess({"cryptsetup", "luksFormat", "--batch-mode", "--type", "luks2", "--pbkdf",
                        "pbkdf2", "--pbkdf-force-iterations", "1000", "--key-file",
                        dir.File("key"), luks},
                       "", 60)
                .status,
            0);
  const uint64_t beforeLuks = FileHash(luks);
  const std::vector<uint8_t> mbr = ReadSector(large, 0);

  Tmux tmux;
  std::string command = std::string("'") + QM_SETUP_TERMINAL + "' '" + large + "' '" + luks +
                        "'; echo \"[exit $?]\"; sleep 600";
  ASSERT_EQ(tmux.Run({"new-session", "-d", "-s", "qm", "-x", "80", "-y", "25", "sh", "-c", command})
                .status,
            0);
  ASSERT_TRUE(tmux.WaitFor("Version 2.0  Beta8")) << tmux.Pane();
  tmux.Send("Enter");
  ASSERT_TRUE(tmux.WaitFor("Disk 81h holds a LUKS2 volume: left unchanged.")) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("Found 16 partition table entries."), std::string::npos);
  tmux.Type("es");
  ASSERT_TRUE(tmux.WaitFor("  4  0 83  yes  no   Linux (extfs or ext2fs)")) << tmux.Pane();
  tmux.Send("End");  // down to the drive behind the second extended sector
  ASSERT_TRUE(tmux.WaitFor("Linux LVM")) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("  8  0 8E  no   no   Linux LVM"), std::string::npos) << tmux.Pane();
  tmux.Send("Escape");
  ASSERT_TRUE(tmux.WaitGone("Linux LVM")) << tmux.Pane();
  tmux.Type("q");
  ASSERT_TRUE(tmux.WaitFor("Exit Setup?")) << tmux.Pane();
  tmux.Type("y");
  ASSERT_TRUE(tmux.WaitFor("[exit 0]")) << tmux.Pane();
  EXPECT_EQ(FileHash(luks), beforeLuks);
  EXPECT_EQ(ReadSector(large, 0), mbr);
}

// A save that cannot be written: the image lies beyond the run's file size
// limit (RLIMIT_FSIZE of 1 KiB, SIGXFSZ ignored), so sector 1 is written
// and the extended sector behind it fails. The fatal box, a key, then the
// terminal given back with the Messages window's lines and "Fatal exit!"
// on it and status 1.
TEST(SetupInTmux, FailedSaveFatalBoxThenTerminalBack) {
  if (RunProcess({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 16, "label: dos\n,4M,83\n,,5\n,4M,83\n"));
  const std::vector<uint8_t> before = FileBytes(disk);

  Tmux tmux;
  std::string command = std::string("trap '' XFSZ; ulimit -f 1; '") + QM_SETUP_TERMINAL +
                        "' '" + disk + "'; echo \"[exit $?]\"; sleep 600";
  ASSERT_TRUE(tmux.Start(command));
  ASSERT_TRUE(tmux.WaitFor("Version 2.0  Beta8")) << tmux.Pane();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Found 8 partition table entries.")) << tmux.Pane();
  tmux.Keys({"e"});
  ASSERT_TRUE(tmux.WaitFor("SysID/Active Flag")) << tmux.Pane();
  tmux.Keys({"s"});
  ASSERT_TRUE(tmux.WaitFor("# HD ID  boot act  system")) << tmux.Pane();
  tmux.Keys({"8", "2", "Enter", "Escape"});
  ASSERT_TRUE(tmux.WaitFor("Save changes?")) << tmux.Pane();
  tmux.Keys({"y"});
  ASSERT_TRUE(tmux.WaitFor("Cannot write partition table(s)!")) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find(" FATAL ERROR:"), std::string::npos) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("Writing partition table(s): failed"), std::string::npos);
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("[exit 1]")) << tmux.Pane();
  std::string end = tmux.Pane();
  while (!end.empty() && end.back() == '\n') end.pop_back();
  EXPECT_EQ(end,
            "Reading partition table(s): okay.\nFound 8 partition table entries.\n"
            "Writing partition table(s): failed\nFatal exit!\n[exit 1]");
  EXPECT_EQ(tmux.Modes(), "0 1 0 0 0\n");
  // Sector 1 took the new ID; nothing behind the limit changed.
  const std::vector<uint8_t> after = FileBytes(disk);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[0x1BE + 4], 0x82);
  EXPECT_TRUE(std::equal(after.begin() + 512, after.end(), before.begin() + 512));
}

// On a line that says it runs at 9600 baud the about box opens with fewer
// animation frames, and ends exactly as on a fast one.
TEST(SetupInTmux, SlowLineEndsWithTheSameAboutBox) {
  if (RunProcess({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  Tmux fast, slow;
  for (Tmux* tmux : {&fast, &slow}) {
    std::string disk = dir.File(tmux == &slow ? "slow.img" : "fast.img");
    ASSERT_TRUE(MakeImage(disk, 64, "label: dos\n,16M,83,*\n"));
    std::string command = std::string(tmux == &slow ? "stty 9600 && " : "") + "'" +
                          QM_SETUP_TERMINAL + "' '" + disk + "'; sleep 600";
    ASSERT_TRUE(tmux->Start(command));
  }
  ASSERT_TRUE(slow.WaitFor("before you confirm it.")) << slow.Pane();
  // Both end in their final frame; a frame left out for good never matches.
  std::string fastScreen, slowScreen;
  for (int i = 0; i < 100; ++i) {
    fastScreen = fast.PaneWithAttributes();
    slowScreen = slow.PaneWithAttributes();
    if (fastScreen == slowScreen) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(slowScreen, fastScreen);
  EXPECT_NE(fastScreen.find("before you confirm it."), std::string::npos) << fastScreen;
}

// Which cells of one row of capture-pane -e are in reverse video and which
// are bold; the attributes carry over from the rows above.
struct Shown {
  std::string text;  // one byte per cell: the glyph's first byte
  std::vector<bool> reverse, bold;
};
Shown Row(const std::string& pane, int row) {
  Shown shown;
  std::istringstream lines(pane);
  std::string line;
  bool reverse = false, bold = false;
  for (int r = 0; r <= row && std::getline(lines, line); ++r) {
    shown = Shown{};
    for (size_t i = 0; i < line.size();) {
      if (line[i] == '\033') {
        size_t end = line.find('m', i);
        std::istringstream codes(line.substr(i + 2, end - i - 2));
        for (std::string code; std::getline(codes, code, ';');) {
          int c = code.empty() ? 0 : std::stoi(code);
          if (c == 0) reverse = bold = false;
          else if (c == 1) bold = true;
          else if (c == 7) reverse = true;
          else if (c == 22) bold = false;
          else if (c == 27) reverse = false;
        }
        i = end + 1;
        continue;
      }
      if (line[i] == '\016' || line[i] == '\017') {
        ++i;
        continue;
      }
      unsigned char b = static_cast<unsigned char>(line[i]);
      shown.text += line[i];
      shown.reverse.push_back(reverse);
      shown.bold.push_back(bold);
      i += b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    }
  }
  return shown;
}

// Without colours (TERM=vt100) the partition list's current field differs
// from the other fields, which are as bold as it is.
TEST(SetupInTmux, CurrentFieldShowsWithoutColours) {
  if (RunProcess({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 64, "label: dos\n,16M,83,*\n,,5\n,8M,83\n"));
  Tmux tmux;
  std::string command = std::string("TERM=vt100 '") + QM_SETUP_TERMINAL + "' '" + disk +
                        "'; sleep 600";
  ASSERT_TRUE(tmux.Start(command));
  ASSERT_TRUE(tmux.WaitFor("Version 2.0  Beta8")) << tmux.Pane();
  tmux.Keys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Found")) << tmux.Pane();
  tmux.Keys({"e", "s"});
  ASSERT_TRUE(tmux.WaitFor("# HD ID  boot act  system")) << tmux.Pane();
  // Rows 5 and 6: entries 0 (ID 83) and 1 (ID 05); the ID field is at 11-12.
  for (int current : {5, 6}) {
    SCOPED_TRACE("current field on row " + std::to_string(current));
    if (current == 6) {
      tmux.Keys({"Down"});
      ASSERT_TRUE(tmux.WaitFor("# HD ID")) << tmux.Pane();
    }
    std::string pane = tmux.PaneWithAttributes();
    for (int row : {5, 6}) {
      Shown shown = Row(pane, row);
      ASSERT_GE(shown.text.size(), 13u) << pane;
      ASSERT_EQ(shown.text.substr(11, 2), row == 5 ? "83" : "05") << pane;
      EXPECT_TRUE(shown.bold[11]) << "row " << row;
      EXPECT_EQ(shown.reverse[11], row != current) << "row " << row;
      EXPECT_EQ(shown.reverse[12], row != current) << "row " << row;
      EXPECT_TRUE(shown.reverse[8]) << "row " << row << ": the row's text around it";
    }
  }
}

// A terminal that cannot hide its cursor (TERM=vt100): the cursor waits in
// the bottom right corner after every change, wherever that change was.
TEST(SetupInTmux, CursorThatCannotHideWaitsInTheCorner) {
  if (RunProcess({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 64, "label: dos\n,16M,83,*\n,,5\n,8M,83\n"));
  Tmux tmux;
  std::string command = std::string("TERM=vt100 '") + QM_SETUP_TERMINAL + "' '" + disk +
                        "'; sleep 600";
  ASSERT_TRUE(tmux.Start(command));
  auto cursor = [&] {
    return tmux.Run({"display-message", "-p", "-t", "qm", "#{cursor_x},#{cursor_y}"}).out;
  };
  struct Step {
    std::string key, shows;
  } steps[] = {{"", "before you confirm it."},  {"Enter", "Found"},
               {"e", "SysID/Active Flag"},      {"s", "# HD ID  boot act  system"},
               {"Down", "# HD ID"},             {"Right", "# HD ID"},
               {"Escape", "Install  Uninstall"}};
  for (const Step& step : steps) {
    SCOPED_TRACE("after " + (step.key.empty() ? std::string("the start") : step.key));
    if (!step.key.empty()) tmux.Keys({step.key});
    ASSERT_TRUE(tmux.WaitFor(step.shows)) << tmux.Pane();
    // The last change may still be on its way: the corner once it is drawn.
    std::string at;
    for (int i = 0; i < 40 && (at = cursor()) != "79,24\n"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(at, "79,24\n") << tmux.Pane();
  }
}

// The pane as it reads, from capture-pane -e: what tmux marks as drawn in
// the line-drawing set (between SO and SI) shown as tmux shows it there,
// "?" where tmux gives the character no line glyph; colours left out.
std::string ReadPane(Tmux& tmux) {
  static const std::map<char, std::string> lines = {
      {'q', "\u2500"}, {'x', "\u2502"}, {'l', "\u250c"}, {'k', "\u2510"}, {'m', "\u2514"},
      {'j', "\u2518"}, {'t', "\u251c"}, {'u', "\u2524"}, {'w', "\u252c"}, {'v', "\u2534"},
      {'n', "\u253c"}, {'a', "\u2592"}, {'0', "\u25ae"}, {' ', " "}};
  std::string pane = tmux.PaneWithAttributes(), text;
  bool inSet = false;
  for (size_t i = 0; i < pane.size(); ++i) {
    char c = pane[i];
    if (c == '\033') {
      i = pane.find('m', i);
      if (i == std::string::npos) break;
    } else if (c == '\016' || c == '\017') {
      inSet = c == '\016';
    } else if (inSet && c != '\n') {
      auto glyph = lines.find(c);
      text += glyph != lines.end() ? glyph->second : "?";
    } else {
      text += c;
    }
  }
  return text;
}

bool WaitToRead(Tmux& tmux, const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    if (ReadPane(tmux).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Text beside box lines in a terminal whose line-drawing set gives figures
// glyphs of their own (tmux as xterm-256color shows 0 as a block there):
// the list's IDs and a backup's file name read as they are.
TEST(SetupInTmux, TextBesideLinesUnderXterm) {
  if (RunProcess({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  std::string disk = dir.File("disk.img"), floppy = dir.File("a");
  ASSERT_TRUE(MakeImage(disk, 64, "label: dos\n,16M,83,*\n,,5\n,8M,83\n"));
  std::filesystem::create_directory(floppy);
  Tmux tmux;
  std::string command = std::string("TERM=xterm-256color '") + QM_SETUP_TERMINAL + "' --drive-a '" +
                        floppy + "' '" + disk + "'; sleep 600";
  ASSERT_TRUE(tmux.Start(command));
  ASSERT_TRUE(tmux.WaitFor("Version 2.0  Beta8")) << tmux.Pane();
  tmux.Keys({"Enter", "e", "s"});
  ASSERT_TRUE(tmux.WaitFor("# HD ID  boot act  system")) << tmux.Pane();
  // The current field moves over the IDs and back.
  tmux.Keys({"Down", "Down", "Up"});
  EXPECT_TRUE(WaitToRead(tmux, "  1  0 05  no   no   Extended partition")) << ReadPane(tmux);
  EXPECT_TRUE(WaitToRead(tmux, "  4  0 83  yes  no   Linux")) << ReadPane(tmux);
  tmux.Keys({"Escape"});
  ASSERT_TRUE(tmux.WaitGone("# HD ID  boot act  system")) << tmux.Pane();
  tmux.Keys({"b", "m"});
  ASSERT_TRUE(tmux.WaitFor("Enter path name for backup file")) << tmux.Pane();
  EXPECT_TRUE(WaitToRead(tmux, "A:\\MBR.SEC")) << ReadPane(tmux);
  tmux.Keys({"Enter"});
  EXPECT_TRUE(WaitToRead(tmux, "Writing A:\\MBR.SEC: okay.")) << ReadPane(tmux);
  // The help window's single lines are drawn in the set: the reading sees it.
  EXPECT_NE(ReadPane(tmux).find("\u2500\u2500\u2500"), std::string::npos) << ReadPane(tmux);
}

// SETUP in tmux on a small image, with drive A: a scratch directory; past
// the about box.
class SetupKeysInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RunProcess({"tmux", "-V"}).status != 0) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(MakeImage(disk, 64, "label: dos\n,16M,83\n,,5\n,8M,83\n"));
    std::filesystem::create_directory(floppy);
    before = FileHash(disk);
    std::string command = std::string("'") + QM_SETUP_TERMINAL + "' --drive-a '" + floppy +
                          "' '" + disk + "'; echo \"[exit $?]\"; sleep 600";
    ASSERT_TRUE(tmux.Start(command));
    ASSERT_TRUE(tmux.WaitFor("Version 2.0  Beta8")) << tmux.Pane();
  }
  // Opens the partition list and changes the first entry's ID to 82h.
  void EditFirstId() {
    tmux.Send("e");
    ASSERT_TRUE(tmux.WaitFor("SysID/Active Flag")) << tmux.Pane();
    tmux.Send("s");
    ASSERT_TRUE(tmux.WaitFor("# HD ID  boot act  system")) << tmux.Pane();
    tmux.Type("82");
    tmux.Send("Enter");
    ASSERT_TRUE(tmux.WaitFor("Linux (swap)")) << tmux.Pane();
  }
  TempDir dir;
  std::string disk = dir.File("disk.img"), floppy = dir.File("a");
  uint64_t before = 0;
  Tmux tmux;
};

// The glyphs the screen shows for control codes (U+266A for 0Dh Enter,
// U+2190 for 1Bh Esc, U+25CB for 09h Tab, U+25D8 for 08h Backspace) are
// typed characters, and no question or field takes them as those keys.
TEST_F(SetupKeysInTmux, TypedGlyphsAreNeverControlKeys) {
  const std::string glyphs = "\u266a\u2190\u25cb\u25d8";
  tmux.Send("Enter");
  ASSERT_TRUE(tmux.WaitFor("partition table entries.")) << tmux.Pane();

  // "Save changes?" with yes selected: the glyphs neither confirm nor cancel.
  EditFirstId();
  tmux.Send("Escape");
  ASSERT_TRUE(tmux.WaitFor("Save changes?")) << tmux.Pane();
  tmux.Send("Right");
  tmux.Type(glyphs);
  tmux.Send("Escape");
  ASSERT_TRUE(tmux.WaitFor("Changes discarded.")) << tmux.Pane();
  EXPECT_EQ(tmux.Pane().find("Writing partition"), std::string::npos) << tmux.Pane();

  // "Exit Setup?" with yes selected: SETUP keeps running.
  tmux.Send("q");
  ASSERT_TRUE(tmux.WaitFor("Exit Setup?")) << tmux.Pane();
  tmux.Send("Right");
  tmux.Type(glyphs);
  tmux.Send("Escape");
  ASSERT_TRUE(tmux.WaitGone("Exit Setup?")) << tmux.Pane();
  tmux.Send("b");
  ASSERT_TRUE(tmux.WaitFor("Master Boot Record")) << tmux.Pane();

  // The backup path: no character deleted, the dialogue neither left nor
  // cancelled.
  tmux.Send("m");
  ASSERT_TRUE(tmux.WaitFor("Enter path name for backup file.")) << tmux.Pane();
  tmux.Type(glyphs);
  tmux.Send("Enter");
  ASSERT_TRUE(tmux.WaitFor("Writing A:\\MBR.SEC: okay.")) << tmux.Pane();
  EXPECT_EQ(FileBytes(floppy + "/MBR.SEC"), ReadSector(disk, 0));

  tmux.Send("q");
  ASSERT_TRUE(tmux.WaitFor("Exit Setup?")) << tmux.Pane();
  tmux.Send("y");
  ASSERT_TRUE(tmux.WaitFor("[exit 0]")) << tmux.Pane();
  EXPECT_EQ(FileHash(disk), before);
}

// Ctrl-C is Esc: on the menu bar it asks "Exit Setup?", in a question, a
// list or a field it cancels.
TEST_F(SetupKeysInTmux, CtrlCCancelsLikeEsc) {
  tmux.Send("C-c");  // any key leaves the about box
  ASSERT_TRUE(tmux.WaitFor("partition table entries.")) << tmux.Pane();
  tmux.Send("C-c");
  ASSERT_TRUE(tmux.WaitFor("Exit Setup?")) << tmux.Pane();
  tmux.Send("C-c");  // no
  ASSERT_TRUE(tmux.WaitGone("Exit Setup?")) << tmux.Pane();

  EditFirstId();
  tmux.Send("C-c");  // leaves the list
  ASSERT_TRUE(tmux.WaitFor("Save changes?")) << tmux.Pane();
  tmux.Send("C-c");
  ASSERT_TRUE(tmux.WaitFor("Changes discarded.")) << tmux.Pane();

  tmux.Send("b");
  ASSERT_TRUE(tmux.WaitFor("Master Boot Record")) << tmux.Pane();
  tmux.Send("m");
  ASSERT_TRUE(tmux.WaitFor("Enter path name for backup file.")) << tmux.Pane();
  tmux.Send("C-c");
  ASSERT_TRUE(tmux.WaitFor("Canceled.")) << tmux.Pane();
  EXPECT_TRUE(std::filesystem::is_empty(floppy));

  tmux.Send("e");  // an open pull-down: like Esc, Ctrl-C asks too
  ASSERT_TRUE(tmux.WaitFor("SysID/Active Flag")) << tmux.Pane();
  tmux.Send("C-c");
  ASSERT_TRUE(tmux.WaitFor("Exit Setup?")) << tmux.Pane();
  EXPECT_EQ(tmux.Pane().find("SysID/Active Flag"), std::string::npos) << tmux.Pane();
  tmux.Send("y");
  ASSERT_TRUE(tmux.WaitFor("[exit 0]")) << tmux.Pane();
  EXPECT_NE(tmux.Pane().find("Goodbye..."), std::string::npos) << tmux.Pane();
  EXPECT_EQ(FileHash(disk), before);
}

}  // namespace

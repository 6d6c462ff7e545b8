// Whole-SETUP runs on sfdisk-made images: start-up, the partition list, the
// store order, the partition edit and its save, the fatal paths, the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "boot/layout.h"
#include "tests/support/setup_images.h"

namespace {

// Runs the SETUP program from start to end on disk images and judges the finished run from
// outside, by its exit status, its output, the named snapshots and the bytes left on the images. A
// test makes its images in a TempDir, queues keys and snapshots in a SetupScript and hands both to
// RunSetup. Checks come only after the run, so a script must hold every key the run needs and take
// a snapshot at the moment a check wants to see. Commands, store orders, edits and fatal starts
// are tables of cases, with one parameterised test for each table. The tests share nothing but
// constants.
const std::vector<std::string> NoMouse = {"--no-mouse"};

// 64 MiB: two primaries, the first active, and an extended partition with two
// logical drives: three partition sectors.
const char* const ThreeSectors = "label: dos\n,16M,6,*\n,8M,83\n,,5\n,8M,83\n,4M,82\n";

// Puts each string on a line of its own, so that two row lists are compared as one text and
// GoogleTest can show a line-by-line difference when they are unequal. An empty list gives an
// empty string.
std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += x + "\n";
  return s;
}

// Follows the shortest complete session: answer the about box, open the list with "es", jump to
// its end, leave with Esc, then quit and confirm. Nothing is edited, so the unchanged hash is part
// of the result.
TEST(SetupStartUp, AboutMessagesListAndNormalEnd) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 64, ThreeSectors));
  uint64_t before = FileHash(disk);

  SetupScript script;
  script.Snap("about").Key("Enter").Snap("main").Text("es").Snap("list").Key("End").Snap("end");
  script.Key("Esc").Text("q").Snap("exit?").Text("y");
  SetupResult r = RunSetup(script, {disk}, NoMouse);
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(r.Ending(), NormalEnd());
  EXPECT_EQ(FileHash(disk), before) << "a run without a confirmed save wrote to the disk";

  const ScreenSnapshot* about = r.Find("about");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(AboutLine(*about, 1), "           Quillmark");
  EXPECT_EQ(AboutLine(*about, 2), "         Version 2.0  Beta8");
  EXPECT_EQ(TrimRight(about->Row(16, 22, 36)), "                 OK");
  EXPECT_EQ(about->Text().find("Reading"), std::string::npos)
      << "a disk was read before the about box was answered";

  const ScreenSnapshot* main = r.Find("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(TrimRight(main->Row(1)), "  Install  Uninstall  Edit  Backup  Info  Quit");
  EXPECT_EQ(MessageLine(*main, 0), "Reading partition table(s): okay.");
  // Unused entries count too: three partition sectors with four slots each give 12.
  EXPECT_EQ(MessageLine(*main, 1), "Found 12 partition table entries.");

  const std::vector<std::string> rows = {
      EntryRow(0, 0, "06", "yes", "yes", "DOS FAT16 'big' (> 32MB) fs or NTFS", 16),
      EntryRow(1, 0, "83", "yes", "no", "Linux (extfs or ext2fs)", 8),
      EntryRow(2, 0, "05", "no", "no", "Extended partition", 39),
      EntryRow(3, 0, "00", "no", "no", "unused", 0),
      " \u2195",
      EntryRow(4, 0, "83", "yes", "no", "Linux (extfs or ext2fs)", 8),
      EntryRow(5, 0, "05", "no", "no", "Extended partition", 5),
      EntryRow(6, 0, "00", "no", "no", "unused", 0),
      EntryRow(7, 0, "00", "no", "no", "unused", 0),
      " \u2195",
      EntryRow(8, 0, "82", "no", "no", "Linux (swap)", 4),
      EntryRow(9, 0, "00", "no", "no", "unused", 0),
      EntryRow(10, 0, "00", "no", "no", "unused", 0),
      EntryRow(11, 0, "00", "no", "no", "unused", 0),
      "",  // the last sector has no arrow
  };
  // EntryRow builds the expected rows of many tests, so one of its results is held against a
  // literal here. A wrong column in the helper would otherwise show up as an error of the program.
  EXPECT_EQ(rows[0], "  0  0 06  yes  yes  DOS FAT16 'big' (> 32MB) fs or NTFS             16");
  const ScreenSnapshot* list = r.Find("list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(TrimRight(list->Row(4, 4, 72)),
            "  # HD ID  boot act  system                                   size (MB)");
  std::vector<std::string> shown;
  // The window shows nine rows. A sector takes five, its four entries and a separator, so the
  // first view ends with entry 7 and the arrow line of the second sector does not fit below it.
  for (int i = 0; i < 9; ++i) shown.push_back(ListRow(*list, i));
  EXPECT_EQ(Join(shown), Join({rows.begin(), rows.begin() + 9}));
  // End scrolls to the last field: rows 6 to 14 are in view.
  const ScreenSnapshot* end = r.Find("end");
  ASSERT_NE(end, nullptr);
  shown.clear();
  for (int i = 0; i < 9; ++i) shown.push_back(ListRow(*end, i));
  // The 15 rows less the 6 scrolled out leave nine again, the last being the blank line after
  // entry 11.
  EXPECT_EQ(Join(shown), Join({rows.begin() + 6, rows.end()}));

  // Attributes: used rows 70h, unused rows and separators 78h, the current
  // field 19h, other selectable fields 7Fh, fields of unused entries 78h.
  EXPECT_EQ(list->Attr(ListCol(0), ListScreenRow(0)), 0x70);
  EXPECT_EQ(list->Attr(ListCol(30), ListScreenRow(2)), 0x70);
  EXPECT_EQ(list->Attr(ListCol(0), ListScreenRow(3)), 0x78);
  EXPECT_EQ(list->Attr(ListCol(30), ListScreenRow(3)), 0x78);
  // Char gives the code page 437 byte in the cell, where 12h is the up-down arrow. ListRow gives
  // the same cell as text, hence the Unicode arrow in the rows above.
  EXPECT_EQ(list->Char(ListCol(1), ListScreenRow(4)), 0x12);
  EXPECT_EQ(list->Attr(ListCol(1), ListScreenRow(4)), 0x78);
  EXPECT_EQ(list->Attr(ListCol(7), ListScreenRow(0)), 0x19);
  EXPECT_EQ(list->Attr(ListCol(16), ListScreenRow(0)), 0x7F);
  EXPECT_EQ(list->Attr(ListCol(7), ListScreenRow(1)), 0x7F);
  EXPECT_EQ(list->Attr(ListCol(7), ListScreenRow(3)), 0x78);
  EXPECT_EQ(list->Attr(ListCol(16), ListScreenRow(3)), 0x78);
  EXPECT_EQ(end->Attr(ListCol(16), ListScreenRow(4)), 0x19) << "End: active field of entry 8";

  const ScreenSnapshot* exit = r.Find("exit?");
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(ConfirmLine(*exit, 0), "         Exit Setup?");
}

// The size is the sector count divided by 2048 and must survive values beyond 16 bits: 134217728
// sectors are 65536 MB, which a 16-bit result would show as 0. The image has only 8 MiB, so the
// sizes can come from nowhere but the table.
TEST(SetupStartUp, SizeColumnTakesTheWholeSectorCount) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 8, ""));
  // Sizes a disk of this size cannot have: the column shows what the table says.
  WriteSector(disk, 0, PartitionSectorBytes({{0x80, 0x83, 2048, 4194304},          // 2 GiB
                                             {0, 0x83, 4096, 134217728},           // 64 GiB
                                             {0, 0x07, 6144, 268435456},           // 128 GiB
                                             {0, 0x83, 8192, 0xFFFFFFFF}}));
  SetupScript script;
  script.Key("Enter").Text("es").Snap("list").Key("Esc Esc").Text("y");
  SetupResult r = RunSetup(script, {disk}, {"--no-mouse", "--geometry", "255/63"});
  ASSERT_EQ(r.status, 0) << r.Describe();
  const ScreenSnapshot* list = r.Find("list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ListRow(*list, 0), EntryRow(0, 0, "83", "yes", "yes", "Linux (extfs or ext2fs)", 2048));
  EXPECT_EQ(ListRow(*list, 1), EntryRow(1, 0, "83", "yes", "no", "Linux (extfs or ext2fs)", 65536));
  EXPECT_EQ(ListRow(*list, 2),
            EntryRow(2, 0, "07", "yes", "no", "NTFS, exFAT, HPFS or QNX", 131072));
  // 4294967295 / 2048 is just under 2097152, and the column drops the fraction. The count must
  // also be taken as unsigned, as it would be -1 in a signed 32-bit number.
  EXPECT_EQ(ListRow(*list, 3), EntryRow(3, 0, "83", "yes", "no", "Linux (extfs or ext2fs)", 2097151));
}

// Every window of the set where it belongs, in its colours: frame, inner area,
// title, bar, bottom line and shadow, one cell each, on the way through a run.
TEST(SetupStartUp, WindowSetPositionsAndAttributes) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 64, ThreeSectors));
  SetupScript script;
  script.Snap("about").Key("Enter").Snap("main").Text("es").Snap("list");
  // Enter on the first field opens the system ID window; Esc closes it, Tab moves to the active
  // field of the same entry and Enter opens the flag window. Of the last two Esc, one closes that
  // window and the other leaves the list, so that "ie" reaches the menu bar.
  script.Key("Enter").Snap("sysid").Key("Esc Tab Enter").Snap("flag").Key("Esc Esc");
  script.Text("ie").Snap("box").Key("Enter").Text("bm").Snap("backup").Key("Esc").Text("qy");
  SetupResult r = RunSetup(script, {disk}, NoMouse);
  ASSERT_EQ(r.status, 0) << r.Describe();
  // One screen cell to look at in one snapshot. Column and row count from 0, and characters are
  // code page 437 bytes: F0h is the gadget in the title bar, B1h the shaded fill. Use -1 where
  // only the colour matters, as on frames and most shadows.
  struct Cell {
    const char* snapshot;
    int col, row;
    int ch;  // -1: any character
    uint8_t attr;
  };
  const Cell cells[] = {
      // AboutBox at 21,7: frame and text 19h, bottom line 17h, shadow 08h.
      {"about", 21, 7, -1, 0x19}, {"about", 22, 9, -1, 0x19}, {"about", 39, 16, 'O', 0x17},
      {"about", 59, 8, -1, 0x08},
      // MainWindow: gadget and title 70h, bar 06h, desktop B1h in 68h.
      {"main", 1, 0, 0xF0, 0x70}, {"main", 27, 0, 'Q', 0x70}, {"main", 70, 1, ' ', 0x06},
      {"main", 40, 10, 0xB1, 0x68},
      // MessagesWindow at 3,17: frame and text 06h, its shadow keeps the desktop's character.
      {"main", 3, 17, -1, 0x06}, {"main", 4, 18, 'R', 0x06}, {"main", 77, 18, 0xB1, 0x08},
      // PartitionsWindow at 3,3: frame 70h, heading bar 08h; HelpWindow at 3,17 in 70h.
      {"list", 3, 3, -1, 0x70}, {"list", 4, 4, ' ', 0x08}, {"list", 6, 4, '#', 0x08},
      {"list", 77, 4, -1, 0x08}, {"list", 3, 17, -1, 0x70}, {"list", 4, 18, ' ', 0x70},
      // SysIdWindow at 9,8: frame, title and bar 60h, entry row B1h in 06h.
      {"sysid", 9, 8, -1, 0x60}, {"sysid", 31, 8, 'E', 0x60}, {"sysid", 10, 9, ' ', 0x60},
      {"sysid", 10, 10, 0xB1, 0x06},
      // ActiveFlagWindow at 29,8: frame and title 60h, entry row B1h in 06h.
      {"flag", 29, 8, -1, 0x60}, {"flag", 30, 8, 'E', 0x60}, {"flag", 30, 9, 0xB1, 0x06},
      // MessageBoxWindow at 20,8: frame and text 4Ch, bottom line 47h.
      {"box", 20, 8, -1, 0x4C}, {"box", 21, 9, ' ', 0x4C}, {"box", 40, 13, 'O', 0x47},
      {"box", 62, 9, -1, 0x08},
      // BackupPathWindow at 9,8: frame and title 60h, entry row B1h in 06h.
      {"backup", 9, 8, -1, 0x60}, {"backup", 23, 8, 'E', 0x60}, {"backup", 10, 9, 0xB1, 0x06},
  };
  for (const Cell& c : cells) {
    const ScreenSnapshot* s = r.Find(c.snapshot);
    ASSERT_NE(s, nullptr) << c.snapshot << "\n" << r.Describe();
    // The trace adds the cell and the whole screen to a failure, since an attribute number alone
    // does not tell which window was in the wrong place.
    SCOPED_TRACE(std::string(c.snapshot) + " at " + std::to_string(c.col) + "," +
                 std::to_string(c.row) + "\n" + s->Text());
    if (c.ch >= 0) {
      EXPECT_EQ(s->Char(c.col, c.row), c.ch);
    }
    EXPECT_EQ(s->Attr(c.col, c.row), c.attr);
  }
  EXPECT_EQ(TrimRight(r.Find("main")->Row(0)), " \u2261                         Quillmark Version 2.0 Beta8");
  EXPECT_EQ(TrimRight(r.Find("main")->Row(24)),
            " Quillmark boot manager set-up: no disk is written before you confirm.");
}

// ---- the main command loop ----------------------------------------------------

struct CommandCase {
  const char* name;
  const char* keys;   // typed on the menu bar
  const char* line0;  // first line of the box the command shows
  // Second line of the same box. It is compared as well, so an empty string demands a blank line
  // rather than skipping the check.
  const char* line1;
};
// GoogleTest finds this function through the type's namespace and uses it to print the parameter.
// Without it a failure would show the bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

const CommandCase CommandCases[] = {
    // Without an installed boot manager the commands that act on it refuse.
    {"InstallEnable", "ie", " You must install qmark first.", ""},
    {"UninstallDisable", "ud", " You must install qmark first.", ""},
    {"UninstallMasterBootRecord", "um", " ERROR! There is no qmark of this ver-",
     " sion on the first disk: nothing to"},
    {"EditDefault", "ed", " You must install qmark first.", ""},
    {"EditTimeout", "et", " You must install qmark first.", ""},
    {"EditStartId", "em", " You must install qmark first.", ""},
};

class MainLoopCommand : public testing::TestWithParam<CommandCase> {};

// Shows that a refused command leaves the program usable: after the box is closed the menu bar
// still takes Esc, "n" and Quit, and the disk keeps its hash.
TEST_P(MainLoopCommand, ShowsItsBoxAndReturnsToTheMenu) {
  const CommandCase& c = GetParam();
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 64, ThreeSectors));
  uint64_t before = FileHash(disk);
  SetupScript script;
  script.Key("Enter").Text(c.keys).Snap("box").Key("Enter");
  // Esc on the bar asks; "no" keeps SETUP running, Quit and "yes" end it.
  script.Key("Esc").Snap("exit?").Text("n").Snap("menu").Text("q").Text("y");
  SetupResult r = RunSetup(script, {disk}, NoMouse);
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(r.Ending(), NormalEnd());
  EXPECT_EQ(FileHash(disk), before);
  const ScreenSnapshot *box = r.Find("box"), *exit = r.Find("exit?"), *menu = r.Find("menu");
  ASSERT_TRUE(box && exit && menu) << r.Describe();
  EXPECT_EQ(BoxLine(*box, 0), c.line0) << box->Text();
  EXPECT_EQ(BoxLine(*box, 1), c.line1) << box->Text();
  EXPECT_EQ(ConfirmLine(*exit, 0), "         Exit Setup?");
  // The question must be gone from the screen after "n", which shows that its window was taken
  // down and not merely answered.
  EXPECT_EQ(menu->Text().find("Exit Setup?"), std::string::npos) << menu->Text();
}

// The last argument names each test after its case. GoogleTest accepts only letters, digits and
// underscores there and wants each name once, so a new case needs a name of that form, unlike its
// neighbours'.
INSTANTIATE_TEST_SUITE_P(Commands, MainLoopCommand, testing::ValuesIn(CommandCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The keys "na" open Info, as "i" already stands for Install. Enter after "bm" accepts the path
// offered in the entry window, and --drive-a maps A: to the temporary directory, which is where
// the file must turn up.
TEST(MainLoop, InfoShowsTheAboutBoxAgainAndBackupSavesTheMasterBootRecord) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 64, ThreeSectors));
  SetupScript script;
  script.Key("Enter").Text("na").Snap("about").Key("Enter").Text("bm").Key("Enter");
  script.Snap("saved").Text("qy");
  SetupResult r = RunSetup(script, {disk}, {"--no-mouse", "--drive-a", dir.Path()});
  ASSERT_EQ(r.status, 0) << r.Describe();
  ASSERT_NE(r.Find("about"), nullptr);
  EXPECT_EQ(AboutLine(*r.Find("about"), 2), "         Version 2.0  Beta8");
  EXPECT_EQ(MessageLine(*r.Find("saved"), 1), "Writing A:\\MBR.SEC: okay.");
  // The message names the path with symbolic links resolved, so the expected one is made canonical
  // too. A temporary directory reached through a link would fail the comparison otherwise.
  EXPECT_EQ(MessageLine(*r.Find("saved"), 2),
            "File: " + std::filesystem::canonical(dir.Path()).string() + "/MBR.SEC");
  // Comparing the whole file also fixes its length: this backup is the bare 512-byte sector,
  // without the location bytes that PART_SEC.ALL puts before each of its sectors.
  EXPECT_EQ(FileBytes(dir.File("MBR.SEC")), ReadSector(disk, 0));
}

// ---- store order, read back through the backup of all partition sectors ----

struct StoreCase {
  const char* name;
  // Makes the disks in `dir`; returns, in the expected store order, the
  // (disk index, LBA) of every partition sector.
  std::vector<std::pair<int, uint64_t>> (*make)(TempDir& dir, std::vector<std::string>* disks);
};
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

// The extended sector of every logical drive sfdisk made lies 2048 sectors
// before the drive.
std::vector<uint64_t> ExtendedSectors(const std::string& image) {
  std::vector<uint64_t> lbas;
  for (const SfdiskPartition& p : SfdiskDump(image)) {
    // The partition number is what follows the image name: "d0.img5" gives 5. The last ".img" is
    // searched, so the directory may contain one, but the image itself must end in it.
    int n = std::stoi(p.node.substr(p.node.rfind(".img") + 4));
    // Numbers from 5 up are logical drives in a DOS table; 1 to 4 are the slots of the master boot
    // record and have no sector of their own. The first logical drive gives the start of the
    // extended partition itself.
    if (n >= 5) lbas.push_back(p.start - 2048);
  }
  return lbas;
}

const StoreCase StoreCases[] = {
    {"MasterBootRecordOnly",
     [](TempDir& dir, std::vector<std::string>* disks) {
       disks->push_back(dir.File("d0.img"));
       MakeImage(disks->at(0), 64, "label: dos\n,8M,83\n,8M,6\n");
       return std::vector<std::pair<int, uint64_t>>{{0, 0}};
     }},
    {"ChainOfThreeLogicalDrives",
     [](TempDir& dir, std::vector<std::string>* disks) {
       disks->push_back(dir.File("d0.img"));
       MakeImage(disks->at(0), 64, "label: dos\n,8M,83\n,,5\n,4M,83\n,4M,83\n,4M,83\n");
       std::vector<std::pair<int, uint64_t>> order = {{0, 0}};
       // The dump lists logical drives in the order of their chain, so their extended sectors can
       // be appended as they come. Here that makes four records, the master boot record and three
       // links.
       for (uint64_t l : ExtendedSectors(disks->at(0))) order.push_back({0, l});
       return order;
     }},
    {"TwoExtendedEntriesEachChainWhole",
     [](TempDir& dir, std::vector<std::string>* disks) {
       std::string d = dir.File("d0.img");
       disks->push_back(d);
       MakeImage(d, 64, "");
       // Slot 0 and slot 2 are 05h, slot 3 is 0Fh: each chain is read whole
       // before the next slot is looked at.
       WriteSector(d, 0, PartitionSectorBytes({{0, 0x05, 2048, 20480}, {0x80, 0x83, 22528, 2048},
                                               {0, 0x05, 24576, 8192}, {0, 0x0F, 40960, 8192}}));
       // Starts are given as absolute sectors: the link to 8192 names the place the next sector is
       // written to. The two numbers after the entries are the sector's own position and the start
       // of its chain, because on disk a logical drive counts from its own sector but a link from
       // the first extended sector.
       WriteSector(d, 2048, PartitionSectorBytes({{0, 0x83, 4096, 2048}, {0, 0x05, 8192, 4096}}, 2048, 2048));
       WriteSector(d, 8192, PartitionSectorBytes({{0, 0x06, 10240, 2048}}, 8192, 2048));
       WriteSector(d, 24576, PartitionSectorBytes({{0, 0x82, 26624, 2048}}, 24576, 24576));
       WriteSector(d, 40960, PartitionSectorBytes({{0, 0x83, 43008, 2048}, {0, 0x05, 45056, 2048}}, 40960, 40960));
       WriteSector(d, 45056, PartitionSectorBytes({{0, 0x83, 47104, 1024}}, 45056, 40960));
       // Sector 8192 stands before 24576 because the link in 2048 is followed to its end first. A
       // scan that took all slots of the master boot record before any link would give 0, 2048,
       // 24576, 40960, 8192, 45056.
       return std::vector<std::pair<int, uint64_t>>{{0, 0},     {0, 2048},  {0, 8192},
                                                    {0, 24576}, {0, 40960}, {0, 45056}};
     }},
    {"TwoDisksInBiosOrder",
     [](TempDir& dir, std::vector<std::string>* disks) {
       disks->push_back(dir.File("d0.img"));
       disks->push_back(dir.File("d1.img"));
       MakeImage(disks->at(0), 64, "label: dos\n,8M,83\n,,5\n,4M,83\n");
       MakeImage(disks->at(1), 64, "label: dos\n,,5\n,4M,83\n,4M,82\n");
       std::vector<std::pair<int, uint64_t>> order = {{0, 0}};
       for (uint64_t l : ExtendedSectors(disks->at(0))) order.push_back({0, l});
       // The second disk's master boot record comes only after the whole chain of the first. Its
       // index, 1, is what the records must carry.
       order.push_back({1, 0});
       for (uint64_t l : ExtendedSectors(disks->at(1))) order.push_back({1, l});
       return order;
     }},
};

class StoreOrder : public testing::TestWithParam<StoreCase> {};

// Reads the program's internal order from outside, through the file that the backup of all
// partition sectors writes. Each case supplies the disks and the order expected for them.
TEST_P(StoreOrder, RecordsInStoreOrderWithTheirLocations) {
  TempDir dir;
  std::vector<std::string> disks;
  auto expected = GetParam().make(dir, &disks);
  SetupScript script;
  script.Key("Enter").Snap("main").Text("ba").Key("Enter").Snap("saved").Text("qy");
  // The records hold cylinder, head and sector, so the program gets a fixed geometry to translate
  // with. At 255 heads and 63 sectors, LBA 2048 is cylinder 0, head 32, sector 33.
  std::vector<std::string> options = {"--no-mouse", "--geometry", "255/63", "--drive-a", dir.Path()};
  SetupResult r = RunSetup(script, disks, options);
  ASSERT_EQ(r.status, 0) << r.Describe();
  const ScreenSnapshot* main = r.Find("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(MessageLine(*main, 1),
            "Found " + std::to_string(4 * expected.size()) + " partition table entries.");

  std::vector<uint8_t> store = FileBytes(dir.File("PART_SEC.ALL"));
  // A record is 4 location bytes and the 512 bytes of the sector. This must stop the test on a
  // wrong size, since the loop reads 516 bytes for each expected record.
  ASSERT_EQ(store.size(), expected.size() * 516) << r.Describe();
  for (size_t i = 0; i < expected.size(); ++i) {
    const uint8_t* rec = store.data() + 516 * i;
    auto [disk, lba] = expected[i];
    ChsBytes chs = LbaToChs(lba);
    SCOPED_TRACE("record " + std::to_string(i));
    // The first byte is the disk's index from 0, not the BIOS drive number: the second disk has 1,
    // not 81h.
    EXPECT_EQ(rec[0], disk);
    EXPECT_EQ(rec[1], chs.head);
    // Head comes before cylinder in the record, with the sector last, the same order as in a
    // partition table entry.
    EXPECT_EQ(rec[2], chs.cylinder);
    EXPECT_EQ(rec[3], chs.sector);
    EXPECT_EQ(std::vector<uint8_t>(rec + 4, rec + 516), ReadSector(disks[disk], lba));
  }
}

INSTANTIATE_TEST_SUITE_P(Scan, StoreOrder, testing::ValuesIn(StoreCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The first disk has two partition sectors and so entries 0 to 7; the second goes on with 8 to 19
// in its three. Only the HD column tells the disks apart. Entry 13 is the link in the second
// disk's first extended sector, 5 MB for a 4 MB drive and the 1 MB gap before it.
TEST(SetupStartUp, EntryNumbersContinueOnTheSecondDisk) {
  TempDir dir;
  std::string d0 = dir.File("d0.img"), d1 = dir.File("d1.img");
  ASSERT_TRUE(MakeImage(d0, 64, "label: dos\n,8M,83\n,,5\n,4M,83\n"));
  ASSERT_TRUE(MakeImage(d1, 64, "label: dos\n,,5\n,4M,83\n,4M,82\n"));
  SetupScript script;
  script.Key("Enter").Text("es").Key("End").Snap("end").Key("Esc Esc").Text("y");
  SetupResult r = RunSetup(script, {d0, d1}, NoMouse);
  ASSERT_EQ(r.status, 0) << r.Describe();
  const ScreenSnapshot* end = r.Find("end");
  ASSERT_NE(end, nullptr);
  // Five sectors, 26 rows; End shows rows 16 to 24: the second disk's sectors.
  EXPECT_EQ(ListRow(*end, 0), EntryRow(13, 1, "05", "no", "no", "Extended partition", 5));
  EXPECT_EQ(ListRow(*end, 3), " \u2195");
  EXPECT_EQ(ListRow(*end, 4), EntryRow(16, 1, "82", "no", "no", "Linux (swap)", 4));
  EXPECT_EQ(ListRow(*end, 8), "");
}

// ---- the partition edit ---------------------------------------------------

// 64 MiB: 1 FAT16 active, 2 and 3 Linux, 4 extended with 5 (active) and 6.
const char* const EditDisk = "label: dos\n,8M,6,*\n,8M,83\n,8M,83\n,,5\n,4M,83,*\n,4M,82\n";

struct Check {
  const char* snapshot;
  int row;  // screen row
  int col;
  // Compared for its own length from row and col on, so a text may be just the start of a line,
  // and blanks at its end count.
  const char* text;
};

// One edit session on EditDisk, with what the screen shows on the way and what the disk holds
// after it. The snapshot "edited" is taken by the test after the last key, so checks may name it
// without a "snap:" in keys.
struct EditCase {
  const char* name;
  // An element is typed as text after "text:", takes a snapshot after "snap:", and is otherwise a
  // list of key names such as "Down Down Tab".
  std::vector<std::string> keys;   // after the list is open; "text:..." types text
  std::vector<Check> checks;       // screen contents on the way
  bool asks;                       // "Save changes?" follows Esc
  // Partition numbers count from 1 as in sfdisk, while the list counts entries from 0: entry 4 is
  // partition 5. Types are written as sfdisk prints them, "a" and not "0A". Partitions left out
  // are not checked.
  std::map<int, std::pair<std::string, bool>> after;  // partition -> (type, bootable) on disk
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// Two rules show across the cases. An active flag is exclusive only within its sector: setting it
// on entry 2 clears entry 0 but leaves entry 4, which is in another sector, active. The question
// follows any change of value, even one taken back later, but retyping the present value is no
// change. On screen entry 4 is in row 5, below the separator.
const EditCase EditCases[] = {
    {"LetterAThenEnterSetsId0A",
     {"text:a", "snap:typing", "Enter"},
     {{"typing", 10, 12, "a"}, {"typing", 10, 22, "OS/2 Boot Manager or OPUS"},
      {"typing", 9, 12, "ID(hex)   system"},
      {"typing", 18, 4, " Use number keys to change, <BS> to delete. Press <Enter> when"},
      {"typing", 19, 4, " ready, <Esc> to cancel."},
      {"edited", ListScreenRow(0), 4, "  0  0 0A  yes  yes  OS/2 Boot Manager or OPUS"},
      // The list's own help is back once the handler returns.
      {"edited", 18, 4, " Use arrow keys, <Tab>, <Home>, <End> to select. Press <Enter> or"},
      {"edited", 19, 4, " number/letter key to change, <Esc> when ready. The window scrolls"},
      {"edited", 20, 4, " automatically if the cursor reaches the borders."}},
     true,
     {{1, {"a", true}}}},
    {"EnterShowsQuestionMarkAndEnterAgainKeepsId",
     {"Enter", "snap:typing", "Enter"},
     {{"typing", 10, 22, "?"}},
     false,
     {{1, {"6", true}}}},
    {"ZeroIsRefused",
     {"text:0", "Enter", "snap:box", "Enter"},
     {{"box", 9, 21, " ERROR! Setting ID to 00 (unused part-"},
      {"box", 10, 21, " ition) is not allowed here. Use fdisk"},
      {"box", 11, 21, " to delete partitions."},
      {"edited", ListScreenRow(0), 4, "  0  0 06  yes  yes  DOS FAT16"}},
     false,
     {{1, {"6", true}}}},
    {"ExtendedIdWarnsFirst",
     {"Down Down Down", "text:6", "snap:box", "Enter", "Enter"},
     {{"box", 9, 21, " WARNING! Changing the ID of an Ex-"},
      {"box", 10, 21, " tended Partition will make all sub-"},
      {"box", 11, 21, " partitions inside of it inaccessible."},
      {"edited", ListScreenRow(3), 4, "  3  0 06  yes  no   DOS FAT16 'big' (> 32MB) fs or NTFS"},
      {"edited", ListScreenRow(5), 4, "  4  0 83  yes  yes  Linux"}},
     true,
     {{1, {"6", true}}, {4, {"6", false}}}},
    {"YesOnEntryTwoMovesTheFlagWithinItsSector",
     {"Down Down Tab", "text:y", "Enter"},
     {{"edited", ListScreenRow(0), 4, "  0  0 06  yes  no "},
      {"edited", ListScreenRow(2), 4, "  2  0 83  yes  yes"},
      {"edited", ListScreenRow(5), 4, "  4  0 83  yes  yes"}},
     true,
     {{1, {"6", false}}, {3, {"83", true}}, {5, {"83", true}}}},
    {"YesOnTheActiveEntryIsNoChange",
     {"Tab", "text:y", "Enter"},
     {},
     false,
     {{1, {"6", true}}}},
    {"NoOnTheActiveEntryClearsIt",
     {"Tab", "text:n", "snap:typing", "Enter"},
     {{"typing", 9, 38, "No "},
      {"typing", 18, 4, " Use <Y> or <N>, <Space> to toogle. Press <Enter> when ready,"},
      {"typing", 19, 4, " <Esc> to cancel."},
      {"edited", ListScreenRow(0), 4, "  0  0 06  yes  no "},
      {"edited", 18, 4, " Use arrow keys, <Tab>, <Home>, <End> to select. Press <Enter> or"}},
     true,
     {{1, {"6", false}}, {5, {"83", true}}}},
    {"ChangedAndChangedBackStillAsks",
     {"text:a", "Enter", "text:6", "Enter"},
     {},
     true,
     {{1, {"6", true}}}},
    {"EscInTheEntryWindowKeepsTheId",
     {"text:a", "Esc"},
     {{"edited", ListScreenRow(0), 4, "  0  0 06  yes  yes"}},
     false,
     {{1, {"6", true}}}},
};

class PartitionEdit : public testing::TestWithParam<EditCase> {};

// Sends the same tail of keys for every case, whether or not the question appears. The case says
// which is expected, and the disk is read back with sfdisk rather than with the program's own
// view.
TEST_P(PartitionEdit, EditsAskAndSave) {
  const EditCase& c = GetParam();
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 64, EditDisk));
  uint64_t before = FileHash(disk);
  SetupScript script;
  script.Key("Enter").Text("es");
  // Both prefixes have five characters, which is why the rest always starts at 5. An unknown
  // prefix would be passed on as a key name.
  for (const std::string& k : c.keys) {
    if (k.rfind("text:", 0) == 0) script.Text(k.substr(5));
    else if (k.rfind("snap:", 0) == 0) script.Snap(k.substr(5));
    else script.Key(k);
  }
  // Esc leaves the list; a question, if any, is answered yes; a 'y' on the
  // menu bar does nothing.
  script.Snap("edited").Key("Esc").Snap("after").Text("y").Snap("done").Text("qy");
  SetupResult r = RunSetup(script, {disk}, NoMouse);
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(r.Ending(), NormalEnd());
  for (const Check& k : c.checks) {
    const ScreenSnapshot* s = r.Find(k.snapshot);
    ASSERT_NE(s, nullptr) << k.snapshot << "\n" << r.Describe();
    std::string want = k.text;
    EXPECT_EQ(s->Row(k.row, k.col, static_cast<int>(want.size())), want)
        << k.snapshot << " row " << k.row << "\n" << s->Text();
  }
  const ScreenSnapshot* after = r.Find("after");
  ASSERT_NE(after, nullptr);
  // Compares the presence of the question with the expectation, so a question that appears where
  // none should fails the test just as a missing one does.
  EXPECT_EQ(ConfirmLine(*after, 0) == "        Save changes?", c.asks) << after->Text();
  const ScreenSnapshot* done = r.Find("done");
  ASSERT_NE(done, nullptr);
  if (c.asks) {
    EXPECT_EQ(MessageLine(*done, 2), "Writing partition table(s): okay.") << done->Text();
  } else {
    // Without a question nothing may have been written, and the hash covers the whole image, not
    // just its partition sectors.
    EXPECT_EQ(FileHash(disk), before);
  }
  std::vector<SfdiskPartition> parts = SfdiskDump(disk);
  for (const auto& [n, want] : c.after) {
    // Guards the index below. When the extended partition gets ID 06, sfdisk no longer follows the
    // chain and lists four partitions, so that case can check only numbers up to 4.
    ASSERT_LE(static_cast<size_t>(n), parts.size());
    EXPECT_EQ(parts[n - 1].type, want.first) << "partition " << n;
    EXPECT_EQ(parts[n - 1].bootable, want.second) << "partition " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Edits, PartitionEdit, testing::ValuesIn(EditCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A damaged sector with two active entries: making one of them active clears
// the other, and that counts as a change, so the list never shows a flag the
// disk does not get.
TEST(PartitionEditFlags, ClearingAnotherActiveFlagIsAChange) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 8, ""));
  WriteSector(disk, 0, PartitionSectorBytes({{0x80, 0x83, 2048, 4096}, {0x80, 0x06, 6144, 4096}}));
  SetupScript script;
  // Tab goes to the active field of entry 0, which already says yes. The value typed is therefore
  // the old one, and the only thing that changes is the flag of entry 1.
  script.Key("Enter").Text("es").Key("Tab").Text("y").Key("Enter").Snap("edited").Key("Esc");
  script.Snap("question").Text("y").Text("qy");
  SetupResult r = RunSetup(script, {disk}, {"--no-mouse", "--geometry", "255/63"});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(ListRow(*r.Find("edited"), 1),
            EntryRow(1, 0, "06", "yes", "no", "DOS FAT16 'big' (> 32MB) fs or NTFS", 2));
  EXPECT_EQ(ConfirmLine(*r.Find("question"), 0), "        Save changes?");
  std::vector<uint8_t> mbr = ReadSector(disk, 0);
  EXPECT_EQ(mbr[0x1BE], 0x80);
  // Entries are 16 bytes long and begin with their flag, so the second flag is at 1BEh + 10h =
  // 1CEh.
  EXPECT_EQ(mbr[0x1CE], 0x00);
}

TEST(PartitionSave, NoRestoresTheListToTheDisk) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 64, EditDisk));
  uint64_t before = FileHash(disk);
  SetupScript script;
  script.Key("Enter").Text("es").Snap("original");
  // Three kinds of change at once: an ID on entry 0, an ID on entry 1 that also alters its boot
  // column, and the flag on entry 2, which takes it away from entry 0. All of them have to be
  // undone.
  script.Text("a").Key("Enter Down").Text("82").Key("Enter Down Tab").Text("y").Key("Enter");
  script.Snap("edited").Key("Esc").Snap("question").Text("n").Snap("discarded");
  script.Text("es").Snap("again").Key("Esc").Text("qy");
  SetupResult r = RunSetup(script, {disk}, NoMouse);
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(FileHash(disk), before);
  const ScreenSnapshot *original = r.Find("original"), *edited = r.Find("edited"),
                       *again = r.Find("again"), *discarded = r.Find("discarded");
  ASSERT_TRUE(original && edited && again && discarded) << r.Describe();
  // The "no" under active was not typed here; it comes from making entry 2 active.
  EXPECT_EQ(ListRow(*edited, 0), EntryRow(0, 0, "0A", "yes", "no", "OS/2 Boot Manager or OPUS", 8));
  EXPECT_EQ(ListRow(*edited, 1), EntryRow(1, 0, "82", "no", "no", "Linux (swap)", 8));
  EXPECT_EQ(ListRow(*edited, 2), EntryRow(2, 0, "83", "yes", "yes", "Linux (extfs or ext2fs)", 8));
  EXPECT_EQ(ConfirmLine(*r.Find("question"), 0), "        Save changes?");
  EXPECT_EQ(MessageLine(*discarded, 2), "Changes discarded.");
  // The list is opened a second time in the same run, so this tests the table in memory. The hash
  // alone would not notice edits that stay there and get written by a later save.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(ListRow(*again, i), ListRow(*original, i)) << "row " << i;
}

// The Messages window keeps its three newest lines: older ones scroll out at the top.
TEST(PartitionSave, MessagesScrollUpLineByLine) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 64, EditDisk));
  SetupScript script;
  script.Key("Enter");
  // Each round changes entry 0 to 0A, leaves the list and answers no, which adds one message.
  // Since the table is restored each time, typing "a" is a real change in the second round too and
  // brings up the question again.
  for (int k = 0; k < 2; ++k) {
    script.Text("es").Text("a").Key("Enter Esc").Text("n").Snap("no" + std::to_string(k));
  }
  script.Text("es").Text("b").Key("Enter Esc").Text("y").Snap("yes").Text("qy");
  SetupResult r = RunSetup(script, {disk}, NoMouse);
  ASSERT_EQ(r.status, 0) << r.Describe();
  const ScreenSnapshot *no0 = r.Find("no0"), *no1 = r.Find("no1"), *yes = r.Find("yes");
  ASSERT_TRUE(no0 && no1 && yes) << r.Describe();
  EXPECT_EQ(MessageLine(*no0, 0), "Reading partition table(s): okay.");
  EXPECT_EQ(MessageLine(*no0, 2), "Changes discarded.");
  // The fourth message pushes out the first, and the fifth then pushes out "Found", leaving two
  // "Changes discarded." above the result of the save.
  EXPECT_EQ(MessageLine(*no1, 0), "Found 12 partition table entries.");
  EXPECT_EQ(MessageLine(*no1, 1), "Changes discarded.");
  EXPECT_EQ(MessageLine(*no1, 2), "Changes discarded.");
  EXPECT_EQ(MessageLine(*yes, 0), "Changes discarded.");
  EXPECT_EQ(MessageLine(*yes, 1), "Changes discarded.");
  EXPECT_EQ(MessageLine(*yes, 2), "Writing partition table(s): okay.");
  EXPECT_EQ(SfdiskDump(disk).at(0).type, "b");
  // What scrolled away is on standard output at the end, every line in its order.
  EXPECT_EQ(r.out, "Reading partition table(s): okay.\nFound 12 partition table entries.\n"
                   "Changes discarded.\nChanges discarded.\nWriting partition table(s): okay.\n" +
                       NormalEnd());
}

TEST(PartitionSave, YesWritesEveryPartitionSectorOfEveryDisk) {
  TempDir dir;
  std::string d0 = dir.File("d0.img"), d1 = dir.File("d1.img");
  ASSERT_TRUE(MakeImage(d0, 64, EditDisk));
  ASSERT_TRUE(MakeImage(d1, 64, "label: dos\n,,5\n,4M,83\n,4M,82\n"));
  uint64_t before1 = FileHash(d1);
  SetupScript script;
  script.Key("Enter").Text("es").Text("b").Key("Enter Esc").Snap("question").Text("y");
  script.Snap("saved").Text("bm").Key("Enter").Text("qy");
  // A save writes all partition sectors of all disks, although a single byte has changed. The
  // newline in the text searched for below ends the number, so that 60 writes would not pass as 6.
  SetupResult r =
      RunSetup(script, {d0, d1}, {"--no-mouse", "--disk-stats", "--drive-a", dir.Path()});
  ASSERT_EQ(r.status, 0) << r.Describe();
  EXPECT_EQ(r.Ending(), NormalEnd());
  // Three sectors on the first disk, three on the second, each written once.
  EXPECT_NE(r.err.find("writes 6\n"), std::string::npos) << r.err;
  EXPECT_EQ(MessageLine(*r.Find("saved"), 2), "Writing partition table(s): okay.");
  std::vector<SfdiskPartition> p0 = SfdiskDump(d0);
  ASSERT_EQ(p0.size(), 6u);
  EXPECT_EQ(p0[0].type, "b");
  EXPECT_TRUE(p0[0].bootable);
  EXPECT_EQ(p0[4].type, "83");
  EXPECT_EQ(p0[5].type, "82");
  EXPECT_EQ(FileHash(d1), before1) << "the unchanged disk got other bytes back";
  // The backup after the save holds the master boot record as saved.
  EXPECT_EQ(FileBytes(dir.File("MBR.SEC")), ReadSector(d0, 0));
}

// The installation after a save in the same run writes the saved table, not
// the one read at start-up.
TEST(PartitionSave, InstallationAfterASaveKeepsTheSavedTable) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 64, EditDisk));
  SetupScript script;
  // Gives entry 0 the ID 0B and moves the active flag to entry 1. Both differ from the table at
  // start-up, so an installation that wrote the old copy would be seen in either.
  script.Key("Enter").Text("es").Text("b").Key("Enter Down Tab").Text("y").Key("Enter Esc");
  script.Text("y").Snap("saved");
  // Install, Boot menu: one entry on the first row, default, 5 seconds, saved.
  script.Text("ib").Key("Enter").Text("DOS").Key("Enter Esc Enter").Text("5");
  script.Key("Enter Enter").Text("y").Snap("installed").Text("qy");
  SetupResult r = RunSetup(script, {disk}, NoMouse);
  ASSERT_EQ(r.status, 0) << r.Describe();
  ASSERT_NE(r.Find("installed"), nullptr) << r.Describe();
  std::vector<uint8_t> mbr = ReadSector(disk, 0);
  // The loader shares sector 0 with the partition table, and a checksum other than zero shows that
  // it was written. Without this check the table could look right only because the installation
  // never took place.
  ASSERT_NE(Get16(&mbr[BsLoaderChecksum]), 0) << "nothing installed\n" << r.Describe();
  char end[32];
  // An installation ends with its checksum instead of the normal text. The line takes 9 + 4 + 1
  // characters and the farewell 11, so 26 bytes with the final zero fit into the 32.
  std::snprintf(end, sizeof end, "Chksum = %04x\nGoodbye...\n", Get16(&mbr[BsLoaderChecksum]));
  EXPECT_EQ(r.Ending(), end);
  std::vector<SfdiskPartition> parts = SfdiskDump(disk);
  ASSERT_GE(parts.size(), 2u);
  EXPECT_EQ(parts[0].type, "b");
  EXPECT_FALSE(parts[0].bootable);
  EXPECT_EQ(parts[1].type, "83");
  EXPECT_TRUE(parts[1].bootable);
}

TEST(PartitionSave, WriteFailureOnTheThirdOfFiveRecordsEndsSetup) {
  TempDir dir;
  std::string disk = dir.File("disk.img");
  ASSERT_TRUE(MakeImage(disk, 64, "label: dos\n,8M,83\n,,5\n,4M,83\n,4M,83\n,4M,83\n,4M,83\n"));
  std::vector<uint64_t> ebr = ExtendedSectors(disk);
  // The four extended sectors are indexed directly further down, so a different count has to stop
  // the test here.
  ASSERT_EQ(ebr.size(), 4u);
  // 83h -> 82h in the first entry of every record: the list's rows 0, 5, 10, 15, 20.
  SetupScript script;
  script.Key("Enter").Text("es");
  // Down passes over unused entries and separators. From row 0 the first Down reaches the entry
  // that leads to the next sector in row 1, the second the logical drive in row 5; every further
  // sector has the same two used entries.
  for (int k = 0; k < 5; ++k) script.Text("82").Key(k == 0 ? "Enter Down Down" : "Enter Down Down");
  script.Key("Esc").Text("y").Snap("fatal").Key("Enter");
  // Two writes succeed and every later one fails, so the save breaks in the middle of its five
  // records.
  SetupResult r =
      RunSetup(script, {disk}, {"--no-mouse", "--fail-writes-after", "2", "--disk-stats"});
  EXPECT_EQ(r.status, 1) << r.Describe();
  // Two records written, then five attempts at the third, none at the others.
  EXPECT_NE(r.err.find(" writes 7\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "Reading partition table(s): okay.\nFound 20 partition table entries.\n"
                   "Writing partition table(s): failed\nFatal exit!\n");
  const ScreenSnapshot* fatal = r.Find("fatal");
  ASSERT_NE(fatal, nullptr);
  EXPECT_EQ(BoxLine(*fatal, 0), " FATAL ERROR:");
  EXPECT_EQ(BoxLine(*fatal, 1), " Cannot write partition table(s)!");
  EXPECT_EQ(MessageLine(*fatal, 2), "Writing partition table(s): failed");
  std::vector<uint64_t> records = {0, ebr[0], ebr[1], ebr[2], ebr[3]};
  for (size_t i = 0; i < records.size(); ++i) {
    std::vector<uint8_t> s = ReadSector(disk, records[i]);
    // The first two records keep the new ID because the save does not take back what it has
    // written. From the third on the old 83h is still on the disk, which also shows that no later
    // record was tried.
    EXPECT_EQ(s[0x1BE + 4], i < 2 ? 0x82 : 0x83) << "record " << i + 1;
  }
}

// ---- fatal paths at start-up ------------------------------------------------

// Every sector read makes five attempts: four failures in a row are survived,
// five end SETUP; for the master boot record, an extended sector, and in the
// storing pass (ThreeSectors: calls 1-3 count, 4-6 store).
TEST(StartUpReads, FiveAttemptsPerSector) {
  struct Case {
    const char* failing;  // read calls that fail
    bool fatal;
    unsigned reads;  // read calls in all
  };
  // A clean start takes 6 reads. "1-4" adds four failed ones and the fifth attempt succeeds, 10 in
  // all; "2-6" has one good read and five failures, 6 in all. "5-9" reaches the second sector of
  // the storing pass: four good reads and five failures make 9. Each fatal case stops at its last
  // failure.
  const Case cases[] = {{"1-4", false, 10}, {"1-5", true, 5},  {"2-5", false, 10},
                        {"2-6", true, 6},   {"5-8", false, 10}, {"5-9", true, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    TempDir dir;
    std::string disk = dir.File("disk.img");
    ASSERT_TRUE(MakeImage(disk, 64, ThreeSectors));
    SetupScript script;
    script.Key("Enter").Snap("after").Key("Esc").Text("y");  // Esc answers a fatal box too
    SetupResult r =
        RunSetup(script, {disk}, {"--no-mouse", "--fail-read", c.failing, "--disk-stats"});
    ASSERT_NE(r.Find("after"), nullptr) << r.Describe();
    EXPECT_EQ(r.status, c.fatal ? 1 : 0) << r.Describe();
    EXPECT_EQ(MessageLine(*r.Find("after"), 0),
              c.fatal ? "Reading partition table(s): failed" : "Reading partition table(s): okay.");
    // The blank after the number ends it, so that a count of 5 is not found in one of 50.
    EXPECT_NE(r.err.find("disk reads " + std::to_string(c.reads) + " "), std::string::npos) << r.err;
  }
}

struct FatalCase {
  const char* name;
  // Besides making the first image, this returns the extra command line options. An element equal
  // to the image's path with "2" added is no option but a second disk, which the test sorts out
  // and creates.
  std::vector<std::string> (*options)(const std::string& disk);  // makes the disk too
  const char* line2;
  bool scanned;  // the scan began: "Reading partition table(s): failed"
};
void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

const FatalCase FatalCases[] = {
    {"NoHardDisks",
     [](const std::string& d) {
       // The image exists and is passed to the program; only the reported number of disks is 0. So
       // the refusal rests on the count, not on a file that cannot be opened.
       MakeImage(d, 8, "label: dos\n,,83\n");
       return std::vector<std::string>{"--disk-count", "0"};
     },
     " No hard disks found!", false},
    {"UnreadableExtendedSector",
     [](const std::string& d) {
       MakeImage(d, 64, "label: dos\n,8M,83\n,,5\n,4M,83\n,4M,83\n");
       // Index 1 is the extended sector of the second logical drive, so the master boot record and
       // the first link are read before the scan fails.
       ChsBytes c = LbaToChs(ExtendedSectors(d).at(1));
       char at[64];
       // The sector byte carries bits 8 and 9 of the cylinder in its top two bits. Shifting them
       // left by 2 puts them in place: 40h becomes 100h, and with a low byte of 2Ch the cylinder
       // is 300. The lower six bits are the sector.
       std::snprintf(at, sizeof at, "80:%u:%u:%u", c.cylinder | ((c.sector & 0xC0) << 2), c.head,
                     c.sector & 0x3F);
       return std::vector<std::string>{"--fail-at", at};
     },
     " Cannot read partition table(s)!", true},
    {"UnreadableMasterBootRecordOfSecondDisk",
     [](const std::string& d) {
       MakeImage(d, 8, "label: dos\n,,83\n");
       // Sectors count from 1 in this notation, so 0:0:1 is the first sector of drive 81h. The
       // first disk is readable, and still the whole start-up must fail.
       return std::vector<std::string>{"--fail-at", "81:0:0:1", d + "2"};
     },
     " Cannot read partition table(s)!", true},
};

class StartUpFatal : public testing::TestWithParam<FatalCase> {};

// Every case must end in the same way: about box, fatal box, exit status 1 and "Fatal exit!" as
// the last line, with the first disk unchanged.
TEST_P(StartUpFatal, BoxThenFatalExit) {
  const FatalCase& c = GetParam();
  TempDir dir;
  std::string disk = dir.File("disk.img");
  // Has to run before the hash is taken and before SETUP starts, because this call creates the
  // first image.
  std::vector<std::string> extra = c.options(disk);
  std::vector<std::string> disks = {disk};
  std::vector<std::string> options = NoMouse;
  for (const std::string& o : extra) {
    if (o == disk + "2") {
      // The case returned only the name of the second disk; the image is made here and placed
      // after the first, which makes it drive 81h.
      MakeImage(o, 8, "label: dos\n,,83\n");
      disks.push_back(o);
    } else {
      options.push_back(o);
    }
  }
  uint64_t before = FileHash(disk);
  SetupScript script;
  script.Snap("about").Key("Enter").Snap("fatal").Key("Enter");
  SetupResult r = RunSetup(script, disks, options);
  EXPECT_EQ(r.status, 1) << r.Describe();
  // When no disk is found the scan never starts, so its line is missing from the output and "Fatal
  // exit!" stands alone.
  EXPECT_EQ(r.out, std::string(c.scanned ? "Reading partition table(s): failed\n" : "") + "Fatal exit!\n");
  EXPECT_EQ(FileHash(disk), before);
  ASSERT_NE(r.Find("about"), nullptr);
  // The about box comes first even on a machine without hard disks, so the fatal box appears only
  // after it has been answered.
  EXPECT_EQ(AboutLine(*r.Find("about"), 1), "           Quillmark");
  const ScreenSnapshot* fatal = r.Find("fatal");
  ASSERT_NE(fatal, nullptr) << r.Describe();
  EXPECT_EQ(BoxLine(*fatal, 0), " FATAL ERROR:");
  EXPECT_EQ(BoxLine(*fatal, 1), c.line2);
  // With no scan the Messages window is still empty behind the box.
  EXPECT_EQ(MessageLine(*fatal, 0), c.scanned ? "Reading partition table(s): failed" : "");
}

INSTANTIATE_TEST_SUITE_P(Fatal, StartUpFatal, testing::ValuesIn(FatalCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

// The boot menu dialogues, run through the whole scripted SETUP on real
// sfdisk images: building a new menu, the cancel paths, the refusal
// without a boot manager, and the Edit commands on an installed one.
#include <functional>

#include "tests/support/bootmenu_support.h"

namespace {

std::string Repeat(const std::string& glyph, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += glyph;
  return s;
}
const std::string kShadeLine = Repeat("▒", 54);

std::string EntryLine(const std::string& name, int digit) {
  std::string line = " " + name;
  line.resize(51, ' ');
  return line + "<" + std::to_string(digit) + ">";
}

// An installed menu of three entries: Primary (default), Logical, Fat;
// 20 seconds, start-id mode off.
std::string InstalledDisk(const TempDir& dir) {
  std::string disk = MakeStandardDisk(dir);
  SetupScript s = Started();
  NewMenu(s, {{0, "Primary"}, {2, "Logical"}, {4, "Fat"}}, 0, 20, 0).Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk});
  EXPECT_EQ(r.status, 0) << r.Describe();
  EXPECT_TRUE(ReadConfig(disk).Installed());
  return disk;
}

TEST(BootMenuDialogue, NewMenuThroughAllSteps) {
  TempDir dir;
  std::string disk = MakeStandardDisk(dir);
  // The first logical drive's entry is in the sector the extended entry
  // (slot 1 of the master boot record) points to.
  std::vector<uint8_t> mbr = ReadSector(disk, 0);
  const uint8_t* ext = &mbr[BsPartitionTable + PeSize];
  std::vector<uint8_t> extLocation = {0x80, ext[PeStartHead], ext[PeStartSector],
                                      ext[PeStartCylinder]};

  SetupScript s = Started();
  s.Key(cmd::BootMenu).Snap("choice");
  ChooseAndName(s, 0, "Primary").Snap("first");
  s.Key("Ins");
  ChooseAndName(s, 2, "Logical");
  s.Key("Up Ins");  // behind Primary
  ChooseAndName(s, 4, "Middle").Snap("inserted");
  s.Key("Del").Snap("deleted");  // Middle goes, the cursor stays on its row
  s.Key("Ins");
  ChooseAndName(s, 4, "Last");
  s.Key("Del").Snap("deleted-last");  // the last entry goes, the cursor moves up
  s.Key("Esc").Snap("default");
  s.Key("Down Enter").Snap("timeout");
  s.Text("15").Key("Enter").Snap("startid");
  s.Key("Down Enter").Snap("save");
  s.Key("'y'").Snap("saved");
  s.Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();

  const ScreenSnapshot* choice = r.Find("choice");
  ASSERT_NE(choice, nullptr);
  EXPECT_NE(choice->Row(3, 24, 51).find("Select partition for the menu entry..."), std::string::npos);
  EXPECT_NE(choice->Row(4, 25, 51).find("# HD ID  system"), std::string::npos);
  EXPECT_EQ(choice->Row(5, 25, 11), "  0  0 83  ");
  EXPECT_EQ(choice->Row(6, 25, 11), "  1  0 05  ");
  EXPECT_EQ(choice->Attr(25, 5), 0x07);  // the first row is current
  EXPECT_EQ(choice->Attr(25, 7), 0x68);  // an empty slot cannot be chosen
  EXPECT_EQ(choice->Row(9, 26, 1), "↕");  // separator between partition sectors
  EXPECT_EQ(choice->Row(18, 25, 45), " Use arrow keys to select. Press <Enter> when");

  const ScreenSnapshot* first = r.Find("first");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(PreviewLine(*first, 0), EntryLine("Primary", 0));
  EXPECT_EQ(PreviewLine(*first, 1), kShadeLine);
  EXPECT_EQ(first->Row(18, 4, 20), " Creating boot menu.");
  EXPECT_EQ(first->Row(3, 1, 2), "║ ");  // the preview's top looks like the loader's box

  const ScreenSnapshot* inserted = r.Find("inserted");
  ASSERT_NE(inserted, nullptr);
  EXPECT_EQ(PreviewLine(*inserted, 0), EntryLine("Primary", 0));
  EXPECT_EQ(PreviewLine(*inserted, 1), EntryLine("Middle", 1));
  EXPECT_EQ(PreviewLine(*inserted, 2), EntryLine("Logical", 2));
  EXPECT_EQ(inserted->Attr(kPreviewLineCol, kPreviewFirstRow + 1), 0x17);  // on the new entry

  const ScreenSnapshot* deleted = r.Find("deleted");
  ASSERT_NE(deleted, nullptr);
  EXPECT_EQ(PreviewLine(*deleted, 1), EntryLine("Logical", 1));
  EXPECT_EQ(PreviewLine(*deleted, 2), kShadeLine);
  EXPECT_EQ(deleted->Attr(kPreviewLineCol, kPreviewFirstRow + 1), 0x17);
  EXPECT_EQ(deleted->Attr(kPreviewLineCol, kPreviewFirstRow + 2), 0x68);

  const ScreenSnapshot* deletedLast = r.Find("deleted-last");
  ASSERT_NE(deletedLast, nullptr);
  EXPECT_EQ(PreviewLine(*deletedLast, 2), kShadeLine);
  EXPECT_EQ(deletedLast->Attr(kPreviewLineCol, kPreviewFirstRow + 1), 0x17);

  const ScreenSnapshot* def = r.Find("default");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->Row(18, 4, 42), " Choose the default boot operating system.");

  // The timeout is typed with the help moved up to row 11.
  const ScreenSnapshot* timeout = r.Find("timeout");
  ASSERT_NE(timeout, nullptr);
  EXPECT_NE(timeout->Row(6, 25, 29).find("Enter boot timeout (sec)..."), std::string::npos);
  EXPECT_NE(timeout->Row(11, 3, 72).find("Help"), std::string::npos);
  EXPECT_EQ(timeout->Row(12, 4, 26), " Use number keys and <BS>.");
  EXPECT_EQ(timeout->Char(kPreviewLineCol, kPreviewFirstRow + 1), 0x10);  // new default marked
  EXPECT_EQ(timeout->Char(kPreviewLineCol, kPreviewFirstRow), ' ');

  const ScreenSnapshot* startid = r.Find("startid");
  ASSERT_NE(startid, nullptr);
  EXPECT_NE(startid->Row(17, 3, 72).find("Help"), std::string::npos);  // back at its row
  EXPECT_EQ(startid->Row(18, 4, 9), " WARNING!");
  EXPECT_EQ(startid->Row(11, 10, 35), " Don't modify start id on boot time");

  const ScreenSnapshot* save = r.Find("save");
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->Row(11, 25, 30), "       Save boot menu?        ");
  EXPECT_EQ(save->Row(kPreviewCountdownRow, kPreviewLineCol, 56),
            " Press <Esc> to stop timer                    wait...15 ");

  const ScreenSnapshot* saved = r.Find("saved");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(LastMessage(*saved), "Writing qmark loader sectors: done.");

  DiskConfig c = ReadConfig(disk);
  ASSERT_TRUE(c.Installed());
  EXPECT_EQ(c.LastEntry(), 1u);
  EXPECT_EQ(c.DefaultEntry(), 1u);
  EXPECT_EQ(c.ModifyStartId(), 1u);
  EXPECT_EQ(c.TimeoutTicks(), 15u * 18 + 17);
  struct Expected {
    std::string name;
    std::vector<uint8_t> location;
    uint8_t marker;
  } expected[] = {{"Primary", {0x80, 0, 1, 0}, 0x20},
                  {"Logical", extLocation, 0x10}};
  for (unsigned i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.Name(i), expected[i].name);
    EXPECT_EQ(std::vector<uint8_t>(c.Entry(i), c.Entry(i) + 4), expected[i].location);
    EXPECT_EQ(c.Entry(i)[BmeSlot], 0);
    EXPECT_EQ(c.Marker(i), expected[i].marker);
    EXPECT_EQ(c.Digit(i), '0' + i);
    EXPECT_EQ(c.Entry(i)[BmeLine + BmlOpen], '<');
    EXPECT_EQ(c.Entry(i)[BmeLine + BmlEnd], 0);
  }
  for (unsigned i = 2; i < LdMaxEntries; ++i) {
    const uint8_t* line = c.Entry(i) + BmeLine;
    EXPECT_EQ(std::vector<uint8_t>(line, line + BmlTextSize), std::vector<uint8_t>(54, 0xB1)) << i;
    EXPECT_EQ(line[BmlEnd], 0);
  }
  char chksum[32];
  snprintf(chksum, sizeof chksum, "Chksum = %04x\nGoodbye...\n", Get16(&c.boot[BsLoaderChecksum]));
  EXPECT_EQ(r.Ending(), chksum);
}

// Every way out of a new menu before "yes" writes nothing and puts the
// configuration back: the next dialogue starts a new menu again.
TEST(BootMenuDialogue, CancelPathsChangeNothing) {
  auto twoEntries = [](SetupScript& s) {
    ChooseAndName(s, 0, "A");
    s.Key("Ins");
    ChooseAndName(s, 2, "B");
  };
  struct Case {
    const char* name;
    std::function<void(SetupScript&)> keys;
  } cases[] = {
      {"Esc in the partition choice", [](SetupScript& s) { s.Key("Esc"); }},
      {"Esc in the name", [](SetupScript& s) { s.Key("Enter").Text("abc").Key("Esc"); }},
      {"Enter on an empty name", [](SetupScript& s) { s.Key("Enter Enter"); }},
      {"Esc in the default step", [&](SetupScript& s) { twoEntries(s); s.Key("Esc Esc"); }},
      {"Esc in the timeout", [&](SetupScript& s) { twoEntries(s); s.Key("Esc Enter Esc"); }},
      {"Enter on an empty timeout",
       [&](SetupScript& s) { twoEntries(s); s.Key("Esc Enter Enter"); }},
      {"Esc in the start-id choice",
       [&](SetupScript& s) { twoEntries(s); s.Key("Esc Enter").Text("5").Key("Enter Esc"); }},
      {"no to Save boot menu?",
       [&](SetupScript& s) { twoEntries(s); s.Key("Esc Enter").Text("5").Key("Enter Enter 'n'"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string disk = MakeStandardDisk(dir);
    std::vector<uint8_t> before = Track0(disk);
    SetupScript s = Started();
    s.Key(cmd::BootMenu);
    c.keys(s);
    s.Snap("cancelled").Key(cmd::BootMenu).Snap("reopened").Key("Esc").Key(cmd::Quit);
    SetupResult r = RunSetup(s, {disk});
    EXPECT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* cancelled = r.Find("cancelled");
    const ScreenSnapshot* reopened = r.Find("reopened");
    ASSERT_TRUE(cancelled && reopened) << r.Describe();
    EXPECT_EQ(LastMessage(*cancelled), "Nothing changed.");
    EXPECT_EQ(Track0(disk), before);
    // Still a new menu: the partition choice comes at once, and the preview
    // holds one empty line and shade.
    EXPECT_NE(reopened->Row(3, 24, 51).find("Select partition"), std::string::npos);
    EXPECT_EQ(reopened->Row(kPreviewFirstRow, kPreviewLineCol, 16), std::string(16, ' '));
    EXPECT_EQ(reopened->Row(kPreviewFirstRow + 1, kPreviewLineCol, 16), Repeat("▒", 16));
  }
}

TEST(BootMenuDialogue, EditCommandsNeedTheBootManager) {
  for (const char* keys : {cmd::EditDefault, cmd::EditTimeout, cmd::EditStartId}) {
    SCOPED_TRACE(keys);
    TempDir dir;
    std::string disk = MakeStandardDisk(dir);
    std::vector<uint8_t> before = Track0(disk);
    SetupScript s = Started();
    s.Key(keys).Snap("refused").Key("Enter").Snap("after").Key(cmd::Quit);
    SetupResult r = RunSetup(s, {disk});
    ASSERT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* refused = r.Find("refused");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->Row(9, 21, 30), " You must install qmark first.");
    EXPECT_EQ(LastMessage(*r.Find("after")), "Found 12 partition table entries.");
    EXPECT_EQ(Track0(disk), before);
  }
}

TEST(BootMenuDialogue, EditCommandsOnAnInstalledMenu) {
  TempDir dir;
  std::string disk = InstalledDisk(dir);
  SetupScript s = Started();
  s.Key(cmd::EditDefault).Key("Down Down Enter 'y'").Snap("default-saved");
  s.Key(cmd::EditDefault).Key("Enter 'n'").Snap("default-cancelled");
  s.Key(cmd::EditDefault).Snap("markers").Key("Esc");
  s.Key(cmd::EditTimeout).Snap("timeout").Text("7").Key("Enter").Snap("timeout-save").Key("'y'");
  s.Key(cmd::EditStartId).Key("Down Enter 'y'").Snap("startid-saved");
  s.Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();

  EXPECT_EQ(LastMessage(*r.Find("default-saved")), "Writing qmark loader sectors: done.");
  EXPECT_EQ(LastMessage(*r.Find("default-cancelled")), "Nothing changed.");
  const ScreenSnapshot* markers = r.Find("markers");  // the cancelled choice left no trace
  ASSERT_NE(markers, nullptr);
  EXPECT_EQ(markers->Char(kPreviewLineCol, kPreviewFirstRow), ' ');
  EXPECT_EQ(markers->Char(kPreviewLineCol, kPreviewFirstRow + 1), ' ');
  EXPECT_EQ(markers->Char(kPreviewLineCol, kPreviewFirstRow + 2), 0x10);

  // The installed timeout stands in the preview, the help is at row 11.
  const ScreenSnapshot* timeout = r.Find("timeout");
  ASSERT_NE(timeout, nullptr);
  EXPECT_EQ(timeout->Row(kPreviewCountdownRow, 58, 4), "..20");
  EXPECT_NE(timeout->Row(11, 3, 72).find("Help"), std::string::npos);
  EXPECT_EQ(r.Find("timeout-save")->Row(kPreviewCountdownRow, 58, 4), "...7");
  EXPECT_EQ(LastMessage(*r.Find("startid-saved")), "Writing qmark loader sectors: done.");

  DiskConfig c = ReadConfig(disk);
  EXPECT_EQ(c.LastEntry(), 2u);
  EXPECT_EQ(c.DefaultEntry(), 2u);
  EXPECT_EQ(c.Marker(0), 0x20);
  EXPECT_EQ(c.Marker(1), 0x20);
  EXPECT_EQ(c.Marker(2), 0x10);
  EXPECT_EQ(c.TimeoutTicks(), 7u * 18 + 17);
  EXPECT_EQ(c.ModifyStartId(), 1u);
  EXPECT_EQ(c.Name(0), "Primary");
  EXPECT_EQ(c.Name(2), "Fat");
  EXPECT_EQ(Get16(&c.boot[BsLoaderChecksum]), LoaderChecksum(c.loader.data()));
}

// Del with one entry and Ins with ten do nothing; ten entries are saved in
// full, entry 9's line ending at the loader's byte 7F0h.
TEST(BootMenuDialogue, OneAndTenEntries) {
  TempDir dir;
  std::string disk = MakeStandardDisk(dir);
  SetupScript s = Started();
  s.Key(cmd::BootMenu);
  ChooseAndName(s, 0, "E0").Key("Del").Snap("one");
  for (int i = 1; i <= 9; ++i) ChooseAndName(s.Key("Ins"), i % 2 ? 2 : 0, std::string("E").append(std::to_string(i)));
  s.Key("Ins").Snap("ten").Key("Esc End Enter").Text("3").Key("Enter Enter 'y'").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  const ScreenSnapshot* one = r.Find("one");
  const ScreenSnapshot* ten = r.Find("ten");
  ASSERT_TRUE(one && ten) << r.Describe();
  EXPECT_EQ(PreviewLine(*one, 0), EntryLine("E0", 0));
  EXPECT_EQ(one->Attr(kPreviewLineCol, kPreviewFirstRow), 0x17);
  EXPECT_EQ(ten->Row(3, 24, 51).find("Select partition"), std::string::npos);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(PreviewLine(*ten, i), EntryLine(std::string("E").append(std::to_string(i)), i)) << i;
  }

  DiskConfig c = ReadConfig(disk);
  ASSERT_EQ(c.LastEntry(), 9u);
  EXPECT_EQ(c.DefaultEntry(), 9u);
  EXPECT_EQ(c.Name(9), "E9");
  EXPECT_EQ(c.Marker(9), 0x10);
  EXPECT_EQ(EntryOffset(9) + BmeLine + BmlEnd, 0x7F0u);
  EXPECT_EQ(c.loader[0x7F0 - 1], '>');
  EXPECT_EQ(Get16(&c.boot[BsLoaderChecksum]), LoaderChecksum(c.loader.data()));
}

// The partition choice lists every entry of the tables, but an extended
// partition and a link of its chain lead to partition sectors, no system:
// choosing one is refused with a box and adds nothing. As the first entry
// of a new menu that ends the dialogue; behind an entry the dialogue goes on.
TEST(BootMenuDialogue, ExtendedPartitionAndLinkAreRefused) {
  TempDir dir;
  std::string disk = MakeStandardDisk(dir);
  const std::string refusal =
      " ERROR! An extended partition holds\n partition tables, no system: it\n cannot be booted.";
  auto box = [](const ScreenSnapshot& s) {
    std::string text;
    for (int row = 9; row <= 11; ++row) {
      std::string line = s.Row(row, 21, 40);
      text += (row > 9 ? "\n" : "") + line.erase(line.find_last_not_of(' ') + 1);
    }
    return text;
  };
  SetupScript s = Started();
  s.Key(cmd::BootMenu).Key("Down Enter").Snap("extended").Key("Enter").Snap("ended");
  s.Key(cmd::BootMenu);
  ChooseAndName(s, 0, "Primary").Key("Ins Down Down Down").Snap("on-link").Key("Enter");
  s.Snap("link").Key("Enter").Snap("after-link");
  s.Key("Esc Enter").Text("5").Key("Enter Enter 'y'").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  for (const char* shot : {"extended", "link"}) {
    SCOPED_TRACE(shot);
    ASSERT_NE(r.Find(shot), nullptr);
    EXPECT_EQ(box(*r.Find(shot)), refusal);
  }
  const ScreenSnapshot* onLink = r.Find("on-link");
  ASSERT_NE(onLink, nullptr);
  std::string current;  // the highlighted row of the choice
  for (int row = 4; row <= 12; ++row)
    if (onLink->Attr(25, row) == 0x07) current = onLink->Row(row, 25, 9);
  EXPECT_EQ(current, "  5  0 05");
  EXPECT_EQ(LastMessage(*r.Find("ended")), "Nothing changed.");
  EXPECT_EQ(PreviewLine(*r.Find("after-link"), 1), kShadeLine);
  const DiskConfig c = ReadConfig(disk);
  ASSERT_TRUE(c.Installed());
  EXPECT_EQ(c.LastEntry(), 0u);
  EXPECT_EQ(c.Name(0), "Primary");
}

// Enter on an entry whose partition is no longer in the store (its disk is
// gone) opens the partition choice on the first row, not where it was left.
TEST(BootMenuDialogue, EnterWithoutAMatchingPartition) {
  TempDir dir;
  std::string disk0 = MakeStandardDisk(dir, "d0.img");
  std::string disk1 = dir.File("d1.img");
  ASSERT_TRUE(MakeImage(disk1, 16, "label: dos\n,,c\n"));
  SetupScript first = Started();
  NewMenu(first, {{0, "Primary"}, {5, "Second disk"}}, 0, 5, 0).Key(cmd::Quit);
  ASSERT_EQ(RunSetup(first, {disk0, disk1}).status, 0);

  SetupScript s = Started();
  s.Key(cmd::BootMenu).Key("Ins");
  ChooseAndName(s, 4, "Logical");  // leaves the choice on row 8
  s.Key("Down Enter").Snap("choice").Key("Esc Esc Esc").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk0});
  ASSERT_EQ(r.status, 0) << r.Describe();
  const ScreenSnapshot* choice = r.Find("choice");
  ASSERT_NE(choice, nullptr);
  EXPECT_NE(choice->Row(3, 24, 51).find("Select partition"), std::string::npos);
  EXPECT_EQ(choice->Row(5, 25, 11), "  0  0 83  ");
  EXPECT_EQ(choice->Attr(25, 5), 0x07);
}

// The marker moves with its line when an entry before the default goes,
// and the default step leaves exactly one marked line.
TEST(BootMenuDialogue, DeleteBeforeTheDefault) {
  TempDir dir;
  std::string disk = InstalledDisk(dir);
  SetupScript s = Started();
  s.Key(cmd::EditDefault).Key("End Enter 'y'");  // Fat, entry 2
  s.Key(cmd::BootMenu).Key("Home Del").Snap("deleted");  // the cursor stayed on Fat
  s.Key("Esc Enter").Text("20").Key("Enter Enter 'y'").Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();
  const ScreenSnapshot* deleted = r.Find("deleted");
  ASSERT_NE(deleted, nullptr);
  EXPECT_EQ(PreviewLine(*deleted, 0), EntryLine("Logical", 0));
  EXPECT_EQ(PreviewLine(*deleted, 1), "►" + EntryLine("Fat", 1).substr(1));

  DiskConfig c = ReadConfig(disk);
  ASSERT_EQ(c.LastEntry(), 1u);
  EXPECT_EQ(c.DefaultEntry(), 0u);
  EXPECT_EQ(c.Marker(0), 0x10);
  EXPECT_EQ(c.Marker(1), 0x20);
}

// The timeout as typed: stored as seconds x 18 + 17 ticks, and its two
// digits replace the last two dots of the preview's countdown line.
TEST(BootMenuDialogue, TimeoutValues) {
  TempDir dir;
  const std::string installed = InstalledDisk(dir);
  struct Case {
    const char* keys;
    unsigned seconds;
    const char* preview;
  } cases[] = {{"'0'", 0, "...0"}, {"'9' '9'", 99, "..99"}, {"'7' '5'", 75, "..75"},
               {"'9' Backspace '4'", 4, "...4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const std::string disk = CopyForCase(dir, installed);
    SetupScript s = Started();
    s.Key(cmd::EditTimeout).Key(c.keys).Key("Enter").Snap("typed").Key("'y'").Key(cmd::Quit);
    SetupResult r = RunSetup(s, {disk});
    ASSERT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* typed = r.Find("typed");
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->Row(kPreviewCountdownRow, 58, 4), c.preview);
    EXPECT_EQ(ReadConfig(disk).TimeoutTicks(), c.seconds * 18 + 17);
  }
}

// On an installed menu every cancelled dialogue puts the installed
// configuration back: a later save writes it, not what was cancelled, and
// the timeout's help is back at its own row.
TEST(BootMenuDialogue, CancelPathsOnAnInstalledMenu) {
  TempDir dir;
  const std::string installed = InstalledDisk(dir);
  struct Case {
    const char* name;
    std::function<void(SetupScript&)> keys;
  } cases[] = {
      {"Del, then Esc in the default step",
       [](SetupScript& s) { s.Key(cmd::BootMenu).Key("Del Esc Esc"); }},
      {"Ins, then Esc in the timeout",
       [](SetupScript& s) {
         s.Key(cmd::BootMenu).Key("Ins");
         ChooseAndName(s, 4, "X").Key("Esc Down Enter Esc");
       }},
      {"a changed entry, then no",
       [](SetupScript& s) {
         s.Key(cmd::BootMenu).Key("Enter");
         ChooseAndName(s, 2, "Renamed").Key("Esc Down Enter").Text("5").Key("Enter Down Enter 'n'");
       }},
      {"Edit, Boot timeout: a digit, then Esc",
       [](SetupScript& s) { s.Key(cmd::EditTimeout).Text("3").Key("Esc"); }},
      {"Edit, Default boot O/S, then no",
       [](SetupScript& s) { s.Key(cmd::EditDefault).Key("Down Enter 'n'"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string disk = CopyForCase(dir, installed);
    SetupScript s = Started();
    c.keys(s);
    s.Snap("cancelled");
    // End: the start-id choice opens on the line chosen last.
    s.Key(cmd::EditStartId).Snap("reopened").Key("End Enter 'y'").Key(cmd::Quit);
    SetupResult r = RunSetup(s, {disk});
    EXPECT_EQ(r.status, 0) << r.Describe();
    const ScreenSnapshot* cancelled = r.Find("cancelled");
    const ScreenSnapshot* reopened = r.Find("reopened");
    if (!cancelled || !reopened) {
      ADD_FAILURE() << r.Describe();
      continue;
    }
    EXPECT_EQ(LastMessage(*cancelled), "Nothing changed.");
    EXPECT_EQ(PreviewLine(*reopened, 0), "►" + EntryLine("Primary", 0).substr(1));
    EXPECT_EQ(PreviewLine(*reopened, 1), EntryLine("Logical", 1));
    EXPECT_EQ(PreviewLine(*reopened, 2), EntryLine("Fat", 2));
    EXPECT_EQ(PreviewLine(*reopened, 3), kShadeLine);
    EXPECT_NE(reopened->Row(17, 3, 72).find("Help"), std::string::npos);

    DiskConfig d = ReadConfig(disk);
    EXPECT_EQ(d.LastEntry(), 2u);
    EXPECT_EQ(d.DefaultEntry(), 0u);
    EXPECT_EQ(d.TimeoutTicks(), 20u * 18 + 17);
    EXPECT_EQ(d.ModifyStartId(), 1u);
    const char* names[] = {"Primary", "Logical", "Fat"};
    for (unsigned i = 0; i <= 2; ++i) {
      EXPECT_EQ(d.Name(i), names[i]) << i;
      EXPECT_EQ(d.Marker(i), i == 0 ? 0x10 : 0x20) << i;
    }
  }
}

TEST(BootMenuDialogue, BootMenuStepOnAnInstalledMenu) {
  TempDir dir;
  std::string disk = InstalledDisk(dir);
  {
    // Default on Fat first, so an entry can be inserted before it.
    SetupScript s = Started();
    s.Key(cmd::EditDefault).Key("Down Down Enter 'y'").Key(cmd::Quit);
    ASSERT_EQ(RunSetup(s, {disk}).status, 0);
  }
  std::vector<uint8_t> before = Track0(disk);
  SetupScript s = Started();
  // Without a change the dialogue ends at once, the other steps skipped.
  s.Key(cmd::BootMenu).Snap("step").Key("Esc").Snap("unchanged");
  // Enter on Logical preselects its partition (row 4 of the choice).
  s.Key(cmd::BootMenu).Key("Down Enter").Snap("preselected").Key("Esc Esc");
  // An entry inserted before the default: the marker stays with Fat, and
  // choosing another default leaves exactly one marked line.
  s.Key(cmd::BootMenu).Key("Ins");
  ChooseAndName(s, 4, "New").Snap("inserted");
  s.Key("Esc Enter").Text("9").Key("Enter Enter 'y'");
  s.Key(cmd::Quit);
  SetupResult r = RunSetup(s, {disk});
  ASSERT_EQ(r.status, 0) << r.Describe();

  const ScreenSnapshot* step = r.Find("step");
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->Row(18, 4, 20), " Creating boot menu.");
  EXPECT_EQ(PreviewLine(*step, 1), EntryLine("Logical", 1));
  EXPECT_EQ(step->Row(kPreviewFirstRow + 2, kPreviewLineCol + 1, 3), "Fat");
  EXPECT_EQ(step->Char(kPreviewLineCol, kPreviewFirstRow + 2), 0x10);
  EXPECT_EQ(LastMessage(*r.Find("unchanged")), "Nothing changed.");

  const ScreenSnapshot* pre = r.Find("preselected");
  ASSERT_NE(pre, nullptr);
  EXPECT_EQ(pre->Row(10, 25, 11), "  4  0 83  ");
  EXPECT_EQ(pre->Attr(25, 10), 0x07);

  const ScreenSnapshot* inserted = r.Find("inserted");
  ASSERT_NE(inserted, nullptr);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(inserted->Char(kPreviewLineCol, kPreviewFirstRow + i), i == 3 ? 0x10 : ' ') << i;

  DiskConfig c = ReadConfig(disk);
  ASSERT_EQ(c.LastEntry(), 3u);
  EXPECT_EQ(c.DefaultEntry(), 0u);
  EXPECT_EQ(c.Name(1), "Logical");  // inserted behind the cursor's entry of the last run
  EXPECT_EQ(c.Name(2), "New");
  EXPECT_EQ(c.Name(3), "Fat");
  for (unsigned i = 0; i <= 3; ++i) {
    EXPECT_EQ(c.Marker(i), i == 0 ? 0x10 : 0x20) << i;
    EXPECT_EQ(c.Digit(i), '0' + i);
  }
  EXPECT_EQ(c.TimeoutTicks(), 9u * 18 + 17);
  EXPECT_NE(Track0(disk), before);
}

}  // namespace

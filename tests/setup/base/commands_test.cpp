// The command table as the menu bar shows it: every command is reached by
// exactly one entry, by the code MenuRun gives for it, and by a hot letter
// no other entry of its ring has (MenuRun takes the first match, so a
// second entry with the same letter could only be clicked).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "setup/base/commands.h"
#include "ui/menu_bar.h"

namespace {

int Hot(const char* text) {
  for (const char* p = text; *p != '\0'; ++p)
    if (*p == '~') return p[1] >= 'a' && p[1] <= 'z' ? p[1] - 'a' + 'A' : p[1];
  return -1;
}

// The commands reached through the bar as CommandBar made it, each with
// the number of entries that lead to it.
std::map<Command, int> Reached() {
  MenuBarItem* first = CommandBar();
  std::map<Command, int> seen;
  std::set<int> barLetters;
  unsigned index = 1;
  for (MenuBarItem* e = first; e != nullptr; e = e->Next, ++index) {
    EXPECT_TRUE(barLetters.insert(Hot(e->Text)).second) << e->Text;
    if (e->Pulldown == nullptr) {
      ++seen[CommandOf(static_cast<uint16_t>(index << 8))];
      continue;
    }
    EXPECT_EQ(CommandOf(static_cast<uint16_t>(index << 8)), Command::None) << e->Text;
    std::set<int> letters;
    unsigned pick = 1;
    for (MenuItem* q = e->Pulldown; q != nullptr; q = q->Next, ++pick) {
      EXPECT_TRUE(letters.insert(Hot(q->Text)).second) << q->Text;
      ++seen[CommandOf(static_cast<uint16_t>(index << 8 | pick))];
    }
    EXPECT_EQ(CommandOf(static_cast<uint16_t>(index << 8 | pick)), Command::None) << e->Text;
  }
  EXPECT_EQ(index, 7u);  // Install, Uninstall, Edit, Backup, Info, Quit
  EXPECT_EQ(CommandOf(static_cast<uint16_t>(index << 8 | 1)), Command::None);
  EXPECT_EQ(CommandOf(0), Command::Quit);  // Esc on the bar
  return seen;
}

TEST(CommandTable, EveryCommandHasOneEntryAndOneHotLetterInItsRing) {
  for (bool testBoot : {false, true}) {
    SCOPED_TRACE(testBoot ? "with the test boot" : "without the test boot");
    InfoOffersTestBoot = testBoot;
    std::map<Command, int> seen = Reached();
    EXPECT_EQ(seen.count(Command::None), 0u);
    EXPECT_EQ(seen[Command::TestBoot], testBoot ? 1 : 0);
    for (Command c : {Command::BootMenu, Command::Enable, Command::Uninstall, Command::Disable,
                      Command::DefaultEntry, Command::Timeout, Command::StartId,
                      Command::EditPartitions, Command::BackupMbr, Command::BackupAll,
                      Command::Restore, Command::About, Command::Quit})
      EXPECT_EQ(seen[c], 1) << static_cast<int>(c);
  }
  InfoOffersTestBoot = false;
}

}  // namespace

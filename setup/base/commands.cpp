// The command table: every entry of the desktop's menu bar, its text (the
// letter between '~' is its hot key) and the command it stands for, in the
// order of the bar. The menu is made from it, and the code MenuRun returns
// is turned back into the command through it, so an entry moved, added or
// taken out changes this table and nothing else.
#include "setup/base/commands.h"

#include <cstring>
#include <iterator>

#include "ui/menu_bar.h"

namespace {

struct CommandRow {
  const char* bar;    // the bar entry; rows of one bar entry stand together
  const char* entry;  // its pull-down entry; null: the bar entry has none
  Command command;
};

constexpr CommandRow CommandTable[] = {
    {"~I~nstall", " ~B~oot menu     ", Command::BootMenu},
    {"~I~nstall", " ~E~nable qmark  ", Command::Enable},
    {"~U~ninstall", " ~M~aster Boot Record    ", Command::Uninstall},
    {"~U~ninstall", " ~D~isable qmark         ", Command::Disable},
    {"~E~dit", " ~D~efault boot O/S               ", Command::DefaultEntry},
    {"~E~dit", " Boot ~t~imout                    ", Command::Timeout},
    {"~E~dit", " ~M~odify start id before booting ", Command::StartId},
    {"~E~dit", " ~S~ysID/Active Flag              ", Command::EditPartitions},
    // Every partition sector of every disk in one file; Restore writes
    // either kind of file back.
    {"~B~ackup", " ~M~aster Boot Record    ", Command::BackupMbr},
    {"~B~ackup", " ~A~ll partition sectors ", Command::BackupAll},
    {"~B~ackup", " ~R~estore from file ", Command::Restore},
    {"I~n~fo", " ~A~bout... ", Command::About},
    {"I~n~fo", " ~T~est boot... ", Command::TestBoot},
    {"~Q~uit", nullptr, Command::Quit},
};
constexpr unsigned Rows = static_cast<unsigned>(std::size(CommandTable));

// The records the bar is made of; the commands of its entries in menu
// order, and where each bar entry's commands begin among them.
MenuBarItem bar[Rows];
MenuItem items[Rows];
Command shown[Rows];
unsigned firstShown[Rows + 1];
unsigned barEntries = 0;

bool Offered(Command command) { return command != Command::TestBoot || InfoOffersTestBoot; }

}  // namespace

bool InfoOffersTestBoot = false;

MenuBarItem* CommandBar() {
  barEntries = 0;
  unsigned count = 0;
  for (const CommandRow& r : CommandTable) {
    if (!Offered(r.command)) continue;
    if (barEntries == 0 || std::strcmp(r.bar, bar[barEntries - 1].Text) != 0) {
      if (barEntries > 0) bar[barEntries - 1].Next = &bar[barEntries];
      bar[barEntries] = MenuBarItem{.Text = r.bar};
      firstShown[barEntries++] = count;
    }
    if (r.entry != nullptr) {
      items[count] = MenuItem{.Text = r.entry};
      if (count > firstShown[barEntries - 1])
        items[count - 1].Next = &items[count];
      else
        bar[barEntries - 1].Pulldown = &items[count];
    }
    shown[count++] = r.command;
  }
  firstShown[barEntries] = count;
  return &bar[0];
}

Command CommandOf(uint16_t menuCode) {
  if (menuCode == 0) return Command::Quit;
  const unsigned entry = menuCode >> 8, pick = menuCode & 0xFF;
  if (entry < 1 || entry > barEntries) return Command::None;
  const unsigned first = firstShown[entry - 1], entries = firstShown[entry] - first;
  // A bar entry without pull-down gives pick 0; one with a pull-down never does.
  if (bar[entry - 1].Pulldown == nullptr) return pick == 0 ? shown[first] : Command::None;
  return pick >= 1 && pick <= entries ? shown[first + pick - 1] : Command::None;
}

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
    {"~Q~uit", nullptr, Command::Quit},
};
constexpr unsigned Rows = static_cast<unsigned>(std::size(CommandTable));

// The records the bar is made of, and for each bar entry the row of its
// first pull-down entry.
MenuBarItem bar[Rows];
MenuItem items[Rows];
unsigned firstRow[Rows];
unsigned barEntries = 0;

bool StartsBarEntry(unsigned row) {
  return row == 0 || std::strcmp(CommandTable[row].bar, CommandTable[row - 1].bar) != 0;
}

}  // namespace

MenuBarItem* CommandBar() {
  barEntries = 0;
  for (unsigned row = 0; row < Rows; ++row) {
    const CommandRow& r = CommandTable[row];
    if (StartsBarEntry(row)) {
      if (barEntries > 0) bar[barEntries - 1].Next = &bar[barEntries];
      bar[barEntries] = MenuBarItem{.Text = r.bar};
      firstRow[barEntries] = row;
      ++barEntries;
    }
    if (r.entry == nullptr) continue;
    MenuBarItem& e = bar[barEntries - 1];
    items[row] = MenuItem{.Text = r.entry};
    if (e.Pulldown == nullptr)
      e.Pulldown = &items[row];
    else
      items[row - 1].Next = &items[row];
  }
  return &bar[0];
}

Command CommandOf(uint16_t menuCode) {
  if (menuCode == 0) return Command::Quit;
  const unsigned entry = menuCode >> 8, pick = menuCode & 0xFF;
  if (entry < 1 || entry > barEntries) return Command::None;
  const unsigned row = firstRow[entry - 1] + (pick == 0 ? 0 : pick - 1);
  const unsigned end = entry < barEntries ? firstRow[entry] : Rows;
  // A bar entry without pull-down gives pick 0; one with a pull-down never does.
  if (row >= end || (pick == 0) != (CommandTable[row].entry == nullptr)) return Command::None;
  return CommandTable[row].command;
}

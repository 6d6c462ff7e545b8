// SETUP's fixed window set, the desktop with the menu bar of the command
// table, and the boxes every command uses to talk to the user.
#include "setup/base/windows.h"

#include <string>

#include "platform/dos.h"
#include "setup/base/commands.h"
#include "setup/base/report.h"
#include "ui/confirm.h"
#include "ui/menu_bar.h"
#include "ui/screen.h"
#include "version.h"

// Creates the windows that SETUP's commands share, shows modal texts in them, logs what the
// Messages window is told and ends the program on a fatal error. CreateWindowSet installs the log
// hook first and then builds the windows, leaving through FatalExit at the first failure. The
// window pointers are the shared state: null means not created, so CloseWindowSet skips such a
// window and FatalExit picks standard output instead of a box. The log goes out through
// WriteMessages once the windows are released.
Window* MainWindow = nullptr;
Window* PartitionsWindow = nullptr;
Window* AboutBox = nullptr;
Window* MessagesWindow = nullptr;
Window* SysIdWindow = nullptr;
Window* ActiveFlagWindow = nullptr;
Window* MessageBoxWindow = nullptr;
Window* HelpWindow = nullptr;
Window* BackupPathWindow = nullptr;

namespace {

// One-entry bars without pull-down: the column headers of two windows.
MenuBarItem PartitionsHeader = {
    .Text = "# HD ID  boot act  system                                   size (MB)"};
MenuBarItem SysIdHeader = {.Text = "ID(hex)   system"};

// ---- the window definitions --------------------------------------------------
// Fields not named are zero, and WinCreate computes the rest.
WindowDef MainWindowDef = {
    .Title = QM_TITLE,
    .BottomLine = " Quillmark boot manager set-up: no disk is written before you confirm.",
    .Col = 0, .Row = 0, .Width = 80, .Height = 22,  // screen size, set before creation
    .TextAttr = 0x6800, .TitleAttr = 0x7000, .BarAttr = 0x0600, .HotAttr = 0x0700,
    .FrameAttr = 0x0000, .GadgetAttr = 0x7000, .FillChar = 0xB1, .Gadgets = WinGadgetMenuBox,
    .Style = 0, .Shadow = 0};  // the menu bar is made before creation

const WindowDef PartitionsWindowDef = {
    .Title = "Partitions", .Col = 3, .Row = 3, .Width = 72, .Height = 9,
    .TextAttr = 0x7000, .TitleAttr = 0x7000, .BarAttr = 0x0800, .HotAttr = 0x0900,
    .FrameAttr = 0x7000, .GadgetAttr = 0x0000, .FillChar = 0x20, .Gadgets = 0,
    .Style = WinStyleFramed | WinStyleDouble | WinStyleHidden, .Shadow = 1,
    .MenuBar = &PartitionsHeader};

// The one framed window here without WinStyleHidden, so it is not created hidden; ShowAbout brings
// it to the front again later.
const WindowDef AboutBoxDef = {
    .BottomLine = "                 OK", .Col = 21, .Row = 7, .Width = 36, .Height = 8,
    .TextAttr = 0x1900, .TitleAttr = 0x0000, .BarAttr = 0x1700, .HotAttr = 0x0000,
    .FrameAttr = 0x1900, .GadgetAttr = 0x0000, .FillChar = 0x20, .Gadgets = 0,
    .Style = WinStyleFramed | WinStyleDouble | WinStyleExplode, .Shadow = 1};

const WindowDef MessagesWindowDef = {
    .Title = "Messages", .Col = 3, .Row = 17, .Width = 72, .Height = 3,
    .TextAttr = 0x0600, .TitleAttr = 0x0600, .BarAttr = 0x0000, .HotAttr = 0x0000,
    .FrameAttr = 0x0600, .GadgetAttr = 0x0000, .FillChar = 0x20, .Gadgets = 0,
    .Style = WinStyleFramed | WinStyleSingle | WinStyleHidden, .Shadow = 1};

const WindowDef SysIdWindowDef = {
    .Title = " Enter System ID... ", .Col = 9, .Row = 8, .Width = 60, .Height = 1,
    .TextAttr = 0x0600, .TitleAttr = 0x6000, .BarAttr = 0x6000, .HotAttr = 0x0000,
    .FrameAttr = 0x6000, .GadgetAttr = 0x0000, .FillChar = 0xB1, .Gadgets = 0,
    .Style = WinStyleFramed | WinStyleSingle | WinStyleHidden, .Shadow = 1,
    .MenuBar = &SysIdHeader};

const WindowDef ActiveFlagWindowDef = {
    .Title = "Enter active flag...", .Col = 29, .Row = 8, .Width = 20, .Height = 1,
    .TextAttr = 0x0600, .TitleAttr = 0x6000, .BarAttr = 0x0000, .HotAttr = 0x0000,
    .FrameAttr = 0x6000, .GadgetAttr = 0x0000, .FillChar = 0xB1, .Gadgets = 0,
    .Style = WinStyleFramed | WinStyleSingle | WinStyleHidden, .Shadow = 1};

const WindowDef MessageBoxWindowDef = {
    .BottomLine = "                   OK", .Col = 20, .Row = 8, .Width = 40, .Height = 4,
    .TextAttr = 0x4C00, .TitleAttr = 0x4C00, .BarAttr = 0x4700, .HotAttr = 0x0000,
    .FrameAttr = 0x4C00, .GadgetAttr = 0x0000, .FillChar = 0x20, .Gadgets = 0,
    .Style = WinStyleFramed | WinStyleDouble | WinStyleHidden, .Shadow = 1};

// Same place and size as the Messages window, so whichever of the two is in front covers the
// other.
const WindowDef HelpWindowDef = {
    .Title = "Help", .Col = 3, .Row = 17, .Width = 72, .Height = 3,
    .TextAttr = 0x7000, .TitleAttr = 0x7000, .BarAttr = 0x0000, .HotAttr = 0x0000,
    .FrameAttr = 0x7000, .GadgetAttr = 0x0000, .FillChar = 0x20, .Gadgets = 0,
    .Style = WinStyleFramed | WinStyleSingle | WinStyleHidden, .Shadow = 1};

const WindowDef BackupPathWindowDef = {
    .Title = " Enter path name for backup file... ", .Col = 9, .Row = 8, .Width = 60, .Height = 1,
    .TextAttr = 0x0600, .TitleAttr = 0x6000, .BarAttr = 0x0000, .HotAttr = 0x0000,
    .FrameAttr = 0x6000, .GadgetAttr = 0x0000, .FillChar = 0xB1, .Gadgets = 0,
    .Style = WinStyleFramed | WinStyleSingle | WinStyleHidden, .Shadow = 1};

// Starts as CloseWindowSet, so a failure before SetFatalRelease is called still closes the windows
// made so far.
void (*fatalRelease)() = CloseWindowSet;

constexpr const char* OutOfMemory = " FATAL ERROR:\n Not enough memory!";

Window* CreateOrDie(const WindowDef* def) {
  Window* w = WinCreate(def);
  if (w == nullptr) FatalExit(OutOfMemory);
  return w;
}

}  // namespace

namespace {

// Everything the Messages window was told during the run: it shows only its
// last three lines, and the start-up's scroll away before anyone reads them.
std::string messagesText;

// Text hook that copies the Messages window's characters into the log. The null test matters
// because MessagesWindow is itself null until created, so a null w would compare equal to it.
void KeepMessages(Window* w, uint8_t ch) {
  if (w != MessagesWindow || w == nullptr || ch == 0x07) return;
  // A backspace takes back the last kept character but stops at a line break: "ab" then 08h leaves
  // "a", while "a\n" stays whole. Carriage returns are dropped, so kept lines end in \n alone.
  if (ch == 0x08) {
    if (!messagesText.empty() && messagesText.back() != '\n') messagesText.pop_back();
  } else if (ch != 0x0D) {
    messagesText += static_cast<char>(ch);
  }
}

}  // namespace

void WriteMessages() {
  if (messagesText.empty()) return;
  std::string text = messagesText;
  if (text.back() != '\n') text += '\n';
  DosWriteStdout(text.c_str());
  messagesText.clear();
}

void CreateWindowSet() {
  WinSetTextHook(KeepMessages);
  MainWindowDef.Width = ScreenCols;
  // A 25-row screen gives a window of 22 rows. ScreenRows and ScreenCols must be set before this
  // call.
  MainWindowDef.Height = static_cast<uint16_t>(ScreenRows - 3);  // title, menu bar, notice
  MainWindowDef.MenuBar = CommandBar();
  MainWindow = CreateOrDie(&MainWindowDef);
  // A pull-down without its save buffer could never be opened: its commands
  // would be out of reach.
  const MenuBarItem* e = MainWindow->MenuBar;
  // The bar's items form a ring, so the walk ends on meeting the first one again. The test comes
  // last because it would already be true at the start.
  do {
    if (e->Pulldown != nullptr && e->SaveBuffer == nullptr) FatalExit(OutOfMemory);
    e = e->Next;
  } while (e != MainWindow->MenuBar);
  PartitionsWindow = CreateOrDie(&PartitionsWindowDef);
  AboutBox = CreateOrDie(&AboutBoxDef);
  MessagesWindow = CreateOrDie(&MessagesWindowDef);
  SysIdWindow = CreateOrDie(&SysIdWindowDef);
  ActiveFlagWindow = CreateOrDie(&ActiveFlagWindowDef);
  MessageBoxWindow = CreateOrDie(&MessageBoxWindowDef);
  // MessageBoxWindow exists from here on, so a failure in this or a later step is told in a box;
  // earlier ones go to standard output.
  HelpWindow = CreateOrDie(&HelpWindowDef);
  if (ConfirmBoxCreate() == 0) FatalExit(OutOfMemory);
  BackupPathWindow = CreateOrDie(&BackupPathWindowDef);
}

void CloseWindowSet() {
  // Reverse order of creation. The null entry holds the place of the confirmation box, which has
  // no pointer here and is made between HelpWindow and BackupPathWindow.
  Window** closeOrder[] = {&BackupPathWindow, nullptr, &HelpWindow, &MessageBoxWindow,
                           &ActiveFlagWindow, &SysIdWindow, &MessagesWindow, &AboutBox,
                           &PartitionsWindow, &MainWindow};
  for (Window** w : closeOrder) {
    if (w == nullptr) {
      ConfirmBoxClose();  // safe also when it was never created
    } else if (*w != nullptr) {
      WinClose(*w);
      *w = nullptr;
    }
  }
}

void MessageBox(const char* text) {
  WinClear(MessageBoxWindow);
  // Printed through "%s" so that a percent sign in the text is not taken as a format.
  WinPrintf(MessageBoxWindow, "%s", text);
  WinToFront(MessageBoxWindow);
  KbdWaitKey();
  WinToBack(MessageBoxWindow);
}

void FatalExit(const char* text) {
  // Read before fatalRelease runs, because closing the window set nulls the pointer and the test
  // below would then print the text a second time.
  bool boxShown = MessageBoxWindow != nullptr;
  if (boxShown) MessageBox(text);
  fatalRelease();
  WriteMessages();
  if (!boxShown) {
    // Too early for a box: say it on standard output instead, one line.
    std::string line;
    // Joins the text into one line, dropping blanks at the start of each source line: " FATAL
    // ERROR:\n Not enough memory!" becomes "FATAL ERROR: Not enough memory!". A closing line break
    // leaves a blank, which is trimmed afterwards.
    bool lineStart = true;
    for (const char* p = text; *p != '\0'; ++p) {
      if (*p == '\n') {
        line += ' ';
        lineStart = true;
      } else if (!(lineStart && *p == ' ')) {
        line += *p;
        lineStart = false;
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += '\n';
    DosWriteStdout(line.c_str());
  }
  DosWriteStdout("Fatal exit!\n");
  DosExit(1);
}

void ShowReport(const Report& report) {
  for (const Note& note : report.notes) WinPrintf(MessagesWindow, "%s", note.screen.c_str());
}

// Replaces the routine instead of adding one, so the new routine has to close the window set
// itself.
void SetFatalRelease(void (*release)()) { fatalRelease = release; }

void ShowAbout() {
  WinToFront(AboutBox);
  KbdWaitKey();
  WinToBack(AboutBox);
}

/*
 * Turns boot menu dialogues into key scripts, and reads the outcome from fixed screen regions or
 * from raw disk sectors. The script helpers append to the script passed in and return it, so calls
 * chain and their order is the order of the keys.
 */
#include "tests/support/bootmenu_support.h"

#include <filesystem>
#include <sstream>

std::string MakeStandardDisk(const TempDir& dir, const std::string& name) {
  std::string path = dir.File(name);
  std::string error;
  EXPECT_TRUE(MakeImage(path, 64, kStandardTable, &error)) << error;
  return path;
}

SetupScript Started() {
  SetupScript s;
  s.Key("Enter");
  return s;
}

SetupScript& ChooseAndName(SetupScript& s, int downs, const std::string& name) {
  for (int i = 0; i < downs; ++i) s.Key("Down");
  return s.Key("Enter").Text(name).Key("Enter");
}

SetupScript& NewMenu(SetupScript& s, const std::vector<std::pair<int, std::string>>& entries,
                     int defaultEntry, int seconds, int startId) {
  s.Key(cmd::BootMenu);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) s.Key("Ins");  // behind the current entry, which is the last one
    ChooseAndName(s, entries[i].first, entries[i].second);
  }
  s.Key("Esc");
  // A default entry of 0 sends no Down, so the dialogue has to open on the first entry.
  for (int i = 0; i < defaultEntry; ++i) s.Key("Down");
  s.Key("Enter").Text(std::to_string(seconds)).Key("Enter");
  if (startId) s.Key("Down");
  return s.Key("Enter").Key("'y'");
}

std::string MessagesText(const ScreenSnapshot& s) {
  std::string out;
  for (int row = 18; row <= 20; ++row) {
    std::string line = s.Row(row, 4, 72);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out += (row > 18 ? "\n" : "") + line;
  }
  return out;
}

std::string LastMessage(const ScreenSnapshot& s) {
  std::string last;
  std::istringstream in(MessagesText(s));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) last = line;
  return last;
}

std::string PreviewLine(const ScreenSnapshot& s, int i) {
  return s.Row(kPreviewFirstRow + i, kPreviewLineCol, 54);
}

std::string DiskConfig::Name(unsigned i) const {
  // The name field is padded with blanks, so its fixed length is passed instead of looking for a
  // terminating zero.
  std::string name(reinterpret_cast<const char*>(Entry(i) + BmeLine + BmlName), BmlNameSize);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

DiskConfig ReadConfig(const std::string& disk) {
  return DiskConfig{ReadBytes(disk, 0, 512), ReadBytes(disk, 512, 2048)};
}

std::vector<uint8_t> Track0(const std::string& disk) { return ReadBytes(disk, 0, 6 * 512); }

std::string CopyForCase(const TempDir& dir, const std::string& disk) {
  // The counter lasts for the whole process and is not reset per directory, so a later test may
  // start above case0.img.
  static int n = 0;
  std::string copy = dir.File("case" + std::to_string(n++) + ".img");
  std::filesystem::copy_file(disk, copy);
  return copy;
}

#include "setup/bootmenu/menu_config.h"

#include <cstdio>
#include <cstring>

#include "boot/layout.h"
#include "setup/base/images.h"
#include "setup/base/store.h"
#include "setup/bootmenu/menu_entries.h"
#include "setup/partitions/partition_places.h"

uint16_t Installed = 0;
uint8_t TimeoutSeconds = 10;

namespace {

// What was last saved or loaded; a cancelled dialogue puts it back.
struct ConfigShadowRecord {
  uint8_t LastEntry;
  uint8_t DefaultEntry;
  uint8_t ModifyStartId;
  uint16_t TimeoutTicks;
  uint8_t Entries[LdMaxEntries][BmeSize];
};
ConfigShadowRecord ConfigShadow;

}  // namespace

uint8_t* MenuEntry(unsigned i) { return LoaderImage + EntryOffset(i); }
uint8_t* MenuLine(unsigned i) { return MenuEntry(i) + BmeLine; }
uint8_t MenuLastEntry() { return LoaderImage[LdLastEntry]; }

MenuEntryCheck CheckMenuEntry(unsigned record, unsigned slot) {
  const uint8_t* e = StoreRecord(record) + RecTable + slot * PeSize;
  if (e[PeSystemId] == 0) return MenuEntryUnused;
  if (IsChainEntry(e)) return MenuEntryChain;
  if (uint8_t named[BmeSize]; !NameEntryPartition(named, record, slot))
    return MenuEntryUnreachable;
  return MenuEntryPossible;
}

bool FillMenuEntry(uint8_t* entry, unsigned record, unsigned slot, const char* name) {
  if (!NameEntryPartition(entry, record, slot)) return false;
  char line[BmeLineSize + 8];
  std::snprintf(line, sizeof line, " %-50.50s< >", name);
  std::memcpy(entry + BmeLine, line, BmlTextSize);
  entry[BmeLine + BmlEnd] = 0;
  return true;
}

void FillUnusedLine(unsigned i) {
  std::memset(MenuLine(i), BmlUnusedFill, BmlTextSize);
  MenuLine(i)[BmlEnd] = 0;
}

void FillUnusedLines() {
  for (unsigned i = MenuLastEntry() + 1u; i < LdMaxEntries; ++i) FillUnusedLine(i);
}

void MarkDefaultEntry(unsigned r) {
  // Every line in use loses its marker, not only the one at the old index:
  // entries inserted or deleted before the default may have moved it.
  for (unsigned i = 0; i <= MenuLastEntry() && i < LdMaxEntries; ++i) {
    if (MenuLine(i)[BmlMarker] == BmlDefaultMarker) MenuLine(i)[BmlMarker] = BmlPlainMarker;
  }
  MenuLine(r)[BmlMarker] = BmlDefaultMarker;
  LoaderImage[LdDefaultEntry] = static_cast<uint8_t>(r);
}

void RenumberEntries() {
  for (unsigned i = 0; i <= MenuLastEntry(); ++i)
    MenuLine(i)[BmlDigit] = static_cast<uint8_t>('0' + i);
}

void SetBootTimeout(uint8_t seconds) {
  TimeoutSeconds = seconds;
  Put16(LoaderImage + LdTimeoutTicks, TicksFromSeconds(seconds));
}

void SetBootMenu(const BootMenuChoice* entries, unsigned count, unsigned defaultEntry,
                 unsigned seconds, bool modifyStartId) {
  // As the dialogue leaves it: each entry made by the partition choice and
  // the name field, the slots behind the last one shaded, then the default,
  // the timeout and the start-id mode.
  LoaderImage[LdLastEntry] = static_cast<uint8_t>(count - 1);
  // The callers offer only partitions that an entry can name.
  for (unsigned i = 0; i < count; ++i)
    (void)FillMenuEntry(MenuEntry(i), entries[i].record, entries[i].slot, entries[i].name);
  FillUnusedLines();
  RenumberEntries();
  MarkDefaultEntry(defaultEntry);
  SetBootTimeout(static_cast<uint8_t>(seconds));
  LoaderImage[LdModifyStartId] = modifyStartId ? 1 : 0;
  ConfigSnapshot();
}

void ConfigSnapshot() {
  ConfigShadow.LastEntry = MenuLastEntry();
  ConfigShadow.DefaultEntry = LoaderImage[LdDefaultEntry];
  ConfigShadow.ModifyStartId = LoaderImage[LdModifyStartId];
  ConfigShadow.TimeoutTicks = Get16(LoaderImage + LdTimeoutTicks);
  for (unsigned i = 0; i <= ConfigShadow.LastEntry && i < LdMaxEntries; ++i)
    std::memcpy(ConfigShadow.Entries[i], MenuEntry(i), BmeSize);
}

void ConfigRestore() {
  if (Installed) {
    LoaderImage[LdLastEntry] = ConfigShadow.LastEntry;
    LoaderImage[LdDefaultEntry] = ConfigShadow.DefaultEntry;
    LoaderImage[LdModifyStartId] = ConfigShadow.ModifyStartId;
    Put16(LoaderImage + LdTimeoutTicks, ConfigShadow.TimeoutTicks);
    for (unsigned i = 0; i <= ConfigShadow.LastEntry && i < LdMaxEntries; ++i)
      std::memcpy(MenuEntry(i), ConfigShadow.Entries[i], BmeSize);
  } else {
    // A new boot menu passes through every step again before it can be saved.
    LoaderImage[LdLastEntry] = 0;
    MenuLine(0)[BmlMarker] = 0;
  }
}

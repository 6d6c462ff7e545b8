// What each boot is to start comes from the scan (the store, the installed
// loader's entries); what it did start comes from QEMU. A boot "started" its
// partition only when all of these agree with the partition table: DL, the
// start in the table entry at DS:SI (absolute, as the hand-over defines it),
// that entry's active flag, CS = 0, and the 512 bytes at 0000:7C00 against
// the partition's first sector read from the disk here.
#include "setup/testboot/test_boot.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "boot/layout.h"
#include "platform/cp437.h"
#include "platform/disks.h"
#include "setup/base/images.h"
#include "setup/base/store.h"
#include "setup/bootmenu/boot_menu.h"
#include "setup/bootmenu/install.h"
#include "setup/partitions/partition_places.h"
#include "setup/testboot/qemu_boot.h"

namespace {

constexpr unsigned MaxQemuDisks = 4;  // the emulated PC's two IDE channels
constexpr uint16_t EnterKey = 0x1C0D;
// The loader shows its load errors in its status line with this ending and
// waits for a key: the boot has stopped.
constexpr const char* LoaderWaitsText = ", press any key...";

struct Plan {
  TestBootOutcome outcome;
  uint16_t key = 0;
  bool sectorRead = false;
  uint8_t sector[512] = {};
  QemuBootResult result;
};

uint16_t DigitKey(unsigned digit) {
  const uint16_t scan = static_cast<uint16_t>(digit == 0 ? 0x0B : 0x01 + digit);
  return static_cast<uint16_t>(scan << 8 | ('0' + digit));
}

std::string Text(const char* cp437, size_t n) {
  std::string out;
  for (size_t i = 0; i < n && cp437[i] != 0; ++i) out += Cp437Utf8(static_cast<uint8_t>(cp437[i]));
  return out;
}

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// The screen's rows as text, blanks at the end dropped.
std::vector<std::string> Rows(const std::vector<uint8_t>& screen) {
  std::vector<std::string> rows;
  for (size_t r = 0; r + 1 < 26 && (r + 1) * 160 <= screen.size(); ++r) {
    std::string row;
    for (size_t c = 0; c < 80; ++c) {
      const uint8_t ch = screen[r * 160 + c * 2];
      row += ch == 0 ? std::string(" ") : Cp437Utf8(ch);
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

// Rows of `later` that `earlier` does not show anywhere (teletype output
// scrolls, so rows are compared by their text), trimmed, blank ones left out.
std::vector<std::string> NewRows(const std::vector<uint8_t>& earlier, const std::vector<uint8_t>& later) {
  const std::vector<std::string> before = Rows(earlier);
  const std::set<std::string> seen(before.begin(), before.end());
  std::vector<std::string> out;
  for (const std::string& row : Rows(later))
    if (!Trim(row).empty() && seen.count(row) == 0) out.push_back(Trim(row));
  return out;
}

// The loader's status message in front of its "press any key" ending: the
// text from the last box or fill glyph on (those are not plain ASCII).
std::string LoaderMessage(const std::vector<uint8_t>& screen) {
  for (size_t r = 0; r < 25 && (r + 1) * 160 <= screen.size(); ++r) {
    std::string row;
    for (size_t c = 0; c < 80; ++c) row += static_cast<char>(screen[r * 160 + c * 2]);
    const size_t end = row.find(LoaderWaitsText);
    if (end == std::string::npos) continue;
    size_t begin = end;
    while (begin > 0 && row[begin - 1] >= 0x20 && row[begin - 1] < 0x7F) --begin;
    return Trim(row.substr(begin, end - begin));
  }
  return "";
}

std::string FirstLine(const std::string& text) {
  size_t from = 0;
  while (from < text.size()) {
    size_t nl = text.find('\n', from);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(from, nl - from);
    std::string clean;
    for (char c : line)
      if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') clean += c == '\t' ? ' ' : c;
    clean = Trim(clean);
    if (!clean.empty()) return clean;
    from = nl + 1;
  }
  return "";
}

// At most `n` bytes of UTF-8 text, cut at a character, "..." where cut.
std::string Cut(const std::string& text, size_t n) {
  if (text.size() <= n) return text;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n) + "...";
}

std::string Hex2(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", v & 0xFF);
  return text;
}

// The partition of drive `drive` that starts at `start`, as "81h partition 5
// (sector 139264)"; "81h sector 139264" when no listed partition starts there.
std::string PartitionAt(uint8_t drive, uint64_t start) {
  for (unsigned r = 0; r < SectorCount; ++r) {
    if (StoreRecord(r)[RecDisk] != drive - 0x80u) continue;
    for (unsigned s = 0; s < 4; ++s) {
      const unsigned number = LinuxPartitionNumber(r, s);
      if (number == 0 || EntryStartSector(r, s) != start) continue;
      return Hex2(drive) + " partition " + std::to_string(number) + " (sector " +
             std::to_string(start) + ")";
    }
  }
  return Hex2(drive) + " sector " + std::to_string(start);
}

void SetTarget(Plan* p, unsigned record, unsigned slot) {
  TestBootOutcome& o = p->outcome;
  const unsigned number = LinuxPartitionNumber(record, slot);
  if (number == 0) return;
  o.targetDrive = static_cast<uint8_t>(0x80 + StoreRecord(record)[RecDisk]);
  o.targetStart = EntryStartSector(record, slot);
  o.target = std::to_string(StoreRecord(record)[RecDisk]) + ":" + std::to_string(number);
  SectorPlace place;
  place.bySectorNumber = true;
  place.sectorNumber = o.targetStart;
  p->sectorRead = DiskReadPlace(p->sector, o.targetDrive, place) == 0;
}

// The active partition of the first disk's master boot record, which the
// BIOS's boot starts through sector 1's code.
void SetActiveTarget(Plan* p) {
  for (unsigned r = 0; r < SectorCount; ++r) {
    if (StoreRecord(r)[RecDisk] != 0 || RecordSectorNumber(r) != 0) continue;
    for (unsigned s = 0; s < 4; ++s)
      if (StoreRecord(r)[RecTable + s * PeSize + PeBootFlag] == PeActive) {
        SetTarget(p, r, s);
        return;
      }
  }
}

void Judge(Plan* p) {
  TestBootOutcome& o = p->outcome;
  const QemuBootResult& r = p->result;
  // What sector 1's code printed, its "> " prompt taken off.
  std::vector<std::string> said;
  for (std::string row : NewRows(r.firstScreen, r.handOverScreen)) {
    if (row.rfind(">", 0) == 0) row = Trim(row.substr(1));
    if (!row.empty()) said.push_back(row);
  }
  if (!r.biosStarted) {
    o.reason = "the BIOS started no boot sector" + (said.empty() ? "" : ": " + said.back());
  } else if (r.handedOver) {
    o.handedOver = true;
    o.drive = static_cast<uint8_t>(r.dx);
    o.start = Get32(r.entry + PeFirstSector);
    o.systemId = r.entry[PeSystemId];
    o.handedTo = PartitionAt(o.drive, o.start);
    for (const std::string& s : said) o.message += (o.message.empty() ? "" : " / ") + s;
    o.screen.clear();
    for (const std::string& row : Rows(r.finalScreen))
      if (!Trim(row).empty()) o.screen.push_back(row);
    const std::vector<std::string> shown = NewRows(r.handOverScreen, r.finalScreen);
    o.serial = r.serial;
    o.summary = !shown.empty() ? shown.front() : FirstLine(r.serial);
    // (A disk that could not be read here leaves the code unchecked.)
    const bool sameCode = !p->sectorRead || std::memcmp(r.bootSector, p->sector, 512) == 0;
    if (o.target.empty()) {
      o.reason = "started " + o.handedTo + ", but no partition was to be started";
    } else if (o.drive != o.targetDrive || o.start != o.targetStart) {
      o.reason = "started " + o.handedTo + " instead of " +
                 PartitionAt(o.targetDrive, o.targetStart);
    } else if (r.cs != 0) {
      char at[16];
      std::snprintf(at, sizeof at, "%04X:%04X", r.cs, r.ip);
      o.reason = "handed over to " + o.handedTo + " at " + at + ", not at 0000:7C00";
    } else if (!sameCode) {
      o.reason = "handed over to " + o.handedTo +
                 ", but the code at 0000:7C00 is not that partition's boot sector";
    } else if (r.entry[PeBootFlag] != PeActive) {
      o.reason = "handed over to " + o.handedTo + ", but the entry at DS:SI is not marked active";
    } else {
      o.started = true;
    }
  } else if (r.stoppedWithText) {
    o.reason = LoaderMessage(r.handOverScreen);
  } else if (!said.empty()) {
    o.reason = said.back();
    for (size_t i = 0; i + 1 < said.size(); ++i) o.message += (o.message.empty() ? "" : " / ") + said[i];
  } else {
    o.reason = r.ended ? "the machine stopped before any hand-over"
                       : "no hand-over to a partition within 4 seconds";
  }
  if (!o.handedOver) {
    for (const std::string& row : Rows(r.handOverScreen))
      if (!Trim(row).empty()) o.screen.push_back(row);
  }
  if (o.reason.empty() && !o.started) o.reason = "no hand-over";
  std::string head = o.index >= 0 ? std::to_string(o.index) + " " + o.name + ": " : "";
  if (o.started) {
    o.line = head + "started " + o.handedTo + (o.summary.empty() ? "" : ": " + o.summary);
    // The serial console's first words, where the screen's came first.
    if (const std::string first = FirstLine(o.serial); !first.empty() && first != o.summary)
      o.line += (o.summary.empty() ? ": serial: " : "; serial: ") + Cut(first, 100);
  } else {
    o.line = head + "failed: " + o.reason;
  }
}

// Each disk as a plain drive: the BIOS gives it a geometry of its own, as a
// real BIOS does, which need not be the one SETUP addresses it with. The
// boot manager reads by sector number where the BIOS has the extensions,
// so what the test boot shows is what the machine will do.
QemuDisk DiskForQemu(unsigned d) {
  QemuDisk q;
  if (const DiskInfo* info = DiskAt(d); info != nullptr) {
    q.path = info->path;
    q.blockDevice = info->blockDevice;
  }
  return q;
}

// The boot manager as it now is on the first disk. Detection tells what the
// run found at its start; an installation or an uninstallation in this run
// changed that, and SETUP's copies follow the disk: a boot sector of ours
// with its loader written or found intact, none at all, or what detection
// found wrong with the one still there.
DetectedState StateNow() {
  if (std::memcmp(MbrCopy + BsSignature, BsSignatureText, BsSignatureSize) != 0)
    return DetectedNone;
  return Installed != 0 ? DetectedOkay : Detected.state;
}

}  // namespace

bool TestBootReport::AllStarted() const {
  // A loader that cannot show its menu fails the test whatever the BIOS's
  // boot then starts: none of the entries can be chosen.
  if (!trouble.empty() || state == "corrupted" || state == "unreadable") return false;
  for (const TestBootOutcome& o : entries)
    if (!o.started) return false;
  return !plainBoot || plain.started;
}

std::string TestBootRefusal() {
  if (FindQemu().empty())
    return "neither qemu-system-x86_64 nor qemu-system-i386 is on PATH: a test boot needs "
           "QEMU with its SeaBIOS (Debian package qemu-system-x86)";
  if (DiskCount > MaxQemuDisks) return "a test boot takes at most four disks (80h to 83h)";
  return "";
}

TestBootReport TestBoot(unsigned seconds, unsigned parallel) {
  TestBootReport report;
  report.seconds = seconds;
  report.trouble = TestBootRefusal();
  if (!report.trouble.empty()) return report;
  const std::string qemu = FindQemu();
  const DetectedState state = StateNow();
  report.state = StateName(state);
  report.installed = state != DetectedNone;
  report.enabled = report.installed && MbrCopy[BsLoaderEnable] == LoaderEnabled;
  const bool menu = state == DetectedOkay && report.enabled;

  std::vector<Plan> plans;
  if (menu) {
    for (unsigned i = 0; i <= LoaderImage[LdLastEntry] && i < LdMaxEntries; ++i) {
      Plan p;
      const uint8_t* entry = LoaderImage + EntryOffset(i);
      p.outcome.index = static_cast<int>(i);
      p.outcome.name = Trim(Text(reinterpret_cast<const char*>(entry + BmeLine + BmlName), BmlNameSize));
      p.key = DigitKey(i);
      const int record = RecordAtLocation(entry[BmeDrive], entry[BmeHead], entry[BmeSector],
                                          entry[BmeCylinder]);
      if (record >= 0 && entry[BmeSlot] <= 3)
        SetTarget(&p, static_cast<unsigned>(record), entry[BmeSlot]);
      plans.push_back(std::move(p));
    }
  } else {
    report.plainBoot = true;
    Plan p;
    // A boot manager of ours whose loader cannot be used says so and waits
    // for a key before it boots the active partition.
    if (report.enabled && state != DetectedOtherVersion) p.key = EnterKey;
    SetActiveTarget(&p);
    plans.push_back(std::move(p));
  }

  QemuBootRequest base;
  base.qemu = qemu;
  base.seconds = seconds;
  base.stopTexts = {LoaderWaitsText};
  for (unsigned d = 0; d < DiskCount; ++d) base.disks.push_back(DiskForQemu(d));
  std::atomic<size_t> next{0};
  auto worker = [&]() {
    for (size_t i; (i = next++) < plans.size();) {
      QemuBootRequest rq = base;
      rq.key = plans[i].key;
      plans[i].result = QemuBoot(rq);
    }
  };
  if (parallel < 1) parallel = 1;
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < parallel && t < plans.size(); ++t) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();

  for (Plan& p : plans) {
    if (!p.result.trouble.empty()) {
      report.trouble = p.result.trouble;
      return report;
    }
    Judge(&p);
  }
  if (menu) {
    for (Plan& p : plans) report.entries.push_back(std::move(p.outcome));
    char text[96];
    std::snprintf(text, sizeof text, "boot manager: okay, menu on, timeout %u s, default %u",
                  SecondsFromTicks(Get16(LoaderImage + LdTimeoutTicks)), LoaderImage[LdDefaultEntry]);
    report.stateLine = text;
  } else {
    report.plain = std::move(plans[0].outcome);
    std::string what = "boot manager: " + report.state;
    if (state == DetectedOkay) what += ", menu off";
    if (!report.installed) what += ", sector 1's own code";
    if (!report.plain.message.empty()) what += ": " + report.plain.message;
    report.stateLine = what + ": " + report.plain.line;
  }
  return report;
}

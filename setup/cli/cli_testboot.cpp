// --test-boot: the disks booted in QEMU once for each boot menu entry, one
// line per entry and one for the boot manager's own state, or one JSON
// document. Exit 0 when every boot started its partition, 1 when one did not,
// 2 when QEMU cannot be run.
#include <cstdio>
#include <string>
#include <thread>

#include "setup/cli/cli_common.h"
#include "setup/testboot/test_boot.h"

namespace {

// Upper case with a trailing h, as in 80h for 128; the mask keeps the low byte, so the text is two
// digits and the h.
std::string Hex2(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", v & 0xFF);
  return text;
}

// Writes the same set of keys for every outcome and puts null where a value does not apply, so a
// reader of the JSON finds each key in either case. Elements of the entries array pass a null key,
// having no name; the plain boot passes its own.
void OutcomeJson(Json& j, const TestBootOutcome& o, const char* key) {
  j.BeginObject(key);
  if (o.index >= 0)
    j.Number("index", static_cast<uint64_t>(o.index));
  else
    j.Null("index");
  if (o.index >= 0)
    j.String("name", o.name);
  else
    j.Null("name");
  if (o.target.empty()) {
    j.Null("target");
    j.Null("target_drive");
    j.Null("target_start");
  } else {
    j.String("target", o.target);
    j.String("target_drive", Hex2(o.targetDrive));
    j.Number("target_start", o.targetStart);
  }
  j.String("result", o.started ? "started" : "failed");
  if (o.started)
    j.Null("reason");
  else
    j.String("reason", o.reason);
  // Tested apart from the result above: a boot that failed can still have handed over, and then
  // shows where it went.
  if (o.handedOver) {
    j.String("drive", Hex2(o.drive));
    j.Number("start", o.start);
    char id[4];
    std::snprintf(id, sizeof id, "%02x", o.systemId);
    j.String("id", id);
    j.String("handed_to", o.handedTo);
  } else {
    j.Null("drive");
    j.Null("start");
    j.Null("id");
    j.Null("handed_to");
  }
  j.String("message", o.message);
  j.BeginArray("screen");
  for (const std::string& row : o.screen) j.String(nullptr, row);
  j.EndArray();
  j.String("summary", o.summary);
  j.String("serial", o.serial);
  j.String("line", o.line);
  j.EndObject();
}

}  // namespace

int CliTestBootMode(const CliOptions& options, const char* program) {
  // Refusal and trouble both return 2 before a report is printed, which keeps them apart from the
  // 1 of a boot that failed.
  if (const std::string refusal = TestBootRefusal(); !refusal.empty()) {
    CliError(program, -1, refusal);
    return 2;
  }
  unsigned cores = std::thread::hardware_concurrency();
  // Half the cores, rounded up: 8 give 4, 5 give 3. hardware_concurrency may return 0 when it
  // cannot tell; that and a single core give 1.
  const TestBootReport report = TestBoot(options.seconds, cores > 1 ? (cores + 1) / 2 : 1);
  if (!report.trouble.empty()) {
    CliError(program, -1, report.trouble);
    return 2;
  }
  if (options.json) {
    Json j;
    j.BeginObject();
    j.String("boot_manager", report.state);
    if (report.installed)
      j.Bool("enabled", report.enabled);
    else
      j.Null("enabled");
    j.Number("seconds", report.seconds);
    j.BeginArray("entries");
    for (const TestBootOutcome& o : report.entries) OutcomeJson(j, o, nullptr);
    j.EndArray();
    if (report.plainBoot)
      OutcomeJson(j, report.plain, "plain_boot");
    else
      j.Null("plain_boot");
    j.String("state", report.stateLine);
    j.Bool("all_started", report.AllStarted());
    j.EndObject();
    j.Print();
  } else {
    for (const TestBootOutcome& o : report.entries) std::printf("%s\n", o.line.c_str());
    std::printf("%s\n", report.stateLine.c_str());
  }
  std::fflush(stdout);
  return report.AllStarted() ? 0 : 1;
}

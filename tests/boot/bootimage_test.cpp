// The assembled boot images against the layout SETUP codes against: every
// fixed byte, every initial value and every text where boot/layout.h says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "boot/images.h"
#include "boot/layout.h"
#include "version.h"

namespace {

const uint8_t* Bs = BootSectorImageData;
const uint8_t* Ld = LoaderImageData;

std::string Bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Text followed by its zero byte.
std::string Z(const std::string& s) { return s + std::string(1, '\0'); }

bool AllEqual(const uint8_t* p, size_t n, uint8_t value) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != value) return false;
  return true;
}

TEST(BootSectorImage, FixedHeaderAndSignature) {
  EXPECT_EQ(Bs[BsJump], 0xEB);
  EXPECT_EQ(Bs[BsJump + 1], 0x06);  // lands on the code at 008h
  EXPECT_EQ(BsJump + 2 + Bs[BsJump + 1], BsCode);
  EXPECT_EQ(Bytes(Bs + BsSignature, BsSignatureSize), "QMRK");
  EXPECT_EQ(Get16(Bs + BsLayoutVersion), LayoutVersion);
  EXPECT_EQ(Bs[BsLayoutVersion], 0x9A);
  EXPECT_EQ(Bs[BsLayoutVersion + 1], 0x01);
  EXPECT_EQ(Get16(Bs + BsBootSignature), BootSignatureWord);
  EXPECT_EQ(Bs[BsBootSignature], 0x55);
  EXPECT_EQ(Bs[BsBootSignature + 1], 0xAA);
}

TEST(BootSectorImage, InstallFieldsStartEmpty) {
  EXPECT_EQ(Get16(Bs + BsLoaderChecksum), 0);
  EXPECT_EQ(Get32(Bs + BsLoaderLocation), 0u);
  EXPECT_EQ(Bs[BsLoaderEnable], 0);  // an unfilled image never starts a loader
  EXPECT_TRUE(AllEqual(Bs + BsPartitionTable, BsPartitionTableSize, 0xFF));
}

// The install keeps the disk's identifier, so the program must not live there.
TEST(BootSectorImage, DiskIdentifierLeftFree) {
  EXPECT_EQ(BsDiskId, 0x1B8u);
  // 1B7h, the last message's zero byte, begins the seven zero bytes in front
  // of the partition table.
  EXPECT_TRUE(AllEqual(Bs + BsDiskId - 1, BsDiskIdSize + 1, 0));
}

// The five messages are printed from shared pieces, each ended by a zero
// byte: "Error loading" + " qmark" + ", trying active partition\r\n> ",
// "The qmark loader image is corrupted" + the same ending, "Invalid partition
// table", "Error loading" + " operating system", "No" + the same ending.
TEST(BootSectorImage, MessagePiecesInsideTheFreeRegions) {
  const std::string image = Bytes(Bs, BsSize);
  const std::vector<std::string> pieces = {
      "Error loading",  " qmark", "The qmark loader image is corrupted", ", trying active partition\r\n> ",
      "Invalid partition table", "No", " operating system",
  };
  for (const auto& m : pieces) {
    size_t at = image.find(Z(m));
    ASSERT_NE(at, std::string::npos) << m;
    size_t end = at + m.size() + 1;
    bool inCode = at >= BsCode && end <= BsCodeEnd;
    bool inMessages = at >= BsMessages && end <= BsMessagesEnd;
    EXPECT_TRUE(inCode || inMessages) << m << " at " << at;
  }
  // "Error loading" runs straight into " qmark": the loader message prints
  // its pieces in turn, and the corrupted message has an empty one there.
  EXPECT_NE(image.find(Z("Error loading") + Z(" qmark")), std::string::npos);
  EXPECT_NE(image.find(Z("The qmark loader image is corrupted") + Z("")), std::string::npos);
}

// The standard boot code leaves everything from the disk identifier on to the
// disk and can never be taken for an installed copy.
TEST(StandardBootImage, PlainMasterBootRecord) {
  const uint8_t* Std = StandardBootImageData;
  const std::string image = Bytes(Std, BsSize);
  EXPECT_EQ(image.find("QMRK"), std::string::npos);
  EXPECT_TRUE(AllEqual(Std + StdCodeEnd, BsBootSignature - StdCodeEnd, 0));
  EXPECT_EQ(Get16(Std + BsBootSignature), BootSignatureWord);
  for (const char* m : {"Invalid partition table", "Error loading", "No", " operating system"}) {
    size_t at = image.find(Z(m));
    ASSERT_NE(at, std::string::npos) << m;
    EXPECT_LE(at + strlen(m) + 1, StdCodeEnd) << m;
  }
  // It never starts a loader, so it carries none of the loader's texts.
  EXPECT_EQ(image.find("qmark"), std::string::npos);
  // The move to 0000:0600 is the first thing it does: code from byte 0.
  EXPECT_EQ(Std[0], 0xFA);  // cli
}

TEST(LoaderImage, ConfigurationDefaults) {
  EXPECT_EQ(Get16(Ld + LdTimeoutTicks), DefaultTimeoutTicks);
  EXPECT_EQ(Ld[LdTimeoutTicks], 0x79);
  EXPECT_EQ(Ld[LdTimeoutTicks + 1], 0x01);
  EXPECT_EQ(SecondsFromTicks(Get16(Ld + LdTimeoutTicks)), 20u);
  EXPECT_EQ(Ld[LdLastEntry], 0);
  EXPECT_EQ(Ld[LdDefaultEntry], 0);
  EXPECT_EQ(Ld[LdModifyStartId], 0);
  EXPECT_TRUE(AllEqual(Ld + LdEntries, LdMaxEntries * BmeSize, 0));
}

TEST(LoaderImage, RunTimeFieldsZero) {
  struct Field {
    unsigned offset, size;
  };
  const Field fields[] = {{LdOldInt1cOffset, 2}, {LdOldInt1cSegment, 2}, {LdCountdown, 2},
                          {LdTimerRunning, 1},   {LdCursorShape, 2},     {LdVideoSegment, 2},
                          {LdLastLineAddress, 2}, {LdLastLineScreen, 2},  {LdChosenEntry, 2}};
  for (const auto& f : fields) EXPECT_TRUE(AllEqual(Ld + f.offset, f.size, 0)) << std::hex << f.offset;
  EXPECT_EQ(Ld[LdSpare], 0x90);
}

// The loader puts the blanks, the fill, the edges and the blanks behind the
// status messages on the screen itself; its program keeps only the words.
TEST(LoaderImage, TextsInTheProgram) {
  const std::string program = Bytes(Ld, LdScreenAttributes);
  for (const char* text : {QM_TITLE, " Press <Esc> to stop timer", "wait...",
                           " Press <Esc> to restart timer", " Error loading operating system",
                           " No operating system", " Error writing partition sector",
                           ", press any key..."})
    EXPECT_NE(program.find(Z(text)), std::string::npos) << text;
  // Not one of layout 0198h's fixed lines is left where it was.
  EXPECT_NE(Bytes(Ld + Ld0198Digits, 10), "0123456789");
  EXPECT_NE(Bytes(Ld + Ld0198FillLine, 4), std::string(4, '\xB1'));
  EXPECT_NE(Bytes(Ld + Ld0198BottomLine, 2), "\xC8\xCD");
}

TEST(LoaderImage, NoticeLineIsSixtyFourPrintableCharacters) {
  for (unsigned i = 0; i < 64; ++i) {
    uint8_t c = Ld[LdNoticeLine + i];
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << i;
  }
  EXPECT_EQ(Ld[LdNoticeLine + 64], 0);
  // A blank on either side keeps the text off the frame.
  EXPECT_EQ(Ld[LdNoticeLine], ' ');
  EXPECT_EQ(Ld[LdNoticeLine + 63], ' ');
}

TEST(LoaderImage, ScreenAttributes) {
  EXPECT_EQ(Bytes(Ld + LdScreenAttributes, LdScreenAttributesSize),
            Bytes(ColourAttributes, LdScreenAttributesSize));
  EXPECT_EQ(Bytes(ColourAttributes, 7), "\x07\x7F\x68\x01\x06\x17\x4C");
  EXPECT_EQ(Ld[LdScreenAttributes + LdAttrError], 0x4C);
  // The loader carries the monochrome set for mode 7 in its code.
  EXPECT_NE(Bytes(Ld, LdCodeSize).find(Bytes(MonoAttributes, LdScreenAttributesSize)), std::string::npos);
}

TEST(LoaderChecksum, XorOfTheFirst1016Words) {
  std::vector<uint8_t> image(LdSize, 0);
  EXPECT_EQ(LoaderChecksum(image.data()), 0);
  Put16(&image[0], 0x1234);
  Put16(&image[0x7EE], 0xFF00);  // the last covered word
  EXPECT_EQ(LoaderChecksum(image.data()), 0x1234 ^ 0xFF00);
  Put16(&image[0x400], 0x1234);  // the same word twice cancels
  EXPECT_EQ(LoaderChecksum(image.data()), 0xFF00);
  for (unsigned i = LdChecksumEnd; i < LdSize; ++i) image[i] = 0xA5;  // 7F0h on is not covered
  EXPECT_EQ(LoaderChecksum(image.data()), 0xFF00);
}

TEST(LoaderChecksum, EveryConfigurationChangeShows) {
  std::vector<uint8_t> image(Ld, Ld + LdSize);
  const uint16_t base = LoaderChecksum(image.data());
  image[LdDefaultEntry] = 1;  // odd offset: the high byte of its word
  EXPECT_EQ(LoaderChecksum(image.data()), base ^ 0x0100);
  image[LdDefaultEntry] = 0;
  Put16(&image[LdTimeoutTicks], TicksFromSeconds(0));
  EXPECT_EQ(LoaderChecksum(image.data()), base ^ 0x0179 ^ 17);
  Put16(&image[LdTimeoutTicks], DefaultTimeoutTicks);
  // Entry 9's line ends at 7F0h, the one loader byte outside the checksum.
  EXPECT_EQ(EntryOffset(9) + BmeLine + BmlEnd, LdChecksumEnd);
  image[LdChecksumEnd] = 0x55;
  EXPECT_EQ(LoaderChecksum(image.data()), base);
  image[LdChecksumEnd - 1] = 0x55;
  EXPECT_NE(LoaderChecksum(image.data()), base);
}

// The assembler's symbol map of one image: label or constant -> value.
std::map<std::string, unsigned> SymbolMap(const std::string& image) {
  std::map<std::string, unsigned> symbols;
  std::ifstream in(std::string(QM_BOOT_DIR) + "/" + image + ".map");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string value, second, third;
    fields >> value >> second >> third;
    char* end = nullptr;
    unsigned long number = std::strtoul(value.c_str(), &end, 16);
    if (value.empty() || *end != '\0') continue;  // headings and rulers
    // "Real Virtual Name" of a label, "Value Name" of a constant
    const std::string& name = third.empty() ? second : third;
    if (!name.empty()) symbols[name] = static_cast<unsigned>(number);
  }
  return symbols;
}

// Every field the sources name sits where the header says: a field moved on
// one side only fails here, even where its initial value is 0.
TEST(LayoutAgreement, BootSectorLabels) {
  auto symbols = SymbolMap("boot_sector");
  ASSERT_FALSE(symbols.empty()) << "no boot_sector.map in " << QM_BOOT_DIR;
  const unsigned org = 0x600;  // the program runs from its copy at 0000:0600
  const std::pair<const char*, unsigned> fields[] = {
      {"Start", BsCode},
      {"LoaderChecksum", BsLoaderChecksum},
      {"LoaderLocation", BsLoaderLocation},
      {"LoaderEnable", BsLoaderEnable},
      {"PART_TABLE", BsPartitionTable},
  };
  for (const auto& [label, offset] : fields) {
    ASSERT_TRUE(symbols.count(label)) << label;
    EXPECT_EQ(symbols[label] - org, offset) << label;
  }
  for (const char* message : {"MsgLoaderRead", "MsgLoaderCorrupt", "MsgTrying", "MsgInvalidTable",
                              "MsgLoadSystem", "MsgNoSystem", "MsgSystem"}) {
    ASSERT_TRUE(symbols.count(message)) << message;
    unsigned at = symbols[message] - org;
    EXPECT_TRUE((at >= BsCode && at < BsCodeEnd) || (at >= BsMessages && at < BsMessagesEnd))
        << message << " at " << std::hex << at;
  }
}

TEST(LayoutAgreement, LoaderLabels) {
  auto symbols = SymbolMap("loader");
  ASSERT_FALSE(symbols.empty()) << "no loader.map in " << QM_BOOT_DIR;
  const std::pair<const char*, unsigned> fields[] = {
      {"Start", LdCode},
      {"OldInt1c", LdOldInt1cOffset},
      {"TimeoutTicks", LdTimeoutTicks},
      {"Countdown", LdCountdown},
      {"TimerRunning", LdTimerRunning},
      {"CursorShape", LdCursorShape},
      {"VideoSegment", LdVideoSegment},
      {"LastEntry", LdLastEntry},
      {"DefaultEntry", LdDefaultEntry},
      {"ModifyStartId", LdModifyStartId},
      {"LastLineAddress", LdLastLineAddress},
      {"LastLineScreen", LdLastLineScreen},
      {"ChosenEntry", LdChosenEntry},
      {"NoticeLine", LdNoticeLine},
      {"ScreenAttributes", LdScreenAttributes},
      {"AttrFrame", LdScreenAttributes + LdAttrFrame},
      {"AttrBanner", LdScreenAttributes + LdAttrBanner},
      {"AttrFill", LdScreenAttributes + LdAttrFill},
      {"AttrNotice", LdScreenAttributes + LdAttrNotice},
      {"AttrText", LdScreenAttributes + LdAttrText},
      {"AttrHighlight", LdScreenAttributes + LdAttrHighlight},
      {"AttrError", LdScreenAttributes + LdAttrError},
      {"Entries", LdEntries},
      {"ENTRY_SIZE", BmeSize},
      {"ENTRY_LINE", BmeLine},
      {"ENTRY_SLOT", BmeSlot},
      {"SAVED_SCREEN", LdSavedScreen},
      {"SCREEN_WORDS", LdSavedScreenWords},
  };
  for (const auto& [label, offset] : fields) {
    ASSERT_TRUE(symbols.count(label)) << label;
    EXPECT_EQ(symbols[label], offset) << label;
  }
  EXPECT_LT(symbols["MonoAttributes"], LdCodeSize);
  // Texts and code among the fixed fields stay in the program's bytes.
  for (const char* label : {"BannerTitle", "MsgTimerRunning", "MsgTimerStopped", "MsgLoadError",
                            "MsgNoSystem", "MsgWriteError", "MsgPressKey", "Packet", "Locate",
                            "DiskRetry"}) {
    ASSERT_TRUE(symbols.count(label)) << label;
    const unsigned at = symbols[label];
    EXPECT_TRUE(at < LdCodeSize || (at >= LdProgram2 && at < LdNoticeLine) ||
                (at >= LdProgram3 && at < LdScreenAttributes))
        << label << " at " << std::hex << at;
  }
}

TEST(LayoutAccessors, LittleEndian) {
  uint8_t b[4] = {};
  Put32(b, 0x12345678);
  EXPECT_EQ(b[0], 0x78);
  EXPECT_EQ(b[3], 0x12);
  EXPECT_EQ(Get16(b + 2), 0x1234);
  Put16(b, 0xBEEF);
  EXPECT_EQ(Get32(b), 0x1234BEEFu);
}

}  // namespace

// RTOS extension files: the checks of the loader on malformed files, the
// segments of good files (written by fixtures/make_kvnm.py), the unload, the
// per-call data copies and the settings of the EXTension group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/area.h"
#include "rtos/task.h"
#include "rtos/ppcsim.h"
#include "rtos/taskext.h"
#include "tests/support/load_fixture.h"

namespace {

// The path is relative to the source directory. A file that cannot be read gives an empty string,
// which the size checks in SetUp catch.
std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/" + path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The layout of ext_v3.kvn: the offsets of its fields.
constexpr std::size_t kVersionAt = 5, kTlAt = 72, kDlAt = 78, kDataAddressAt = 86, kEpAt = 90, kHsAt = 96,
                      kHeapAt = 98, kTextAt = 104, kDataAt = 116;

// Writes the most significant byte first, as the extension file stores its numbers: 0x00020000
// becomes 00 02 00 00. The four bytes must already exist in the string, since nothing is appended.
void Put32(std::string& file, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

// Base for the extension tests. It keeps two good files in memory, and the tests write them, or
// damaged copies, to a temporary file and load that by command. The loaded extension is global, so
// each test ends with an unload.
class TaskExtTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    v3_ = SourceFile("tests/rtos/fixtures/ext_v3.kvn");
    short_ = SourceFile("tests/rtos/fixtures/ext_short.kvn");
    // The offsets above hold only for this exact file: the data tag at 116 takes 4 bytes, the data
    // 14 and the end tag 4, which makes 138. If the fixture is generated anew with another layout,
    // this fails before a test can patch the wrong bytes.
    ASSERT_EQ(v3_.size(), 138u);
    ASSERT_FALSE(short_.empty());
  }
  void TearDown() override {
    // Unloads whatever the test left behind, before the debugger goes down. The result is ignored,
    // because many tests have nothing loaded at this point.
    Run("EXTension.RESet");
    LoadTest::TearDown();
  }
  // The lines of the message log from the first one on.
  static std::vector<std::string> LogFrom(std::size_t first) {
    std::vector<std::string> lines;
    for (std::size_t i = first; i < AREA_LineCount(0); ++i) {
      // Trailing blanks are removed so that lines can be compared with plain literals.
      std::string s = AREA_LineText(0, i);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      lines.push_back(s);
    }
    return lines;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& text) {
    // Compares whole lines, so a message that merely contains the text does not count.
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  std::string v3_, short_;
};

TEST_F(TaskExtTest, MalformedFilesAreRefusedWithTheirText) {
  struct Case {
    const char* text;
    std::string file;
  };
  // Replaces as many bytes as it is given, so the file keeps its length and the later offsets stay
  // valid. Each case then has one fault, and the text shown tells which check found it.
  auto with = [&](std::size_t at, const std::string& bytes) {
    std::string f = v3_;
    f.replace(at, bytes.size(), bytes);
    return f;
  };
  // Used for the numeric limits. With the data address at 0x1004 the 4096-byte stack would begin
  // at 4, inside the 8 bytes of text. With the heap start at 0x20004 only 4 bytes remain above
  // 0x20000 for 14 bytes of data.
  auto with32 = [&](std::size_t at, std::uint32_t value) {
    std::string f = v3_;
    Put32(f, at, value);
    return f;
  };
  // The data and heap addresses are moved far up so that a text of 0x02000000 bytes does not
  // overlap the data. Otherwise the overlap check would answer in place of the size check.
  std::string hugeText = with32(kDataAddressAt, 0xF0000000u);
  Put32(hugeText, kHeapAt, 0xF0001000u);
  // The length follows the two tag characters, hence the + 2.
  Put32(hugeText, kTlAt + 2, 0x02000000u);
  std::string longText = hugeText;
  // A length of 0x00100000 passes the size limit but goes far beyond the 138 bytes of the file, so
  // the check against the file end is the one that answers.
  Put32(longText, kTlAt + 2, 0x00100000u);
  const Case cases[] = {
      {"wrong file magic", with(0, "KVNX")},
      {"wrong file magic", with(4, "!")},
      {"wrong file magic", v3_.substr(0, 50)},
      {"invalid extension file version", with(kVersionAt, "004")},
      {"invalid extension file version", with(kVersionAt, "010")},
      {"invalid extension file version", with(kVersionAt, "00/")},
      {"wrong text length magic", with(kTlAt, "tL")},
      {"wrong data length magic", with(kDlAt, "xl")},
      {"wrong entry point magic", with(kEpAt, "EQ")},
      {"wrong heap start magic", with(kHsAt, "HS")},
      {"wrong text start magic", with(kTextAt, "TEXt")},
      {"wrong data start magic", with(kDataAt, "DAT ")},
      {"wrong file end magic", with(v3_.size() - 4, "KVNF")},
      // The stack of 4096 bytes must lie below the data address.
      {"invalid data address", with32(kDataAddressAt, 0x800)},
      {"data segment overlaps text segment", with32(kDataAddressAt, 0x1004)},
      // The heap start below the data address, and data longer than the room up to it.
      {"invalid heap start", with32(kHeapAt, 0x1F000)},
      {"invalid heap start", with32(kHeapAt, 0x20004)},
      {"extension segment too large", hugeText},
      {"segment beyond file end", longText},
      {"segment beyond file end", v3_.substr(0, v3_.size() - 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write("bad.kvn", c.file);
    // Taken before the command, so only lines logged by this load are searched and not those of an
    // earlier case.
    const std::size_t first = AREA_LineCount(0);
    // The help key is the same for each fault. Only the logged text tells them apart, so both are
    // checked.
    EXPECT_EQ(Cmd("EXTension.CONFIG " + Path("bad.kvn")), "#task_invmagic");
    EXPECT_TRUE(Has(LogFrom(first), c.text)) << testing::PrintToString(LogFrom(first));
    EXPECT_FALSE(EXT_IsLoaded());
    EXPECT_EQ(EXT_LoadedRecord().dataImage, nullptr);
  }
}

TEST_F(TaskExtTest, AGoodFileLoadsItsSegmentsAndTheResetUnloadsIt) {
  Write("rr.kvn", v3_);
  ASSERT_EQ(Cmd("EXTension.CONFIG " + Path("rr.kvn") + " 0x10 7 3"), "") << Message();
  ASSERT_TRUE(EXT_IsLoaded());
  EXPECT_TRUE(TASK_Source(TaskSourceKind::Extension).active());
  const ExtMemoryRecord& r = EXT_LoadedRecord();
  EXPECT_EQ(r.textBase, 0u);
  EXPECT_EQ(r.textEnd, 8u);
  // The stack lies directly below the data address: 0x20000 - 0x1000 = 0x1F000. The segment
  // reaches from there up to the heap start at 0x22000, which gives the size of 0x3000 checked
  // below.
  EXPECT_EQ(r.dataLow, 0x1F000u);
  EXPECT_EQ(r.dataAddress, 0x20000u);
  EXPECT_EQ(r.dataHigh, 0x22000u);
  EXPECT_EQ(EXT_DataSegmentSize(), 0x3000u);
  EXPECT_EQ(EXT_LoadedImage().entryPoint, 4u);
  EXPECT_EQ(EXT_LoadedImage().name, "rrkernel");
  ASSERT_NE(r.textImage, nullptr);
  // The text bytes begin behind the four-character tag.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.textImage), 8), v3_.substr(kTextAt + 4, 8));
  // The data bytes land at the data address; the stack below them and the
  // rest up to the heap start are zero.
  const std::string data = v3_.substr(kDataAt + 4, 14);
  const std::uint8_t* image = r.dataImage;
  ASSERT_NE(image, nullptr);
  // The image begins with the stack, so offset 4096 in it corresponds to the data address.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image + 4096), data.size()), data);
  EXPECT_TRUE(std::all_of(image, image + 4096, [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(image + 4096 + data.size(), image + 0x3000, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(EXT_Parameters()[0], 0x10u);
  EXPECT_EQ(EXT_Parameters()[2], 3u);
  // Only three values were given; parameters that were not given read as 0.
  EXPECT_EQ(EXT_Parameters()[3], 0u);

  // Kept from before the reset, since the unload must raise the counter for others to notice that
  // the awareness has changed.
  const std::uint32_t generation = TASK_State().awarenessGeneration;
  ASSERT_EQ(Run("EXTension.RESet"), "") << Message();
  EXPECT_FALSE(EXT_IsLoaded());
  EXPECT_EQ(EXT_LoadedRecord().textImage, nullptr);
  EXPECT_EQ(EXT_LoadedRecord().dataImage, nullptr);
  EXPECT_GT(TASK_State().awarenessGeneration, generation);
  // More values than the twenty parameters are refused by the argument list.
  std::string values;
  for (int i = 0; i < 25; ++i) values += " 1";
  EXPECT_NE(Cmd("EXTension.CONFIG " + Path("rr.kvn") + values), "");
  EXPECT_FALSE(EXT_IsLoaded());
}

TEST_F(TaskExtTest, TaskConfigLoadsAShortFileAndTaskResetUnloadsIt) {
  Write("short.kvn", short_);
  ASSERT_EQ(Cmd("TASK.CONFIG " + Path("short.kvn") + " 5"), "") << Message();
  ASSERT_TRUE(EXT_IsLoaded());
  // The flag records which command loaded the extension. It decides how far EXTension.RESet goes,
  // and the reset must clear it again.
  EXPECT_TRUE(TASK_State().extensionByConfig);
  EXPECT_EQ(EXT_LoadedImage().version, 1);
  // "DL" files place their data at 0x10000; versions 0 to 2 have 4096 bytes
  // of room up to the heap start.
  EXPECT_EQ(EXT_LoadedRecord().dataAddress, 0x10000u);
  // 0x10000 plus 4096 bytes of room is 0x11000.
  EXPECT_EQ(EXT_LoadedRecord().dataHigh, 0x11000u);
  EXPECT_EQ(EXT_Parameters()[0], 5u);
  // Unloading what TASK.CONFIG loaded is the task core's full reset.
  ASSERT_EQ(Run("EXTension.RESet"), "") << Message();
  EXPECT_FALSE(EXT_IsLoaded());
  EXPECT_FALSE(TASK_State().extensionByConfig);
  ASSERT_EQ(Cmd("TASK.CONFIG " + Path("short.kvn")), "") << Message();
  ASSERT_EQ(Run("TASK.RESET"), "") << Message();
  EXPECT_FALSE(EXT_IsLoaded());
  // A missing file leaves nothing loaded.
  Write("rr.kvn", v3_);
  // A good file is loaded first on purpose: the failing load that follows must also remove this
  // one and not leave it active.
  ASSERT_EQ(Cmd("EXTension.CONFIG " + Path("rr.kvn")), "") << Message();
  EXPECT_NE(Cmd("EXTension.CONFIG " + Path("none.kvn")), "");
  EXPECT_FALSE(EXT_IsLoaded());
}

TEST_F(TaskExtTest, TheDebugLevelShowsTheLoadersProgress) {
  Write("rr.kvn", v3_);
  // Marks where the log stood, so the lines looked for below must come from this load.
  const std::size_t first = AREA_LineCount(0);
  ASSERT_EQ(Run("EXTension.DEBUG 1"), "");
  ASSERT_EQ(Cmd("EXTension.CONFIG " + Path("rr.kvn")), "") << Message();
  const std::vector<std::string> lines = LogFrom(first);
  // The numbers are shown as eight hex digits, so the 14 data bytes appear as 0000000E.
  for (const char* line : {"Loaded Extension: rrkernel, Version: 003", "Text Length:  00000008",
                           "Data Length:  0000000E", "Data Address: 00020000", "EntryPoint:   00000004",
                           "Heap Start:   00022000"})
    EXPECT_TRUE(Has(lines, line)) << line << testing::PrintToString(lines);
  // Without a value the level returns to its default of 0. The log position is taken anew below,
  // as the lines of the first load are still in the log.
  ASSERT_EQ(Run("EXTension.DEBUG"), "");
  const std::size_t quiet = AREA_LineCount(0);
  ASSERT_EQ(Cmd("EXTension.CONFIG " + Path("rr.kvn")), "") << Message();
  EXPECT_FALSE(Has(LogFrom(quiet), "Data Address: 00020000"));
}

TEST_F(TaskExtTest, TheSettingsTakeTheirValueOrDefaultAndReportIt) {
  struct Case {
    const char* command;
    const char* shown;  // null: nothing shown
    // The settings expected after the command. They carry over from case to case, so the order
    // matters: the refused values 3 and -1 must leave the 2 of the first case in place. The later
    // cases return each setting to its default, so the test ends as it began.
    int debug, timeOut, maxVSize;
  };
  const Case cases[] = {
      {"EXTension.DEBUG 2", nullptr, 2, 10000, 2000},
      {"EXTension.DEBUG 3", "Allowed Debug Values: 0/1/2", 2, 10000, 2000},
      {"EXTension.DEBUG -1", "Allowed Debug Values: 0/1/2", 2, 10000, 2000},
      {"EXTension.DEBUG", nullptr, 0, 10000, 2000},
      {"EXTension.TimeOut 500.", "Extension timeout set to 500.", 0, 500, 2000},
      {"EXT.TO -3", "Extension timeout set to -3.", 0, -3, 2000},
      {"EXTension.TimeOut", "Extension timeout set to 10000.", 0, 10000, 2000},
      {"EXTension.MaxVSize 40.", "Extension window max vertical size set to 40.", 0, 10000, 40},
      {"EXTension.MaxVSize", "Extension window max vertical size set to 2000.", 0, 10000, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::size_t first = AREA_LineCount(0);
    // A refused debug level is answered with a message but is not a command error, so the key is
    // empty for each case.
    ASSERT_EQ(Run(c.command), "") << Message();
    if (c.shown) EXPECT_EQ(Message(), c.shown);
    else EXPECT_TRUE(LogFrom(first).empty()) << testing::PrintToString(LogFrom(first));
    EXPECT_EQ(EXT_Settings().debugLevel, c.debug);
    EXPECT_EQ(EXT_Settings().timeOut, c.timeOut);
    EXPECT_EQ(EXT_Settings().maxVSize, c.maxVSize);
    // The simulator's runs take the time-out from the setting.
    EXPECT_EQ(PPCSIM_TimeoutMs(), c.timeOut);
  }
}

TEST_F(TaskExtTest, CallDataCopiesAreTheCallersOwn) {
  // Without an extension a copy is 4096 zero bytes.
  ExtMemoryRecord empty;
  // Works on a record that has no image yet and gives it a block, which the caller must release
  // with TASK_ExtFreeCallData.
  TASK_ExtCopyCallData(empty);
  ASSERT_NE(empty.dataImage, nullptr);
  EXPECT_TRUE(std::all_of(empty.dataImage, empty.dataImage + 4096, [](std::uint8_t b) { return b == 0; }));
  TASK_ExtFreeCallData(empty);
  EXPECT_EQ(empty.dataImage, nullptr);

  Write("rr.kvn", v3_);
  ASSERT_EQ(Cmd("EXTension.CONFIG " + Path("rr.kvn")), "") << Message();
  const ExtMemoryRecord& loaded = EXT_LoadedRecord();
  ExtMemoryRecord call;
  TASK_ExtCopyCallData(call);
  ASSERT_NE(call.dataImage, nullptr);
  // The copy has a block of its own but keeps the target addresses, so a call sees the same memory
  // map as the loaded extension.
  EXPECT_NE(call.dataImage, loaded.dataImage);
  EXPECT_EQ(call.dataAddress, loaded.dataAddress);
  EXPECT_TRUE(std::equal(call.dataImage, call.dataImage + 0x3000, loaded.dataImage));
  // A write into the copy stays there.
  call.dataImage[4096] = 0x99;
  // Offset 4096 is the first data byte, 0x11 in the file. If the blocks were shared, it would now
  // read 0x99.
  EXPECT_EQ(loaded.dataImage[4096], 0x11);
  // Keep moves the current image into a new block of its own.
  ExtMemoryRecord kept = call;
  EXT_CopyDataImage(kept, ExtCopyMode::Keep);
  // The kept record must hold the written 0x99 and not the loaded 0x11, which shows that the copy
  // came from the call's image.
  EXPECT_NE(kept.dataImage, call.dataImage);
  EXPECT_EQ(kept.dataImage[4096], 0x99);
  // Each record owns its block and is freed separately. The second free of the same record must do
  // nothing, so clean-up code need not track whether it has already run.
  TASK_ExtFreeCallData(kept);
  TASK_ExtFreeCallData(call);
  TASK_ExtFreeCallData(call);
  EXPECT_EQ(call.dataImage, nullptr);
}

}  // namespace

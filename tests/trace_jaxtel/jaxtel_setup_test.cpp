// The Jaxtel probe without hardware (offline, as for a loaded file): the
// configuration block that the settings commands make, their limits, the
// TSYNC pattern, the unpacking of uploaded lanes, the record range of a
// stopped recording, and STOre with its replay.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/host/bytes.h"
#include "core/message.h"
#include "core/sys.h"
#include "core/zev.h"
#include "tests/support/sim_debugger.h"
#include "trace/jaxtel/jaxtel.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"

namespace {

class JaxtelTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
    ANAPROBE_ResetOffline();
    ASSERT_TRUE(ANAPROBE_Setup().present);
  }
  static std::array<std::uint8_t, kJxConfigSize> Block() { return ANAPROBE_ConfigBlock(ANAPROBE_Setup()); }
  static std::uint32_t Word(const std::array<std::uint8_t, kJxConfigSize>& b, std::size_t at) {
    return LoadU32LE(b.data() + at);
  }
};

// Commands against the bytes of the block they make, derived by hand.
TEST_F(JaxtelTest, SettingsCommandsFillTheConfigurationBlock) {
  struct Case {
    std::vector<std::string> commands;
    std::size_t offset;
    std::uint32_t word;        // the 32-bit word at the offset
    std::uint8_t byte1 = 0;    // byte 1: the delays given as time
  };
  const Case cases[] = {
      {{"JX.SIZE 0x80000", "JX.TDELAY 50%"}, 20, 0x40000},
      {{"JX.SIZE 0x80000", "JX.TPREDELAY 1us"}, 24, 200, 1},
      {{"JX.TDELAY 2us"}, 20, 400, 2},
      {{"JX.TDELAY 50%", "JX.TDELAY DEFAULT"}, 20, 0},
      {{"JX.SIZE 1000.", "JX.TPREDELAY 10%"}, 24, 100},
      {{"JX.SIZE 1000."}, 4, 1000},
      {{"JX.TWIDTH 100ns"}, 28, 20},
      {{"JX.TCOUNT 7."}, 16, 7},
      {{"JX.TSYNC.SELECT jx.03 HIGH jx.01 RISING"}, 32, (1u << 3) | (1u << 1)},
      // LOW 0, FALLING 1, RISING 2, HIGH 3 at two bits a channel.
      {{"JX.TSYNC.SELECT jx.03 HIGH jx.01 RISING jx.00 FALLING"}, 36, (3u << 6) | (2u << 2) | 1u},
  };
  for (const Case& c : cases) {
    ANAPROBE_ResetOffline();
    for (const std::string& line : c.commands) ASSERT_EQ(Run(line), "") << line;
    const auto b = Block();
    EXPECT_EQ(Word(b, c.offset), c.word) << c.commands.back();
    EXPECT_EQ(b[1], c.byte1) << c.commands.back();
  }
}

TEST_F(JaxtelTest, TriggerChannelOutputAndBusBytes) {
  auto b = Block();
  EXPECT_EQ(b[15], 255);  // no trigger channel
  EXPECT_EQ(b[14], 1);    // TSELECT TSYNC on after the reset
  EXPECT_EQ(b[12], 0);
  EXPECT_EQ(b[13], 0);
  EXPECT_EQ(LoadU16LE(b.data() + 64), 1);  // auto-arm
  ASSERT_EQ(Run("JX.CSELECT jx.05"), "");
  ASSERT_EQ(Run("JX.TOUT BA +"), "");
  ASSERT_EQ(Run("JX.TSELECT BA ON"), "");
  ASSERT_EQ(Run("JX.AUTOARM OFF"), "");
  b = Block();
  EXPECT_EQ(b[15], 6);
  EXPECT_EQ(b[13], 1);
  EXPECT_EQ(b[12], 1);
  EXPECT_EQ(LoadU16LE(b.data() + 64), 0);
  ASSERT_EQ(Run("JX.TOUT BA OFF"), "");
  ASSERT_EQ(Run("JX.CSELECT"), "");
  b = Block();
  EXPECT_EQ(b[13], 0);
  EXPECT_EQ(b[15], 255);
}

// Arguments beyond their limits give their keys and change nothing.
TEST_F(JaxtelTest, ArgumentsBeyondTheirLimitsChangeNothing) {
  ASSERT_EQ(Run("JX.TDELAY 3s"), "");  // 3 s / 1280 units is below 2^31
  EXPECT_EQ(ANAPROBE_Setup().delay.mode, kJxDelayTime);
  const JaxtelSetup before = ANAPROBE_Setup();
  // The percentage is the first word up to its "%", digits only before it.
  const std::pair<const char*, const char*> refused[] = {
      {"JX.TWIDTH 3s", "##cbf_valtoolarge"},   {"JX.TDELAY 101%", "##cbf_valtoolarge"},
      {"JX.TDELAY %", "##cbf_serror"},         {"JX.TPREDELAY 5x%", "##cbf_serror"},
      {"JX.TDELAY -1us", "##cbf_valtoosmall"}, {"JX.TDELAY 30% 1", "##cbf_nomorearg"},
  };
  for (const auto& [line, key] : refused) EXPECT_EQ(Run(line), key) << line;
  const JaxtelSetup& after = ANAPROBE_Setup();
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.delay, before.delay);
  EXPECT_EQ(after.preDelay, before.preDelay);
  // SIZE above the memory warns and keeps the memory's size.
  ASSERT_EQ(Run("JX.SIZE 0x200000"), "");
  EXPECT_EQ(std::string(WIN_MessageHelpKey()), "#CBF_VALTRUNC");
  EXPECT_EQ(ANAPROBE_Setup().size, ANAPROBE_Setup().maxRecords);
  ASSERT_EQ(Run("JX.SIZE 0."), "");
  EXPECT_EQ(ANAPROBE_Setup().size, ANAPROBE_Setup().maxRecords);
}

TEST_F(JaxtelTest, TsyncPatternKeepsTheLastLevelAndSimpleResetsTheDelays) {
  ASSERT_EQ(Run("JX.TDELAY 50%"), "");
  ASSERT_EQ(Run("JX.TSELECT BA ON"), "");
  ASSERT_EQ(Run("JX.TSYNC.SELECT jx.02 HIGH jx.04 LOW jx.02 FALLING"), "");
  const std::vector<JaxtelSync> expected = {{kJxChannelBase + 4, 0}, {kJxChannelBase + 2, 2}};
  EXPECT_EQ(ANAPROBE_Setup().tsync, expected);
  EXPECT_EQ(ANAPROBE_Setup().delay.mode, 50);
  // A value gives the levels bit by bit; a masked bit drops its channel.
  ASSERT_EQ(Run("JX.TSYNC.SIMPLE jx.06 jx.07 jx.08 0y1x0"), "");
  const std::vector<JaxtelSync> simple = {{kJxChannelBase + 6, 0}, {kJxChannelBase + 8, 1}};
  EXPECT_EQ(ANAPROBE_Setup().tsync, simple);
  EXPECT_EQ(ANAPROBE_Setup().delay.mode, kJxDelayDefault);
  EXPECT_EQ(ANAPROBE_Setup().tselectBusA, 0);
  EXPECT_EQ(ANAPROBE_Setup().tselectTsync, 1);
  ASSERT_EQ(Run("JX.TSYNC.SELECT"), "");
  EXPECT_TRUE(ANAPROBE_Setup().tsync.empty());
}

// The run codes of the upload: literals, literals then repeats, repeats.
TEST(JaxtelUnpack, RunCodesFillTheLanesInTurn) {
  std::vector<std::uint8_t> coded = {0xC5, 0x12, 0x34};
  // The rest of lane 0 and lanes 1 to 8: repeats of 64 of the last byte.
  const std::size_t rest = 1024 * 9 - 4;
  for (std::size_t n = 0; n < rest; n += 64) coded.push_back(static_cast<std::uint8_t>(0x80 | (std::min<std::size_t>(64, rest - n) - 1)));
  std::vector<std::uint8_t> records(1024 * 9, 0xEE);
  ASSERT_TRUE(ANAPROBE_UnpackBlock(coded, records));
  EXPECT_EQ(records[0 * 9], 0x12);
  EXPECT_EQ(records[1 * 9], 0x34);
  EXPECT_EQ(records[2 * 9], 0x34);
  EXPECT_EQ(records[3 * 9], 0x34);
  EXPECT_EQ(records[1], 0x34);  // lane 1 of record 0 follows lane 0's last byte
}

TEST(JaxtelUnpack, CodesThatEndEarlyOrRunPastTheBlockFail) {
  std::vector<std::uint8_t> records(1024 * 9);
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},                    // nothing
      {0x05, 1, 2},          // six literals announced, two there
      {0xBF},                // 64 zeros, then the codes end
  };
  for (const auto& coded : bad) EXPECT_FALSE(ANAPROBE_UnpackBlock(coded, records)) << coded.size();
  // 143 repeats of 64 fill 9152 of the 9216 bytes; 128 literals then run
  // past the block.
  std::vector<std::uint8_t> over(143, 0xBF);
  over.push_back(0x7F);
  over.insert(over.end(), 128, 0x55);
  EXPECT_FALSE(ANAPROBE_UnpackBlock(over, records));
}

TEST(JaxtelRange, TriggerPositionNumbersTheRecords) {
  struct Case {
    std::int32_t count, t;
    int mode;
    std::int32_t first, last;
  };
  const Case cases[] = {
      {1000, 100, 0, -899, 100},  // record 0 is the trigger
      {1000, 0, 0, -1000, -1},    // FIFO
      {1000, 0, 1, 1, 1000},      // STACK
      {1000, 1000, 0, -1000, -1}, // a trigger position not within the count
  };
  for (const Case& c : cases) {
    std::int32_t first = 0, last = 0;
    ANAPROBE_RecordRange(c.count, c.t, c.mode, &first, &last);
    EXPECT_EQ(first, c.first) << c.t;
    EXPECT_EQ(last, c.last) << c.t;
  }
}

std::vector<std::string> StoredLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.find("JAXTEL.") != std::string::npos) lines.push_back(line.substr(line.find("JAXTEL.")));
  return lines;
}

TEST_F(JaxtelTest, StoreWritesTheSettingsInOrderAndReplaysThem) {
  const std::string path = dir_ / "jx.cmm";
  ASSERT_EQ(Run("STOre " + path + " ND JAXTEL"), "");
  std::vector<std::string> lines = StoredLines(path);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "JAXTEL.RESET");
  EXPECT_EQ(lines[1], "JAXTEL.MODE FIFO");
  EXPECT_EQ(lines[2], "JAXTEL.AUTOARM ON");
  EXPECT_EQ(lines[5].rfind("JAXTEL.SIZE ", 0), 0u);
  // Without a trigger channel nothing follows the blank.
  EXPECT_EQ(lines[6], "JAXTEL.CSELECT ");

  for (const char* line : {"JX.MODE STACK", "JX.SIZE 1000.", "JX.CSELECT jx.03", "JX.TPREDELAY 1us",
                           "JX.TDELAY 25%", "JX.TWIDTH 50ns", "JX.TCOUNT 3.", "JX.TSELECT BA ON", "JX.TOUT BA ON",
                           "JX.TSYNC.SELECT jx.01 RISING jx.02 LOW", "JX.AUTOINIT ON"})
    ASSERT_EQ(Run(line), "") << line;
  const auto block = Block();
  ASSERT_EQ(Run("STOre " + path + " ND JAXTEL"), "");
  lines = StoredLines(path);
  ASSERT_EQ(Run("JX.RESet"), "");
  EXPECT_NE(Block(), block);
  ASSERT_EQ(Run("DO " + path), "");
  for (int i = 0; i < 1000 && ZEV_IsRunning(); ++i) SYS_RunStep();
  ASSERT_FALSE(ZEV_IsRunning());
  EXPECT_EQ(Block(), block);
  EXPECT_EQ(StoredLines(path), lines);
}

// The reset of all analyzer back-ends reaches the probe.
TEST_F(JaxtelTest, TheAnalyzerResetRestoresTheDefaults) {
  ASSERT_EQ(Run("JX.TCOUNT 9."), "");
  ASSERT_EQ(Run("JX.MODE STACK"), "");
  EMU_ResetAnalyzers(0);
  EXPECT_EQ(ANAPROBE_Setup().count, 0);
  EXPECT_EQ(ANAPROBE_Setup().mode, 0);
}

}  // namespace

namespace {

// A Jaxtel file as SAVE writes it, without packing: magic, zero-time block,
// header, 8 bytes of settings, then 11-byte records.
std::vector<std::uint8_t> JaxtelFile(std::uint32_t count, std::uint32_t records, std::uint8_t size = 11) {
  std::vector<std::uint8_t> f(80 + std::size_t{records} * 11, 0);
  const char magic[] = "korvane jaxtel data";
  std::memcpy(f.data(), magic, sizeof magic - 1);
  std::memset(f.data() + sizeof magic - 1, ' ', 30 - (sizeof magic - 1));
  f[30] = 0x1A;
  f[48 + 2] = 1;   // time stamps
  f[48 + 6] = 10;  // record format
  StoreU32LE(&f[56], size);
  StoreU32LE(&f[60], count);
  StoreU32LE(&f[64], static_cast<std::uint32_t>(-1));
  StoreU32LE(&f[68], 0x80000000u);
  for (std::uint32_t i = 0; i < records; ++i) {
    std::uint8_t* r = &f[80 + std::size_t{i} * 11];
    StoreU64LE(r, 64u * (i + 1));
    StoreU16LE(r + 8, static_cast<std::uint16_t>(0x0101 * i));
    r[10] = i & 1;
  }
  return f;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The trace core's loader hands a Jaxtel file on; without the probe the
// back-end takes it offline.
TEST_F(JaxtelTest, TheGenericLoaderTakesJaxtelFilesOffline) {
  // No probe, and no file loaded offline yet.
  ANA_Hardware().jaxtel = false;
  ANAPROBE_Setup().offline = false;
  ANAPROBE_Reset(0);
  ASSERT_FALSE(ANAPROBE_Setup().present);
  const std::string path = dir_ / "probe.ad";
  WriteBytes(path, JaxtelFile(3, 3));
  ASSERT_EQ(Run("Trace.LOAD " + path), "");
  EXPECT_TRUE(ANAPROBE_Setup().present);
  EXPECT_TRUE(ANAPROBE_Setup().offline);
  TraceObject& o = ANAPROBE_LoadObject();
  ASSERT_EQ(*o.lastCell - *o.firstCell + 1, 3);
  TraceRecord r;
  o.readFn(&o, *o.firstCell + 2, &r, 0);
  EXPECT_EQ(r.formatWord64, 0x0202u);
  EXPECT_EQ(r.timestamp, 3 * 64);
}

// Files are checked before their records are read: a wrong magic, a count
// beyond the data or records too small are refused.
TEST_F(JaxtelTest, DamagedFilesAreRefused) {
  std::vector<std::uint8_t> wrongMagic = JaxtelFile(3, 3);
  wrongMagic[0] = 'x';
  const std::vector<std::vector<std::uint8_t>> bad = {wrongMagic, JaxtelFile(100, 3), JaxtelFile(3, 3, 4),
                                                      std::vector<std::uint8_t>(40, 0)};
  const std::string path = dir_ / "bad.ad";
  for (std::size_t i = 0; i < bad.size(); ++i) {
    WriteBytes(path, bad[i]);
    EXPECT_NE(Run("JX.FILE " + path), "") << i;
    EXPECT_FALSE(ANAPROBE_FileObject().File()) << i;
  }
}

}  // namespace

// The integrator's clocks and logic against the emulated module: the PLL
// images of the rows and sample points (bit positions from the image's
// field table), the clock selection, the FPGA configurations of "fcc.kvn"
// by sampling mode (classic: packed and loaded as PLD target 0; newer:
// streamed), the user's Intel HEX files and the trace-RAM self test.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/os.h"
#include "tests/support/ihex_text.h"
#include "tests/support/screen_decoder.h"
#include "tests/support/screen_recorder.h"
#include "trace/core/tracemethod.h"
#include "window/scr.h"
#include "window/scrproto.h"
#include "tests/trace_integrator/integrator_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<std::uint8_t>(k * 7 + k / 251 + seed);
  return b;
}

// The bits at positions high, high - 1, ... as a number (bit i at high - i).
std::uint32_t Field(const Bytes& image, std::size_t high, int width) {
  std::uint32_t v = 0;
  for (int i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(image.at(high - static_cast<std::size_t>(i) - 1) & 1) << i;
  return v;
}

class IntegratorLogicTest : public IntegratorTest {
 protected:
  // Packs with the system's gzip, as the configurations are shipped.
  Bytes Gzip(const Bytes& data) {
    const std::string in = dir_.path() + "/config.bin";
    linktest::WriteBytes(in, data);
    EXPECT_EQ(std::system(("gzip -n -9 -f " + in).c_str()), 0);
    std::ifstream packed(in + ".gz", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(packed), std::istreambuf_iterator<char>());
  }
  Bytes Pll(int side) {
    auto lock = box_.Lock();
    return box_.integrator.pll[static_cast<std::size_t>(side)];
  }
};

TEST_F(IntegratorLogicTest, PllImagesCarryTheRowAndTheSampleDelay) {
  Module(false);
  HslaSettings& s = HSLA_Settings();
  struct Case {
    std::int32_t mhz;
    int samplePoint;
    bool focus;
    std::uint32_t delay;
    std::uint32_t d, e, c, f, lowClock;
    std::int32_t limitA, limitB;
  };
  // Payload byte p of the image is the emulator's pll[p - 1].
  const std::vector<Case> cases = {
      {150, 12, false, 0x000, 4, 2, 2, 2, 0, 95, 249},
      {101, 0, false, 0xF00, 4, 2, 2, 2, 0, 95, 249},
      {100, 36, false, 0x0FF, 8, 4, 4, 4, 0, 37, 105},
      {41, 13, true, 0x001, 8, 4, 2, 2, 0, 37, 105},
      {40, 24, true, 0x00F, 20, 10, 5, 5, 0, 43, 13},
      {16, 25, false, 0x01F, 20, 10, 10, 10, 0, 43, 13},
      {15, 11, true, 0x100, 50, 25, 13, 12, 1, 17, 5},
      {15, 11, false, 0x100, 50, 25, 25, 25, 0, 17, 5},
  };
  for (const Case& c : cases) {
    s.clockMHz[0] = c.mhz;
    s.samplePoint[0] = static_cast<std::uint8_t>(c.samplePoint);
    s.clock[0] = kHslaClockB;
    HSLA_Runtime().focus = c.focus;
    ASSERT_EQ(HSLA_ProgramPll(0), 1);
    const Bytes image = Pll(0);
    ASSERT_EQ(image.size(), 289u);
    const std::string what = std::to_string(c.mhz) + " MHz, point " + std::to_string(c.samplePoint);
    EXPECT_EQ(Field(image, 269, 4), (c.delay >> 4) & 0xF) << what;
    EXPECT_EQ(Field(image, 245, 4), (c.delay >> 8) & 0xF) << what;
    EXPECT_EQ(Field(image, 221, 4), c.delay & 0xF) << what;
    EXPECT_EQ(Field(image, 197, 4), c.delay & 0xF) << what;
    EXPECT_EQ(Field(image, 265, 9), c.d) << what;
    EXPECT_EQ(Field(image, 241, 9), c.e) << what;
    EXPECT_EQ(Field(image, 231, 9), c.e) << what;
    EXPECT_EQ(Field(image, 217, 9), c.c) << what;
    EXPECT_EQ(Field(image, 207, 9), c.f) << what;
    EXPECT_EQ(image[198 - 1], c.lowClock) << what;
    for (std::size_t p : {1, 16, 40, 64, 88, 112, 136, 160, 184, 280}) EXPECT_EQ(image[p - 1], 1) << what << " " << p;
    EXPECT_EQ(image[222 - 1], 0) << what;
    EXPECT_EQ(s.pllLow[0], c.limitA) << what;
    EXPECT_EQ(s.pllHigh[0], c.limitB) << what;
    auto lock = box_.Lock();
    EXPECT_EQ(box_.integrator.pllClock[0], kHslaClockB) << what;
  }
  EXPECT_EQ(HSLA_SampleDelay(12), 0);
  EXPECT_EQ(HSLA_SampleDelay(0), 0xF00);
  EXPECT_EQ(HSLA_SampleDelay(36), 0x0FF);
}

TEST_F(IntegratorLogicTest, NewerPllImagesHaveTheirOwnFields) {
  Module(true);
  HslaSettings& s = HSLA_Settings();
  struct Case {
    std::int32_t mhz;
    bool focus;
    std::uint32_t c, b;
  };
  for (const Case& c : std::vector<Case>{{120, false, 2, 2}, {120, true, 2, 1}, {60, true, 4, 2}, {20, false, 10, 10}}) {
    s.clockMHz[1] = c.mhz;
    HSLA_Runtime().focus = c.focus;
    ASSERT_EQ(HSLA_ProgramPll(1), 1);
    const Bytes image = Pll(1);
    ASSERT_EQ(image.size(), 75u);
    for (std::size_t high : {13, 8, 53, 48}) EXPECT_EQ(Field(image, high, 4), c.c) << c.mhz << " " << high;
    for (std::size_t high : {43, 38}) EXPECT_EQ(Field(image, high, 4), c.b) << c.mhz << " " << high;
    for (std::size_t p : {1, 19, 29, 64, 65, 73, 74}) EXPECT_EQ(image[p - 1], 1) << p;
    EXPECT_EQ(image[44 - 1], 0);
    EXPECT_EQ(image[34 - 1], 0);
  }
}

TEST_F(IntegratorLogicTest, ClockSelectionProgramsThePllsOfTheStateModes) {
  Module(false);
  struct Case {
    const char* what;
    std::uint8_t mode0, mode1;
    std::array<std::int32_t, 2> clocks;
    std::size_t abcPrograms, jklPrograms;
    std::int64_t ddrOffset;
  };
  const std::vector<Case> cases = {
      {"StatePLL on ABCDEF with JKLMNO in 250MHZ", kHslaStatePll, kHsla250Mhz, {50, 50}, 1, 0, 6400 / 50},
      {"StatePLL on both", kHslaStatePll, kHslaStatePll, {50, 80}, 1, 1, 6400 / 50},
      {"no clock: four probing frequencies, then the last", kHslaStatePll, kHsla250Mhz, {0, 0}, 5, 0, 26},
      {"250MHZ needs no PLL", kHsla250Mhz, kHsla250Mhz, {50, 50}, 0, 0, 26},
  };
  for (const Case& c : cases) {
    HslaSettings& s = HSLA_Settings();
    s.mode = {c.mode0, c.mode1};
    s.clockMHz = {0, 0};
    {
      auto lock = box_.Lock();
      box_.integrator.clockMHz = c.clocks;
    }
    ClearLog();
    HSLA_SelectPllClocks();
    std::size_t programs[2] = {};
    for (const Entry& e : Sent(24)) ++programs[e.sub & 1];
    EXPECT_EQ(programs[0], c.abcPrograms) << c.what;
    EXPECT_EQ(programs[1], c.jklPrograms) << c.what;
    EXPECT_EQ(s.ddrOffset, c.ddrOffset) << c.what;
  }
  // The measured clocks, rounded up to MHz, and a JKLMNO clock of 4 MHz or
  // less counts as none.
  {
    auto lock = box_.Lock();
    box_.integrator.clockMHz = {100, 4};
  }
  TraceRecord record{};
  HSLA_Settings().clock = {kHslaClockB, kHslaClockA};
  ASSERT_EQ(HSLA_ReadLevels(&record), 1);
  EXPECT_EQ(HSLA_Settings().clockMHz[0], 100);
  EXPECT_EQ(HSLA_Settings().clockMHz[1], 0);
  const auto* r = reinterpret_cast<const std::uint8_t*>(&record);
  EXPECT_EQ(r[1], 69);
  EXPECT_EQ(r[97], 100);  // the second clock byte: CLKB
}

// The live inputs of the trace method: the levels of a stopped module in
// the sampling mode's layout; nothing while it records.
TEST_F(IntegratorLogicTest, TheLiveInputsAreTheLevelsOfAStoppedModule) {
  Module(false);
  {
    auto lock = box_.Lock();
    for (std::size_t i = 0; i < box_.integrator.levels.size(); ++i) box_.integrator.levels[i] = static_cast<std::uint8_t>(i);
    box_.integrator.clockMHz = {40, 20};
  }
  struct Case {
    std::uint8_t mode;
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
  };
  const std::vector<Case> cases = {
      {kHsla250Mhz, {{64, 2}, {95, 33}, {112, 0}, {113, 1}, {96, 40}, {98, 20}}},
      {kHsla500Mhz, {{64, 2 | 18}, {79, 17 | 33}, {112, 0 | 1}}},
  };
  for (const Case& c : cases) {
    HSLA_Settings().mode[0] = c.mode;
    HSLA_ApplyConfig();
    TraceRecord slots[2] = {};
    ASSERT_EQ(TRACE_MethodLiveSample(&HSLA_Source(), slots), 1) << int{c.mode};
    const auto* r = reinterpret_cast<const std::uint8_t*>(&slots[0]);
    EXPECT_EQ(r[1], 69);
    for (const auto& [at, value] : c.bytes) EXPECT_EQ(r[at], value) << int{c.mode} << " byte " << at;
  }
  HSLA_Arm(0);
  TraceRecord slots[2] = {};
  EXPECT_EQ(TRACE_MethodLiveSample(&HSLA_Source(), slots), 0);
}

TEST_F(IntegratorLogicTest, FpgaConfigurationsFollowTheSamplingMode) {
  std::vector<Bytes> raw(12), codes(12);
  for (std::size_t n = 3; n <= 11; ++n) {
    raw[n] = Pattern(6000 + 1000 * n, static_cast<std::uint8_t>(n));
    codes[n] = Gzip(raw[n]);
  }
  struct Case {
    const char* what;
    std::uint8_t mode0, mode1, edge0;
    std::size_t entry;
  };
  const std::vector<Case> cases = {
      {"250MHZ", kHsla250Mhz, kHsla250Mhz, kHslaRising, 3},
      {"StatePLLBoth", kHslaStatePllBoth, kHsla250Mhz, kHslaRising, 4},
      {"StatePLL on both groups", kHslaStatePll, kHslaStatePll, kHslaRising, 5},
      {"StatePLL DDR", kHslaStatePll, kHsla250Mhz, kHslaDdr, 4},
      {"StatePLL alone", kHslaStatePll, kHsla250Mhz, kHslaRising, 6},
      {"2GHZ", kHsla2Ghz, kHsla250Mhz, kHslaRising, 9},
  };
  WriteConfigurations(codes);
  Module(false);
  for (const Case& c : cases) {
    HslaSettings& s = HSLA_Settings();
    s.mode = {c.mode0, c.mode1};
    s.edge[0] = c.edge0;
    {
      auto lock = box_.Lock();
      box_.integrator.pld[0].clear();
    }
    ClearLog();
    WIN_ClearMessageLine();
    EXPECT_EQ(HSLA_LoadFpga(), 1) << c.what << " " << Warned();
    EXPECT_EQ(HSLA_Runtime().fpgaConfig, static_cast<int>(200 + c.entry)) << c.what;
    {
      auto lock = box_.Lock();
      EXPECT_EQ(box_.integrator.pld[0], raw[c.entry]) << c.what;
      EXPECT_EQ(box_.integrator.loadErrors, 0) << c.what;
    }
    // The start of the FPGA and two control messages follow the load.
    const std::vector<std::uint8_t> codesSent = Codes();
    ASSERT_GE(codesSent.size(), 3u) << c.what;
    EXPECT_EQ(std::vector<std::uint8_t>(codesSent.end() - 3, codesSent.end()), (std::vector<std::uint8_t>{1, 20, 20}))
        << c.what;
    // The same mode again loads nothing.
    ClearLog();
    EXPECT_EQ(HSLA_LoadFpga(), 2) << c.what;
    EXPECT_TRUE(Codes().empty()) << c.what;
  }
}

TEST_F(IntegratorLogicTest, TheNewerInterfaceStreamsItsConfiguration) {
  std::vector<Bytes> codes(12);
  codes[10] = Pattern(40000, 10);
  codes[11] = Pattern(3000, 11);
  WriteConfigurations(codes);
  Module(true);
  struct Case {
    std::uint8_t mode0;
    std::size_t entry;
  };
  for (const Case& c : std::vector<Case>{{kHslaStatePll, 11}, {kHsla250Mhz, 10}}) {
    HSLA_Settings().mode[0] = c.mode0;
    {
      auto lock = box_.Lock();
      box_.integrator.streamed.clear();
    }
    ClearLog();
    EXPECT_EQ(HSLA_LoadFpga(), 1) << Warned();
    auto lock = box_.Lock();
    EXPECT_EQ(box_.integrator.streamed, codes[c.entry]);
    EXPECT_TRUE(box_.integrator.streamComplete);
    EXPECT_EQ(box_.integrator.loadErrors, 0);
    EXPECT_EQ(box_.integrator.loadGuard, kHslaLoadGuard);
  }
}

TEST_F(IntegratorLogicTest, BadConfigurationFilesAreRefusedAndArmingGoesOn) {
  Module(false);
  struct Case {
    const char* what;
    std::function<Bytes()> file;
    const char* key;
  };
  const auto withEntry3 = [&](std::uint32_t offset, std::uint32_t length) {
    std::vector<Bytes> codes(4);
    codes[3] = Pattern(100, 3);
    Bytes f = linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {1000}), codes);
    StoreU32LE(&f[96 + 16 * 3], offset);
    StoreU32LE(&f[100 + 16 * 3], length);
    return f;
  };
  const std::vector<Case> cases = {
      {"a header longer than the header buffer",
       [&] {
         Bytes f = withEntry3(0, 0);
         StoreU32LE(&f[80], 16385);
         return f;
       },
       "#load_invmagic"},
      {"a directory without the entry", [&] { return linktest::FirmwareFile(linktest::FirmwareBlocks(kLinkFirmwareVersion, {1000}), {}); },
       "#load_invmagic"},
      {"an entry of length 0", [&] { return withEntry3(4000, 0); }, "!!Integrator FPGA code error, contact technical support"},
      {"an entry beyond the file", [&] { return withEntry3(0x7FFFFFF0u, 64); },
       "!!Integrator FPGA code error, contact technical support"},
  };
  for (const Case& c : cases) {
    char path[kPathBuffer] = {};
    FILE_ExpandSystemPath(path, "fcc.kvn");
    linktest::WriteBytes(path, c.file());
    HSLA_Off();
    HSLA_Runtime().fpgaConfig = 0;
    ClearLog();
    WIN_ClearMessageLine();
    EXPECT_EQ(HSLA_LoadFpga(), 0) << c.what;
    EXPECT_EQ(Warned(), c.key) << c.what;
    EXPECT_TRUE(Sent(12).empty()) << c.what;
    // The arm proceeds: the setup is sent and the number stays remembered.
    HSLA_Runtime().fpgaConfig = 0;
    HSLA_Arm(0);
    EXPECT_EQ(HSLA_StateByte(), kHslaArm) << c.what;
    EXPECT_EQ(HSLA_Runtime().fpgaConfig, 203) << c.what;
    ClearLog();
    HSLA_Off();
    HSLA_Arm(0);
    EXPECT_TRUE(Sent(12).empty()) << c.what;
  }
}

TEST_F(IntegratorLogicTest, PldImagesGoInBlocksInTheirOrder) {
  Module(false);
  struct Case {
    std::size_t length;
    std::vector<std::uint8_t> subCodes;
  };
  for (const Case& c : std::vector<Case>{{4096, {1}}, {4097, {1, 4}}, {10000, {1, 2, 4}}, {0, {}}}) {
    {
      auto lock = box_.Lock();
      box_.integrator.pld[1].clear();
    }
    ClearLog();
    const Bytes image = Pattern(c.length, 1);
    EXPECT_EQ(HSLA_LoadPld(image.data(), image.size(), 1), 1) << c.length;
    std::vector<std::uint8_t> subs;
    for (const Entry& e : Sent(12)) {
      subs.push_back(e.sub);
      EXPECT_EQ(e.mode, 1) << c.length;
    }
    EXPECT_EQ(subs, c.subCodes) << c.length;
    auto lock = box_.Lock();
    EXPECT_EQ(box_.integrator.pld[1], image) << c.length;
    EXPECT_EQ(box_.integrator.loadErrors, 0) << c.length;
  }
  // A refused block ends the load with the warning.
  {
    auto lock = box_.Lock();
    box_.integrator.pld[1] = {1};  // the module holds a finished image: a middle block is out of order
    box_.integrator.pldComplete[1] = true;
  }
  ClearLog();
  WIN_ClearMessageLine();
  const Bytes image = Pattern(9000, 2);
  // Pretend to continue: the first block's status fails when the module
  // takes it for a second load out of order.
  {
    auto lock = box_.Lock();
    box_.integrator.status = 4;
  }
  EXPECT_EQ(HSLA_LoadPld(image.data(), image.size(), 1), 0);
  EXPECT_EQ(Warned(), "!!HVMR PLD load error");
  EXPECT_EQ(Sent(12).size(), 1u);
}

TEST_F(IntegratorLogicTest, IntelHexFilesLoadIntoTheirTarget) {
  Module(false);
  const std::string path = dir_.path() + "/hv.hex";
  const auto write = [&](const std::string& text) { linktest::WriteBytes(path, linktest::Bytes(text.begin(), text.end())); };
  std::string badSum = ihextest::Row(0, 1);
  badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
  struct Case {
    const char* what;
    std::string text;
    int target;
    const char* key;
    int result;
    std::size_t blocks;
  };
  const std::vector<Case> cases = {
      {"a good file", ihextest::Row(0, 1) + ihextest::Row(16, 17) + ":00000001FF\n", 0, "", 1, 1},
      {"a good file for the second PLD", ihextest::Row(0, 1) + ":00000001FF\n", 1, "", 1, 1},
      {"a character that no record has", ihextest::Row(0, 1) + ":10001G00\n", 0, "!!illegal file", 0, 0},
      {"a checksum error warns and keeps the data", badSum + ":00000001FF\n", 0, "!!wrong checksum", 1, 1},
  };
  for (const Case& c : cases) {
    write(c.text);
    HSLA_Runtime().userPld = false;
    {
      auto lock = box_.Lock();
      box_.integrator.pld = {};
    }
    ClearLog();
    WIN_ClearMessageLine();
    EXPECT_EQ(HSLA_LoadPldFile(path.c_str(), c.target), c.result) << c.what;
    std::size_t blocks = 0;
    for (const Entry& e : Sent(12))
      if (e.mode == c.target) ++blocks;
    // The quick self test after a good load writes no PLD: it is the user's.
    EXPECT_EQ(blocks, c.blocks) << c.what;
    if (c.result == 1) {
      EXPECT_TRUE(HSLA_Runtime().userPld) << c.what;
      auto lock = box_.Lock();
      const Bytes& pld = box_.integrator.pld[static_cast<std::size_t>(c.target)];
      ASSERT_GE(pld.size(), 16u) << c.what;
      EXPECT_EQ(pld[0], 1) << c.what;
      EXPECT_EQ(pld[15], 16) << c.what;
    }
    if (*c.key) {
      EXPECT_NE(Warned().find(c.key), std::string::npos) << c.what << ": " << Warned();
    }
  }
}

TEST_F(IntegratorLogicTest, TheSelfTestFindsAFaultyTraceRam) {
  std::vector<Bytes> codes(4);
  codes[3] = Gzip(Pattern(2000, 3));
  WriteConfigurations(codes);
  Module(false);
  ClearLog();
  WIN_ClearMessageLine();
  EXPECT_EQ(HSLA_SelfTest(0), 1);
  EXPECT_EQ(HSLA_RamTestErrorPosition(), -1);
  EXPECT_EQ(Warned().find("trace ram error"), std::string::npos) << Warned();
  // The built-in image went to the second PLD, the configuration to the first.
  {
    auto lock = box_.Lock();
    EXPECT_EQ(box_.integrator.pld[1].size(), 11812u);
    EXPECT_EQ(box_.integrator.pld[0], Pattern(2000, 3));
  }
  // The pattern: seed 41, shifted left, bit 16 XOR bit 19 shifted in.
  const auto writes = Sent(11);
  ASSERT_GE(writes.size(), 3u);
  std::uint32_t v = 41;
  Bytes pattern;
  for (int i = 0; i < 256; ++i) {
    pattern.push_back(static_cast<std::uint8_t>(v));
    v = (v << 1) | (((v >> 16) ^ (v >> 19)) & 1);
  }
  EXPECT_EQ(writes[0].words[0], 0u);
  EXPECT_EQ(writes[0].payload, pattern);
  // The address lines: blocks at 0, 256, 512, 1024, ... below the depth.
  std::vector<std::uint32_t> lines;
  for (const Entry& e : std::vector<Entry>(writes.begin() + 2, writes.end())) lines.push_back(e.words[0]);
  std::vector<std::uint32_t> want{0};
  for (std::uint32_t a = 256; a < 0x80000; a <<= 1) want.push_back(a);
  EXPECT_EQ(lines, want);
  EXPECT_EQ(HSLA_Settings().testMode, 0);

  // A bit that sticks gives the warning with the position of the mismatch.
  {
    auto lock = box_.Lock();
    box_.integrator.stuckBits = 0x80;
  }
  WIN_ClearMessageLine();
  EXPECT_EQ(HSLA_SelfTest(0), 1);
  EXPECT_EQ(Warned(), "!!Halvermoorstead trace ram error");
  EXPECT_EQ(HSLA_RamTestErrorPosition(), 6);
  EXPECT_EQ(HSLA_RamTestErrorBytes(), (pattern[0] | 0x80) << 8 | pattern[0]);
}

// The full self test shows its progress in the status bar: the writes fill
// the first half, the reads the second, one step per block; the quick test
// shows none.  The bar is removed afterwards.
TEST_F(IntegratorLogicTest, TheFullSelfTestShowsItsProgress) {
  std::vector<Bytes> codes(4);
  codes[3] = Gzip(Pattern(2000, 3));
  WriteConfigurations(codes);
  Module(false);
  ScreenRecorder::Install(ScreenRecorder::Capabilities(74, 160, 60));
  SCR_SetDisplay(SCR_ParseCapabilities(ScreenRecorder::Capabilities(74, 160, 60)));
  struct Shown {
    std::vector<int> bars;   // the bar widths (0-200) in order
    int removed = 0;         // requests that took the bar away
    bool otherText = false;
  };
  // The status bar's progress operations of the requests from the given one on.
  ScreenDecoder decoder;
  std::size_t decoded = 0;
  const auto shown = [&] {
    Shown out;
    const std::size_t before = decoder.Log().size();
    const auto& requests = ScreenRecorder::Requests();
    for (; decoded < requests.size(); ++decoded) decoder.Apply(requests[decoded].stream);
    for (std::size_t i = before; i < decoder.Log().size(); ++i) {
      const auto& op = decoder.Log()[i];
      if (op.op != kScrOpProgress || op.fields.empty()) continue;
      if (op.fields[0] == 255) {
        ++out.removed;
        continue;
      }
      const std::string text(op.fields.begin() + 1, std::find(op.fields.begin() + 1, op.fields.end(), std::uint8_t{0}));
      out.otherText = out.otherText || text != "Halver Moorstead Selftest...";
      out.bars.push_back(op.fields[0]);
    }
    return out;
  };
  shown();
  // The display is due for a refresh after each block.
  std::optional<ExchangeClock> clock(std::in_place, box_.integrator);
  EXPECT_EQ(HSLA_SelfTest(0), 1);
  SCR_PollInput();
  EXPECT_TRUE(shown().bars.empty());

  ClearLog();
  const int result = HSLA_SelfTest(1);
  SCR_PollInput();
  clock.reset();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(HSLA_RamTestErrorPosition(), -1);
  const Shown full = shown();
  EXPECT_FALSE(full.otherText);
  // 2048 blocks each way: the bar grows by half-percent steps, never back.
  ASSERT_GE(full.bars.size(), 200u);
  EXPECT_TRUE(std::is_sorted(full.bars.begin(), full.bars.end()));
  EXPECT_LE(full.bars.front(), 2);
  EXPECT_EQ(full.bars.back(), 200);
  EXPECT_NE(std::find(full.bars.begin(), full.bars.end(), 100), full.bars.end());
  EXPECT_GE(full.removed, 1);
  // The test wrote every block of the memory.
  // The quick block, every block of the memory, then the address lines at
  // 0, 256, 512, ... 0x40000.
  EXPECT_EQ(Sent(11).size(), 1u + 2048u + 12u);
}

}  // namespace

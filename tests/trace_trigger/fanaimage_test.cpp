// The back end of the trace analyzer's trigger compiler against the
// analyzer model of the loopback box emulator (a QORN trace unit): the
// trigger-RAM images and descriptors it receives for small programs, as the
// tables of the RAM word, the descriptor and the lane maps give them, the
// number of levels each download sends, the program information, and the
// refusals of ANA_WriteTriggerMemory.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/trap.h"
#include "core/message.h"
#include "tests/support/analyzer_emulator.h"
#include "tests/support/box_fixture.h"
#include "tests/trace_trigger/fana_golden.h"
#include "trace/analyzer/anadownload.h"
#include "trace/methods/anahw.h"
#include "trace/trigger.h"
#include "trace/trigger/fanaimage.h"

namespace {

using fanagolden::Bytes;

class FanaImageTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    auto lock = box_.Lock();
    box_.analyzer.trace.kind = AnalyzerEmulator::TraceKind::Qorn;
    ANA_Hardware().hardwareAnalyzer = true;
  }
  Bytes Image() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.triggerImage;
  }
  Bytes ReceivedDescriptor() {
    auto lock = box_.Lock();
    return box_.analyzer.trace.triggerDescriptor;
  }
  // A list of the global chain or of a level.
  static TriggerCommandList List(std::vector<TriggerRpnItem> rpn, std::uint32_t bits, int next = -1) {
    TriggerCommandList l;
    l.hasFormula = !rpn.empty();
    l.rpn = std::move(rpn);
    if (l.hasFormula) l.rpn.push_back(kRpnEnd);
    l.bits = bits;
    l.nextLevel = next;
    if (next >= 0) FANA_SetNextLevel(next, &l.bits);
    return l;
  }
};

// "s.e": SAMPLE in the global lines, acting while the target runs: the run
// line _RUNFOR (index 18) on multiplexer 2 (address bit 6, selection 1).
TEST_F(FanaImageTest, SampleWhileRunningIsOneMultiplexerAndOneBit) {
  FanaBackEndInput in;
  in.lists.global = {List({64}, 0x1)};
  in.muxLine[2] = 18;
  in.sampleUsed = true;
  FANA_RAM_Prog(in, "s.e\n");
  const Bytes image = Image();
  ASSERT_EQ(image.size(), 8u * 0x10000);  // the first download sends every level
  EXPECT_EQ(fanagolden::FirstMismatch(image, {[](std::uint32_t a) { return 0xF00100u | ((a & 64) ? 1 : 0); }}), "");
  Bytes d(56, 0);
  d[6 + 2] = 1;
  d[16] = 0x10;  // sampling, no BREAK.TRACE
  d[17] = 0xFB;
  EXPECT_EQ(ReceivedDescriptor(), d);
  EXPECT_EQ(FANA_StoredText(), "s.e\n");
}

// The empty program: level 0 of preset words, control bytes without
// sampling; 4-level hardware gets its 4 levels.
TEST_F(FanaImageTest, TheEmptyProgramOnFourLevels) {
  FanaBackEndInput in;
  in.allocatedLevels = 4;
  FANA_RAM_Prog(in, "\n \n\n");
  const Bytes image = Image();
  ASSERT_EQ(image.size(), 4u * 0x10000);
  EXPECT_EQ(fanagolden::FirstMismatch(image, {}), "");
  Bytes d(56, 0);
  d[16] = 0x14;
  d[17] = 0xFF;
  EXPECT_EQ(ReceivedDescriptor(), d);
  const TriggerProgramInfo& info = ANA_TriggerProgramInfo();
  EXPECT_TRUE(info.known);
  EXPECT_EQ(info.levelNames[0], nullptr);
}

// Data of width W given as a bit mask whose byte 1 is all don't-care: lanes
// 0 and 2 compare byte 0, lanes 1 and 3 are ignored (flags 0x5A); the
// second comparator of width T1 compares bytes 0-2 on lanes 1-3.
TEST_F(FanaImageTest, DataComparatorLanes) {
  FanaBackEndInput in;
  in.data[0] = {true, kFanaWidthW, true, 0x0034, 0xFF00};
  in.data[1] = {true, kFanaWidthT1, false, 0x123456, 0};
  in.muxLine[0] = 16;  // _DSEL
  in.muxLine[4] = 25;  // _DSEL2
  FANA_RAM_Prog(in, nullptr);
  const Bytes d = ReceivedDescriptor();
  ASSERT_EQ(d.size(), 56u);
  EXPECT_EQ(Bytes(d.begin() + 18, d.begin() + 24), (Bytes{1, 0x5A, 0x34, 0, 0x34, 0}));
  EXPECT_EQ(Bytes(d.begin() + 50, d.begin() + 56), (Bytes{2, 0xE1, 0, 0x56, 0x34, 0x12}));
  EXPECT_EQ(d[6], 4);      // multiplexer 0 selects _DSEL
  EXPECT_EQ(d[6 + 4], 4);  // multiplexer 4 selects _DSEL2
}

// An event counter with a range takes slots 3 (start) and 2 (end + 1); a
// time counter slot 1.  Counters that no COUNTER command controls count
// in every word; the reload values sit in the descriptor.
TEST_F(FanaImageTest, CountersCountWhereNoCommandControlsThem) {
  FanaBackEndInput in;
  in.usedLevels = 2;
  in.levelNames[0] = "START";
  in.levelNames[1] = "L2";
  in.counters[3] = {"EV", 304, 2, true, 2, 10};
  in.counters[2] = {"EV", 304, 2, true, 3, 21};
  in.counters[1] = {"TI", 375, 2, false, -1, 0x1122334455ull};
  in.controlled[1] = true;  // COUNTER.E TI in level 1 where _ST0
  in.lists.levels.resize(2);
  in.lists.levels[1] = {List({1}, 1u << 30)};
  FANA_RAM_Prog(in, nullptr);
  const std::uint32_t counts = 1u << 16 | 1u << 18;
  EXPECT_EQ(fanagolden::FirstMismatch(Image(), {[&](std::uint32_t) { return 0xF00100u | counts; },
                                                [&](std::uint32_t a) {
                                                  return 0xF00100u | 1u << 24 | counts | ((a & 1) ? 1u << 30 : 0);
                                                }}),
            "");
  const Bytes d = ReceivedDescriptor();
  ASSERT_EQ(d.size(), 56u);
  EXPECT_EQ(LoadU64LE(d.data() + 24), 0u);
  EXPECT_EQ(LoadU64LE(d.data() + 32), 0x1122334455ull);
  EXPECT_EQ(LoadU32LE(d.data() + 40), 21u);
  EXPECT_EQ(LoadU32LE(d.data() + 44), 10u);
  const TriggerProgramInfo& info = ANA_TriggerProgramInfo();
  ASSERT_NE(info.counters[3].name, nullptr);
  EXPECT_STREQ(info.counters[3].name, "EV");
  EXPECT_EQ(info.counters[3].partner, 2);
  EXPECT_EQ(info.counters[1].kind, 375);
  EXPECT_EQ(info.counters[0].name, nullptr);
  EXPECT_STREQ(info.levelNames[0], "START");
  EXPECT_STREQ(info.levelNames[1], "L2");
  EXPECT_EQ(info.levelNames[2], nullptr);
}

// MARK without SAMPLE samples in every word; the control bytes count MARK
// as sampling.
TEST_F(FanaImageTest, MarkWithoutSampleSamplesEverywhere) {
  FanaBackEndInput in;
  in.markUsed = true;
  in.breakTraceUsed = true;
  in.lists.global = {List({2}, 1u << 9)};
  FANA_RAM_Prog(in, nullptr);
  EXPECT_EQ(fanagolden::FirstMismatch(Image(), {[](std::uint32_t a) { return 0xF00101u | ((a & 2) ? 1u << 9 : 0); }}),
            "");
  const Bytes d = ReceivedDescriptor();
  ASSERT_EQ(d.size(), 56u);
  EXPECT_EQ(d[16], 0);
  EXPECT_EQ(d[17], 0xEB);
}

// A 3-level program after a 5-level one sends 5 levels, the last two
// preset; after the analyzer's reset of the count every level goes again.
TEST_F(FanaImageTest, AShorterProgramOverwritesTheLevelsOfALongerOne) {
  FanaBackEndInput five;
  five.usedLevels = 5;
  five.lists.levels.resize(5);
  for (int n = 0; n < 5; ++n) five.lists.levels[static_cast<std::size_t>(n)] = {List({}, 1u << 14)};
  FANA_RAM_Prog(five, nullptr);
  EXPECT_EQ(Image().size(), 8u * 0x10000);
  FANA_RAM_Prog(five, nullptr);
  EXPECT_EQ(Image().size(), 5u * 0x10000);
  FanaBackEndInput three;
  three.usedLevels = 3;
  FANA_RAM_Prog(three, nullptr);
  const Bytes image = Image();
  ASSERT_EQ(image.size(), 5u * 0x10000);
  EXPECT_EQ(fanagolden::FirstMismatch(image, {[](std::uint32_t) { return 0xF00100u; },
                                              [](std::uint32_t) { return 0xF00100u | 1u << 24; },
                                              [](std::uint32_t) { return 0xF00100u | 2u << 24; },
                                              [](std::uint32_t) { return 0xF00100u; },
                                              [](std::uint32_t) { return 0xF00100u; }}),
            "");
  EXPECT_EQ(FANA_DownloadedLevels(), 3);
  FANA_RAM_Prog(three, nullptr);
  EXPECT_EQ(Image().size(), 3u * 0x10000);
  FANA_ForgetDownloadedLevels();
  FANA_RAM_Prog(three, nullptr);
  EXPECT_EQ(Image().size(), 8u * 0x10000);
}

// The selector bytes of every multiplexer and pre-multiplexer input.
TEST_F(FanaImageTest, SelectorBytes) {
  FanaBackEndInput in;
  in.preMuxLine = {3, 5, 4, 9, 8, 11};
  in.muxLine = {12, 18, 17, 22, 25, 23, 29, 28, 33, 33};
  FANA_RAM_Prog(in, nullptr);
  const Bytes d = ReceivedDescriptor();
  ASSERT_EQ(d.size(), 56u);
  EXPECT_EQ(Bytes(d.begin(), d.begin() + 16), (Bytes{3, 3, 0, 3, 0, 1, 0, 4, 0, 3, 4, 0, 3, 0, 3, 1}));
  // A line that the multiplexer cannot select is an internal error.
  in.muxLine[3] = 12;
  EXPECT_THROW(FANA_RAM_Prog(in, nullptr), TrapJump);
  EXPECT_EQ(WIN_MessageHelpKey(), "##FANA_Intern_Error");
  EXPECT_EQ(WIN_MessageArg(0), "#FANA_ProgStart.i7");
}

TEST_F(FanaImageTest, TheTriggerMemoryTakesOnlyItsTwoForms) {
  const Bytes four(16, 7), descriptor(56, 3);
  struct Case {
    const char* what;
    int kind;
    const Bytes* data;
    std::size_t length;
    int status;
  };
  const Case cases[] = {
      {"a descriptor of 55 bytes", 0, &descriptor, 55, 0}, {"an image of 15 bytes", 1, &four, 15, 0},
      {"an empty image", 1, &four, 0, 0},                  {"kind 2", 2, &four, 16, 0},
      {"the descriptor", 0, &descriptor, 56, 1},           {"an image", 1, &four, 16, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ANA_WriteTriggerMemory(c.kind, c.data->data(), c.length), c.status);
  }
  EXPECT_EQ(Image(), four);
  EXPECT_EQ(ReceivedDescriptor(), descriptor);
  // Without analyzer hardware nothing is sent.
  ANA_Hardware().hardwareAnalyzer = false;
  const Bytes other(16, 9);
  EXPECT_EQ(ANA_WriteTriggerMemory(1, other.data(), other.size()), 0);
  EXPECT_EQ(Image(), four);
}

}  // namespace

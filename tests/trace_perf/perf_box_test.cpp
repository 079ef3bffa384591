// The performance analyser's bus snooper against the loopback box
// emulator: the ranges go out in blocks, the counters come back in
// run-length groups and land in their entries; damaged replies change
// nothing outside their block.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/os.h"
#include "emu/emucmd.h"
#include "emu/emufeature.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "core/cbf.h"
#include "cpu/mmu.h"
#include "tests/support/box_fixture.h"
#include "trace/perf/perf.h"

namespace {

AddressValue P(std::uint32_t offset) { return AddressValue{offset, kPerfDefaultAccess}; }

std::vector<std::uint8_t> Words(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> bytes(words.size() * 4);
  for (std::size_t i = 0; i < words.size(); ++i) StoreU32LE(&bytes[4 * i], words[i]);
  return bytes;
}

}  // namespace

class PerfBoxTest : public BoxEmulatorTest {
 protected:
  void SetUp() override {
    BoxEmulatorTest::SetUp();
    if (HasFatalFailure()) return;
    {
      auto lock = box_.Lock();
      box_.controller.snooper.present = true;
    }
    EMU_SelectMessageEntry(0x20);  // messages go through the queue of the box's controller
    EMU_SetFeatureFlags(kPerfFeatureBusSnooper);
    EMU_Setup().alignment = 1;
    EMU_Setup().prefetch = 0;
    PERF_Settings() = PerfSettings{};
    PERF_Reset();
    ASSERT_EQ(PERF_Settings().method, PerfMethod::BusSnoop);
  }
  void TearDown() override {
    PERF_SetModeAndMethod(PerfMode::Off, PerfMethod::StopAndGo);
    EMU_SetFeatureFlags(0);
    BoxEmulatorTest::TearDown();
  }
  FakeController::BusSnooper Snooper() {
    auto lock = box_.Lock();
    return box_.controller.snooper;
  }
  // A PROGRAM table of n ranges of 16 bytes from 0x10000, entered backwards
  // so that the address order differs from the table order.
  void Ranges(int n) {
    PERF_SetModeAndMethod(PerfMode::Program, PerfMethod::BusSnoop);
    PerfState& st = *PERF_GetState();
    ASSERT_EQ(PERF_GrowEntries(n + 1), 1);
    for (int i = 1; i <= n; ++i) {
      const std::uint32_t start = 0x10000 + 16 * static_cast<std::uint32_t>(n - i);
      PERF_SetupEntry(i, P(start), P(start + 15), "r", "");
    }
    st.count = n + 1;
    {
      auto lock = box_.Lock();
      box_.controller.snooper.log.clear();
    }
    PERF_CommitRanges();
  }
  // The entry of the range at address-order position p (1 = lowest).
  static PerfEntry& AtPosition(int p) {
    PerfState& st = *PERF_GetState();
    return st.entries[static_cast<std::size_t>(st.addressOrder[static_cast<std::size_t>(p)])];
  }
  // Closes a gate now.
  static int CloseGate() {
    PerfState& st = *PERF_GetState();
    st.nextDeadline = 0;
    PERF_Settings().lastEvaluationMs = OS_GetTimeMs() - 1000;
    return PERF_Evaluate();
  }
};

TEST_F(PerfBoxTest, RangesGoOutInBlocksOfAtMost1024) {
  Ranges(2500);
  const FakeController::BusSnooper s = Snooper();
  ASSERT_EQ(s.log.size(), 5u);
  EXPECT_EQ(s.log[0].sub, 16);
  EXPECT_EQ(s.log[0].length, 16u);
  const std::uint32_t counts[] = {1024, 1024, 452};
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(s.log[1 + b].sub, b == 2 ? 18 : 2);
    EXPECT_EQ(s.log[1 + b].first, 1u + 1024u * b);
    EXPECT_EQ(s.log[1 + b].count, counts[b]);
    EXPECT_EQ(s.log[1 + b].length, 144u + 8 * counts[b]);
  }
  EXPECT_EQ(s.log[4].sub, 1);
  EXPECT_TRUE(s.on);
  ASSERT_EQ(s.ranges.size(), 2500u);
  for (std::size_t i = 0; i < s.ranges.size(); ++i) {
    ASSERT_EQ(s.ranges[i].first, 0x10000u + 16 * i) << i;
    ASSERT_EQ(s.ranges[i].second, 0x10000u + 16 * i + 15) << i;
  }
  // A single block is the last one.
  Ranges(3);
  const FakeController::BusSnooper one = Snooper();
  ASSERT_EQ(one.log.size(), 3u);
  EXPECT_EQ(one.log[1].sub, 18);
  EXPECT_EQ(one.log[1].count, 3u);
  // Mode OFF switches the snooper off.
  PERF_SetModeAndMethod(PerfMode::Off, PerfMethod::BusSnoop);
  EXPECT_FALSE(Snooper().on);
  EXPECT_EQ(Snooper().log.back().sub, 0);
}

TEST_F(PerfBoxTest, CountersLandInTheirEntries) {
  Ranges(5);
  // The first gate makes the entries measured.
  ASSERT_EQ(CloseGate(), 1);
  {
    auto lock = box_.Lock();
    box_.controller.snooper.log.clear();
    box_.controller.snooper.counters = {4, 0, 0, 0, 9};
    // The hardware's own reply: one group with bit 31 (2 literals, the last
    // one repeated 3 more times): 5, 7, 7, 7, 7.
    box_.controller.snooper.rawReplies.push_back(Words({0x80000000u | (2u << 16) | 1u, 5, 7}));
  }
  ASSERT_EQ(CloseGate(), 1);
  const FakeController::BusSnooper s = Snooper();
  ASSERT_EQ(s.log.size(), 1u);
  EXPECT_EQ(s.log[0].sub, 19);  // one block: the last
  EXPECT_EQ(s.log[0].first, 1u);
  EXPECT_EQ(s.log[0].count, 5u);
  const std::int32_t want[] = {5, 7, 7, 7, 7};
  for (int p = 1; p <= 5; ++p) EXPECT_EQ(AtPosition(p).gateSamples, want[p - 1]) << p;
  EXPECT_EQ(PERF_GetState()->entries[0].gateSamples, 0);
  // The box's packed counters in the next gate.
  ASSERT_EQ(CloseGate(), 1);
  const std::int32_t packed[] = {4, 0, 0, 0, 9};
  for (int p = 1; p <= 5; ++p) EXPECT_EQ(AtPosition(p).gateSamples, packed[p - 1]) << p;
  EXPECT_EQ(AtPosition(1).hits, 5 + 4);
  // 1000 ms over 13 samples: (1000000 << 32) / 13 per sample.
  EXPECT_EQ(AtPosition(1).gateCredit, static_cast<std::int32_t>(((1000000ull << 32) / 13 * 4) >> 32));
}

TEST_F(PerfBoxTest, CountersComeInBlocksOf2048) {
  Ranges(5000);
  {
    auto lock = box_.Lock();
    box_.controller.snooper.counters.assign(5000, 0);
    for (std::size_t i = 0; i < 5000; ++i) box_.controller.snooper.counters[i] = static_cast<std::uint32_t>(i % 7 == 0 ? 3 : 1);
    box_.controller.snooper.log.clear();
  }
  ASSERT_EQ(CloseGate(), 1);
  ASSERT_EQ(CloseGate(), 1);
  const FakeController::BusSnooper s = Snooper();
  ASSERT_EQ(s.log.size(), 6u);
  const std::uint32_t counts[] = {2048, 2048, 904};
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(s.log[3 + b].sub, b == 2 ? 19 : 3);
    EXPECT_EQ(s.log[3 + b].first, 1u + 2048u * b);
    EXPECT_EQ(s.log[3 + b].count, counts[b]);
  }
  for (int p = 1; p <= 5000; ++p) ASSERT_EQ(AtPosition(p).gateSamples, (p - 1) % 7 == 0 ? 3 : 1) << p;
}

TEST_F(PerfBoxTest, DamagedRepliesChangeNothingOutsideTheirBlock) {
  Ranges(3000);  // two blocks: 1 .. 2048 and 2049 .. 3000
  ASSERT_EQ(CloseGate(), 1);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> first;  // the reply of the first block
    int decoded;                      // counters it gives
  };
  // Literal group of 4 with only 2 words present; a group of 2100 literals
  // (more than the block) followed by 2100 words; a reply of 3 bytes; a
  // run that repeats past the block.
  std::vector<std::uint32_t> big(2101, 6);
  big[0] = 2099;
  const Case cases[] = {
      {"cut", Words({1, 8, 8, 3, 9, 9}), 2},
      {"oversized", Words(big), 2048},
      {"shorter than a word", {1, 2, 3}, 0},
      {"long run", Words({0x80000000u | (0x7fffu << 16), 2}), 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto lock = box_.Lock();
      box_.controller.snooper.rawReplies.clear();
      box_.controller.snooper.rawReplies.push_back(c.first);
      box_.controller.snooper.counters.assign(3000, 1);
    }
    ASSERT_EQ(CloseGate(), 1);
    PerfState& st = *PERF_GetState();
    EXPECT_EQ(st.entries[0].gateSamples, 0);
    for (int p = 1; p <= c.decoded; ++p)
      if (AtPosition(p).gateSamples == 0) ADD_FAILURE() << p;
    for (int p = c.decoded + 1; p <= 2048; ++p)
      if (AtPosition(p).gateSamples != 0) ADD_FAILURE() << "past the decoded counters: " << p;
    // The second block came whole.
    for (int p = 2049; p <= 3000; ++p)
      if (AtPosition(p).gateSamples != 1) ADD_FAILURE() << "second block " << p;
  }
}

TEST_F(PerfBoxTest, WithAddressTranslationTheSnooperGetsPhysicalRangesInTheirOrder) {
  // 0x10000.. maps to 0x90000.., 0x20000.. to 0x80000..: the order turns.
  ASSERT_TRUE(CBF_Execute("MMU.Create 0x10000--0x10FFF A:0x90000"));
  ASSERT_TRUE(CBF_Execute("MMU.Create 0x20000--0x20FFF A:0x80000"));
  MMU_State().translationOn = true;
  PERF_SetModeAndMethod(PerfMode::Program, PerfMethod::BusSnoop);
  PerfState& st = *PERF_GetState();
  ASSERT_EQ(PERF_GrowEntries(3), 1);
  PERF_SetupEntry(1, P(0x10000), P(0x100ff), "low", "");
  PERF_SetupEntry(2, P(0x20000), P(0x200ff), "high", "");
  st.count = 3;
  PERF_CommitRanges();
  MMU_State().translationOn = false;
  const FakeController::BusSnooper s = Snooper();
  ASSERT_EQ(s.ranges.size(), 2u);
  EXPECT_EQ(s.ranges[0], std::make_pair(0x80000u, 0x800ffu));
  EXPECT_EQ(s.ranges[1], std::make_pair(0x90000u, 0x900ffu));
  // The counters come back in that order.
  EXPECT_STREQ(AtPosition(1).displayName, "high");
  EXPECT_STREQ(AtPosition(2).displayName, "low");
  // Samples are still found by their logical addresses.
  EXPECT_EQ(PERF_FindEntry(P(0x10010), false), 1);
  EXPECT_EQ(PERF_FindEntry(P(0x20010), false), 2);
}

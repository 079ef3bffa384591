// The shipped agent of the differential download on the simulator, placed
// and called through the target-routine runner: Data.LOAD with DIFFLOAD
// patches a moved block and changed bytes, the agent's counters in its own
// bytes show the chunks it ran, and the code area and the buffer are given
// back as they were; also with a link whose messages carry less than the
// runner's 4096-byte pieces.  A load that succeeded leaves nothing to report
// once the stop of the agent's last run is taken, while a word that really
// changed under a breakpoint still is.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/area.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "flash/flashdiff.h"
#include "symbols/loaddiff.h"
#include "tests/support/load_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kImage = 0x10000000;
constexpr std::uint32_t kSize = 0x9F00;  // ends inside its last page
constexpr std::uint32_t kAgent = 0x10010000;
constexpr std::uint32_t kCounters = kAgent + 0x10000 - 256;

Bytes CodeLike(std::size_t n, std::uint32_t seed) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (std::size_t i = 0; i < n; i += 4) {
    const std::uint32_t w = 0x10000000u + (g() % 4096) * 4;
    for (std::size_t k = 0; k < 4 && i + k < n; ++k) b[i + k] = static_cast<std::uint8_t>(w >> (8 * k));
  }
  return b;
}

std::uint32_t Word(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class DiffAgent : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    LOAD_FreeImage(LOAD_TargetImage());
    FLASH_RegisterDiffAgent();
  }
  void TearDown() override {
    LOAD_SetDiffAgentRunner(nullptr);
    LOAD_FreeImage(LOAD_TargetImage());
    EMU_SetPayloadLimit(limit_);
    LoadTest::TearDown();
  }
  std::string Load(const std::string& file) const {
    return Cmd("Data.LOAD.Binary @" + file + " 0x10000000 /DIFFLOAD 0x10010000--0x1001FFFF \"" +
               std::string(KVN_SOURCE_DIR) + "/sys/demo/nios/diffload/diffagent.bin\"");
  }
  // The AREA lines from the first one on that tell of an error.
  static std::vector<std::string> Errors(std::size_t from) {
    std::vector<std::string> lines;
    for (std::size_t i = from; i < AREA_LineCount(0); ++i)
      if (AREA_LineText(0, i).find("error") != std::string::npos) lines.push_back(AREA_LineText(0, i));
    return lines;
  }
  std::uint32_t limit_ = EMU_PayloadLimit();
};

TEST_F(DiffAgent, PatchesInPlaceAndGivesItsAreasBack) {
  for (const std::uint32_t limit : {EMU_PayloadLimit(), 1000u}) {
    SCOPED_TRACE(limit);
    EMU_SetPayloadLimit(limit);
    LOAD_FreeImage(LOAD_TargetImage());
    const Bytes a = CodeLike(kSize, 3);
    Bytes b(a.begin(), a.begin() + 0x3000);
    b.insert(b.end(), 40, 0x5A);
    b.insert(b.end(), a.begin() + 0x3000, a.end() - 40);
    b[0x8000] ^= 0x81;
    Write("a.bin", std::string(a.begin(), a.end()));
    Write("b.bin", std::string(b.begin(), b.end()));
    Fill(kImage + kSize, Bytes(0x100, 0x33));
    // The areas hold the user's bytes before; the counters start afresh.
    Bytes areas(0x10000);
    for (std::size_t i = 0; i < areas.size(); ++i) areas[i] = static_cast<std::uint8_t>(i * 7);
    Fill(kAgent, areas);
    ASSERT_EQ(Load("a.bin"), "");
    ASSERT_EQ(Load("b.bin"), "") << Message();
    EXPECT_EQ(Memory(kImage, kSize), b);
    EXPECT_EQ(Memory(kImage + kSize, 0x100), Bytes(0x100, 0x33));
    const Bytes after = Memory(kAgent, 0x10000);
    EXPECT_EQ(Bytes(after.begin(), after.end() - 256), Bytes(areas.begin(), areas.end() - 256));
    const Bytes counters = Memory(kCounters, 20);
    EXPECT_EQ(Word(counters, 0), 0x41474944u);
    EXPECT_GE(Word(counters, 12), 1u);  // chunks
    EXPECT_GE(Word(counters, 8), 2u);   // signatures: the marks and the check
    EXPECT_EQ(Word(counters, 16), 0u);  // no bad chunk
    EXPECT_EQ(Word(counters, 4), Word(counters, 8) + Word(counters, 12));
  }
}

TEST_F(DiffAgent, ALoadThatSucceededReportsNoErrorAndARealVerifyFailureStillDoes) {
  const Bytes a = CodeLike(kSize, 5);
  Bytes b = a;
  for (std::size_t i = 0x2000; i < 0x2100; ++i) b[i] ^= 0x5A;
  Write("a.bin", std::string(a.begin(), a.end()));
  Write("b.bin", std::string(b.begin(), b.end()));
  const std::size_t from = AREA_LineCount(0);
  ASSERT_EQ(Load("a.bin"), "");
  ASSERT_EQ(Load("b.bin"), "") << Message();
  // What the stop of the agent's last run leaves is taken as the main loop
  // takes it.
  EMU_IdleHook(0);
  EXPECT_EQ(Memory(kImage, kSize), b);
  EXPECT_EQ(Message().find("error"), std::string::npos) << Message();
  EXPECT_TRUE(Errors(from).empty()) << Errors(from).front();

  // A program stores over a word of the loaded image while a breakpoint is
  // planted there, then stops at the next one.
  constexpr std::uint32_t kCode = 0x1000C000;
  constexpr std::uint32_t kWord = kImage + 0x100;
  ASSERT_EQ(Cmd("Data.Assemble P:0x1000C000 stw r2,0(r3)"), "");
  ASSERT_EQ(Cmd("Data.Assemble P:0x1000C004 br 0x1000C004"), "");
  ASSERT_EQ(Cmd("Break.Set 0x10000100"), "");
  ASSERT_EQ(Cmd("Break.Set 0x1000C004"), "");
  ASSERT_EQ(Cmd("Register.Set R3 0x10000100"), "");
  ASSERT_EQ(Cmd("Register.Set R2 0x12345678"), "");
  ASSERT_EQ(Cmd("Register.Set PC " + std::to_string(kCode) + "."), "");
  ASSERT_EQ(Cmd("Go"), "");
  for (int i = 0; i < 2000 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
  ASSERT_EQ(EMU_RunState(), 0);
  EMU_IdleHook(0);
  EXPECT_NE(Message().find("#emu_errbpverify"), std::string::npos) << Message();
  EXPECT_EQ(EMU_FailingAddress().offset, kWord);
  EXPECT_EQ(Word(Memory(kWord, 4), 0), 0x12345678u);
}

}  // namespace

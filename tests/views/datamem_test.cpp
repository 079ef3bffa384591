// Data.ComPare, Data.Find, Data.COPY and Data.Test on the simulator target,
// with a device in place of RAM where memory is to fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/message.h"
#include "window/wininput.h"
#include "emu/emucore.h"
#include "simul/simul.h"
#include "tests/support/sim_debugger.h"
#include "views/datamem.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Memory whose accesses all fail, or RAM with one stuck bit.
class FaultyMemory : public SimulBusDevice {
 public:
  explicit FaultyMemory(bool fail, std::uint32_t size = 0x1000) : fail_(fail), bytes_(size) {}
  int Read(std::uint32_t offset, int width, std::uint32_t* value) override {
    if (fail_) return -1;
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(bytes_[offset + i]) << (8 * i);
    *value = v;
    return 1;
  }
  int Write(std::uint32_t offset, int width, std::uint32_t value) override {
    if (fail_) return -1;
    for (int i = 0; i < width; ++i) {
      std::uint8_t b = static_cast<std::uint8_t>(value >> (8 * i));
      if (offset + i == 0x10) b |= 0x04;  // bit 2 of the byte at 0x10 is stuck at 1
      bytes_[offset + i] = b;
    }
    return 1;
  }

 private:
  bool fail_;
  Bytes bytes_;
};

class DataMemTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  static std::string Text() {
    char text[300];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  static void Poke(std::uint32_t address, const Bytes& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(SIMUL_BusWrite(0, address + i, 1, 0, bytes[i]), 1);
  }
  static Bytes Peek(std::uint32_t address, std::uint32_t count) {
    Bytes out(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t v = 0;
      EXPECT_EQ(SIMUL_BusRead(0, address + i, 1, 0, &v), 1);
      out[i] = static_cast<std::uint8_t>(v);
    }
    return out;
  }
  // Fills with bytes (i * 7 + seed) mod 256.
  static void Fill(std::uint32_t address, std::uint32_t count, int seed) {
    Bytes b(count);
    for (std::uint32_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::uint32_t>(seed));
    Poke(address, b);
  }
};

TEST_F(DataMemTest, CompareReportsEachDifferenceAndStartsOverAtTheEnd) {
  Fill(0x10000, 0x2000, 1);
  Fill(0x20000, 0x2000, 1);
  EXPECT_EQ(Run("Data.ComPare"), "");
  EXPECT_EQ(Text(), "not setup");
  ASSERT_EQ(Run("Data.ComPare D:0x10000--0x11FFF D:0x20000"), "");
  EXPECT_EQ(Text(), "no difference found in SD:0x10000--0x11FFF/SD:0x20000");
  Poke(0x11000, {0x11});
  Poke(0x21000, {0x22});
  Poke(0x11F00, {0x33});
  ASSERT_EQ(Run("Data.ComPare D:0x10000--0x11FFF D:0x20000"), "");
  EXPECT_EQ(Text(), "difference 11/22 found in SD:0x10000--0x11FFF/SD:0x20000 at SD:0x11000/SD:0x21000");
  EXPECT_EQ(EMU_CoreState().trackData.address.offset, 0x11000u);
  ASSERT_EQ(Run("Data.ComPare"), "");
  const std::string second = Text();
  EXPECT_NE(second.find("found in SD:0x11001--0x11FFF/SD:0x21001 at SD:0x11F00/SD:0x21F00"), std::string::npos)
      << second;
  ASSERT_EQ(Run("Data.ComPare"), "");
  EXPECT_EQ(Text(), "no difference found in SD:0x11F01--0x11FFF/SD:0x21F01");
  // At the end the next continuation starts over.
  ASSERT_EQ(Run("Data.ComPare"), "");
  EXPECT_NE(Text().find(" at SD:0x11000/SD:0x21000"), std::string::npos) << Text();
  // Backwards the last difference comes first.
  ASSERT_EQ(Run("Data.ComPare D:0x10000--0x11FFF D:0x20000 /Back"), "");
  EXPECT_NE(Text().find(" at SD:0x11F00/SD:0x21F00"), std::string::npos) << Text();
  ASSERT_EQ(Run("Data.ComPare /Back"), "");
  EXPECT_NE(Text().find(" at SD:0x11000/SD:0x21000"), std::string::npos) << Text();
  // A difference at the far end leaves nothing for the next continuation.
  ASSERT_EQ(Run("Data.ComPare D:0x11E00--0x11F00 D:0x21E00"), "");
  EXPECT_EQ(Text(), "difference 33/01 found in SD:0x11E00--0x11F00/SD:0x21E00 at SD:0x11F00/SD:0x21F00");
  ASSERT_EQ(Run("Data.ComPare"), "");
  EXPECT_EQ(Text(), "no difference found in SD:0x11F00--0x11F00/SD:0x21F00");
}

TEST_F(DataMemTest, FindAcrossTheBlockBorderForwardsAndBackwards) {
  Fill(0x10000, 0x2000, 0);
  for (std::uint32_t i = 0; i < 0x2000; ++i) Poke(0x10000 + i, {0});
  // A two-byte pattern 3840 bytes into the range, across the first block end.
  Poke(0x10000 + 3839, {0xA5, 0x5A});
  Poke(0x10100, {0xA5, 0x5A});
  Poke(0x11800, {0xA5, 0x5A});
  ASSERT_EQ(Run("Data.Find D:0x10000--0x11FFF 0xA5 0x5A"), "");
  EXPECT_EQ(Text(), "data A5 5A found in SD:0x10000--0x11FFF at SD:0x10100");
  ASSERT_EQ(Run("Data.Find"), "");
  EXPECT_EQ(Text(), "data A5 5A found in SD:0x10000--0x11FFF at SD:0x10EFF");
  ASSERT_EQ(Run("Data.Find"), "");
  EXPECT_EQ(Text(), "data A5 5A found in SD:0x10000--0x11FFF at SD:0x11800");
  ASSERT_EQ(Run("Data.Find"), "");
  EXPECT_EQ(Text(), "data A5 5A not found in SD:0x10000--0x11FFF");
  // Backwards: the last one first, then the one before it.
  ASSERT_EQ(Run("Data.Find D:0x10000--0x11FFF 0xA5 0x5A /Back"), "");
  EXPECT_EQ(Text(), "data A5 5A found in SD:0x10000--0x11FFF at SD:0x11800");
  ASSERT_EQ(Run("Data.Find /Back"), "");
  EXPECT_EQ(Text(), "data A5 5A found in SD:0x10000--0x11FFF at SD:0x10EFF");
  // /NoFind only stores the settings.
  ASSERT_EQ(Run("Data.Find D:0x10000--0x11FFF 0xA5 0x5A /NoFind"), "");
  EXPECT_EQ(Text(), "");
  ASSERT_EQ(Run("Data.Find"), "");
  EXPECT_EQ(Text(), "data A5 5A found in SD:0x10000--0x11FFF at SD:0x10100");
}

TEST_F(DataMemTest, FindInWordsAcceptsOnlyEvenDistances) {
  for (std::uint32_t i = 0; i < 0x40; ++i) Poke(0x10000 + i, {0});
  Poke(0x10011, {0x34, 0x12});  // odd place: not a word
  Poke(0x10020, {0x34, 0x12});
  ASSERT_EQ(Run("Data.Find D:0x10001--0x1003E %Word 0x1234"), "");
  EXPECT_EQ(Text(), "data 1234 found in SD:0x10000--0x1003F at SD:0x10020");
}

TEST_F(DataMemTest, BadArgumentsAreRefused) {
  struct Case {
    const char* line;
    const char* key;
  };
  const Case cases[] = {
      {"Data.ComPare D:0x10000--0x10FFF", "##cbf_serror"},
      {"Data.COPY D:0x10000--0x10FFF", "##cbf_serror"},
      {"Data.Find D:0x10000--0x10FFF 1 2 3 4 5 6 7 8 9 10. 11. 12. 13. 14. 15. 16. 17. 18. 19. 20. 21. 22. 23. "
       "24. 25. 26. 27. 28. 29. 30. 31.",
       "##cbf_nomorearg"},
      {"Data.Test D:0x10000--0x10009 /Long", "##cbf_serror"},
      {"Data.Test D:0x10002--0x1000F /Long", "##cbf_serror"},
      {"Data.Test D:0x10000--0x1000F /Long", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.key) << c.line;
  // Thirty bytes are still a pattern.
  EXPECT_EQ(Run("Data.Find D:0x10000--0x10FFF 1 2 3 4 5 6 7 8 9 10. 11. 12. 13. 14. 15. 16. 17. 18. 19. 20. 21. "
                "22. 23. 24. 25. 26. 27. 28. 29. 30."),
            "");
}

TEST_F(DataMemTest, CopyMovesOverlappingDataIntactAndMergesUnits) {
  Fill(0x10000, 0x5000, 3);
  const Bytes before = Peek(0x10000, 0x5000);
  // One byte up: copied from the end, so the moved data are intact.
  ASSERT_EQ(Run("Data.COPY D:0x10000--0x14FFF D:0x10001"), "");
  const Bytes after = Peek(0x10001, 0x5000);
  EXPECT_EQ(after, before);
  // One byte down.
  ASSERT_EQ(Run("Data.COPY D:0x10001--0x15000 D:0x10000 /Verify"), "");
  EXPECT_EQ(Peek(0x10000, 0x5000), before);
  // /Word to an odd destination keeps the neighbouring bytes.
  Poke(0x20000, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
  Poke(0x18000, {1, 2, 3, 4});
  ASSERT_EQ(Run("Data.COPY D:0x18000--0x18003 D:0x20001 /Word"), "");
  EXPECT_EQ(Peek(0x20000, 6), (Bytes{0xEE, 1, 2, 3, 4, 0xEE}));
  // One byte, and a /ComPare copy of equal data.
  ASSERT_EQ(Run("Data.COPY D:0x18000--0x18000 D:0x20005"), "");
  EXPECT_EQ(Peek(0x20005, 1), (Bytes{1}));
  ASSERT_EQ(Run("Data.COPY D:0x18000--0x18003 D:0x20001 /ComPare"), "");
}

TEST_F(DataMemTest, FailingMemoryEndsEachCommandWithTheError) {
  FaultyMemory device(true);
  SIMUL_AttachDevice(0x40000, 0x40FFF, &device);
  Fill(0x10000, 0x100, 0);
  const char* lines[] = {
      "Data.ComPare D:0x10000--0x100FF D:0x40000",
      "Data.Find D:0x40000--0x40FFF 0x12",
      "Data.COPY D:0x10000--0x100FF D:0x40000",
      "Data.COPY D:0x40000--0x400FF D:0x10000",
      "Data.Test D:0x40000--0x40FFF",
      "Data.Test D:0x40000--0x40FFF /Prime",
      "Data.Test D:0x40000--0x40FFF /PRANDOM /ReadOnly",
  };
  for (const char* line : lines) {
    EXPECT_NE(Run(line), "") << line;
    EXPECT_EQ(Text().find("test passed."), std::string::npos) << line;
  }
  SIMUL_DetachDevice(&device);
}

TEST_F(DataMemTest, PrimePatternRunsOnAcrossBlocks) {
  ASSERT_EQ(Run("Data.Test D:0x10000--0x12FFF /Prime"), "");
  EXPECT_EQ(Text(), "test passed.");
  const Bytes b = Peek(0x10000, 0x3000);
  for (std::uint32_t k = 0; k < 0x1000; ++k) ASSERT_EQ(b[k], k % 253) << k;
  // Offset 4096 holds (48 + p) mod 253: the pattern goes on at 48.
  EXPECT_EQ(b[4096], 48);
  EXPECT_EQ(b[8192], 96);
  EXPECT_EQ(b[4097], 49);
  // Several ranges: each starts the pattern afresh.
  ASSERT_EQ(Run("Data.Test D:0x20000--0x200FF D:0x21000--0x210FF /Prime"), "");
  EXPECT_EQ(Text(), "test passed.");
  EXPECT_EQ(Peek(0x20000, 3), (Bytes{0, 1, 2}));
  EXPECT_EQ(Peek(0x21000, 3), (Bytes{0, 1, 2}));
  EXPECT_EQ(Peek(0x210FD, 3), (Bytes{0, 1, 2}));  // 253 bytes on, round again
}

TEST_F(DataMemTest, RandomPatternsVerifyAndReportTheFirstFailure) {
  ASSERT_EQ(Run("Data.Test D:0x10000--0x11FFF /PRANDOM"), "");
  EXPECT_EQ(Text(), "test passed.");
  ASSERT_EQ(Run("Data.Test D:0x10000--0x11FFF /PRANDOM /ReadOnly"), "");
  EXPECT_EQ(Text(), "test passed.");
  const Bytes was = Peek(0x11235, 1);
  Poke(0x11235, {static_cast<std::uint8_t>(was[0] ^ 0xFF)});
  ASSERT_EQ(Run("Data.Test D:0x10000--0x11FFF /PRANDOM /ReadOnly"), "");
  char expected[64];
  std::snprintf(expected, sizeof expected, "fail %02X/%02X at SD:0x11235", was[0], was[0] ^ 0xFF);
  EXPECT_EQ(Text(), expected);
  EXPECT_EQ(EMU_CoreState().trackData.address.offset, 0x11235u);
  // In words the value is the word that holds the byte.
  ASSERT_EQ(Run("Data.Test D:0x10000--0x11FFF /PRANDOM /ReadOnly /Word"), "");
  EXPECT_EQ(Text().rfind("fail ", 0), 0u);
  EXPECT_NE(Text().find(" at SD:0x11234"), std::string::npos) << Text();
  EXPECT_EQ(Text().size(), std::string("fail 0000/0000 at SD:0x11234").size()) << Text();
  ASSERT_EQ(Run("Data.Test D:0x10000--0x11FFF /RANDOM /Repeat 3"), "");
  EXPECT_EQ(Text(), "test passed.");
}

TEST_F(DataMemTest, ToggleFindsAStuckBit) {
  FaultyMemory device(false);
  SIMUL_AttachDevice(0x40000, 0x40FFF, &device);
  ASSERT_EQ(Run("Data.Test D:0x40000--0x4000F"), "");
  EXPECT_EQ(Text(), "test passed.");
  ASSERT_EQ(Run("Data.Set D:0x40010 0x00"), "");
  ASSERT_EQ(Run("Data.Test D:0x40000--0x400FF"), "");
  // The inverted byte 0xFF came back with its stuck bit: written FB, read FF.
  EXPECT_EQ(Text(), "fail FB/FF at SD:0x40010");
  ASSERT_EQ(Run("Data.Test D:0x40000--0x400FF /Prime"), "");
  EXPECT_EQ(Text(), "fail 10/14 at SD:0x40010");
  // Written but not read back, the fault goes unseen.
  ASSERT_EQ(Run("Data.Test D:0x40000--0x400FF /Prime /WriteOnly"), "");
  EXPECT_EQ(Text(), "test passed.");
  // /NoBreak runs on over the fault until the user breaks, and reports
  // neither the fault nor a pass.
  for (const char* options : {"", " /Prime", " /PRANDOM"}) {
    WIN_SetBreakFlag(true);
    Run(std::string("Data.Test D:0x40000--0x400FF /NoBreak") + options);
    WIN_SetBreakFlag(false);
    EXPECT_EQ(Text().find("fail"), std::string::npos) << options << ": " << Text();
    EXPECT_EQ(Text().find("test passed."), std::string::npos) << options << ": " << Text();
    EXPECT_NE(Text().find("interrupted"), std::string::npos) << options << ": " << Text();
  }
  SIMUL_DetachDevice(&device);
}

}  // namespace

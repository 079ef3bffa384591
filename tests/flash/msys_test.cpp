// The flash formatting library: the write-combining buffer that turns the
// library's word writes into block writes, the progress scale, and
// FLASHFILE.MSYSDLL / Data.MSYS with a real shared library
// (tests/flash/plugins/msys_plugin.c) on the built-in simulator.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/message.h"
#include "core/zevfunc.h"
#include "emu/emumem.h"
#include "flash/flashmsys.h"
#include "tests/support/sim_debugger.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the write combiner by itself first, recording each block it hands on as one of these
// entries. The command tests then load real shared libraries, which call back into the host to
// write, read, print and report progress. Their return value arrives in the found flag, and target
// memory is read back separately to confirm the writes.
struct Write {
  std::uint32_t address;
  std::size_t count;
  Bytes first;  // up to the first four bytes
  bool operator==(const Write&) const = default;
};

std::vector<Write> Record(bool little, const std::function<void(MsysWriteCombiner&)>& steps) {
  std::vector<Write> writes;
  MsysWriteCombiner c(little, [&](std::uint32_t a, const std::uint8_t* b, std::size_t n) {
    // The bytes are copied because the entry outlives the callback. Four are enough to show the
    // byte order, while the count keeps the full length.
    writes.push_back({a, n, Bytes(b, b + std::min<std::size_t>(n, 4))});
  });
  steps(c);
  // Hands on the words still held in the buffer. Without it the last run of each case could be
  // missing from the list.
  c.Flush();
  return writes;
}

TEST(MsysWriteCombinerTest, ConsecutiveWordsBecomeOneWrite) {
  const std::vector<std::uint16_t> block3 = {1, 2, 3};
  const std::vector<std::uint16_t> big(3000, 0x5A5A);
  struct Case {
    const char* what;
    bool little;
    std::function<void(MsysWriteCombiner&)> steps;
    std::vector<Write> expect;
  };
  const Case cases[] = {
      {"two words", true,
       [](MsysWriteCombiner& c) {
         c.WriteWord(0x1000, 0x1234);
         c.WriteWord(0x1002, 0xABCD);
       },
       {{0x1000, 4, {0x34, 0x12, 0xCD, 0xAB}}}},
      {"a gap", true,
       [](MsysWriteCombiner& c) {
         c.WriteWord(0x1000, 0x1234);
         c.WriteWord(0x2000, 0x5678);
       },
       {{0x1000, 2, {0x34, 0x12}}, {0x2000, 2, {0x78, 0x56}}}},
      {"a block and a word", true,
       [&](MsysWriteCombiner& c) {
         // Three words end at 0x3006, exactly where the single word goes, so both leave as one
         // write of 8 bytes.
         c.WriteWords(0x3000, block3.data(), block3.size());
         c.WriteWord(0x3006, 4);
       },
       {{0x3000, 8, {1, 0, 2, 0}}}},
      {"big endian", false, [](MsysWriteCombiner& c) { c.WriteWord(0x1000, 0x1234); }, {{0x1000, 2, {0x12, 0x34}}}},
      // 3000 words do not fit the 4096 bytes: split behind 2048 words.
      {"a long block", true,
       [&](MsysWriteCombiner& c) { c.WriteWords(0x4000, big.data(), big.size()); },
       {{0x4000, 4096, {0x5A, 0x5A, 0x5A, 0x5A}}, {0x5000, 1904, {0x5A, 0x5A, 0x5A, 0x5A}}}},
      {"a full buffer", true,
       [](MsysWriteCombiner& c) {
         // Writes 2049 words, one more than the 4096 bytes hold. The last one goes out alone at
         // 0x8000 + 0x1000.
         for (std::uint32_t i = 0; i <= 2048; ++i) c.WriteWord(0x8000 + 2 * i, 0x0101);
       },
       {{0x8000, 4096, {1, 1, 1, 1}}, {0x9000, 2, {1, 1}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Record(c.little, c.steps), c.expect) << c.what;
}

TEST(MsysWriteCombinerTest, ProgressScale) {
  struct Case {
    std::uint32_t total, done;
    int expect;
  };
  // The scale runs from 0 to 200 and rounds down: 1 of 3 gives 66. More done than the total stays
  // at 200, and a total of 0 gives 0 without dividing.
  const Case cases[] = {{0, 5, 0}, {0, 0, 0}, {10, 5, 100}, {10, 20, 200}, {65535, 65535, 200}, {3, 1, 66}};
  for (const Case& c : cases) EXPECT_EQ(MSYS_ProgressValue(c.total, c.done), c.expect) << c.total << " " << c.done;
}

class MsysCommandTest : public SimDebuggerTest {
 protected:
  void SetUp() override {
    SimDebuggerTest::SetUp();
    ASSERT_EQ(Run("SYStem.Up"), "");
  }
  // Libraries are taken from the build tree, so the tests do not depend on the working directory.
  static std::string Library(const char* name) { return std::string(KVN_BINARY_DIR) + "/tests/plugins/" + name; }
  static Bytes Peek(std::uint32_t at, std::uint32_t length) {
    Bytes b(length);
    const AddressValue a{at, 0};
    EXPECT_EQ(EMU_ReadMemory(&a, b.data(), length), 1);
    return b;
  }
};

TEST_F(MsysCommandTest, TheLibraryReadsWhatItWroteAndItsResultIsFound) {
  struct Case {
    const char* command;
    const char* arguments;
    std::int32_t found;
  };
  // The library answers 0xABCD from its own read-back and 3000 as the number of matching words, so
  // these values cover the read callbacks too. The command names alternate because both lead to
  // the same entry.
  const Case cases[] = {
      {"FLASHFILE.MSYSDLL", "words", 0xABCD},
      {"Data.MSYS", "block", 3000},
      {"FLASHFILE.MSYSDLL", "progress", 7},
      {"Data.MSYS", "unknown", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // No case expects 55, so a flag left untouched by the command cannot pass.
    ZEV_FoundFlag() = 55;
    EXPECT_EQ(Run(std::string(c.command) + " \"" + Library("msysformat.so") + "\" " + c.arguments), "");
    EXPECT_EQ(ZEV_FoundFlag(), c.found);
  }
  EXPECT_EQ(Peek(0x10301000, 4), (Bytes{0x34, 0x12, 0xCD, 0xAB}));
  const Bytes block = Peek(0x10302000, 6000);
  // The last word, index 2999, is 3 * 2999 + 1 = 8998 or 0x2326, stored as 26 23 in the final two
  // of the 6000 bytes.
  EXPECT_EQ(block[2 * 2999], static_cast<std::uint8_t>(3 * 2999 + 1));
  EXPECT_EQ(block[2 * 2999 + 1], static_cast<std::uint8_t>((3 * 2999 + 1) >> 8));
}

TEST_F(MsysCommandTest, PrintedTextIsBoundedAndSplitIntoLines) {
  // The area may already hold lines, so only those added from here on are looked at.
  const std::size_t before = AREA_LineCount(0);
  EXPECT_EQ(Run("FLASHFILE.MSYSDLL \"" + Library("msysformat.so") + "\" print"), "");
  EXPECT_EQ(ZEV_FoundFlag(), 9);
  std::vector<std::string> lines;
  for (std::size_t i = before; i < AREA_LineCount(0); ++i) lines.push_back(AREA_LineText(0, i));
  ASSERT_FALSE(lines.empty());
  EXPECT_LT(lines[0].size(), 4096u);
  // The library prints 9999 letters p, then a newline and more text. The first line has to be cut
  // below 4096 characters and hold nothing but that letter.
  EXPECT_EQ(lines[0], std::string(lines[0].size(), 'p'));
}

TEST_F(MsysCommandTest, AMissingEntryIsFatalAndFindsNothing) {
  ZEV_FoundFlag() = 55;
  // Run gives no error text even though the load fails. The failure shows in the flag, which goes
  // from 55 to 0, and in the message line.
  EXPECT_EQ(Run("FLASHFILE.MSYSDLL \"" + Library("converternoprogress.so") + "\" -x"), "");
  EXPECT_EQ(ZEV_FoundFlag(), 0);
  char text[kMessageCells + 1] = {};
  WIN_CopyMessageText(text, sizeof text);
  // The message has to name the entry that was not found.
  EXPECT_NE(std::string(text).find("SetProgressFunction"), std::string::npos) << text;
}

}  // namespace

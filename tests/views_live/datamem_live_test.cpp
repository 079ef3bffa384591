// Data.COPY, Data.Test, Data.Find and Data.ComPare against QEMU's NIOS II
// system emulator through the GDB back-end; QEMU's monitor is the
// independent view of memory.  Skips when QEMU is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/message.h"
#include "tests/support/qemu_debugger.h"

namespace {

// Each test sends command lines built by RunF, then checks the resulting message through Text or
// the memory words through a QEMU monitor connection. The tests work at separate offsets from this
// base: 0x10000 and 0x30000 for copies, 0x40000 for memory tests, 0x50000 and 0x60000 for find and
// compare. Within a test the order of commands matters, since later steps rely on what earlier
// ones left in memory.
constexpr std::uint32_t kRam = 0x10000000;  // nios2-generic-nommu

class DataMemLiveTest : public QemuDebuggerTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    StartOn(qemugdb::WriteImage(dir_ / "prog.bin", {0}));
  }
  // Holds the outcome of the latest command, so read it before the next Run.
  static std::string Text() {
    char text[300];
    WIN_CopyMessageText(text, sizeof text);
    return text;
  }
  // The format goes through snprintf, so a literal percent sign is written %%, as in %%Long.
  // Arguments the format does not use are ignored, which lets one helper serve commands with one
  // to three numbers.
  static bool RunF(const char* format, std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0) {
    char line[200];
    std::snprintf(line, sizeof line, format, a, b, c);
    return Run(line);
  }
};

TEST_F(DataMemLiveTest, CopiesAreWhatQemuShows) {
  if (IsSkipped()) return;
  // Words 0x00010203, 0x04050607 ... over 64 KiB.
  ASSERT_TRUE(RunF("Data.PATTERN D:0x%x--0x%x /ByteCount", kRam + 0x10000, kRam + 0x1FFFF)) << Key();
  peers::Monitor monitor(target_->monitorPath());
  ASSERT_TRUE(monitor.ok());
  // Taken before the copy, because source and destination overlap and the copy overwrites these
  // words.
  const std::vector<std::uint32_t> before = monitor.Words(kRam + 0x10000, 8);
  // One byte up: from the end, so the data arrive intact.
  ASSERT_TRUE(RunF("Data.COPY D:0x%x--0x%x D:0x%x", kRam + 0x10000, kRam + 0x1FFFF, kRam + 0x10001)) << Key();
  const std::vector<std::uint32_t> after = monitor.Words(kRam + 0x10000, 3);
  ASSERT_EQ(after.size(), 3u);
  // Little-endian: before[0] is 0x03020100, so after[0] is 0x02010000. Byte 0 lies below the
  // destination and keeps its value.
  EXPECT_EQ(after[0], (before[0] << 8) | (before[0] & 0xFF));
  EXPECT_EQ(after[1], (before[1] << 8) | (before[0] >> 24));
  // Byte k of the range held k mod 256; after the move byte k holds k - 1.
  const std::vector<std::uint32_t> far = monitor.Words(kRam + 0x1F000, 1);
  ASSERT_EQ(far.size(), 1u);
  // Offset 0xF000 now holds FF 00 01 02. An ascending bytewise copy would have spread byte 0 over
  // the whole range.
  EXPECT_EQ(far[0], 0x020100FFu);
  // /Word to an odd destination keeps the bytes around it.
  ASSERT_TRUE(RunF("Data.Set D:0x%x %%Long 0xEEEEEEEE 0xEEEEEEEE", kRam + 0x30000)) << Key();
  ASSERT_TRUE(RunF("Data.Set D:0x%x %%Long 0x44332211", kRam + 0x30100)) << Key();
  ASSERT_TRUE(RunF("Data.COPY D:0x%x--0x%x D:0x%x /Word", kRam + 0x30100, kRam + 0x30103, kRam + 0x30001)) << Key();
  const std::vector<std::uint32_t> merged = monitor.Words(kRam + 0x30000, 2);
  ASSERT_EQ(merged.size(), 2u);
  // Bytes 11 22 33 44 land at 0x30001 to 0x30004, so each word keeps its EE bytes outside that
  // span.
  EXPECT_EQ(merged[0], 0x332211EEu);
  EXPECT_EQ(merged[1], 0xEEEEEE44u);
}

TEST_F(DataMemLiveTest, MemoryTestsPassAndFindAFault) {
  if (IsSkipped()) return;
  ASSERT_TRUE(RunF("Data.Test D:0x%x--0x%x /Prime", kRam + 0x40000, kRam + 0x4FFFF)) << Key();
  EXPECT_EQ(Text(), "test passed.");
  peers::Monitor monitor(target_->monitorPath());
  ASSERT_TRUE(monitor.ok());
  // Offset 4096 holds (48 + p) mod 253 with p = 0 in the first run.
  const std::vector<std::uint32_t> border = monitor.Words(kRam + 0x41000, 1);
  ASSERT_EQ(border.size(), 1u);
  // 4096 = 16 * 253 + 48, so the bytes are 30 31 32 33. The period shares no factor with a power
  // of two, so addresses 4096 apart hold different data.
  EXPECT_EQ(border[0], 0x33323130u);
  ASSERT_TRUE(RunF("Data.Test D:0x%x--0x%x /PRANDOM", kRam + 0x40000, kRam + 0x4FFFF)) << Key();
  EXPECT_EQ(Text(), "test passed.");
  // Checks the data the previous /PRANDOM run left behind, so nothing may write the range in
  // between.
  ASSERT_TRUE(RunF("Data.Test D:0x%x--0x%x /PRANDOM /ReadOnly", kRam + 0x40000, kRam + 0x4FFFF)) << Key();
  EXPECT_EQ(Text(), "test passed.");
  const std::vector<std::uint32_t> word = monitor.Words(kRam + 0x4A000, 1);
  ASSERT_EQ(word.size(), 1u);
  // The XOR changes the word whatever its value; only the byte at 0x4A002 differs, yet /Long
  // reports the whole word at 0x4A000.
  ASSERT_TRUE(RunF("Data.Set D:0x%x %%Long 0x%x", kRam + 0x4A000, word[0] ^ 0x00FF0000u)) << Key();
  ASSERT_TRUE(RunF("Data.Test D:0x%x--0x%x /PRANDOM /ReadOnly /Long", kRam + 0x40000, kRam + 0x4FFFF)) << Key();
  char expected[80];
  std::snprintf(expected, sizeof expected, "fail %08X/%08X at SD:0x%X", word[0], word[0] ^ 0x00FF0000u, kRam + 0x4A000);
  EXPECT_EQ(Text(), expected);
  // This range ends below the altered word.
  ASSERT_TRUE(RunF("Data.Test D:0x%x--0x%x", kRam + 0x40000, kRam + 0x40FFF)) << Key();
  EXPECT_EQ(Text(), "test passed.");
}

TEST_F(DataMemLiveTest, FindAndCompareOverQemuMemory) {
  if (IsSkipped()) return;
  ASSERT_TRUE(RunF("Data.Set D:0x%x--0x%x 0", kRam + 0x50000, kRam + 0x5FFFF)) << Key();
  ASSERT_TRUE(RunF("Data.Set D:0x%x--0x%x 0", kRam + 0x60000, kRam + 0x6FFFF)) << Key();
  // Offset 3839 is 0xEFF, so the pair straddles a 256-byte boundary.
  ASSERT_TRUE(RunF("Data.Set D:0x%x 0xA5 0x5A", kRam + 0x50000 + 3839)) << Key();
  ASSERT_TRUE(RunF("Data.Find D:0x%x--0x%x 0xA5 0x5A", kRam + 0x50000, kRam + 0x5FFFF)) << Key();
  char expected[120];
  std::snprintf(expected, sizeof expected, "data A5 5A found in SD:0x%X--0x%X at SD:0x%X", kRam + 0x50000,
                kRam + 0x5FFFF, kRam + 0x50000 + 3839);
  EXPECT_EQ(Text(), expected);
  ASSERT_TRUE(RunF("Data.ComPare D:0x%x--0x%x D:0x%x", kRam + 0x50000, kRam + 0x5FFFF, kRam + 0x60000)) << Key();
  // Both bytes differ from the zeroed second range, but the message names the first difference
  // only.
  std::snprintf(expected, sizeof expected, "difference A5/00 found in SD:0x%X--0x%X/SD:0x%X at SD:0x%X/SD:0x%X",
                kRam + 0x50000, kRam + 0x5FFFF, kRam + 0x60000, kRam + 0x50000 + 3839, kRam + 0x60000 + 3839);
  EXPECT_EQ(Text(), expected);
}

}  // namespace

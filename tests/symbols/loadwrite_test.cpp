// The block writer: the messages that a loaded block becomes (widths, heads
// and tails, read-modify-write of units, verify and PVERIFY), and the reads
// of Data.SAVE up to the top of the address space.
#include <gtest/gtest.h>

#include <vector>

#include "emu/emumsg.h"
#include "emu/emuvm.h"
#include "symbols/load.h"
#include "tests/support/load_fixture.h"

namespace {

struct Sent {
  int code;
  std::uint32_t offset;
  std::uint32_t count;
  std::uint32_t width;
};
std::vector<Sent> g_sent;

// Records every memory message and lets the memory image answer it.
int Recorder(EmuMessage& m, std::uint32_t lengthWord, std::int32_t header) {
  if (m.Code() == 10 || m.Code() == 11)
    g_sent.push_back(Sent{m.Code(), m.Word(kEmuParam0), m.Word(kEmuParam2), m.Word(kEmuParam3)});
  return VM_ExecuteMessage(m, lengthWord, header);
}

class WriteTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, &Recorder);
    LOAD_ResetLoadOptions();
    LOAD_InitJob(false);
    LOAD_WriteState() = LoadWriteState{};
    g_sent.clear();
  }
  static std::vector<Sent> Writes() {
    std::vector<Sent> w;
    for (const Sent& s : g_sent)
      if (s.code == 11) w.push_back(s);
    return w;
  }
  static int WriteAt(std::uint32_t address, std::uint32_t length) {
    std::vector<std::uint8_t> data(length);
    for (std::uint32_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(0x40 + i);
    return LOAD_WriteBlock(AddressValue{address, 0}, length, data.data());
  }
};

TEST_F(WriteTest, NaturalWidthsWithHeadAndTail) {
  struct Case {
    std::uint32_t address, length;
    std::vector<std::vector<std::uint32_t>> messages;  // offset, count, width
  };
  for (const Case& c : {
           Case{0x10000000, 7, {{0x10000000, 7, 1}}},
           Case{0x10000000, 32, {{0x10000000, 32, 4}}},
           Case{0x10000002, 40, {{0x10000002, 2, 2}, {0x10000004, 36, 4}, {0x10000028, 2, 2}}},
           Case{0x10000001, 40, {{0x10000001, 3, 1}, {0x10000004, 36, 4}, {0x10000028, 1, 1}}},
           Case{0x10000002, 30, {{0x10000002, 30, 2}}},
       }) {
    g_sent.clear();
    ASSERT_EQ(WriteAt(c.address, c.length), 1);
    const std::vector<Sent> w = Writes();
    ASSERT_EQ(w.size(), c.messages.size()) << std::hex << c.address << " " << c.length;
    for (std::size_t i = 0; i < w.size(); ++i) {
      EXPECT_EQ(w[i].offset, c.messages[i][0]) << i;
      EXPECT_EQ(w[i].count, c.messages[i][1]) << i;
      EXPECT_EQ(w[i].width, c.messages[i][2]) << i;
    }
  }
  EXPECT_EQ(Memory(0x10000002, 3), (std::vector<std::uint8_t>{0x40, 0x41, 0x42}));
}

TEST_F(WriteTest, UnitsReadModifyWriteTheirPartialWords) {
  LOAD_Settings().accessUnit = 2;
  LOAD_WriteState().splitUnit = 2;
  Fill(0x10000000, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22});
  g_sent.clear();
  ASSERT_EQ(WriteAt(0x10000001, 5), 1);
  // The word at 0 is read and written back, the words at 2 and 4 go in one run.
  ASSERT_GE(g_sent.size(), 3u);
  const std::vector<Sent> w = Writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].offset, 0x10000000u);
  EXPECT_EQ(w[0].count, 2u);
  EXPECT_EQ(w[1].offset, 0x10000002u);
  EXPECT_EQ(w[1].count, 4u);
  EXPECT_EQ(w[1].width, 2u);
  EXPECT_EQ(Memory(0x10000000, 8), (std::vector<std::uint8_t>{0xAA, 0x40, 0x41, 0x42, 0x43, 0x44, 0x11, 0x22}));
  // BYTE writes byte by byte in one run.
  LOAD_Settings().accessUnit = 1;
  g_sent.clear();
  ASSERT_EQ(WriteAt(0x10000000, 8), 1);
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0].width, 1u);
}

TEST_F(WriteTest, PartialVerifyChecksEverySixteenthBlock) {
  LOAD_Settings().partialVerify = 15;
  std::vector<int> verified;
  for (int block = 1; block <= 33; ++block) {
    g_sent.clear();
    ASSERT_EQ(WriteAt(0x10000000 + static_cast<std::uint32_t>(block) * 16, 16), 1);
    bool read = false;
    for (const Sent& s : g_sent) read = read || s.code == 10;
    if (read) verified.push_back(block);
  }
  EXPECT_EQ(verified, (std::vector<int>{1, 17, 33}));
}

// With asynchronous writes a verified block waits in the write-behind
// queue; drained, it goes out as the write and then a compare of the same
// bytes, and the formats' steps are short while anything waits.
TEST_F(WriteTest, VerifiedBlocksWaitInTheQueue) {
  LOAD_WriteState().asyncWrites = true;
  LOAD_Settings().verifyMode = 1;
  ASSERT_EQ(WriteAt(0x10000000, 16), 1);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_TRUE(LOAD_WritesQueued());
  EXPECT_EQ(LOAD_WriteState().queuedBytes, 16u);
  EXPECT_EQ(LOAD_CurrentJob().progressInterval, 30u);
  ASSERT_EQ(LOAD_DrainWrites(), 1);
  EXPECT_FALSE(LOAD_WritesQueued());
  EXPECT_EQ(LOAD_CurrentJob().progressInterval, 1000u);
  std::vector<int> codes;
  for (const Sent& m : g_sent) codes.push_back(m.code);
  EXPECT_EQ(codes, (std::vector<int>{11, 10}));
  EXPECT_EQ(Memory(0x10000000, 2), (std::vector<std::uint8_t>{0x40, 0x41}));
  EXPECT_EQ(LOAD_State().bytesDone, 16u);
  // A block that comes while one waits drains the queue first, in order.
  ASSERT_EQ(WriteAt(0x10000010, 16), 1);
  g_sent.clear();
  ASSERT_EQ(WriteAt(0x10000020, 16), 1);
  ASSERT_GE(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[0].offset, 0x10000010u);
  // The flush at the end of a load sends the rest and switches
  // asynchronous writes off.
  LOAD_FlushWrites();
  EXPECT_FALSE(LOAD_WritesQueued());
  EXPECT_FALSE(LOAD_WriteState().asyncWrites);
  EXPECT_EQ(Memory(0x10000020, 1), std::vector<std::uint8_t>{0x40});
}

TEST_F(WriteTest, NoCodeWritesNothing) {
  LOAD_Settings().code = false;
  ASSERT_EQ(WriteAt(0x10000000, 16), 1);
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(WriteTest, SaveReadsStopAtTheTopOfTheAddressSpace) {
  LoadSettings& s = LOAD_Settings();
  s.rangeStart = AddressValue{0xFFFFFF00u, 0};
  s.rangeEnd = AddressValue{0xFFFFFFFFu, 0x3F100000u};
  LOAD_RestartSaveRange();
  std::vector<std::uint8_t> buffer(0x80);
  std::uint32_t total = 0;
  for (int i = 0; i < 5; ++i) {
    AddressValue at;
    std::uint32_t n = static_cast<std::uint32_t>(buffer.size());
    if (LOAD_ReadBlock(7, &at, buffer.data(), &n) == 0) break;
    EXPECT_EQ(at.offset, 0xFFFFFF00u + total);
    total += n;
  }
  EXPECT_EQ(total, 0x100u);
  std::uint32_t n = 0x80;
  AddressValue at;
  EXPECT_EQ(LOAD_ReadBlock(7, &at, buffer.data(), &n), 0);
  EXPECT_EQ(LOAD_ReadBlock(256, &at, buffer.data(), &n), 0);
}

}  // namespace

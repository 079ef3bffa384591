// Data.Set, Data.Out, Data.In, Data.STRING, Data.PATTERN, Data.TestList and
// the PER.Set sub-commands against the memory image.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/area.h"
#include "emu/emumsg.h"
#include "emu/emusystem.h"
#include "tests/views/views_fixture.h"
#include "emu/map.h"
#include "views/datalog.h"
#include "views/dataset.h"
#include "views/dump.h"
#include "emu/marks.h"
#include "window/win.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class DataSetTest : public ViewsTest {};

// The first command ends at 0x1000 + 2 * 4 = 0x1008, which is where the next value goes. A command
// without a format writes bytes, so 3 takes only 0x1008 and the word lands on the odd address
// 0x1009, low byte first. The eleven bytes read back cover all three commands without a gap.
TEST_F(DataSetTest, ValuesWithoutAddressContinueThePreviousSet) {
  ASSERT_TRUE(Run("Data.Set P:0x1000 %Long 1 2")) << Key();
  EXPECT_EQ(DATA_ContinuationAddress().offset, 0x1008u);
  ASSERT_TRUE(Run("Data.Set 3")) << Key();
  ASSERT_TRUE(Run("Data.Set %Word 0x4455")) << Key();
  EXPECT_EQ(Peek(AddressValue{0x1000, kProgram}, 11), (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 3, 0x55, 0x44}));
  // An address in the command overrides the continuation.
  ASSERT_TRUE(Run("Data.Set 0x1010 0x77 0x88")) << Key();
  EXPECT_EQ(Peek(AddressValue{0x1010, 0}, 2), (Bytes{0x77, 0x88}));
}

TEST_F(DataSetTest, MaskedValuesKeepTheOtherBits) {
  Poke(AddressValue{0x1000, kData}, {0xF0, 0x0F});
  // An x digit keeps the bit in memory. 0xF0 loses its upper four bits to the zeros and keeps its
  // lower four, which gives 0x00; the plain 0x11 then replaces all of 0x0F.
  ASSERT_TRUE(Run("Data.Set D:0x1000 0y0000xxxx 0x11")) << Key();
  EXPECT_EQ(Peek(AddressValue{0x1000, kData}, 2), (Bytes{0x00, 0x11}));
}

TEST_F(DataSetTest, RangeFillsRepeatTheList) {
  ASSERT_TRUE(Run("Data.Set D:0x2000--0x2FFF 0x12 0x34")) << Key();
  const Bytes filled = Peek(AddressValue{0x2000, kData}, 0x1000);
  for (std::size_t i = 0; i < filled.size(); ++i) ASSERT_EQ(filled[i], i % 2 ? 0x34 : 0x12) << i;
  // The range includes its last address, so the continuation is one past 0x2FFF.
  EXPECT_EQ(DATA_ContinuationAddress().offset, 0x3000u);
  // A list longer than the first chunk keeps its phase across chunks.
  std::string list = "Data.Set D:0x4000--0x4BFF";
  // The trailing dot makes the numbers decimal, and % 251 keeps each within a byte. The 0xC00 =
  // 3072 bytes take ten passes of the 300 values and 72 more, so a list restarted at a chunk
  // border would show as a mismatch.
  for (int i = 0; i < 300; ++i) list += " " + std::to_string(i % 251) + ".";
  ASSERT_TRUE(Run(list)) << Key();
  const Bytes long_fill = Peek(AddressValue{0x4000, kData}, 0xC00);
  for (std::size_t i = 0; i < long_fill.size(); ++i) ASSERT_EQ(long_fill[i], (i % 300) % 251) << i;
}

TEST_F(DataSetTest, AnOddRangeWithWordsWarnsAndStillFills) {
  // 0x2000--0x2102 is 0x103 = 259 bytes: 129 words and one byte over. That last byte gets the low
  // half of the word, 0xCD. The command succeeds although it leaves a message key.
  ASSERT_TRUE(Run("Data.Set D:0x2000--0x2102 %Word 0xABCD")) << Key();
  EXPECT_EQ(Key(), "#emu_erralign");
  const Bytes filled = Peek(AddressValue{0x2000, kData}, 0x103);
  EXPECT_EQ(filled[0], 0xCD);
  EXPECT_EQ(filled[1], 0xAB);
  EXPECT_EQ(filled[0x102], 0xCD);
}

TEST_F(DataSetTest, OutWritesEveryUnitToTheSameAddress) {
  Poke(AddressValue{0x3000, kData}, {0, 0, 0});
  ASSERT_TRUE(Run("Data.Out D:0x3000 1 2 3")) << Key();
  // Only the last unit, 3, remains at 0x3000 and the neighbours stay 0. The continuation still
  // moves on by the three bytes sent, as it does for Data.Set.
  EXPECT_EQ(Peek(AddressValue{0x3000, kData}, 3), (Bytes{3, 0, 0}));
  EXPECT_EQ(DATA_ContinuationAddress().offset, 0x3003u);
}

TEST_F(DataSetTest, InReadsOneToTwentyUnits) {
  Poke(AddressValue{0x5000, kData}, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  ASSERT_TRUE(Run("Data.In D:0x5000 2 /Word")) << Key();
  // Both units show 2211 because the address does not advance between reads.
  EXPECT_EQ(MessageText(), "D:0x5000 = 2211 2211");
  ASSERT_TRUE(Run("Data.In D:0x5000 /Long /BE")) << Key();
  EXPECT_EQ(MessageText(), "D:0x5000 = 11223344");
  EXPECT_FALSE(Run("Data.In D:0x5000 0"));
  EXPECT_EQ(Key(), "##cbf_valtoosmall");
  EXPECT_FALSE(Run("Data.In D:0x5000 21."));
  EXPECT_EQ(Key(), "##cbf_valtoolarge");
  // Twenty Quad units take 350 characters: nothing is cut before the
  // message line's own end.
  ASSERT_TRUE(Run("Data.In D:0x5000 20. /Quad")) << Key();
  EXPECT_EQ(MessageText().size(), 255u);
  // These 28 characters are the address part, the first unit and the space after it.
  EXPECT_EQ(MessageText().substr(0, 28), "D:0x5000 = 8877665544332211 ");
}

TEST_F(DataSetTest, PatternsByKind) {
  ASSERT_TRUE(Run("Data.PATTERN D:0x6000--0x6009 /ByteShift")) << Key();
  EXPECT_EQ(Peek(AddressValue{0x6000, kData}, 10), (Bytes{1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80, 1, 2}));
  ASSERT_TRUE(Run("Data.PATTERN D:0x6000--0x6005 /WordCount")) << Key();
  EXPECT_EQ(Peek(AddressValue{0x6000, kData}, 6), (Bytes{0, 0, 1, 0, 2, 0}));
  ASSERT_TRUE(Run("Data.PATTERN D:0x6000--0x601F")) << Key();
  // The second 16-byte record is checked, so the text must be the record's own address and not the
  // start of the range.
  const Bytes address = Peek(AddressValue{0x6010, kData}, 16);
  EXPECT_EQ(std::string(address.begin(), address.begin() + 8), "00006010");
  EXPECT_EQ(Bytes(address.begin() + 8, address.end()), (Bytes{1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80}));
}

TEST_F(DataSetTest, PrandomIsTheDrand48Sequence) {
  ASSERT_TRUE(Run("Data.PATTERN D:0x7000--0x700F /PRANDOM")) << Key();
  const Bytes first = Peek(AddressValue{0x7000, kData}, 16);
  // jrand48 advances this array on each call, so the loop builds the expected sequence
  // independently of the command.
  unsigned short state[3] = {0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const auto expected = static_cast<std::uint32_t>(jrand48(state));
    // The words are stored low byte first. The top byte is cast before the shift because a
    // promoted int could be shifted into its sign bit.
    const std::uint32_t got = first[4 * i] | (first[4 * i + 1] << 8) | (first[4 * i + 2] << 16) |
                              (static_cast<std::uint32_t>(first[4 * i + 3]) << 24);
    EXPECT_EQ(got, expected) << i;
  }
  // The random fill overwrites the range, so the last comparison holds only if /PRANDOM starts its
  // sequence again on each command.
  ASSERT_TRUE(Run("Data.PATTERN D:0x7000--0x700F /RANDOM")) << Key();
  ASSERT_TRUE(Run("Data.PATTERN D:0x7000--0x700F /PRANDOM")) << Key();
  EXPECT_EQ(Peek(AddressValue{0x7000, kData}, 16), first);
}

TEST_F(DataSetTest, StringPrintsIntoTheMessageArea) {
  // The test reads area 0, so one must exist before the command prints.
  if (AREA_Count() == 0) AREA_Create(80, 20);
  Poke(AddressValue{0x8000, kData}, {'h', 'e', 'l', 'l', 'o', 0, 'x'});
  ASSERT_TRUE(Run("Data.STRING D:0x8000--0x8007")) << Key();
  const std::size_t lines = AREA_LineCount(0);
  ASSERT_GT(lines, 0u);
  bool found = false;
  for (std::size_t i = 0; i < lines; ++i) found = found || AREA_LineText(0, i).find("hello") != std::string::npos;
  EXPECT_TRUE(found);
  EXPECT_FALSE(Run("Data.STRING D:0x8000--0x9001"));
  EXPECT_EQ(Key(), "##cbf_valtoolarge");
}

TEST_F(DataSetTest, PerSetFieldWritesTheMaskedBits) {
  Poke(AddressValue{0x9000, kData}, {0xA5});
  // The value is shifted to the lowest bit of the mask: 3 becomes 0x30, and the low half of 0xA5
  // is kept, giving 0x35.
  ASSERT_TRUE(Run("PER.Set.Field D:0x9000 0xF0 3")) << Key();
  EXPECT_EQ(Peek(AddressValue{0x9000, kData}, 1), (Bytes{0x35}));
  EXPECT_FALSE(Run("PER.Set.Field D:0x9000 1 2 3 4 5"));
  EXPECT_EQ(Key(), "##cbf_serror");
}

TEST_F(DataSetTest, PerSetIndexWritesIndexThenData) {
  Poke(AddressValue{0x9100, kData}, {0x07, 0x00});
  ASSERT_TRUE(Run("PER.Set.SaveIndex D:0x9100 0x02 0x03 D:0x9101 0x44")) << Key();
  // 0x9100 must hold its earlier 0x07 again after the command, while the data byte 0x44 stays at
  // 0x9101.
  EXPECT_EQ(Peek(AddressValue{0x9100, kData}, 2), (Bytes{0x07, 0x44}));
  EXPECT_FALSE(Run("PER.Set.Index D:0x9100 0x02"));
  EXPECT_EQ(Key(), "##cbf_serror");
}

// A back end whose memory ignores writes: read-only memory.
std::vector<std::uint8_t> g_rom(0x10000, 0x5A);
// Code 10 is answered with data. Any other message, writes included, gets the same status 1 but
// changes nothing, so only reading back can reveal that a write had no effect.
int RomExecutor(EmuMessage& m, std::uint32_t, std::int32_t) {
  if (m.Code() == 10) {
    const std::uint32_t offset = m.Word(kEmuParam0) & 0xFFFF;
    const std::uint32_t count = m.Word(kEmuParam2);
    for (std::uint32_t i = 0; i < count; ++i) m.Payload()[i] = g_rom[(offset + i) & 0xFFFF];
    m.SetReplyLength(static_cast<std::uint16_t>(count));
  }
  m.SetStatus(1);
  return 16;
}

TEST_F(DataSetTest, TestListFindsReadOnlyMemoryAndLeavesItUnchanged) {
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, &RomExecutor);
  EMU_SelectMessageEntry(0);
  std::uint32_t flags[32] = {};
  const AddressValue rom{0x1000, kData};
  EXPECT_EQ(DATA_TestMemoryMarks(rom, 32, flags, 0), 1);
  EXPECT_EQ(flags[0], kTestReadOnly);
  EXPECT_EQ(flags[31], kTestReadOnly);
  EXPECT_EQ(g_rom[0x1000], 0x5A);
  // Without a registered back end the calls below work on the memory image again.
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, nullptr);
  EMU_SelectMessageEntry(0);
  // RAM of the memory image: the probe bytes come back as they were.
  Poke(AddressValue{0x1000, kData}, Bytes(16, 0x3C));
  EXPECT_EQ(DATA_TestMemoryMarks(rom, 32, flags, 0), 1);
  EXPECT_EQ(flags[0], 0u);
  EXPECT_EQ(Peek(AddressValue{0x1000, kData}, 16), Bytes(16, 0x3C));
  EXPECT_TRUE(Run("Data.TestList D:0x1000--0x2FFF /64K")) << Key();
  EXPECT_EQ(DATA_TestAlignment(), 0x10000u);
}

// A back end that reads and writes like RAM but refuses the write after a
// given number of writes: a restore that fails.
std::vector<std::uint8_t> g_ram(0x10000, 0x3C);
// Counts the writes still accepted; a test sets it before use. With 1, the first write passes and
// leaves 0, the second is refused, and so is each one after it as the count goes on falling below
// zero.
int g_writesLeft = 0;
int FlakyExecutor(EmuMessage& m, std::uint32_t, std::int32_t) {
  const std::uint32_t offset = m.Word(kEmuParam0) & 0xFFFF;
  const std::uint32_t count = m.Word(kEmuParam2);
  if (m.Code() == 10) {
    for (std::uint32_t i = 0; i < count; ++i) m.Payload()[i] = g_ram[(offset + i) & 0xFFFF];
    m.SetReplyLength(static_cast<std::uint16_t>(count));
  } else if (m.Code() == 11) {
    if (g_writesLeft-- <= 0) {
      m.SetStatus(16);
      return 16;
    }
    for (std::uint32_t i = 0; i < count; ++i) g_ram[(offset + i) & 0xFFFF] = m.Payload()[i];
  }
  m.SetStatus(1);
  return 16;
}

TEST_F(DataSetTest, TestListReportsARestoreThatFailed) {
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, &FlakyExecutor);
  EMU_SelectMessageEntry(0);
  std::uint32_t flags[16] = {};
  g_writesLeft = 1;  // the probe is written, its restore is refused
  // The call still returns 1; the failed restore shows in the flags and the message key.
  EXPECT_EQ(DATA_TestMemoryMarks(AddressValue{0x1000, kData}, 16, flags, 0), 1);
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, nullptr);
  EMU_SelectMessageEntry(0);
  EXPECT_EQ(flags[0], kTestWriteFail);
  EXPECT_NE(Key(), "");  // the failure is shown, not hidden behind "ok"
}

TEST_F(DataSetTest, AFailedWriteKeepsContinuationLogAndWindow) {
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, &FlakyExecutor);
  EMU_SelectMessageEntry(0);
  // A refused restore in another test can leave probe bytes in g_ram, and the dump below expects
  // 0x3C after the written bytes.
  std::fill(g_ram.begin(), g_ram.end(), 0x3C);
  g_writesLeft = 1;  // the first Data.Set is written, the second refused
  ASSERT_TRUE(Run("Data.dump D:0x1000 /Byte")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Run("Data.Set D:0x1000 1 2")) << Key();
  // Drops the entries of the successful write, so what is found below comes from the refused one.
  DATA_ClearLog();
  EXPECT_FALSE(Run("Data.Set D:0x2000 5 6"));
  EXPECT_NE(Key(), "");
  // The next values still go after the last bytes that were written.
  EXPECT_EQ(DATA_ContinuationAddress().offset, 0x1002u);
  // The log stopped at the failing write, which is its last entry.
  EXPECT_NE(DATA_LogStopState(), 0);
  const std::vector<LogEntry> entries = DATA_LogEntries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().kind, kDataLogWrite + 1);
  EXPECT_EQ(entries.back().address.offset, 0x2000u);
  // The window stays and shows what was written before.
  EXPECT_EQ(Top(), w);
  w->redraw |= kRedrawFull;
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 9), " 01 02 3C");
  EMU_RegisterBackEnd(EmuBackEnd::DirectLink, nullptr);
  EMU_SelectMessageEntry(0);
}

TEST_F(DataSetTest, ModifyDialogBuildsTheCommands) {
  struct Case {
    ModifyDialogState state;
    const char* command;
  };
  // The other cases are copies of this state with a few fields changed. The hll fields wrap the
  // target in v.address() or the range in v.range(), and a copy without a target, like an empty
  // state, gives no command.
  ModifyDialogState fill;
  fill.address = "D:0x100--0x1FF";
  fill.width = 2;
  fill.data = "0x1234";
  ModifyDialogState copy = fill;
  copy.operation = 3;
  copy.target = "sym";
  copy.hllTarget = 1;
  ModifyDialogState noTarget = copy;
  noTarget.target.clear();
  ModifyDialogState sum = fill;
  sum.operation = 5;
  sum.hllAddress = 1;
  ModifyDialogState none;
  const Case cases[] = {
      {fill, "Data.Set D:0x100--0x1FF %Word 0x1234"},
      {copy, "Data.COPY D:0x100--0x1FF v.address(sym)"},
      {noTarget, ""},
      {sum, "Data.SUM v.range(D:0x100--0x1FF) /CRC16"},
      {none, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DATA_BuildModifyCommand(c.state), c.command);
  // Without arguments the command opens the dialog instead of writing.
  EXPECT_TRUE(Run("Data.Set"));
  ASSERT_NE(Top(), nullptr);
  EXPECT_EQ(Top()->title, "Modify Memory");
}

}  // namespace

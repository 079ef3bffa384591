// The operations of the built-in list columns: numbers, data lanes, cycle
// names, times and clocks, levels, marks and the sample columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/sym_program.h"
#include "tests/support/sim_debugger.h"
#include "tests/trace/column_fixture.h"
#include "symbols/symlife.h"
#include "trace/core/tracesave.h"
#include "trace/group.h"

namespace {

// Runs the display, value, compare and difference functions of the list columns against records
// filled in by hand. Most tests set fields of the middle record of row_, print a cell through
// Shown, and parse a condition into a slot through ParseCondition before handing that slot to the
// matching compare function. Compare functions return 0 for a match, while difference functions
// return 1 when two records differ. Column settings and item configuration are globals that the
// fixture resets on both sides of a test. Hooks and services that a test registers are taken back
// by the test itself.
class ColumnTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    ANA_ColumnSettings() = ColumnSettings{};
    ANA_ItemConfig() = ItemConfig{};
  }
  void TearDown() override {
    ANA_ColumnSettings() = ColumnSettings{};
    ANA_ItemConfig() = ItemConfig{};
    KvnTest::TearDown();
  }
  TraceRecord& Record() { return row_.record(); }
  RecordRow row_;
};

// ---- Number formatter ---------------------------------------------------------------------------

struct NumberCase {
  std::int64_t value;
  int bytes;
  // 0 is hex, 1 decimal, 2 binary and 3 characters. 0x11 is decimal with a sign.
  int format;
  const char* text;
};

class NumberTest : public ColumnTest, public ::testing::WithParamInterface<NumberCase> {};

// Adapter that gives ANA_FormatNumber the signature of a display function, so that Shown can
// capture its output. The value travels in the time argument, the byte count and the format in the
// item.
void PrintNumber(const TraceRecord*, const ListItem& item, TraceObject*, std::int32_t, std::int64_t time) {
  ANA_FormatNumber(time, item.byteCount, item.mask);
}

TEST_P(NumberTest, Text) {
  const NumberCase& c = GetParam();
  ListItem item;
  item.byteCount = c.bytes;
  item.mask = static_cast<std::uint8_t>(c.format);
  EXPECT_EQ(Shown(&PrintNumber, nullptr, item, nullptr, c.value), c.text) << c.value;
}

// Digits follow the byte count, so 0x12345 in 3 bytes prints as 012345. A value of -1 stands for
// no value and prints nothing up to 4 bytes, but with 8 bytes it is a valid number and prints as
// sixteen F. Characters come lowest byte first, so 0x4142 reads BA.
INSTANTIATE_TEST_SUITE_P(
    Formats, NumberTest,
    ::testing::Values(NumberCase{0xAB, 1, 0, "AB"}, NumberCase{0x1A5, 2, 0, "01A5"},
                      NumberCase{0x12345, 3, 0, "012345"}, NumberCase{0x1234, 4, 0, "00001234"},
                      NumberCase{0x1234, 8, 0, "0000000000001234"}, NumberCase{-1, 4, 0, ""},
                      NumberCase{-1, 2, 1, ""}, NumberCase{-1, 8, 0, "FFFFFFFFFFFFFFFF"},
                      NumberCase{5, 1, 2, "00000101"}, NumberCase{0x0102, 2, 2, "0000000100000010"},
                      NumberCase{0x4142, 2, 3, "'BA'"}));

TEST_F(ColumnTest, DecimalFormatsUseTheDecimalPrinters) {
  ListItem item;
  item.byteCount = 4;
  item.mask = 1;
  const std::string unsignedText = Shown(&PrintNumber, nullptr, item, nullptr, 1234);
  // The decimal printers choose their own padding, so the test looks for the digits and not for an
  // exact cell.
  EXPECT_NE(unsignedText.find("1234"), std::string::npos);
  item.byteCount = 8;
  item.mask = 0x11;
  const std::string wide = Shown(&PrintNumber, nullptr, item, nullptr, -5);
  EXPECT_NE(wide.find("-5"), std::string::npos);
}

// ---- Data columns --------------------------------------------------------------------------------

TEST_F(ColumnTest, TwoByteBusWithTheUpperLaneOnly) {
  ANA_ItemConfig().dataBusBytes = 2;
  TraceRecord& record = Record();
  // Lane 1 is enabled and lane 0 is not, although data[0] holds a byte. That 0x11 must not appear
  // in any column.
  record.laneMask = 0x2;
  record.data[0] = 0x11;
  record.data[1] = 0xAB;
  ListItem any = MakeItem("d.any", 4);
  ListItem byte = MakeItem("d.B", 2);
  byte.byteCount = 1;
  ListItem word = MakeItem("d.W", 4);
  word.byteCount = 2;
  // Lanes print from the highest to the lowest, and a disabled lane leaves two blanks: AB for lane
  // 1, then the gap of lane 0.
  EXPECT_EQ(Shown(&ANA_ShowDataAny, &record, any), "AB  ");
  EXPECT_EQ(ANA_ValueDataAny(record, any, nullptr), 0xAB);
  EXPECT_EQ(Shown(&ANA_ShowDataByte, &record, byte), "AB");
  EXPECT_EQ(ANA_ValueDataByte(record, byte, nullptr), 0xAB);
  // A word needs both of its lanes. With one missing the cell is empty and the value is -1.
  EXPECT_EQ(Shown(&ANA_ShowDataWord, &record, word), "");
  EXPECT_EQ(ANA_ValueDataWord(record, word, nullptr), -1);
}

TEST_F(ColumnTest, RecordsWithoutDataShowFillers) {
  ANA_ItemConfig().dataBusBytes = 4;
  TraceRecord& record = Record();
  // Bit 31 says that the enabled lanes, here 1 and 2, carry no data. On a bus of four bytes the
  // cell is then blank for lane 3, XX for lanes 2 and 1, and blank for lane 0.
  record.laneMask = 0x80000006u;
  ListItem any = MakeItem("d.any", 8);
  EXPECT_EQ(Shown(&ANA_ShowDataAny, &record, any), "  XXXX  ");
  EXPECT_EQ(ANA_ValueDataAny(record, any, nullptr), -1);
  EXPECT_EQ(Shown(&ANA_ShowDataByte, &record, MakeItem("d.B", 2)), "XX");
  EXPECT_EQ(Shown(&ANA_ShowDataWord, &record, MakeItem("d.W", 4)), "XXXX");
  // 0x10000 is one above the largest 16-bit word, so it cannot be mistaken for recorded data. It
  // also differs from the -1 of a word whose lanes are missing.
  EXPECT_EQ(ANA_ValueDataWord(record, MakeItem("d.W", 4), nullptr), 0x10000);
  EXPECT_EQ(Shown(&ANA_ShowDataLong, &record, MakeItem("d.L", 8)), "XXXXXXXX");
  EXPECT_EQ(ANA_RecordDataValue(record), -1);
}

TEST_F(ColumnTest, DataValueTakesTheEnabledLanesHighestFirst) {
  TraceRecord& record = Record();
  // Each lane gets a byte that names it, 0x10 + lane, so the expected values show which lanes were
  // taken and in which order.
  for (int k = 0; k < 8; ++k) record.data[k] = static_cast<std::uint8_t>(0x10 + k);
  record.laneMask = 0x0D;  // lanes 0, 2, 3
  // The gap at lane 1 is closed and not filled with zero: lanes 3, 2 and 0 give 13, 12 and 10.
  EXPECT_EQ(ANA_RecordDataValue(record), 0x131210);
  // The lanes are taken from the low byte alone, so the bits up here must not add data bytes.
  // Lanes 3 and 2 give 0x1312.
  record.laneMask = 0x0C000000u | 0x0C;  // bit 27 is the flag
  std::uint32_t value = 0;
  int flag = 0;
  EXPECT_EQ(ANA_RecordValueAndFlag(record, &value, &flag), 1);
  EXPECT_EQ(value, 0x1312u);
  EXPECT_EQ(flag, 1);
  // The mask is not zero, yet it enables no lane, so a test of the whole mask against zero would
  // not be enough.
  record.laneMask = 0x100;  // no lane of the low byte
  EXPECT_EQ(ANA_RecordDataValue(record), -1);
}

TEST_F(ColumnTest, LaneColumns) {
  TraceRecord& record = Record();
  record.data[2] = 0x5A;
  record.data[3] = 0xC3;
  record.laneMask = 0x0C;
  ListItem lane2 = MakeItem("d.B2", 2);
  // The low three bits are the lane, here 2. The bits above them hold access code 2, which asks
  // for exactly that lane.
  lane2.channel = 0x10 | 2;
  ListItem lane0 = MakeItem("d.B0", 2);
  lane0.channel = 0x10 | 0;
  EXPECT_EQ(ANA_ValueDataLane(record, lane2, nullptr), 0x5A);
  EXPECT_EQ(Shown(&ANA_ShowDataLane, &record, lane2), "5A");
  // 256 is one above the largest byte and stands for a lane that is not enabled, so a real 0x00
  // stays distinct from it.
  EXPECT_EQ(ANA_ValueDataLane(record, lane0, nullptr), 256);
  EXPECT_EQ(Shown(&ANA_ShowDataLane, &record, lane0), "");
  // The word is taken from the enabled pair, lanes 2 and 3, with the higher lane as the high byte.
  EXPECT_EQ(ANA_ValueDataWord(record, MakeItem("d.W", 4), nullptr), 0xC35A);
  record.laneMask = 0x3C;
  // Lanes 2 to 5 are enabled now, so the long starts at lane 2. Lanes 4 and 5 hold 0, which gives
  // the leading zeros.
  EXPECT_EQ(Shown(&ANA_ShowDataLong, &record, MakeItem("d.L", 8)), "0000C35A");
}

struct DataConditionCase {
  const char* what;
  std::intptr_t channel;  // access code << 3 | lane
  // Enabled lanes, one bit each, with bit 31 for a record without data.
  std::uint32_t laneMask;
  std::uint8_t width;
  const char* condition;
  bool matches;
};

class DataConditionTest : public ColumnTest, public ::testing::WithParamInterface<DataConditionCase> {};

// Uses the byte pattern 0x10 + lane, so a condition value spells out the lanes it expects: 0x1312
// is lane 3 above lane 2.
TEST_P(DataConditionTest, Matches) {
  const DataConditionCase& c = GetParam();
  TraceRecord& record = Record();
  for (int k = 0; k < 8; ++k) record.data[k] = static_cast<std::uint8_t>(0x10 + k);
  record.laneMask = c.laneMask;
  record.width = c.width;
  ListItem item = MakeItem("d", 2);
  item.channel = c.channel;
  ListItem slot;
  ASSERT_EQ(ParseCondition(&ANA_ParseDataCondition, c.condition, slot, item), "") << c.what;
  // The compare result is turned into a bool first, since 0 means a match here.
  EXPECT_EQ(ANA_CompareData(record, item, slot, nullptr, 0) == 0, c.matches) << c.what;
}

// The access code decides which lane masks can match at all: 3 a single lane anywhere, 2 the named
// lane alone, 5 two neighbours, 8 four lanes and 16 eight, while 0 goes by the record width. Lanes
// 0 and 2 hold 0x1210 but are not neighbours, so code 5 refuses them. Both ends of a range belong
// to it: 0x10 matches 0x0--0x10 and 0x11 does not.
INSTANTIATE_TEST_SUITE_P(
    Access, DataConditionTest,
    ::testing::Values(DataConditionCase{"any single lane", 3 << 3, 0x04, 1, "0x12", true},
                      DataConditionCase{"any single lane, two enabled", 3 << 3, 0x0C, 2, "0x12", false},
                      DataConditionCase{"exactly lane 2", (2 << 3) | 2, 0x04, 1, "0x12", true},
                      DataConditionCase{"exactly lane 1", (2 << 3) | 1, 0x04, 1, "0x12", false},
                      DataConditionCase{"two adjacent lanes", 5 << 3, 0x0C, 2, "0x1312", true},
                      DataConditionCase{"two lanes not adjacent", 5 << 3, 0x05, 2, "0x1210", false},
                      DataConditionCase{"four lanes from 0", 8 << 3, 0x0F, 4, "0x13121110", true},
                      DataConditionCase{"by the record width", 0, 0x06, 2, "0x1211", true},
                      DataConditionCase{"eight lanes", 16 << 3, 0xFF, 8, "0x1716151413121110", true},
                      DataConditionCase{"range", 3 << 3, 0x01, 1, "0x0--0x10", true},
                      DataConditionCase{"range outside", 3 << 3, 0x02, 1, "0x0--0x10", false},
                      DataConditionCase{"no data", 3 << 3, 0x80000001u, 1, "0x10", false}));

TEST_F(ColumnTest, DataDiffersByLanesAndBytes) {
  TraceRecord& a = row_.previous();
  TraceRecord& b = Record();
  a.laneMask = b.laneMask = 0x03;
  a.data[0] = b.data[0] = 1;
  // A difference on a disabled lane must not count, since its byte was not part of the access.
  a.data[5] = 7;  // not an enabled lane
  const ListItem item = MakeItem("d.any", 4);
  EXPECT_EQ(ANA_DataDiffers(a, item, b, nullptr), 0);
  b.data[1] = 9;
  EXPECT_EQ(ANA_DataDiffers(a, item, b, nullptr), 1);
  // Makes the bytes equal again, so that the smaller lane mask set next is the sole remaining
  // difference.
  b.data[1] = 0;
  b.laneMask = 0x01;
  EXPECT_EQ(ANA_DataDiffers(a, item, b, nullptr), 1);
}

// ---- Cycle names ---------------------------------------------------------------------------------

struct CycleCase {
  // 0x01 is a data access, to which 0x40 adds the write. 0x02 is a fetch and 0x1000000 an executed
  // instruction.
  std::uint32_t flags;
  std::uint8_t width;
  TraceKind kind;
  std::uint32_t options;
  const char* name;
};

class CycleTest : public ColumnTest, public ::testing::WithParamInterface<CycleCase> {};

// The trace kind and its options can override the name made from the flags, so both are set in the
// object passed to the display.
TEST_P(CycleTest, Name) {
  const CycleCase& c = GetParam();
  TraceRecord& record = Record();
  record.flags = c.flags;
  record.width = c.width;
  TraceObject object;
  object.kind = c.kind;
  object.options = c.options;
  EXPECT_EQ(Shown(&ANA_ShowCycle, &record, MakeItem("CYcle", 7), &object), c.name);
}

// Names are padded to seven characters to keep the column aligned. A width with no name, such as
// 5, shows err, and a flag combination that is no known cycle stays blank. A snooper trace shows
// snoop even for flags that would read wr-word elsewhere.
INSTANTIATE_TEST_SUITE_P(
    Flags, CycleTest,
    ::testing::Values(CycleCase{0x41, 2, TraceKind::Analyzer, 0, "wr-word"},
                      CycleCase{0x01, 8, TraceKind::Analyzer, 0, "rd-quad"},
                      CycleCase{0x01, 5, TraceKind::Analyzer, 0, "rd-err "},
                      CycleCase{0x01, 1, TraceKind::Analyzer, 0, "rd-byte"},
                      CycleCase{0x41, 3, TraceKind::Analyzer, 0, "wr-trip"},
                      CycleCase{0x41, 4, TraceKind::Analyzer, 0, "wr-long"},
                      CycleCase{0x02, 4, TraceKind::Analyzer, 0, "fetch  "},
                      CycleCase{0x1000000, 0, TraceKind::Analyzer, 0, "execute"},
                      CycleCase{0x1000000, 0, TraceKind::Logger, 4, "ptrace "},
                      CycleCase{0x1000000, 0, TraceKind::Fdx, 0, "execute"},
                      CycleCase{0x0A, 0, TraceKind::Analyzer, 0, "       "},
                      CycleCase{0x41, 2, TraceKind::Snooper, 0, "snoop  "}));

TEST_F(ColumnTest, CycleNameHookOfATraceKind) {
  // The hook belongs to one trace kind. Returning true tells the column to take the text written
  // to name and skip its own.
  ANA_SetCycleNameHook(TraceKind::Art, [](const TraceRecord&, const TraceObject*, char* name) {
    // Eight bytes are the seven characters of the cell and the closing NUL.
    std::memcpy(name, "step   ", 8);
    return true;
  });
  TraceObject object;
  object.kind = TraceKind::Art;
  Record().flags = 0x41;
  Record().width = 2;
  EXPECT_EQ(Shown(&ANA_ShowCycle, &Record(), MakeItem("CYcle", 7), &object), "step   ");
  // The hook is global and has to be removed. The same record then shows its built-in name, which
  // proves that it was the hook that answered before.
  ANA_SetCycleNameHook(TraceKind::Art, nullptr);
  EXPECT_EQ(Shown(&ANA_ShowCycle, &Record(), MakeItem("CYcle", 7), &object), "wr-word");
}

TEST_F(ColumnTest, CycleConditions) {
  struct Case {
    const char* condition;
    bool read, write, fetch;
  };
  // Words for a class of cycles, such as rw, match any width. A full cycle name such as rd-word
  // also fixes the width, which is why the records below are two bytes wide. Case does not matter.
  const Case cases[] = {{"rw", true, true, false},    {"READWRITE", true, true, false}, {"read", true, false, false},
                        {"r", true, false, false},    {"w", false, true, false},        {"write", false, true, false},
                        {"p", false, false, true},    {"program", false, false, true},  {"rd-word", true, false, false},
                        {"WR-WORD", false, true, false}, {"fetch", false, false, true}};
  const ListItem item = MakeItem("CYcle", 7);
  for (const Case& c : cases) {
    // A fresh slot per condition keeps words of the previous parse out of the next one.
    ListItem slot;
    ASSERT_EQ(ParseCondition(&ANA_ParseCycleCondition, c.condition, slot, item), "") << c.condition;
    TraceRecord& record = Record();
    record.width = 2;
    record.flags = 0x01;
    EXPECT_EQ(ANA_CompareCycle(record, item, slot, nullptr, 0) == 0, c.read) << c.condition;
    record.flags = 0x41;
    EXPECT_EQ(ANA_CompareCycle(record, item, slot, nullptr, 0) == 0, c.write) << c.condition;
    record.flags = 0x02;
    EXPECT_EQ(ANA_CompareCycle(record, item, slot, nullptr, 0) == 0, c.fetch) << c.condition;
  }
  ListItem slot;
  EXPECT_EQ(ParseCondition(&ANA_ParseCycleCondition, "readwrite", slot, item), "");
  // A keyword has to match in full: one extra letter makes it an error and not a longer spelling
  // of readwrite.
  EXPECT_EQ(ParseCondition(&ANA_ParseCycleCondition, "readwrites", slot, item), "##cbf_invcomm");
  // Records the searches ignore never match.
  ANA_ColumnSettings().ignoreMask = 0x80;
  ASSERT_EQ(ParseCondition(&ANA_ParseCycleCondition, "rw", slot, item), "");
  Record().flags = 0x01;
  // The ignore mask is tested against the first control byte. This read would satisfy rw if it
  // were not ignored.
  Record().control[0] = 0x80;
  EXPECT_NE(ANA_CompareCycle(Record(), item, slot, nullptr, 0), 0);
}

TEST_F(ColumnTest, CycleNamesDiffer) {
  const ListItem item = MakeItem("CYcle", 7);
  row_.previous().flags = 0x01;
  row_.previous().width = 4;
  Record().flags = 0x01;
  Record().width = 4;
  EXPECT_EQ(ANA_CycleDiffers(row_.previous(), item, Record(), nullptr), 0);
  // Same access with another width: the names rd-long and rd-word differ, so the records do too.
  Record().width = 2;
  EXPECT_EQ(ANA_CycleDiffers(row_.previous(), item, Record(), nullptr), 1);
}

// ---- Times and clocks -------------------------------------------------------------------------------

class TimeTest : public ColumnTest {
 protected:
  void SetUp() override {
    ColumnTest::SetUp();
    // Gives the object its zero texts and the refTime and zeroTime pointers. The tests write
    // through these pointers, so this has to come first.
    ANA_InitObject(&object_);
  }
  TraceObject object_;
};

TEST_F(TimeTest, BackAndForeDifferences) {
  // The column width selects the form of the time: 10 is the short one and 20 the long one.
  const ListItem shortForm = MakeItem(" ti.Back ", 10);
  const ListItem longForm = MakeItem(" ti.Back ", 20);
  row_.previous().timestamp = 1000;
  Record().timestamp = 1000;
  row_.next().timestamp = 1000;
  // Equal times: the object's zero text.
  EXPECT_EQ(Shown(&ANA_ShowTimeBack, &Record(), shortForm, &object_), "   0.000us");
  EXPECT_EQ(Shown(&ANA_ShowTimeBack, &Record(), longForm, &object_), "        0.000000000s");
  EXPECT_EQ(Shown(&ANA_ShowTimeFore, &Record(), shortForm, &object_), "   0.000us");
  // The text for a zero difference is taken from the object as it stands, so a changed string
  // shows at once.
  object_.timeFormatShort = "   0.00ns ";
  EXPECT_EQ(Shown(&ANA_ShowTimeBack, &Record(), shortForm, &object_), "   0.00ns ");
  // With this setting a zero difference goes through the number formatter, so the cell must equal
  // an absolute time of zero.
  ANA_ColumnSettings().zeroDifferenceAsNumber = true;
  EXPECT_EQ(Shown(&ANA_ShowTimeBack, &Record(), shortForm, &object_), Shown(&ANA_ShowTimeZero, nullptr, shortForm,
                                                                              nullptr, TRACE_ZeroTime));
  ANA_ColumnSettings().zeroDifferenceAsNumber = false;
  // A real difference prints through the time formatter.
  Record().timestamp = 1000 + 12800;
  const std::string back = Shown(&ANA_ShowTimeBack, &Record(), shortForm, &object_);
  // The cell has to keep its width of 10 whatever the digits are. The next check makes sure that
  // the zero text is no longer used.
  EXPECT_EQ(back.size(), 10u);
  EXPECT_NE(back, "   0.00ns ");
  // The previous record without a time: nothing; this one without: ERROR.
  row_.previous().timestamp = kTraceTimeUnset;
  EXPECT_EQ(Shown(&ANA_ShowTimeBack, &Record(), shortForm, &object_), "");
  Record().timestamp = kTraceTimeUnset;
  EXPECT_EQ(Shown(&ANA_ShowTimeBack, &Record(), shortForm, &object_), "ERROR");
  EXPECT_EQ(Shown(&ANA_ShowTimeFore, &Record(), shortForm, &object_), "ERROR");
  EXPECT_EQ(Shown(&ANA_ShowTimeZero, &Record(), shortForm, &object_), "ERROR");
}

TEST_F(TimeTest, ReferenceTimes) {
  const ListItem item = MakeItem(" ti.REF ", 10);
  Record().timestamp = 5000;
  // No REF record: nothing.
  object_.own.last = -1;
  EXPECT_EQ(Shown(&ANA_ShowTimeRef, &Record(), item, &object_), "");
  *object_.refTime = 5000;
  // Record and reference are both at 5000, so the difference is 0 and must print like an absolute
  // time of zero.
  EXPECT_EQ(Shown(&ANA_ShowTimeRef, &Record(), item, &object_),
            Shown(&ANA_ShowTimeZero, nullptr, item, nullptr, TRACE_ZeroTime));
  *object_.zeroTime = 5000;
  // The trigger column measures from zeroTime in the same way, again 5000 - 5000 = 0.
  EXPECT_EQ(Shown(&ANA_ShowTimeTrigger, &Record(), item, &object_),
            Shown(&ANA_ShowTimeZero, nullptr, item, nullptr, TRACE_ZeroTime));
  // Without a record the given time is shown.
  EXPECT_EQ(Shown(&ANA_ShowTimeTrigger, nullptr, item, &object_, 5000),
            Shown(&ANA_ShowTimeZero, nullptr, item, nullptr, TRACE_ZeroTime));
}

TEST_F(TimeTest, ClocksNeedAClockPeriod) {
  const ListItem item = MakeItem(" clocks.Back ", 10);
  row_.previous().timestamp = 0;
  Record().timestamp = 128;
  // With the clock period at its default no time can be turned into cycles. The column says so
  // instead of dividing by it.
  EXPECT_EQ(Shown(&ANA_ShowClocksBack, &Record(), item, &object_), "UNKNOWN");
  EXPECT_EQ(Shown(&ANA_ShowClocksZero, &Record(), item, &object_), "UNKNOWN");
  // The period carries 16 fraction bits, hence the factor 65536. The records are 128 units apart,
  // which makes 128 / 64 = 2 clocks.
  ANA_ColumnSettings().clockPeriod = 64 * 65536;  // 64 time units per clock
  EXPECT_NE(Shown(&ANA_ShowClocksBack, &Record(), item, &object_).find('2'), std::string::npos);
  Record().timestamp = kTraceTimeUnset;
  // A record without a time reports ERROR even though the period is now known.
  EXPECT_EQ(Shown(&ANA_ShowClocksBack, &Record(), item, &object_), "ERROR");
}

TEST(ClockConversion, RoundsToTheNearestCycle) {
  const std::int64_t period = 100 * 65536;
  EXPECT_EQ(ANA_TimeToClocks(0, period), 0);
  // 1.49 cycles round down and 1.5 cycles round up. Negative times mirror this, so -150 gives -2
  // and halves move away from zero.
  EXPECT_EQ(ANA_TimeToClocks(149, period), 1);
  EXPECT_EQ(ANA_TimeToClocks(150, period), 2);
  EXPECT_EQ(ANA_TimeToClocks(-150, period), -2);
  EXPECT_EQ(ANA_TimeToClocks(-149, period), -1);
  // A period of exactly one unit must return the time unchanged. Multiplying 2^60 by 65536 in 64
  // bits would overflow, so large times need another way.
  EXPECT_EQ(ANA_TimeToClocks(std::int64_t{1} << 60, 65536), std::int64_t{1} << 60);
}

TEST_F(TimeTest, BackConditionComparesWithTheSlotAfter) {
  const ListItem item = MakeItem(" ti.Back ", 10);
  ListItem slot;
  // The range is put together by hand: the lower limit is stored at index 2 and the upper one at
  // index 4.
  ANA_BeginCondition(slot, kCondRange);
  ANA_SetConditionValue(slot, 2, 100);
  ANA_SetConditionValue(slot, 4, 200);
  Record().timestamp = 1150;
  // The compare takes its earlier time from the slot after the record, whereas ANA_ShowTimeBack
  // takes it from the slot before. Here 1150 - 1000 = 150 lies within 100 to 200, and 1150 - 800 =
  // 350 does not.
  row_.next().timestamp = 1000;
  EXPECT_EQ(ANA_CompareTimeBack(Record(), item, slot, nullptr, 0), 0);
  row_.next().timestamp = 800;
  EXPECT_NE(ANA_CompareTimeBack(Record(), item, slot, nullptr, 0), 0);
  // Without a time in the neighbour there is no difference to test, so the record must not match.
  row_.next().timestamp = kTraceTimeUnset;
  EXPECT_NE(ANA_CompareTimeBack(Record(), item, slot, nullptr, 0), 0);
}

TEST_F(TimeTest, ZeroConditionFindsTimesGoingBack) {
  const ListItem item = MakeItem(" ti.Zero ", 10);
  ListItem slot;
  // An empty text is valid for this column and asks for records whose time is out of order.
  ASSERT_EQ(ParseCondition(&ANA_ParseTimeZeroCondition, "", slot, item), "");
  Record().timestamp = 100;
  // The slot after the record again plays the earlier one: a step from 200 to 100 goes back and
  // matches, while one from 50 to 100 is normal and does not.
  row_.next().timestamp = 200;
  EXPECT_EQ(ANA_CompareTimeZero(Record(), item, slot, nullptr, 0), 0);
  row_.next().timestamp = 50;
  EXPECT_NE(ANA_CompareTimeZero(Record(), item, slot, nullptr, 0), 0);
  Record().timestamp = -5;
  EXPECT_EQ(ANA_CompareTimeZero(Record(), item, slot, nullptr, 0), 0);
  Record().timestamp = kTraceTimeUnset;
  EXPECT_EQ(ANA_CompareTimeZero(Record(), item, slot, nullptr, 0), 0);
  ANA_ColumnSettings().ignoreMask = 1;
  // The neighbour now counts as ignored. That suppresses the match, although the record itself
  // still has no time and matched a moment ago.
  row_.next().control[0] = 1;
  EXPECT_NE(ANA_CompareTimeZero(Record(), item, slot, nullptr, 0), 0);
}

// ---- Level ---------------------------------------------------------------------------------------

struct LevelConditionCase {
  const char* text;
  // Number of levels, so the highest valid level is one less: with 4 the text 3 is accepted and 4
  // is refused.
  int levelNumbers;
  const char* error;
  int level;
};

class LevelConditionTest : public ColumnTest, public ::testing::WithParamInterface<LevelConditionCase> {};

TEST_P(LevelConditionTest, Parse) {
  const LevelConditionCase& c = GetParam();
  ANA_ColumnSettings().levelNumbers = c.levelNumbers;
  // The position in the list is the level number, so Armed is 1 and Fire is 3. Empty names belong
  // to levels without a name.
  ANA_ColumnSettings().levelNames = {"", "Armed", "", "Fire"};
  const ListItem item = MakeItem("LeVel", 4);
  ListItem slot;
  EXPECT_EQ(ParseCondition(&ANA_ParseLevelCondition, c.text, slot, item), c.error) << c.text;
  // After an error the slot has no defined level, so its value is read for accepted texts alone.
  if (!*c.error) {
    EXPECT_EQ(ANA_ConditionValue(slot, 2), c.level) << c.text;
  }
}

// Names are matched without regard to case, and numbers are checked against the level count. An
// empty text is no error: it stores -1 in place of a level number.
INSTANTIATE_TEST_SUITE_P(
    Texts, LevelConditionTest,
    ::testing::Values(LevelConditionCase{"9", 8, "##ana_lvlnfd", 0}, LevelConditionCase{"7", 8, "", 7},
                      LevelConditionCase{"0", 8, "", 0}, LevelConditionCase{"4", 4, "##ana_lvlnfd", 0},
                      LevelConditionCase{"3", 4, "", 3}, LevelConditionCase{"armed", 8, "", 1},
                      LevelConditionCase{"FIRE", 4, "", 3}, LevelConditionCase{"Nowhere", 8, "##ana_lvlnfd", 0},
                      LevelConditionCase{"12", 8, "##ana_lvlnfd", 0}, LevelConditionCase{"", 8, "", -1}));

TEST_F(ColumnTest, LevelDisplayAndCompare) {
  ANA_ColumnSettings().levelNames = {"", "Armed"};
  const ListItem item = MakeItem("LeVel", 4);
  // 0xC1 & 0x3F = 1, so the two high bits must not change the level.
  Record().control[6] = 0xC1;  // bits 6 and 7 are not the level
  EXPECT_EQ(ANA_ValueLevel(Record(), item, nullptr), 1);
  EXPECT_EQ(Shown(&ANA_ShowLevel, &Record(), item), "Armed");
  Record().objectFlags = 5;  // records of format 5 show the number
  EXPECT_EQ(Shown(&ANA_ShowLevel, &Record(), item), "(01)");
  // Level 12 lies beyond the two names given, so the number is shown in brackets. The format goes
  // back to 0 on the next line, so that the missing name is the one reason for it.
  Record().control[6] = 12;
  Record().objectFlags = 0;
  EXPECT_EQ(Shown(&ANA_ShowLevel, &Record(), item), "(12)");
  ListItem slot;
  ASSERT_EQ(ParseCondition(&ANA_ParseLevelCondition, "Armed", slot, item), "");
  EXPECT_NE(ANA_CompareLevel(Record(), item, slot, nullptr, 0), 0);
  Record().control[6] = 1;
  EXPECT_EQ(ANA_CompareLevel(Record(), item, slot, nullptr, 0), 0);
}

// ---- Marks, flags and the small columns -------------------------------------------------------------

TEST_F(ColumnTest, MarksByVariant) {
  const ListItem item = MakeItem("mark", 4);
  // Marks sit in the high half of the byte, with A at 0x10 and C at 0x40. The value is that half
  // shifted down, 0x50 >> 4 = 5.
  Record().control[0] = 0x50;  // marks A and C
  EXPECT_EQ(Shown(&ANA_ShowMark, &Record(), item), "A-C-");
  EXPECT_EQ(ANA_ValueMark(Record(), item, nullptr), 5);
  // The configured number of marks sets how many cells are shown, and further marks are cut off
  // even when their bit is set.
  ANA_ItemConfig().marks = 3;
  EXPECT_EQ(Shown(&ANA_ShowMark, &Record(), item), "A-C");
  ANA_ItemConfig().marks = 2;
  EXPECT_EQ(Shown(&ANA_ShowMark, &Record(), item), "A-");
  // 0x51 and 0x50 differ in bit 0, which is no mark, so the records count as equal.
  row_.previous().control[0] = 0x51;
  EXPECT_EQ(ANA_MarkDiffers(row_.previous(), item, Record(), nullptr), 0);
  // 0x70 adds mark B, which is among the two marks configured above.
  row_.previous().control[0] = 0x70;
  EXPECT_EQ(ANA_MarkDiffers(row_.previous(), item, Record(), nullptr), 1);
}

TEST_F(ColumnTest, FlagsOnlyOnTheVariantWithNamedFlags) {
  const ListItem all = MakeItem("flag.all", 8);
  Record().control[7] = 0x02;
  EXPECT_EQ(Shown(&ANA_ShowFlagAll, &Record(), all), "");
  ANA_ColumnSettings().namedFlags = true;
  ANA_ColumnSettings().flagNames[0] = "STOP";
  // Names are padded to four characters because they are joined without a separator. A flag that
  // is not set shows a dash and three blanks in the same space.
  ANA_ColumnSettings().flagNames[1] = "GO  ";
  EXPECT_EQ(Shown(&ANA_ShowFlagAll, &Record(), all), "-   GO  ");
  ListItem flag1 = MakeItem("flag.1", 8);
  flag1.byteIndex = 7;
  flag1.mask = 2;
  // The flag bit in control[7] is already set, but the single column stays empty until byte 74 of
  // the record has bit 0x80. The column for all flags did not need that bit.
  EXPECT_EQ(Shown(&ANA_ShowFlag, &Record(), flag1), "");
  reinterpret_cast<std::uint8_t*>(&Record())[74] = 0x80;
  EXPECT_EQ(Shown(&ANA_ShowFlag, &Record(), flag1), "GO  ");
  EXPECT_EQ(ANA_ValueFlag(Record(), flag1, nullptr), 1);
}

TEST_F(ColumnTest, SmallColumns) {
  TraceRecord& record = Record();
  record.control[0] = 0x1A;
  record.control[1] = 0x2B;
  record.control[2] = 0x3C;
  record.control[3] = 0x4D;
  record.control[4] = 0x21;  // SAMPLEA and SyncClock bits
  record.formatBytes[1] = 0x81;
  EXPECT_EQ(Shown(&ANA_ShowStream, &record, MakeItem("STREAM", 8)), "1A2B3C4D");
  // The low half of control[0] in binary: 0x1A ends in A, which is 1010.
  EXPECT_EQ(Shown(&ANA_ShowRawCycle, &record, MakeItem("RAW", 4)), "1010");
  ListItem tb = MakeItem("t.B", 8);
  // The byte index counts from the start of the record. Index 121 is formatBytes[1], so 0x81
  // prints as 10000001.
  tb.byteIndex = 121;
  EXPECT_EQ(Shown(&ANA_ShowTriggerByte, &record, tb), "10000001");
  ListItem sampleA = MakeItem(" SAMPLEA ", 7);
  // The column id selects which sample bit is tested, while the label is the text shown when that
  // bit is set.
  sampleA.column = ItemColumn::kSampleA;
  ListItem sampleJ = MakeItem(" SAMPLEJ ", 7);
  sampleJ.column = ItemColumn::kSampleJ;
  EXPECT_EQ(Shown(&ANA_ShowSampleBit, &record, sampleA), "SAMPLEA");
  EXPECT_EQ(Shown(&ANA_ShowSampleBit, &record, sampleJ), "");
  EXPECT_EQ(ANA_ValueSample(record, sampleA, nullptr), 1);
  EXPECT_EQ(ANA_ValueSpare(record, sampleA, nullptr), 0);
}

TEST_F(ColumnTest, SystemTraceBytes) {
  ListItem master = MakeItem("STMMASTER", 2);
  master.column = ItemColumn::kStmMaster;
  ListItem channel = MakeItem("STMCHANNEL", 2);
  channel.column = ItemColumn::kStmChannel;
  // The upper byte of the 16-bit offset is the master and the lower one the channel.
  Record().addressValue.offset = 0x1234;
  EXPECT_EQ(ANA_ValueStmByte(Record(), master, nullptr), 0x12);
  EXPECT_EQ(ANA_ValueStmByte(Record(), channel, nullptr), 0x34);
  EXPECT_EQ(Shown(&ANA_ShowStmByte, &Record(), channel), "34");
  // An offset of all ones means that the record has no such bytes. The value 256 lies outside a
  // byte, so it cannot be confused with master 0xFF.
  Record().addressValue.offset = 0xFFFFFFFFu;
  EXPECT_EQ(ANA_ValueStmByte(Record(), master, nullptr), 256);
  EXPECT_EQ(Shown(&ANA_ShowStmByte, &Record(), master), "");
}

// ---- Addresses ------------------------------------------------------------------------------------

TEST_F(ColumnTest, AddressValuesAndDifferences) {
  const ListItem item = MakeItem("Address", 12);
  TraceRecord& a = row_.previous();
  TraceRecord& b = Record();
  a.logicalAddress = AddressValue{0x1000, 0x21000000};
  b.logicalAddress = AddressValue{0x1000, 0x21000000};
  EXPECT_EQ(ANA_ValueAddress(a, item, nullptr), 0x1000);
  EXPECT_EQ(ANA_AddressDiffers(a, item, b, nullptr), 0);
  // The offsets are still equal. A different access class alone is enough to make two addresses
  // differ.
  b.logicalAddress.access = 0x11000000;
  EXPECT_EQ(ANA_AddressDiffers(a, item, b, nullptr), 1);
  b.flags = 0x40000;  // no address
  EXPECT_EQ(ANA_ValueAddress(b, item, nullptr), 0);
  EXPECT_EQ(ANA_ValueAccessAddress(b, item, nullptr), -1);
  // One record has an address and the other has none, so they differ even though the offset fields
  // still agree.
  EXPECT_EQ(ANA_AddressDiffers(a, item, b, nullptr), 1);
  // With neither record having an address they count as equal. The access fields left in them
  // still differ and must be ignored.
  a.flags = 0x40000;
  EXPECT_EQ(ANA_AddressDiffers(a, item, b, nullptr), 0);
  EXPECT_EQ(Shown(&ANA_ShowAddress, &b, item), "");
}

TEST_F(ColumnTest, AddressConditionKinds) {
  const ListItem item = MakeItem("Address", 12);
  TraceRecord& record = Record();
  record.logicalAddress = AddressValue{0x1080, 0x21000000};
  struct Case {
    std::uint32_t kind, access, spaceCheck, a, b;
    bool matches;
  };
  // Kind 1 checks the access class alone, 2 a single address, 3 a range with both ends included
  // and 4 an address with a mask of bits to ignore. For kind 4, 0x1080 with 0x00FF ignored leaves
  // 0x1000 and matches. The case with space check 1 has the right offset but asks for space 5,
  // while the record has 0.
  const Case cases[] = {{2, 0, 0, 0x1080, 0, true},           {2, 0, 0, 0x1084, 0, false},
                        {3, 0, 0, 0x1000, 0x1080, true},      {3, 0, 0, 0x1081, 0x2000, false},
                        {4, 0, 0, 0x1000, 0x00FF, true},      {4, 0, 0, 0x2000, 0x00FF, false},
                        {2, 0x21000005, 1, 0x1080, 0, false}, {1, 0x21000000, 0, 0, 0, true},
                        {1, 0x11000000, 0, 0, 0, false}};
  for (const Case& c : cases) {
    ListItem slot;
    ANA_BeginCondition(slot, c.kind);
    // Layout of an address condition: access class and space id in word 2, the switch for the
    // space check in word 3, and the two values in words 4 and 6.
    ANA_SetConditionWord(slot, 2, c.access);
    ANA_SetConditionWord(slot, 3, c.spaceCheck);
    ANA_SetConditionWord(slot, 4, c.a);
    ANA_SetConditionWord(slot, 6, c.b);
    EXPECT_EQ(ANA_CompareAddress(record, item, slot, nullptr, 0) == 0, c.matches) << c.kind << " " << c.a;
  }
  ListItem slot;
  ANA_BeginCondition(slot, 2);
  ANA_SetConditionWord(slot, 4, 0x1080);
  // The offset still fits the condition, so the refusal comes from the flag that says the record
  // has no address.
  record.flags = 0x40000;
  EXPECT_NE(ANA_CompareAddress(record, item, slot, nullptr, 0), 0);
}

}  // namespace

namespace {

TEST_F(ColumnTest, SymbolOfTheRecordAddress) {
  symtest::AddFunction(0x1000, 0x10FF, "very_long_function_name");
  const ListItem item = MakeItem(" sYmbol ", 40);
  TraceRecord& record = Record();
  record.logicalAddress = AddressValue{0x1010, 0x11000000};
  // The symbol's scoped name and the distance, cut to the column.
  EXPECT_EQ(Shown(&ANA_ShowSymbol, &record, item), "\\Global\\very_long_function_name+0x10");
  // The cut goes by characters and takes no account of name parts: nine cells end after the first
  // letter of the function.
  EXPECT_EQ(Shown(&ANA_ShowSymbol, &record, MakeItem(" sYmbol ", 9)), "\\Global\\v");
  record.flags = 0x40000;  // no address
  EXPECT_EQ(Shown(&ANA_ShowSymbol, &record, item), "");
  // The data value taken as an address.
  record.flags = 0;
  // Four lanes read from lane 0 upwards give 0x00001000, which is the start of the function, so no
  // distance is added.
  record.laneMask = 0x0F;
  record.width = 4;
  record.data[0] = 0x00;
  record.data[1] = 0x10;
  EXPECT_EQ(Shown(&ANA_ShowDataSymbol, &record, item), "\\Global\\very_long_function_name");
  // Bit 31 again marks a record without data, so there is no value to look up.
  record.laneMask = 0x8000000F;
  EXPECT_EQ(Shown(&ANA_ShowDataSymbol, &record, item), "");
  // The symbol table is shared, so the function has to go before other tests look up addresses
  // near 0x1000.
  symtest::Clear();
}

}  // namespace

namespace {

TEST_F(ColumnTest, EnergyColumnsNeedTheRecordTime) {
  const ListItem item = MakeItem(" energy.Abs ", 10);
  // One list for all energy columns and the power column, because they share the rule that a
  // record without a time is an error.
  const ItemDisplayFn columns[] = {&ANA_ShowEnergyBack, &ANA_ShowEnergyFore, &ANA_ShowEnergyTrigger,
                                   &ANA_ShowEnergyRef,  &ANA_ShowEnergyZero, &ANA_ShowEnergyAbs,
                                   &ANA_ShowPower};
  for (ItemDisplayFn column : columns) {
    Record().timestamp = kTraceTimeUnset;
    EXPECT_EQ(Shown(column, &Record(), item), "ERROR");
    // Without an energy analysis the columns stay empty.
    Record().timestamp = 100;
    // Both neighbours get a time as well, so an empty cell cannot be put down to a missing
    // neighbour.
    row_.previous().timestamp = 50;
    row_.next().timestamp = 150;
    EXPECT_EQ(Shown(column, &Record(), item), "");
  }
}

}  // namespace

namespace {

// ---- Segment ranges, flow expansion, groups and variables ---------------------------------------

bool InSegment(const AddressValue& address) { return address.offset >= 0x8000 && address.offset <= 0x8FFF; }

// Space ids are written in the debugger's address syntax.
class SegmentTest : public SimDebuggerTest {
 protected:
  TraceRecord& Record() { return row_.record(); }
  RecordRow row_;
};

// Addresses in the segment ranges of the target carry no space id: the
// condition's id is cleared, and the record's id does not count.
TEST_F(SegmentTest, SegmentRangesCarryNoSpaceId) {
  // Space ids have to be switched on first for the P:0x12:... addresses of the cases to carry one.
  SYM_SetSpaceMode(1);
  const ListItem item = MakeItem("Address", 12);
  struct Case {
    bool segments;           // the segment ranges are registered
    const char* condition;
    std::uint32_t wantSpace;  // the space id of condition word 2
    std::uint32_t offset, space;  // the record's address
    bool matches;
  };
  const Case cases[] = {
      {true, "P:0x12:0x8010", 0, 0x8010, 0x34, true},
      {true, "P:0x12:0x8010", 0, 0x8010, 0x12, true},
      {true, "P:0x12:0x8010", 0, 0x8010, 0, true},
      {true, "P:0x12:0x1010", 0x12, 0x1010, 0x34, false},
      {true, "P:0x12:0x1010", 0x12, 0x1010, 0x12, true},
      {true, "P:0x12:0x8000--0x80FF", 0, 0x8010, 0x34, true},
      {true, "P:0x12:0x1000--0x10FF", 0x12, 0x1010, 0x34, false},
      {false, "P:0x12:0x8010", 0x12, 0x8010, 0x34, false},
      {false, "P:0x12:0x8010", 0x12, 0x8010, 0x12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.condition) + (c.segments ? "" : " (no segment ranges)"));
    // Set before the parse, since both the parser, which clears the id, and the compare ask this
    // test about an address.
    ANA_SetSegmentRangeTest(c.segments ? &InSegment : nullptr);
    ListItem slot;
    ASSERT_EQ(ParseCondition(&ANA_ParseAddressCondition, c.condition, slot, item), "");
    EXPECT_EQ(ANA_ConditionWord(slot, 2) & 0xFFFF, c.wantSpace);
    // The space check stays switched on even where the id was cleared to 0. A record in space 0x34
    // matches there because the compare drops the record's id too. Outside the segments the same
    // record fails against 0x12.
    EXPECT_EQ(ANA_ConditionWord(slot, 3), 1u);
    Record().logicalAddress = AddressValue{c.offset, 0x11000000u | c.space};
    EXPECT_EQ(ANA_CompareAddress(Record(), item, slot, nullptr, 0) == 0, c.matches);
  }
  ANA_SetSegmentRangeTest(nullptr);
  SYM_SetSpaceMode(0);
}

// A flow record of record 7 expands to three instructions and a bus cycle.
int g_expandResult = 0;
int ExpandFlow(TraceObject*, std::int32_t record, std::vector<TraceFlowEntry>& out) {
  // Any other record has no expansion, which is reported as a negative result.
  if (record != 7) return -1;
  for (std::uint32_t address : {0x1000u, 0x1004u, 0x1008u}) {
    TraceFlowEntry e;
    e.instruction = true;
    e.address = address;
    out.push_back(e);
  }
  TraceFlowEntry cycle;
  cycle.address = 0x2000;
  out.push_back(cycle);
  // The entries are already in the output when this returns, so a test can ask for a failure with
  // a filled list. The caller has to go by the result and not by the list.
  return g_expandResult;
}

TEST_F(ColumnTest, SymbolConditionsMatchEveryInstructionOfAFlowRecord) {
  // Starts from empty services and sets the single hook that this test needs.
  TraceSaveServices services;
  services.expandFlowRecords = &ExpandFlow;
  ANA_RegisterSaveServices(services);
  TraceSource object;
  ANA_InitObject(&object);
  const ListItem item = MakeItem(" sYmbol ", 31);
  struct Case {
    const char* condition;
    std::uint32_t flags;  // of the record
    int expandResult;
    std::int32_t number;
    bool matches;
  };
  // Flag 0x10000 marks a flow record, whose expansion is searched for the address. Without the
  // flag, or when the expansion fails, the record's own address 0x1000 decides, so 0x1004 no
  // longer matches. The no-address flag 0x40000 wins over the expansion.
  const Case cases[] = {
      {"0x1004", 0x10000, 0, 7, true},  // the second instruction
      {"0x1008", 0x10000, 0, 7, true},
      {"0x1000--0x1003", 0x10000, 0, 7, true},
      {"0x100C", 0x10000, 0, 7, false},
      {"0x2000", 0x10000, 0, 7, false},       // a bus cycle is no instruction
      {"0x1004", 0, 0, 7, false},             // no flow record: its own address only
      {"0x1000", 0, 0, 7, true},
      {"0x1004", 0x10000, -1, 7, false},      // no expansion: its own address
      {"0x1000", 0x10000, 0, 8, true},
      {"0x1004", 0x10000 | 0x40000, 0, 7, false},  // no address
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.condition) + " flags " + std::to_string(c.flags) + " record " +
                 std::to_string(c.number));
    g_expandResult = c.expandResult;
    ListItem slot;
    ASSERT_EQ(ParseCondition(&ANA_ParseAddressCondition, c.condition, slot, item), "");
    Record().flags = c.flags;
    // The record's own address equals its first instruction. Matches at 0x1004 and 0x1008 can
    // therefore come from the expansion alone.
    Record().logicalAddress = AddressValue{0x1000, 0x11000000};
    EXPECT_EQ(ANA_CompareSymbol(Record(), item, slot, &object, c.number) == 0, c.matches);
  }
  // Empty services replace the hook, so that later tests do not run into ExpandFlow.
  ANA_RegisterSaveServices(TraceSaveServices{});
}

// Works on pages of 0x1000: 0x1010 >> 12 = 1 is group 0, 0x2010 >> 12 = 2 is group 1, and
// everything else belongs to no group.
int GroupIndex(const AddressValue& a) { return a.offset >> 12 == 1 ? 0 : a.offset >> 12 == 2 ? 1 : -1; }
void GroupName(const AddressValue& a, char* name, std::size_t size) {
  std::snprintf(name, size, "%s", GroupIndex(a) == 0 ? "code" : GroupIndex(a) == 1 ? "data" : "none");
}

TEST_F(ColumnTest, GroupOfTheAddress) {
  ListItem item = MakeItem("  GROUP  ", 31);
  TraceRecord& record = Record();
  // No groups: "none", value -2.
  record.logicalAddress = AddressValue{0x1010, 0x11000000};
  EXPECT_EQ(Shown(&ANA_ShowGroup, &record, item), "none");
  // -2 says that no group services are registered. An address outside the groups gives -1 instead.
  EXPECT_EQ(ANA_ValueGroup(record, item, nullptr), -2);
  ANA_SetGroupServices(GroupServices{&GroupIndex, &GroupName});
  struct Case {
    std::uint32_t offset;
    std::uint32_t flags;
    const char* shown;
    std::int64_t value;
    const char* condition;
    bool matches;
  };
  // The condition compares names, so none can be searched for like a group. A record without an
  // address shows nothing and does not match, even though its offset lies in code.
  const Case cases[] = {
      {0x1010, 0, "code", 0, "code", true},
      {0x2010, 0, "data", 1, "code", false},
      {0x2010, 0, "data", 1, "data", true},
      {0x3010, 0, "none", -1, "none", true},
      {0x1010, 0x40000, "", -1, "code", false},  // no address
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    record.logicalAddress = AddressValue{c.offset, 0x11000000};
    record.flags = c.flags;
    EXPECT_EQ(Shown(&ANA_ShowGroup, &record, item), c.shown);
    EXPECT_EQ(ANA_ValueGroup(record, item, nullptr), c.value);
    ListItem slot;
    ASSERT_EQ(ParseCondition(&ANA_ParseGroupCondition, c.condition, slot, item), "");
    EXPECT_EQ(ANA_CompareGroup(record, item, slot, nullptr, 0) == 0, c.matches);
  }
  // Cut to the column; a name longer than the slot holds is refused.
  record.flags = 0;
  record.logicalAddress = AddressValue{0x1010, 0x11000000};
  // A width of 3 is shorter than the name code, which loses its last letter.
  item.width = 3;
  EXPECT_EQ(Shown(&ANA_ShowGroup, &record, item), "cod");
  ListItem slot;
  EXPECT_EQ(ParseCondition(&ANA_ParseGroupCondition, std::string(200, 'g').c_str(), slot, item), "##cbf_invcomm");
  ANA_SetGroupServices(GroupServices{});
}

// The services that the start-up registers answer from the group table.
TEST_F(ColumnTest, GroupOfTheAddressFromTheGroupTable) {
  ListItem item = MakeItem("  GROUP  ", 31);
  TraceRecord& record = Record();
  record.flags = 0;
  // This range lies wholly inside the one added next, so 0x1810 belongs to both. The cases expect
  // code there, and not the group that was added first.
  GROUP_AddRange(AddressValue{0x1800, 0x11000000}, AddressValue{0x18ff, 0x11000000}, "late", 0, 0, 0, 0);
  GROUP_AddRange(AddressValue{0x1000, 0x11000000}, AddressValue{0x1fff, 0x11000000}, "code", 1, 0, 0, 0);
  struct Case {
    std::uint32_t offset;
    const char* shown;
    std::int64_t value;
  };
  // With the table behind the services the value is 0x1000, the start of the code range, and not a
  // small index. An address outside the ranges is named other and has the value -1.
  const Case cases[] = {{0x1010, "code", 0x1000}, {0x1810, "code", 0x1000}, {0x3010, "other", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    record.logicalAddress = AddressValue{c.offset, 0x11000000};
    EXPECT_EQ(Shown(&ANA_ShowGroup, &record, item), c.shown);
    EXPECT_EQ(ANA_ValueGroup(record, item, nullptr), c.value);
    ListItem slot;
    ASSERT_EQ(ParseCondition(&ANA_ParseGroupCondition, "code", slot, item), "");
    EXPECT_EQ(ANA_CompareGroup(record, item, slot, nullptr, 0) == 0, std::string(c.shown) == "code");
  }
}

std::string g_printed;
void PrintVariable(const AddressValue& address, int accessSize, int secondSize, bool write, const std::uint8_t* data,
                   int available) {
  char text[128];
  // Writes the arguments out as text, so that the cell itself shows what the column passed:
  // address, both sizes and the direction.
  std::snprintf(text, sizeof text, "%X %d %d %c", address.offset, accessSize, secondSize, write ? 'w' : 'r');
  g_printed = text;
  // The loop is bounded by the available count, so a call without data prints no bytes and does
  // not touch the pointer.
  for (int i = 0; i < available; ++i) {
    std::snprintf(text, sizeof text, " %02X", data[i]);
    g_printed += text;
  }
  WIN_PutText(g_printed.c_str(), static_cast<int>(g_printed.size()));
}

TEST_F(ColumnTest, VariableOfTheAccess) {
  const ListItem item = MakeItem("   Var   ", 25);
  TraceRecord& record = Record();
  record.logicalAddress = AddressValue{0x2000, 0x21000000};
  // Added to the record's address before the call: 0x2000 + 2 = 0x2002.
  record.addressOffset = 2;
  record.width = 2;
  record.size2 = 0;
  record.laneMask = 0x0C;  // lanes 2 and 3
  std::memcpy(record.data, "\x10\x11\x12\x13", 4);
  const std::uint32_t named = 1;
  // This word of the record says whether it names a variable access. It is copied by byte offset,
  // and a value of 0 keeps the column empty.
  std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + 116, &named, 4);
  // Without the variable views nothing is shown.
  EXPECT_EQ(Shown(&ANA_ShowVariable, &record, item), "");
  ANA_SetVariablePrinter(&PrintVariable);
  struct Case {
    std::uint32_t flags;
    std::uint32_t laneMask;
    std::uint32_t word116;
    const char* shown;
  };
  // The bytes come from the enabled lanes 2 and 3, lowest first, hence 12 13. A record marked as
  // without data still calls the printer, with nothing available, whereas a record with no
  // variable or no address does not.
  const Case cases[] = {
      {0x1, 0x0C, 1, "2002 2 0 r 12 13"},
      {0x41, 0x0C, 1, "2002 2 0 w 12 13"},
      {0x41, 0x8000000C, 1, "2002 2 0 w"},  // no data
      {0x1, 0x0C, 0, ""},                   // the record names no variable access
      {0x40001, 0x0C, 1, ""},               // no address
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    record.flags = c.flags;
    record.laneMask = c.laneMask;
    std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + 116, &c.word116, 4);
    EXPECT_EQ(Shown(&ANA_ShowVariable, &record, item), c.shown);
  }
  // Takes the printer out again, which restores the state checked at the top, where the column
  // stays empty.
  ANA_SetVariablePrinter(nullptr);
}

}  // namespace

namespace {

// The flow-trace status items show their keyword for a record with their
// bit: FIFOFULL a context marker of a target FIFO overflow (not a context
// reset, not lost trace), FLOWERROR a decoding error; UNALIGNED no bit.
TEST(FlowStatusColumns, EachItemShowsItsBitOfTheRecord) {
  struct Case {
    const char* what;
    std::uint32_t flags;
    bool fifoFull, flowError;
  };
  // Bit 0x2000000 is the context marker. It counts as a FIFO overflow when it stands without
  // 0x20000000, the reset, and without 0x400000, the lost trace. The decoding error 0x200000 is
  // independent, so both items can show for one record.
  const Case cases[] = {
      {"a plain fetch", 0x2, false, false},
      {"a FIFO overflow marker", 0x2000000, true, false},
      {"a context reset", 0x22000000, false, false},
      {"lost trace", 0x2400000, false, false},
      {"a decoding error", 0x200000, false, true},
      {"both", 0x2200000, true, true},
  };
  // As the master table makes them: the label centred in 9 cells, the
  // item's index in the channel field.
  const auto item = [](const char* label, std::intptr_t index) {
    ListItem i = MakeItem(label, 9);
    // The index tells the shared display function which status to test: 0 the overflow, 1 the
    // decoding error, 2 the item without a bit. The label is just the text it prints.
    i.channel = index;
    return i;
  };
  const ListItem fifo = item("FIFOFULL ", 0);
  const ListItem error = item("FLOWERROR", 1);
  const ListItem unaligned = item("UNALIGNED", 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TraceRecord r;
    // The record is not part of a RecordRow here, so it has to be cleared before its flags are
    // set. These columns are checked without any neighbouring slots.
    TRACE_ClearRecord(r);
    r.flags = c.flags;
    EXPECT_EQ(Shown(&ANA_ShowFlowStatus, &r, fifo), c.fifoFull ? "FIFOFULL " : "");
    EXPECT_EQ(Shown(&ANA_ShowFlowStatus, &r, error), c.flowError ? "FLOWERROR" : "");
    EXPECT_EQ(Shown(&ANA_ShowFlowStatus, &r, unaligned), "");
    EXPECT_EQ(ANA_ValueFlowStatus(r, fifo, nullptr), c.fifoFull ? 1 : 0);
    EXPECT_EQ(ANA_ValueFlowStatus(r, error, nullptr), c.flowError ? 1 : 0);
  }
}

}  // namespace

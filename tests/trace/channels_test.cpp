// Channel levels, the channel and word columns, and user words and groups.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tests/trace/column_fixture.h"

namespace {

// Writes channel bits straight into raw trace records and checks the levels, names, timing glyphs,
// conditions and word values read back from them. Items come from MakeChannel by hand or from rows
// that NAME_DefineWord stores, display functions run through Shown, and compare functions answer 0
// for a match. The record under test is the middle one of row_, because some displays look at its
// neighbours. The word table, the group table and ANA_ItemConfig are globals, so they are cleared
// both before and after a test.
class ChannelTest : public KvnTest {
 protected:
  void SetUp() override {
    KvnTest::SetUp();
    ANA_ItemConfig() = ItemConfig{};
    // A null name empties the whole table. Tests read rows by fixed index, such as
    // NAME_WordTable()[0], so a row left over from elsewhere would shift what they see.
    NAME_DeleteWord(nullptr);
    NAME_DeleteGroup(nullptr);
  }
  void TearDown() override {
    NAME_DeleteWord(nullptr);
    NAME_DeleteGroup(nullptr);
    ANA_ItemConfig() = ItemConfig{};
    KvnTest::TearDown();
  }
  RecordRow row_;
};

// ---- Levels by record format ------------------------------------------------------------------

struct LevelCase {
  // The text printed with a failed expectation. It has no effect on the evaluation.
  const char* what;
  std::uint8_t format;  // objectFlags of the record
  // Plain channels count from 0, probe channels from kProbe. Bits above the low 16 do not take
  // part in the map index.
  std::int32_t channel;
  // record bytes set before the evaluation: offset, value
  std::vector<std::pair<int, std::uint8_t>> bytes;
  std::int32_t mapEntry;  // the map entry of the channel (formats 1, 5, 6, 15); -2: no map
  std::vector<std::pair<int, std::uint8_t>> nextBytes;  // bytes of the record after it
  // 0 is low, 1 is high, 2 means there is no level to show, 3 is a transition and 4 a transition
  // whose edge bit is set as well.
  int level;
  const char* shownLevel;
};

class LevelTest : public ChannelTest, public ::testing::WithParamInterface<LevelCase> {};

// Builds the map and the two records from the case, then checks the numeric level and its text
// from the same bytes, so that both paths agree on a case.
TEST_P(LevelTest, LevelAndLevelDisplay) {
  const LevelCase& c = GetParam();
  // An entry of -1 marks a channel as not recorded, so a channel whose entry is not filled in
  // below gives level 2.
  std::vector<std::int32_t> map(kChannelMapEntries, -1);
  TraceObject object;
  // With -2 the object keeps its default channelMap, which exercises the path of an object that
  // has no map at all.
  if (c.mapEntry != -2) {
    // The index takes the low 16 bits first: channel 0x10007 becomes 7, so it shares its map entry
    // with channel 7.
    map[static_cast<std::size_t>(c.channel & 0xFFFF) % map.size()] = c.mapEntry;
    object.channelMap = map.data();
  }
  TraceRecord& record = row_.record();
  record.objectFlags = c.format;
  // Case offsets count from the start of the record, which is why the channel area appears as 64 +
  // n.
  auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
  for (auto [offset, value] : c.bytes) bytes[offset] = value;
  // Some formats keep the glitch mask in the record that follows, so the slot after the tested one
  // has to exist and to be filled too.
  auto* next = reinterpret_cast<std::uint8_t*>(&row_.next());
  for (auto [offset, value] : c.nextBytes) next[offset] = value;
  const ListItem item = MakeChannel("x.0", c.channel);
  EXPECT_EQ(NAME_GetChannelBit(record, item, &object), c.level) << c.what;
  EXPECT_EQ(Shown(&NAME_ShowLevel, &record, item, &object), c.shownLevel) << c.what;
}

// First probe channel. Channel 0x1FFFF lies just below it and has no level in a probe format.
constexpr std::int32_t kProbe = 0x20000;

// Probe channel 9 is bit 1 of the second level byte: 32 + 9 / 8 = 33, mask 1 << 1 = 0x02, and its
// not-sampled bit sits 16 bytes later in 49. A map entry holds the byte offset in its high half
// and the mask in its low half, so 0x0310 reads byte 64 + 3 with mask 0x10. Direct channel 17 is
// byte 64 + 2, mask 0x02. The format is the low four bits of objectFlags: 0x41 and 0xC1 are both
// format 1.
INSTANTIATE_TEST_SUITE_P(
    Formats, LevelTest,
    ::testing::Values(
        // Probe level bits: level in bytes 32.., not-sampled mask in 48..
        LevelCase{"probe high", 0, kProbe + 9, {{33, 0x02}}, -2, {}, 1, "HIGH"},
        LevelCase{"probe low", 13, kProbe + 9, {}, -2, {}, 0, "LOW "},
        LevelCase{"probe not sampled", 0, kProbe + 9, {{33, 0x02}, {49, 0x02}}, -2, {}, 2, ""},
        LevelCase{"probe format below its channels", 0, 0x1FFFF, {}, -2, {}, 2, ""},
        // Transition information: edge mask set gives EDGE, else HILO
        LevelCase{"glitch with edge", 12, kProbe + 3, {{34, 0x08}, {36, 0x08}}, -2, {}, 4, "EDGE"},
        LevelCase{"glitch", 12, kProbe + 3, {{34, 0x08}}, -2, {}, 3, "HILO"},
        LevelCase{"transition mask on a high level", 12, kProbe + 3, {{32, 0x08}, {34, 0x08}}, -2, {}, 2, ""},
        LevelCase{"no transition", 12, kProbe + 3, {{32, 0x08}}, -2, {}, 1, "HIGH"},
        // Mapped channels
        LevelCase{"mapped high", 15, 40, {{64 + 3, 0x10}}, 0x0310, {}, 1, "HIGH"},
        LevelCase{"mapped low", 15, 40, {{64 + 3, 0xEF}}, 0x0310, {}, 0, "LOW "},
        LevelCase{"not recorded", 15, 40, {{64 + 3, 0x10}}, -1, {}, 2, ""},
        LevelCase{"no channel map", 15, 40, {}, -2, {}, 2, ""},
        LevelCase{"map byte beyond the record", 15, 40, {}, 0xFF01, {}, 2, ""},
        LevelCase{"glitch mask of the next record", 0x41, 40, {}, 0x0310, {{64 + 3, 0x10}}, 3, "HILO"},
        LevelCase{"glitch mask ignored with bit 0x80", 0xC1, 40, {}, 0x0310, {{64 + 3, 0x10}}, 0, "LOW "},
        LevelCase{"map by the low 16 bits", 5, 0x10000 + 7, {{64 + 1, 0x01}}, 0x0101, {}, 1, "HIGH"},
        // Direct formats: the channel is the bit position in the channel area
        LevelCase{"direct", 10, 17, {{64 + 2, 0x02}}, -2, {}, 1, "HIGH"},
        LevelCase{"direct beyond the record", 11, 8 * 200, {}, -2, {}, 2, ""},
        LevelCase{"no channel bits", 7, 17, {{64 + 2, 0x02}}, -2, {}, 2, ""}));

TEST_F(ChannelTest, DirectItemsReadTheirRecordByte) {
  ListItem item = MakeItem("RES", 3);
  // A byte index in place of kItemByChannel makes the item test a fixed bit, here bit 0 of record
  // byte 5. No channel map is needed, hence the null object.
  item.byteIndex = 5;
  item.mask = 1;
  TraceRecord& record = row_.record();
  EXPECT_EQ(NAME_GetChannelBit(record, item, nullptr), 0);
  record.control[5] = 1;
  EXPECT_EQ(NAME_GetChannelBit(record, item, nullptr), 1);
}

TEST_F(ChannelTest, EventMaskMarksTheCell) {
  std::vector<std::int32_t> map(kChannelMapEntries, -1);
  map[3] = 0x0104;  // channel-area byte 1, bit 2
  TraceObject object;
  object.channelMap = map.data();
  TraceRecord& record = row_.record();
  // The low four bits still select the mapped format 15. Bit 0x10 is set on top of it for this
  // case.
  record.objectFlags = 0x1F;
  reinterpret_cast<std::uint8_t*>(&record)[64 + 1] = 0x04;
  reinterpret_cast<std::uint8_t*>(&record)[64 + 3] = 0x04;  // event mask at index + 2
  const ListItem item = MakeChannel("p.3", 3);
  // The cell starts with a NUL byte, so the expected string needs its explicit length of 5. Built
  // from the literal alone it would end at once and be empty. Shown keeps the NUL because it takes
  // its length from the cursor column.
  EXPECT_EQ(Shown(&NAME_ShowLevel, &record, item, &object), std::string("\0HIGH", 5));
  // The flag is state left behind by the display call just made, so it has to be read before
  // another cell is shown.
  EXPECT_TRUE(NAME_EventFlag());
}

// ---- Column by name and timing -----------------------------------------------------------------

TEST_F(ChannelTest, NameColumnShowsTheActiveLevel) {
  TraceRecord& record = row_.record();
  // Format 10 is a direct format: channel 0 is bit 0 of byte 64, and no object with a map is
  // needed.
  record.objectFlags = 10;
  const ListItem high = MakeChannel("  x.00  ", 0);
  // Same channel with inverted polarity. The two items must never show their name for the same
  // level, and the blanks around the label are trimmed.
  const ListItem low = MakeChannel("  x.00  ", 0, true);
  EXPECT_EQ(Shown(&NAME_ShowByName, &record, high), "");
  EXPECT_EQ(Shown(&NAME_ShowByName, &record, low), "x.00");
  record.context[0] = 0;
  reinterpret_cast<std::uint8_t*>(&record)[64] = 1;
  EXPECT_EQ(Shown(&NAME_ShowByName, &record, high), "x.00");
  EXPECT_EQ(Shown(&NAME_ShowByName, &record, low), "");
  record.objectFlags = 7;  // no channel bits: blank for both
  EXPECT_EQ(Shown(&NAME_ShowByName, &record, high), "");
  EXPECT_EQ(Shown(&NAME_ShowByName, &record, low), "");
}

TEST_F(ChannelTest, TimingGlyphsFollowTheRecordBefore) {
  struct Case {
    int previous, current;
    const char* glyphs;
  };
  // The first level is that of the slot before, the second that of the record itself. Each of the
  // four combinations has its own pair of glyph codes, so a swapped order would show up in the 0,1
  // and 1,0 cases.
  const Case cases[] = {{0, 0, "\x0A\x20"}, {0, 1, "\x09\x06"}, {1, 0, "\x03\x0C"}, {1, 1, "\x2E\x0A"}};
  const ListItem item = MakeChannel("x.0", 0);
  for (const Case& c : cases) {
    // The display reaches back one slot from the pointer it is given, so the earlier record needs
    // a readable format as well.
    row_.previous().objectFlags = 10;
    row_.record().objectFlags = 10;
    reinterpret_cast<std::uint8_t*>(&row_.previous())[64] = static_cast<std::uint8_t>(c.previous);
    reinterpret_cast<std::uint8_t*>(&row_.record())[64] = static_cast<std::uint8_t>(c.current);
    EXPECT_EQ(Shown(&NAME_ShowTiming, &row_.record(), item), c.glyphs) << c.previous << c.current;
  }
  row_.previous().objectFlags = 7;  // the record before has no sample: nothing
  EXPECT_EQ(Shown(&NAME_ShowTiming, &row_.record(), item), "");
}

// ---- Bit conditions -----------------------------------------------------------------------------

struct BitConditionCase {
  const char* text;
  bool activeLow;
  int expected;
};

class BitConditionTest : public ChannelTest, public ::testing::WithParamInterface<BitConditionCase> {};

TEST_P(BitConditionTest, ExpectedLevel) {
  const BitConditionCase& c = GetParam();
  const ListItem item = MakeChannel("x.0", 0, c.activeLow);
  ListItem slot;
  // The checks below depend on a filled slot, so a failed parse ends the case here.
  ASSERT_EQ(ParseCondition(&NAME_ParseBitCondition, c.text, slot, item), "") << c.text;
  EXPECT_EQ(NAME_ExpectedLevel(slot), c.expected) << c.text;
  // A record at the expected level matches, the other level and no sample do not.
  TraceRecord& record = row_.record();
  record.objectFlags = 10;
  // Channel 0 is the lowest bit of this byte, so the expected level can be stored as the byte
  // value itself.
  reinterpret_cast<std::uint8_t*>(&record)[64] = static_cast<std::uint8_t>(c.expected);
  EXPECT_EQ(NAME_CompareBit(record, item, slot, nullptr, 0), 0) << c.text;
  reinterpret_cast<std::uint8_t*>(&record)[64] = static_cast<std::uint8_t>(1 - c.expected);
  EXPECT_NE(NAME_CompareBit(record, item, slot, nullptr, 0), 0) << c.text;
  // Format 7 carries no channel bits. The level is then neither 0 nor 1, and the condition must
  // fail whichever level it expects.
  record.objectFlags = 7;
  EXPECT_NE(NAME_CompareBit(record, item, slot, nullptr, 0), 0) << c.text;
}

// High, Low, H, 1 and 0 name the electrical level, whatever the polarity. ON and OFF follow the
// polarity: on an active-low channel ON expects 0 and OFF expects 1. An empty text, or one that
// starts a new option such as /x, means the same as ON.
INSTANTIATE_TEST_SUITE_P(
    Words, BitConditionTest,
    ::testing::Values(BitConditionCase{"High", true, 1}, BitConditionCase{"ON", true, 0},
                      BitConditionCase{"OFF", true, 1}, BitConditionCase{"Low", true, 0},
                      BitConditionCase{"", true, 0}, BitConditionCase{"/x", true, 0},
                      BitConditionCase{"1", true, 1}, BitConditionCase{"0", false, 0},
                      BitConditionCase{"ON", false, 1}, BitConditionCase{"OFF", false, 0},
                      BitConditionCase{"", false, 1}, BitConditionCase{"H", false, 1}));

TEST_F(ChannelTest, UnknownBitConditionIsAnError) {
  const ListItem item = MakeChannel("x.0", 0);
  ListItem slot;
  // A word that is not known ends the parse with a command error, which ParseCondition catches and
  // returns as a message key.
  EXPECT_FALSE(ParseCondition(&NAME_ParseBitCondition, "MAYBE", slot, item).empty());
}

// ---- Words --------------------------------------------------------------------------------------

const ListItem* WordItem(const char* name) {
  // The search returns the row's value as an integer, and 0 if nothing is found, which becomes a
  // null item after the cast. The tests define names in lower case and search in upper case.
  const std::uintptr_t value = NAME_FindInTable(NAME_WordTable(), name);
  return reinterpret_cast<const ListItem*>(value);
}

TEST_F(ChannelTest, WordWidthFollowsTheChannelCount) {
  struct Case {
    int channels;
    int width, bytes;
  };
  // The channel count is rounded up to 1, 2, 4 or 8 bytes, with two hex digits per byte. For
  // example 17 channels need 3 bytes, which become 4 bytes and 8 digits.
  for (const Case& c : {Case{1, 2, 1}, Case{8, 2, 1}, Case{9, 4, 2}, Case{16, 4, 2}, Case{17, 8, 4},
                        Case{33, 16, 8}}) {
    std::vector<std::int32_t> list;
    for (int k = 0; k < c.channels; ++k) list.push_back(k);
    // The definition takes no count, so the list has to end with -1.
    list.push_back(-1);
    ASSERT_TRUE(NAME_DefineWord("w1", list.data()));
    const ListItem* item = WordItem("W1");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->width, c.width) << c.channels;
    EXPECT_EQ(item->byteCount, c.bytes) << c.channels;
    EXPECT_EQ(item->attributes, 1);
    EXPECT_EQ(item->master, item);
  }
  // Redefining kept one row.
  EXPECT_EQ(NAME_WordTable()[1].flags, 0u);
}

TEST_F(ChannelTest, WordFlagsFollowTheModulesOfItsChannels) {
  // The configuration has to be in place before the word is defined, because the expected row
  // flags depend on it.
  ANA_ItemConfig().portAnalyzer = true;
  const std::int32_t mixed[] = {3, 0x10005, -1};
  ASSERT_TRUE(NAME_DefineWord("mix", mixed));
  EXPECT_EQ(WordItem("MIX")->flags, 0x210000u | 0x10000000u);
  // Resetting first drops the port analyzer setting, so that the second word is judged by the
  // probe setting alone.
  ANA_ItemConfig() = ItemConfig{};
  ANA_ItemConfig().probe = true;
  const std::int32_t jaxtel[] = {0x30000, 4, -1};
  ASSERT_TRUE(NAME_DefineWord("jw", jaxtel));
  EXPECT_EQ(WordItem("JW")->flags, 0x10000u | 0x20000000u | 0x4000000u);
}

TEST_F(ChannelTest, WordOfNineChannelsShowsFourDigits) {
  const std::int32_t channels[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, -1};
  ASSERT_TRUE(NAME_DefineWord("Bus9", channels));
  const ListItem* item = NAME_Lookup("W.BUS9");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(NAME_Lookup("w.bus9"), item);
  EXPECT_EQ(NAME_Lookup("W.B9"), item);  // the short name
  EXPECT_EQ(NAME_Lookup("W.BUS"), nullptr);  // no abbreviations
  TraceRecord& record = row_.record();
  auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
  // Channels 0 to 7 come from this byte and channel 8 from the next: 0x01 << 8 | 0xA5 = 0x1A5.
  bytes[64] = 0xA5;
  bytes[65] = 0x01;
  EXPECT_EQ(NAME_GetChannelValue(record, *item, nullptr), 0x1A5);
  EXPECT_EQ(Shown(item->display, &record, *item), "01A5");
  ListItem slot;
  ASSERT_EQ(ParseCondition(item->parseCondition, "0x1A5", slot, *item), "");
  EXPECT_EQ(item->compare(record, *item, slot, nullptr, 0), 0);
  // The range ends one below the value 0x1A5, so an upper limit taken too wide would be noticed.
  ASSERT_EQ(ParseCondition(item->parseCondition, "0x100--0x1A4", slot, *item), "");
  EXPECT_NE(item->compare(record, *item, slot, nullptr, 0), 0);
  EXPECT_EQ(item->differs(record, *item, row_.next(), nullptr), 1);
}

TEST_F(ChannelTest, WordValueOfUnsampledProbeChannelIsMinusOne) {
  const std::int32_t channels[] = {0x20000 + 1, 0x20000 + 2, -1};
  ASSERT_TRUE(NAME_DefineWord("pw", channels));
  const ListItem* item = WordItem("PW");
  TraceRecord& record = row_.record();
  auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
  // Bits 1 and 2 are set. The first channel of the list becomes bit 0 of the value and the second
  // bit 1, which gives 3.
  bytes[32] = 0x06;
  EXPECT_EQ(NAME_GetChannelValue(record, *item, nullptr), 3);
  bytes[48] = 0x04;  // channel 2 not sampled
  // One channel without a sample makes the whole word invalid. A partial value would look like a
  // real one.
  EXPECT_EQ(NAME_GetChannelValue(record, *item, nullptr), -1);
  EXPECT_EQ(Shown(item->display, &record, *item), "");
}

TEST_F(ChannelTest, WordThroughPortAnalyzerMap) {
  ANA_ItemConfig().portAnalyzer = true;
  std::vector<std::int32_t> map(kChannelMapEntries, -1);
  // Byte 2 of the channel area, mask 0x01.
  map[10] = 0x0201;
  TraceObject object;
  object.channelMap = map.data();
  const std::int32_t channels[] = {10, -1};
  ASSERT_TRUE(NAME_DefineWord("pa", channels));
  const ListItem* item = WordItem("PA");
  TraceRecord& record = row_.record();
  record.objectFlags = 0x8F;
  reinterpret_cast<std::uint8_t*>(&record)[64 + 2] = 0x01;
  EXPECT_EQ(NAME_GetChannelValue(record, *item, &object), 1);
  record.objectFlags = 0x85;  // a format without the map
  EXPECT_EQ(NAME_GetChannelValue(record, *item, &object), -1);
  record.objectFlags = 0x8F;
  // The object points at this vector, so the change takes effect on the next read without defining
  // the word again.
  map[10] = -1;
  EXPECT_EQ(NAME_GetChannelValue(record, *item, &object), -1);
}

TEST_F(ChannelTest, DeletingWordsMovesTheRowsUp) {
  const std::int32_t channels[] = {1, -1};
  ASSERT_TRUE(NAME_DefineWord("a.one", channels));
  ASSERT_TRUE(NAME_DefineWord("a.two", channels));
  ASSERT_TRUE(NAME_DefineWord("a.three", channels));
  EXPECT_TRUE(NAME_DeleteWord("a.two"));
  EXPECT_FALSE(NAME_DeleteWord("a.two"));
  EXPECT_STREQ(NAME_WordTable()[0].label, "a.one");
  EXPECT_STREQ(NAME_WordTable()[1].label, "a.three");
  // Flags of 0 mark the end of the rows in use, so a deletion must not leave a gap in the middle.
  EXPECT_EQ(NAME_WordTable()[2].flags, 0u);
  // The lookup goes by the part after the dot: the label a.three is found as THREE.
  EXPECT_NE(NAME_Lookup("W.THREE"), nullptr);
  EXPECT_EQ(NAME_Lookup("W.TWO"), nullptr);
  EXPECT_TRUE(NAME_DeleteWord(nullptr));
  EXPECT_EQ(NAME_WordTable()[0].flags, 0u);
}

TEST_F(ChannelTest, WordTableHoldsTwoHundredFiftySixRows) {
  const std::int32_t channels[] = {1, -1};
  char name[16];
  for (int k = 0; k < kNameTableRows; ++k) {
    std::snprintf(name, sizeof name, "w%d", k);
    ASSERT_TRUE(NAME_DefineWord(name, channels)) << k;
  }
  EXPECT_FALSE(NAME_DefineWord("extra", channels));
  EXPECT_TRUE(NAME_DefineWord("w7", channels));  // an existing row can still change
  // The row behind the last usable one must stay empty, as it ends the search in a full table.
  EXPECT_EQ(NAME_WordTable()[kNameTableRows].flags, 0u);
}

TEST_F(ChannelTest, GroupsKeepTheirItemList) {
  const ListItem a = MakeChannel("x.1", 1);
  const ListItem b = MakeChannel("x.2", 2);
  const ListItem* items[] = {&a, &b, nullptr};
  ASSERT_TRUE(NAME_DefineGroup("grp", items));
  const ListItem* const* list = NAME_GroupItems(&NAME_GroupTable()[0]);
  ASSERT_NE(list, nullptr);
  // The group holds the item pointers themselves, so the items have to live as long as the group
  // row.
  EXPECT_EQ(list[0], &a);
  EXPECT_EQ(list[1], &b);
  EXPECT_EQ(list[2], nullptr);
  // Group rows are skipped by the table search.
  EXPECT_EQ(NAME_FindInTable(NAME_GroupTable(), "GRP"), 0u);
  EXPECT_TRUE(NAME_DeleteGroup("GRP"));
  EXPECT_EQ(NAME_GroupTable()[0].flags, 0u);
}

// ---- Lookup without prefix ------------------------------------------------------------------------

TEST_F(ChannelTest, NamesWithoutPrefixOnlyOnThePortAnalyzer) {
  EXPECT_EQ(NAME_Lookup("x.00"), nullptr);
  EXPECT_EQ(NAME_Lookup("RES"), nullptr);
  // With this variant bit the bare names RES and INT are found. Channel names such as x.00 still
  // need their prefix.
  ANA_ItemConfig().variantFlags = 0x10;
  const ListItem* res = NAME_Lookup("RES");
  const ListItem* irq = NAME_Lookup("int");
  ASSERT_NE(res, nullptr);
  ASSERT_NE(irq, nullptr);
  EXPECT_EQ(res->byteIndex, 5);
  EXPECT_EQ(res->mask, 1);
  EXPECT_EQ(irq->byteIndex, 5);
  EXPECT_EQ(irq->mask, 2);
  EXPECT_EQ(NAME_Lookup("x.00"), nullptr);
}

TEST_F(ChannelTest, ShortAndLongNames) {
  struct Case {
    const char* name;
    const char* shortName;
    const char* longName;
  };
  // The part up to the dot and the outer blanks are dropped. The short name keeps capitals and
  // digits, so Back gives B and any gives nothing, while the long name is the whole word in
  // capitals. Text from the \x01 on is not part of the name. The literal is split there because d
  // and a would otherwise be read as more hex digits.
  for (const Case& c : {Case{" ti.Back ", "B", "BACK"}, Case{" sYmbol ", "Y", "SYMBOL"}, Case{"d.B0", "B0", "B0"},
                        Case{"jx.00", "00", "00"}, Case{"  d.any  \x01" "data", "", "ANY"}}) {
    char shortName[16], longName[16];
    NAME_MakeShortName(c.name, shortName, sizeof shortName);
    NAME_MakeLongName(c.name, longName, sizeof longName);
    EXPECT_STREQ(shortName, c.shortName) << c.name;
    EXPECT_STREQ(longName, c.longName) << c.name;
  }
}

TEST_F(ChannelTest, TriggerBitNamesAreChecked) {
  // With two bits T2 is already out of range, since the numbers count from 0. The wrong letter in
  // X1 is refused as well.
  NAME_SetTriggerBitCount(2);
  EXPECT_FALSE(NAME_RenameTriggerBit("T2", "GO"));
  EXPECT_FALSE(NAME_RenameTriggerBit("T16", "GO"));
  EXPECT_FALSE(NAME_RenameTriggerBit("X1", "GO"));
  // The count is set by a call and is not part of row_ or ANA_ItemConfig, so the test sets it to
  // 16 itself.
  NAME_SetTriggerBitCount(16);
}

}  // namespace

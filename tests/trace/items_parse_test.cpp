// The item-list parser: columns, widths by format, LEN, ".OFF", positional
// arguments, default sets and the errors of item lists.
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "tests/trace/items_fixture.h"
#include "trace/tracecore.h"
#include "trace/items/itemparse.h"
#include "trace/items/listitem.h"

namespace {

using itemtest::Column;
using Strings = std::vector<std::string>;

TEST_F(ItemsTest, ItemsBecomeColumnsWithTheirNamesAndWidths) {
  ASSERT_EQ(Run("Address CYcle Data sYmbol TIme.Back"), "");
  EXPECT_EQ(Columns(), (std::vector<Column>{{"address     ", 12, 0xFF},
                                            {"cycle  ", 7, 0},
                                            {"data    ", 8, 0},
                                            {"symbol", 31, 0},
                                            {"ti.back   ", 10, 0}}));
  // The array stays ended by an empty slot.
  EXPECT_EQ(Array()[5].flags, 0u);
  EXPECT_EQ(Array()[5].flagsHigh, 0u);
  // Short and long forms of the keywords, and columns keep their master row.
  ASSERT_EQ(Run("a CY TIme.B time.back"), "");
  EXPECT_EQ(Names(), (Strings{"address", "cycle", "ti.back", "ti.back"}));
  EXPECT_EQ(Array()[2].master, Array()[3].master);
  EXPECT_EQ(Array()[2].master, ANA_FindMasterItem("ti.Back"));
}

TEST_F(ItemsTest, FormatOptionsSetWidthAndFormatCode) {
  struct Case {
    const char* args;
    int width;
    int code;
  };
  const Case cases[] = {
      {"Data.W", 4, 0},                      // the item's own format
      {"%Decimal Data.W", 6, 1},             // 2 bytes decimal
      {"% Decimal %Signed Data.W", 7, 0x11}, // signed decimal takes a cell more
      {"%Signed %Decimal Data.W", 7, 0x11},  // Signed keeps the format given after it
      {"%Signed %Unsigned %Decimal Data.W", 6, 1},
      {"%BINary Data.B", 8, 2},              // 1 byte binary
      {"%Ascii Data.L", 6, 3},               // 4 bytes ASCII
      {"%Hex Data.L", 8, 0},
      {"%Decimal % Data.W", 4, 0},           // "%" alone resets the format
      {"%Decimal %DEFault Data.W", 4, 0},
      {"%Decimal Address", 12, 0xFF},        // not a formatted number
      {"%BINary Data", 32, 2},               // the data item on the 4-byte bus
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(Run(c.args), "");
    ASSERT_EQ(Columns().size(), 1u);
    EXPECT_EQ(Columns()[0].width, c.width);
    EXPECT_EQ(Columns()[0].mask, c.code);
  }
}

TEST_F(ItemsTest, LenTimeFormatsAndTimingModesSetWidths) {
  struct Case {
    const char* args;
    const char* error;
    int width;
  };
  const Case cases[] = {
      {"%LEN 3 List.Asm", "##cbf_valtoosmall", 0},
      {"%LEN 121. List.Asm", "##cbf_valtoolarge", 0},
      {"%LEN 4 List.Asm", "", 4},
      {"%LEN 120. List.Asm", "", 120},
      {"List.Asm %LEN", "", 25},         // no value: unchanged
      {"%LEN 40. Address", "", 12},       // Address keeps its width
      {"TIme.Zero", "", 10},
      {"%TimeFixed TIme.Zero", "", 20},
      {"%TimeFixed %TimeAuto TIme.Zero", "", 10},
      {"Data.0", "", 3},                 // a bit channel by name: the name's length
      {"%Timing Data.0", "", 2},
      {"%HighLow Data.0", "", 4},
      {"%HighLow %DEFault Data.0", "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(Run(c.args), c.error);
    if (*c.error) continue;
    ASSERT_EQ(Columns().size(), 1u);
    EXPECT_EQ(Columns()[0].width, c.width);
  }
}

TEST_F(ItemsTest, LongNamesLoseLeadingCharactersUnlessWidened) {
  ASSERT_EQ(Run("TIme.Trigger CLOCKS.Trigger"), "");
  EXPECT_EQ(Columns(), (std::vector<Column>{{"ti.trigger", 10, 0}, {"ks.trigger", 10, 0}}));
  itemtest::g_use = kUseDisplay | kUseWiden;
  ASSERT_EQ(Run("CLOCKS.Trigger Data.B0"), "");
  EXPECT_EQ(Columns(), (std::vector<Column>{{"clocks.trigger", 14, 0}, {"d.b0", 4, 0}}));
  // Outside display use names and widths stay as they are.
  itemtest::g_use = kUseValue;
  ASSERT_EQ(Run("CLOCKS.Trigger Data.B0"), "");
  EXPECT_EQ(Columns(), (std::vector<Column>{{"clocks.trigger", 10, 0}, {"d.b0", 2, 0}}));
}

TEST_F(ItemsTest, OffRemovesTheFirstColumnOfThatItem) {
  ASSERT_EQ(Run("Address CYcle Address Address.OFF"), "");
  EXPECT_EQ(Names(), (Strings{"cycle", "address"}));
  ASSERT_EQ(Run("DEFault Address.OFF"), "");
  EXPECT_EQ(Names(), (Strings{"run", "cycle", "data", "symbol", "ti.back"}));
  // Not in the list: nothing changes.
  ASSERT_EQ(Run("CYcle Address.OFF"), "");
  EXPECT_EQ(Names(), (Strings{"cycle"}));
  // "OFF" after a blank is the next word, and no item.
  EXPECT_EQ(Run("Address OFF"), "##cbf_invcomm");
  EXPECT_EQ(Run("Address.ON"), "##cbf_invcomm");
}

TEST_F(ItemsTest, DataFollowsTheBusWidth) {
  struct Case {
    int bus;
    const char* args;
    const char* error;
    int width;
  };
  const Case cases[] = {
      {4, "Data", "", 8},      {2, "Data", "", 4},         {1, "Data", "", 2},
      {4, "Data.L", "", 8},    {2, "Data.L", "##cbf_invcomm", 0},
      {2, "Data.W", "", 4},    {1, "Data.W", "##cbf_invcomm", 0},
      {1, "Data.B0", "", 2},   {1, "Data.B1", "##cbf_invcomm", 0},
      {2, "Data.15", "", 4},   {2, "Data.16", "##cbf_invcomm", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bus) + " " + c.args);
    ANA_ItemConfig().dataBusBytes = c.bus;
    ASSERT_EQ(Run(c.args), c.error);
    if (*c.error) continue;
    ASSERT_EQ(Columns().size(), 1u);
    EXPECT_EQ(Columns()[0].width, c.width);
  }
}

TEST_F(ItemsTest, TimeItemsAreLockedWithoutTimestamps) {
  itemtest::g_trace.timestamps = false;
  EXPECT_EQ(Run("TIme.Back"), "##cbf_lockcomm");
  EXPECT_EQ(Run("CLOCKS.Zero"), "##cbf_lockcomm");
  // A group with a locked member only adds what is available.
  ASSERT_EQ(Run("DEFault"), "");
  EXPECT_EQ(Names(), (Strings{"run", "address", "cycle", "data", "symbol"}));
  itemtest::g_trace.timestamps = true;
  EXPECT_EQ(Run("TIme.Back"), "");
}

TEST_F(ItemsTest, EmptyListAndDefaultSetsFollowTheTraceKind) {
  ASSERT_EQ(Run(""), "");
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(ANA_DefaultItemCount(), 6);
  EXPECT_EQ(Names(), (Strings{"run", "address", "cycle", "data", "symbol", "ti.back"}));

  struct Case {
    int kind;
    int use;
    Strings names;
  };
  const std::vector<Case> cases = {
      {8, kUseDisplay, {"address", "cycle", "data", "symbol", "ti.back"}},
      {4, kUseDisplay, {"run", "address", "cycle", "data", "symbol", "ti.back"}},
      {0, kUseChart, {}},
      {1, kUseDisplay, {"ti.back"}},
      {0, kUseValue, {"run", "address", "cycle", "data", "symbol", "ti.back"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.use));
    itemtest::g_trace.kind = c.kind;
    itemtest::g_use = c.use;
    ASSERT_EQ(Run("DEFault"), "");
    EXPECT_EQ(Names(), c.names);
  }
}

TEST_F(ItemsTest, AlistChangesTheDefaultDisplaySet) {
  ASSERT_EQ(Command("ALIST %Decimal Data.W CYcle"), "");
  ASSERT_EQ(Run(""), "");
  EXPECT_EQ(ANA_DefaultItemCount(), 2);
  // The format given with the items stays with the defaults.
  EXPECT_EQ(Columns(), (std::vector<Column>{{"d.w   ", 6, 0}, {"cycle  ", 7, 0}}));
  // Only the display set changed.
  itemtest::g_use = kUseValue;
  ASSERT_EQ(Run("DEFault"), "");
  EXPECT_EQ(Names(), (Strings{"run", "address", "cycle", "data", "symbol", "ti.back"}));
  // The debugger's SETUP group has the command.
  DEV_Debugger()->rootTable = DebuggerRoot();
  ASSERT_EQ(Command("SETUP.ALIST Address"), "");
  DEV_Debugger()->rootTable = TestRoot();
  itemtest::g_use = kUseDisplay;
  ASSERT_EQ(Run(""), "");
  EXPECT_EQ(ANA_DefaultItemCount(), 1);
  // Refused while the defaults are fixed.
  ANA_SetListDefaultsChangeable(false);
  EXPECT_EQ(Command("ALIST Address"), "##cbf_lockcomm");
}

TEST_F(ItemsTest, PositionalArgumentsByArgumentMode) {
  struct Case {
    int mode;
    const char* args;
    const char* error;
    std::int32_t first;
    std::int32_t last;
    std::int32_t reference;
    std::size_t columns;
  };
  const Case cases[] = {
      {1, "", "", TRACE_UNSET, TRACE_UNSET, TRACE_UNSET, 0},
      {1, "10.--20. Address", "", 10, 20, TRACE_UNSET, 1},
      {1, "-5. Address", "", -5, TRACE_UNSET, TRACE_UNSET, 1},
      // Ranges across record 0, and ranges before it.
      {1, "(-5.)--(30.) Address", "", -5, 30, TRACE_UNSET, 1},
      {1, "(-20.)--(-1.)", "", -20, -1, TRACE_UNSET, 0},
      {1, "Address 10.--20.", "##cbf_invcomm", 0, 0, 0, 0},  // arguments come before the items
      {1, "1.--2. 3.", "##cbf_invcomm", 0, 0, 0, 0},
      {3, "1.--5. 7. CYcle", "", 1, 5, 7, 1},
      {3, "1.--5.", "", 1, 5, TRACE_UNSET, 0},
      {4, "7. CYcle", "", 7, TRACE_UNSET, TRACE_UNSET, 1},
      {0, "7.", "##cbf_invcomm", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.args);
    itemtest::g_mode = c.mode;
    ASSERT_EQ(Run(c.args), c.error);
    if (*c.error) continue;
    const ItemParseOutputs& o = ANA_ItemParseOutputs();
    EXPECT_EQ(o.rangeFirst, c.first);
    EXPECT_EQ(o.rangeLast, c.last);
    EXPECT_EQ(o.reference, c.reference);
    EXPECT_EQ(Columns().size(), c.columns);
  }
}

// Chart arguments: a range, then a time scale or the two float values.
TEST_F(ItemsTest, ScaleAndExtraValuesOfCharts) {
  constexpr std::int64_t kMicro = 12800;  // trace time units of 1 us
  struct Case {
    int mode;
    const char* args;
    const char* error;
    std::int32_t first;
    std::int64_t scale;
    std::uint32_t extra1;  // mantissa high word of the first extra value
    std::uint32_t extra2;
  };
  const Case cases[] = {
      {2, "0.--9. 1.5us Address", "", 0, kMicro * 3 / 2, 0, 0},
      {2, "1.5us Address", "", TRACE_UNSET, kMicro * 3 / 2, 0, 0},  // a single time is the scale
      {2, "0.--9. 1.5us 2.5us", "##cbf_invcomm", 0, 0, 0, 0},
      {5, "0.--9. 1.5 2.5 Address", "", 0, 0, 0xC0000000u, 0xA0000000u},
      {5, "1.5us 2.5 Address", "", TRACE_UNSET, kMicro * 3 / 2, 0xA0000000u, 0},
      {5, "0.--9. 1.5us 2.5 3.0 Address", "", 0, kMicro * 3 / 2, 0xA0000000u, 0xC0000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.args);
    itemtest::g_mode = c.mode;
    ASSERT_EQ(Run(c.args), c.error);
    if (*c.error) continue;
    const ItemParseOutputs& o = ANA_ItemParseOutputs();
    EXPECT_EQ(o.rangeFirst, c.first);
    EXPECT_EQ(o.scale, c.scale);
    EXPECT_EQ(o.extra1.mantHigh, c.extra1);
    EXPECT_EQ(o.extra2.mantHigh, c.extra2);
    EXPECT_EQ(Columns().size(), 1u);
  }
  // Unread extra values keep their presets.
  itemtest::g_mode = 5;
  ASSERT_EQ(Run("Address"), "");
  EXPECT_EQ(ANA_ItemParseOutputs().extra1.cls, -3);
  EXPECT_EQ(ANA_ItemParseOutputs().extra2.cls, -1);
}

// A chart of values (argument mode 5) hands "%" to the value formats of the
// memory views, with the formats a chart cannot show locked; other modes,
// and mode 5 without the memory views' parser, keep the item formats.
int g_valueLock = -1;
std::uintptr_t g_valueFormat = 0;
int SetValueFormat(std::uintptr_t value) {
  g_valueFormat = value;
  return 1;
}
CommandEntry g_valueFormats[] = {
    {kCmdKeyword, "DECIMAL", nullptr, " Decimal ", 2, &SetValueFormat, nullptr},
    {kCmdKeyword, "HEX", nullptr, "   Hex   ", 0x10, &SetValueFormat, nullptr},
    {kCmdKeyword, "OCTAL", nullptr, "  Octal  ", 8, &SetValueFormat, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
void ValueFormat(int lock) {
  g_valueLock = lock;
  CBF_SetParseCursor(CBF_ParseCursor() + 1);  // the "%"
  CBF_LockKeyword(g_valueFormats, "OCTAL", lock);
  CBF_Keyword(g_valueFormats);
}

TEST_F(ItemsTest, ChartsOfValuesTakeTheValueFormatsOfTheMemoryViews) {
  struct Case {
    bool registered;
    int mode;
    const char* args;
    const char* error;
    int lock;                     // what the value-format parser was given (-1: not called)
    std::uintptr_t valueFormat;
    int width;                    // of the one column
  };
  const Case cases[] = {
      {true, 5, "%Decimal Data.W", "", 1, 2, 4},
      {true, 5, "Data.W %Hex", "", 1, 0x10, 4},
      {true, 5, "%Octal Data.W", "##cbf_lockcomm", 1, 0, 0},
      {true, 2, "%Decimal Data.W", "", -1, 0, 6},   // the item formats
      {false, 5, "%Decimal Data.W", "", -1, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.args + (c.registered ? "" : " (no parser)"));
    ANA_SetItemValueFormatParser(c.registered ? &ValueFormat : nullptr);
    g_valueLock = -1;
    g_valueFormat = 0;
    itemtest::g_mode = c.mode;
    ASSERT_EQ(Run(c.args), c.error);
    EXPECT_EQ(g_valueLock, c.lock);
    EXPECT_EQ(g_valueFormat, c.valueFormat);
    if (*c.error) continue;
    ASSERT_EQ(Columns().size(), 1u);
    EXPECT_EQ(Columns()[0].width, c.width);
  }
  ANA_SetItemValueFormatParser(nullptr);
}

TEST_F(ItemsTest, FullArrayAndUnknownWordsAreErrors) {
  itemtest::g_capacity = 2;
  EXPECT_EQ(Run("Address CYcle"), "");
  EXPECT_EQ(Run("Address CYcle Data"), "##cbf_nomorearg");
  EXPECT_EQ(Run("DEFault"), "##cbf_nomorearg");
  itemtest::g_capacity = 16;
  EXPECT_EQ(Run("Address NOSUCHITEM"), "##cbf_invcomm");
  EXPECT_EQ(Run("TIme.Back " + std::string(40, 'X')), "##cbf_invcomm");  // longer than any keyword
  EXPECT_EQ(Run("Port.3"), "##cbf_invcomm");  // no port analyzer: the table is empty
  // Options end the list for the caller.
  EXPECT_EQ(Run("Address /X"), "##cbf_nomorearg");
}

TEST_F(ItemsTest, ConditionUseFillsConditionSlotsAndLocksGroups) {
  itemtest::g_use = kUseCondition;
  ASSERT_EQ(Run("Address AT CYcle"), "");
  ASSERT_EQ(Count(), 6);
  EXPECT_EQ(Array()[1].flags, 1u);  // the condition slot the parse operation wrote
  EXPECT_EQ(Array()[1].flagsHigh, 0u);
  EXPECT_EQ(Array()[2].flags, static_cast<std::uint32_t>(kRowOperator));
  EXPECT_EQ(Array()[2].width, 0);  // the operator code of AT
  EXPECT_EQ(Run("CPU"), "##cbf_lockcomm");
  EXPECT_EQ(Run("WITHIN OR NOT APPEAR"), "");
  EXPECT_EQ(Count(), 8);
  // Without the parse and compare operations a column cannot be a condition.
  ANA_SetColumnOperations(ItemColumn::kCycle, ItemOperations{});
  EXPECT_EQ(Run("CYcle"), "##cbf_lockcomm");
}

TEST_F(ItemsTest, LabelVariantStopsAtCommaOrForeignWord) {
  static int count = -1;
  static std::string rest;
  static bool stop;
  stop = true;
  static CommandEntry table[] = {
      {kCmdCommand, "W", nullptr, "    W    ", 0,
       [](std::uintptr_t) {
         static ListItem columns[10];
         count = ANA_ParseItemsWithLabel(" <items> ", stop, kUseDisplay, columns, 8);
         rest = CBF_ParseText() + CBF_ParseCursor();
         return 1;
       },
       nullptr},
      {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
  };
  DEV_Debugger()->rootTable = table;
  ASSERT_EQ(Command("W Address CYcle , Data"), "");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(rest, "Data");
  ASSERT_EQ(Command("W Address 123"), "");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(rest, "123");
  stop = false;
  EXPECT_EQ(Command("W Address 123"), "##cbf_invcomm");
}

}  // namespace

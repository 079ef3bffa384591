// The item keyword table: what the analyzer variant and the present modules
// offer, availability by trace kind and use, and the item selections.
#include <algorithm>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "tests/trace/items_fixture.h"
#include "trace/items/listitem.h"
#include "trace/items/itemtable.h"
#include "trace/items/rawrecord.h"
#include "trace/tracecore.h"

namespace {

using itemtest::Column;
using Strings = std::vector<std::string>;

std::string Label(const ListItem* item) {
  std::string s;
  for (char c : item->name) {
    if (c == '\0' || c == '\x01') break;
    if (c != ' ') s += c;
  }
  return s;
}

Strings Labels(const ListItem* const* list) {
  Strings out;
  for (; list && *list; ++list) out.push_back(Label(*list));
  return out;
}

TEST_F(ItemsTest, VariantCutsTriggerFlagAndMarkTables) {
  struct Case {
    std::uint32_t variant;
    int triggerBits;
    int marks;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {0, -1, 4, "Trigger.15 FLAGs.7 MARK.D", ""},
      {0x40, -1, 4, "Trigger.A Trigger.0 Trigger.1", ""},
      {0x40, -1, 4, "Trigger.2", "##cbf_invcomm"},
      {0x40, -1, 4, "FLAGs.all", "##cbf_invcomm"},
      {0x200, -1, 4, "Trigger.A", "##cbf_invcomm"},
      {0, 3, 4, "Trigger.2 FLAGs.1", ""},
      {0, 3, 4, "Trigger.3", "##cbf_invcomm"},
      {0, 3, 4, "FLAGs.2", "##cbf_invcomm"},
      {0, 0, 4, "Trigger.A", "##cbf_invcomm"},
      {0, -1, 2, "MARK.B Trigger.7 FLAGs.0", ""},
      {0, -1, 2, "MARK.C", "##cbf_invcomm"},
      {0, -1, 2, "FLAGs.1", "##cbf_invcomm"},
      {0, -1, 3, "MARK.C FLAGs.2", ""},
      {0, -1, 3, "MARK.D", "##cbf_invcomm"},
      {0, -1, 4, "MARK.D", ""},  // the cuts of the previous build are undone
  };
  ANA_ItemConfig().flagInputs = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ANA_ItemConfig().variantFlags = c.variant;
    ANA_ItemConfig().triggerBits = c.triggerBits;
    ANA_ItemConfig().marks = c.marks;
    ANA_SetupListColumns();
    EXPECT_EQ(Run(c.args), c.error);
  }
}

TEST_F(ItemsTest, ChannelTablesOfThePresentModules) {
  // Without modules the channel tables are empty.
  EXPECT_EQ(Run("Port.0"), "##cbf_invcomm");
  EXPECT_EQ(Run("Soc.0"), "##cbf_invcomm");
  EXPECT_EQ(Run("eXt.0"), "##cbf_invcomm");

  ItemConfig& c = ANA_ItemConfig();
  c.variantFlags = 0x10;
  c.portAnalyzer = true;
  ANA_SetupListColumns();
  ASSERT_EQ(Run("Port.511 Port.7"), "");
  EXPECT_EQ(Names(), (Strings{"p.511", "p.7"}));
  EXPECT_EQ(Array()[0].byteIndex, 511 / 8);
  EXPECT_EQ(Array()[1].byteIndex, 64);
  EXPECT_EQ(Array()[1].mask, 0x80);
  EXPECT_EQ(Array()[1].activeLow, 0);

  // A Probe takes the place of the port channels; its eXt channels count from 0.
  c.probe = true;
  ANA_SetupListColumns();
  EXPECT_EQ(Run("Port.1"), "##cbf_invcomm");
  itemtest::g_trace.kind = 6;
  ASSERT_EQ(Run("Soc.1023 eXt.63"), "");
  EXPECT_EQ(Array()[0].channel, 1023 + 32);
  EXPECT_EQ(Array()[1].channel, 63);
  // The probe in SoC mode with a trace object: eXt channels from 32 are hidden,
  // SoC channels beyond the configured groups locked.
  c.probeTraceObject = true;
  c.probeSocMode = true;
  c.probeSocGroups = 2;
  EXPECT_EQ(Run("eXt.32"), "##cbf_invcomm");
  EXPECT_EQ(Run("Soc.63"), "");
  EXPECT_EQ(Run("Soc.64"), "##cbf_lockcomm");
}

TEST_F(ItemsTest, IntegratorPodsAndAnalogProbes) {
  ItemConfig& c = ANA_ItemConfig();
  c.integrator = true;
  c.integratorPods = 0x3;  // A and B
  c.integratorProbeType[1] = 0xAA;
  ANA_BuildIntegratorTable();
  ANA_SetupListColumns();
  itemtest::g_trace.kind = 5;
  ASSERT_EQ(Run("Integrator.A15 Integrator.CLKB Integrator.V0B"), "");
  EXPECT_EQ(Names(), (Strings{"i.a15", "i.clkb", "i.v0b"}));
  EXPECT_EQ(Array()[0].channel, 0x10000 + 15);
  EXPECT_EQ(Array()[1].channel, 0x10101);
  EXPECT_EQ(Array()[2].byteIndex, kItemAnalog);
  EXPECT_EQ(Run("Integrator.C0"), "##cbf_lockcomm");   // pod not in the mask
  EXPECT_EQ(Run("Integrator.V0A"), "##cbf_lockcomm");  // no analog probe on A
  // The pod's group row adds its 16 channels.
  ASSERT_EQ(Run("Integrator.B"), "");
  EXPECT_EQ(Count(), 16);
}

TEST_F(ItemsTest, AvailabilityByTraceKind) {
  struct Case {
    int kind;
    bool timestamps;
    const char* label;
    int expected;
  };
  const Case cases[] = {
      {0, true, "Address", 0},    {0, true, "ti.Back", 0},  {0, false, "ti.Back", 1},
      {0, true, "t.A", 1},        // no flag inputs
      {0, true, "RAW", 1},        // raw record items are not the analyzer's
      {1, true, "Address", 1},    {1, true, "ti.Back", 0},  {1, true, "SPARE", 0},
      {3, true, "ti.Back", 0},    {3, false, "ti.Back", 1}, {3, false, "Address", 0},
      {4, true, "Run", 0},        {4, false, "ti.Zero", 1},
      {8, true, "Address", 0},    {8, true, "Run", 1},      {14, true, "Address", 1},
      {10, true, "SPARE", 0},     {10, true, "Address", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.label);
    itemtest::g_trace.kind = c.kind;
    itemtest::g_trace.timestamps = c.timestamps;
    ANA_SetItemUse(kUseDisplay | (c.kind << 7));
    ListItem* item = ANA_FindMasterItem(c.label);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ANA_ItemAvailable(*item), c.expected);
  }
  // The data items of the other bus widths are hidden, and so is the "Data"
  // row that leads to them.
  ANA_ItemConfig().dataBusBytes = 2;
  ANA_SetItemUse(kUseDisplay);
  EXPECT_EQ(ANA_FindMasterItem("d.L"), nullptr);
  ASSERT_NE(ANA_FindMasterItem("d.W"), nullptr);
  EXPECT_EQ(ANA_FindMasterItem("d.W")->kindMask, -2);
  EXPECT_EQ(ANA_ItemAvailable(*ANA_FindMasterItem("d.W")), 0);
}

TEST_F(ItemsTest, RawRecordItemForTheKindsTheRawDisplayKnows) {
  // The column of the top level (the "List" keyword of that name only sets an option).
  ListItem* diag = ANA_MasterTopRow(kTopSpare + 2);
  ASSERT_NE(diag, nullptr);
  ASSERT_EQ(diag->column, ItemColumn::kDiag);
  // The column's display as the program installs it at start-up.
  const ItemDisplayFn installed = diag->display;
  diag->display = &ANA_ShowRawRecord;
  struct Case {
    int kind;
    int expected;
  };
  const Case cases[] = {
      {0, 0},  {5, 0},  {6, 0},  {11, 0}, {12, 0},  // analyzer formats, Integrator, Probe, Jaxtel, Wexlantor
      {1, 1},  {2, 1},  {3, 1},  {4, 1},  {7, 1},  {8, 1}, {9, 1}, {10, 1}, {14, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    itemtest::g_trace.kind = c.kind;
    ANA_SetItemUse(kUseDisplay | (c.kind << 7));
    EXPECT_EQ(ANA_ItemAvailable(*diag), c.expected);
  }
  diag->display = installed;
}

TEST_F(ItemsTest, MarkingGivesTheStateOfTheWholeTable) {
  CommandEntry* table = ANA_ItemKeywordTable();
  ANA_SetItemUse(kUseDisplay);
  EXPECT_EQ(ANA_MarkItemTable(table), 0);
  // Nothing displayable: every item locked, the tables of absent modules hidden.
  for (int c = 1; c < static_cast<int>(ItemColumn::kCount); ++c)
    ANA_SetColumnOperations(static_cast<ItemColumn>(c), ItemOperations{});
  EXPECT_EQ(ANA_MarkItemTable(table), 1);
  const CommandEntry* port = CBF_FindByName(table, "PORT");
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(port->flags & kCmdDisabled);
  const CommandEntry* time = CBF_FindByName(table, "TIME");
  ASSERT_NE(time, nullptr);
  EXPECT_TRUE(time->flags & kCmdLocked);
  EXPECT_FALSE(time->flags & kCmdDisabled);
}

TEST_F(ItemsTest, SelectionsAndTheirLists) {
  // The "CPU" group: the items of flag 0x1000 on this bus width.
  ASSERT_EQ(Run("CPU"), "");
  EXPECT_EQ(Names(), (Strings{"run", "address", "cycle", "data", "symbol"}));
  // All items: without the sample and diagnostic rows at the end.
  Strings all = Labels(ANA_AllItemsList());
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(std::count(all.begin(), all.end(), "SPARE"), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), "STREAM"), 0);
  EXPECT_EQ(all.back(), "SyncClock");
  // A module selection takes that module's rows and the time items.
  ANA_ItemConfig().jaxtel = true;
  ANA_SetupListColumns();
  Strings jaxtel = Labels(ANA_SelectItems(-0x20010, 0x20000000));
  EXPECT_EQ(jaxtel.front(), "jx.00");
  EXPECT_EQ(std::count(jaxtel.begin(), jaxtel.end(), "ti.Back"), 1);
  EXPECT_EQ(std::count(jaxtel.begin(), jaxtel.end(), "Address"), 0);
  // ALL in display use on the analyzer, with everything available.
  itemtest::g_capacity = 400;
  ANA_ItemConfig().flagInputs = true;
  ANA_SetupListColumns();
  ASSERT_EQ(Run("ALL"), "");
  EXPECT_GT(Count(), 100);
  // The complete set: hex numbers, HighLow bit channels, long times.
  itemtest::g_capacity = 400;
  ASSERT_EQ(Run(""), "");
  const int n = ANA_AddAllItems();
  EXPECT_GT(n, 100);
  const ItemFormatState& f = ANA_ItemFormat();
  EXPECT_EQ(f.dataFormat & 0xF, 1u);
  EXPECT_EQ(f.timingMode, 2);
  EXPECT_EQ(f.timeFormat, 1);
}

}  // namespace

namespace {

// Without a trace given by the test, the parser reads the current trace
// object of the selected method.
TEST_F(ItemsTest, TheCurrentTraceObjectDecidesKindAndTimestamps) {
  ANA_SetItemTraceProvider(nullptr);
  TRACE_SelectMethod(kTraceMethodArt);
  TraceObject* current = TRACE_Current();
  ASSERT_NE(current, nullptr);
  ASSERT_EQ(current->kind, TraceKind::Art);
  EXPECT_EQ(ANA_CurrentItemTrace().kind, static_cast<int>(TraceKind::Art));
  current->hasTimestamps = 1;
  EXPECT_TRUE(ANA_CurrentItemTrace().timestamps);
  // ART lists no run state; the time rows count on it as on the other small methods.
  ASSERT_EQ(Run("DEFault"), "");
  EXPECT_EQ(Names(), (Strings{"address", "cycle", "data", "symbol", "ti.back"}));
  EXPECT_EQ(Run("Run"), "##cbf_lockcomm");
}

}  // namespace

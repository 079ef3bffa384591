/*
 * Runs the item parser through the real command interpreter: a test sets the shared variables in
 * itemtest, a command line goes through CBF_Execute to ListCommand, and the parsed slots land in
 * g_array, where the accessors read them. SetUp resets that shared state and swaps the debugger's
 * root table for kTable, so "L" and "ALIST" resolve as commands. Results last only until the next
 * "L" run.
 */
#include "tests/trace/items_fixture.h"

#include <ostream>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"

namespace itemtest {

int g_mode = 0;
int g_use = 0;
int g_capacity = 16;
ItemTraceInfo g_trace;

void PrintTo(const Column& c, std::ostream* os) { *os << '"' << c.name << "\"/" << c.width << "/" << c.mask; }

}  // namespace itemtest

namespace {

std::vector<ListItem> g_array;
CommandEntry* g_debuggerRoot = nullptr;

void Display(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {}
std::int64_t Value(const TraceRecord&, const ListItem&, TraceObject*) { return 0; }
int Compare(const TraceRecord&, const ListItem&, const ListItem&, TraceObject*, std::int32_t) { return 0; }
int Parse(ListItem& condition, const ListItem&) {
  // Leaves a visible mark in the condition slot: the tests then find flags 1 and flagsHigh 0
  // there.
  ANA_SetConditionWord(condition, 0, 1);
  return 1;
}
int Differs(const TraceRecord&, const ListItem&, const TraceRecord&, TraceObject*) { return 0; }

// Reads g_trace on each call, so a test can change the trace between runs without registering the
// provider again.
ItemTraceInfo Trace() { return itemtest::g_trace; }

int ListCommand(std::uintptr_t) {
  // Refilled on each run so no column of an earlier run survives. Two slots beyond the capacity
  // (16 gives 18) keep the empty slot after the last column readable.
  g_array.assign(static_cast<std::size_t>(itemtest::g_capacity) + 2, ListItem{});
  const int n = ANA_ParseListItems(itemtest::g_mode, itemtest::g_use, g_array.data(), itemtest::g_capacity);
  EXPECT_EQ(n, ANA_ItemCount());
  CBF_EndOfArgs();
  return 1;
}

CommandEntry kTable[] = {
    {kCmdCommand, "L", nullptr, "    L    ", 0, &ListCommand, nullptr},
    {kCmdCommand, "ALIST", nullptr, "  ALIST  ", 0, &ANA_CmdSetupAlist, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void SetAllOperations(bool on) {
  for (int c = 1; c < static_cast<int>(ItemColumn::kCount); ++c) {
    ItemOperations ops;
    if (on) ops = {&Display, &Value, &Compare, &Parse, &Differs};
    ANA_SetColumnOperations(static_cast<ItemColumn>(c), ops);
  }
}

}  // namespace

void ItemsTest::SetUp() {
  CoreTest::SetUp();
  itemtest::g_mode = 0;
  itemtest::g_use = kUseDisplay;
  itemtest::g_capacity = 16;
  itemtest::g_trace = ItemTraceInfo{};
  itemtest::g_trace.timestamps = true;
  itemtest::g_trace.anyTimestamps = true;
  ANA_SetItemTraceProvider(&Trace);
  SetAllOperations(true);
  g_array.clear();
  // Must be saved before the swap below; DebuggerRoot() hands it to tests that need the debugger's
  // own commands, such as SETUP.ALIST.
  g_debuggerRoot = DEV_Debugger()->rootTable;
  DEV_Debugger()->rootTable = kTable;
  DEV_InitAll();
}

void ItemsTest::TearDown() {
  SetAllOperations(false);
  ANA_SetItemTraceProvider(nullptr);
  CoreTest::TearDown();
}

std::string ItemsTest::Run(const std::string& args) { return Command("L " + args); }

std::string ItemsTest::Command(const std::string& line) {
  if (!CBF_Execute(line.c_str())) return std::string(WIN_MessageHelpKey());
  return "";
}

std::vector<itemtest::Column> ItemsTest::Columns() {
  std::vector<itemtest::Column> out;
  // The count comes from the parser but the slots from g_array, so both must stem from the same
  // "L" run.
  for (int i = 0; i < ANA_ItemCount(); ++i) {
    const ListItem& c = g_array[static_cast<std::size_t>(i)];
    out.push_back({std::string(c.name), c.width, c.mask});
  }
  return out;
}

std::vector<std::string> ItemsTest::Names() {
  std::vector<std::string> out;
  for (const itemtest::Column& c : Columns()) {
    std::string n = c.name;
    while (!n.empty() && n.back() == ' ') n.pop_back();
    out.push_back(n);
  }
  return out;
}

const std::vector<ListItem>& ItemsTest::Array() { return g_array; }
int ItemsTest::Count() { return ANA_ItemCount(); }
CommandEntry* ItemsTest::DebuggerRoot() { return g_debuggerRoot; }
CommandEntry* ItemsTest::TestRoot() { return kTable; }

// Item lists of the trace commands as typed on the command line: the first
// byte picks the argument mode, the use, the trace kind and whether the line
// is executed or only previewed; the rest is the item list.  The columns
// carry stand-in operations so that every item can be added.
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/items/itemparse.h"
#include "trace/items/listitem.h"

namespace {

constexpr int kModes[] = {0, 1, 2, 3, 4, 5, 6, 102, 105};
constexpr int kUses[] = {kUseDisplay, kUseValue, kUseCondition, kUseDifference, kUseChart, kUseBitValue,
                         kUseOneKeyword, kUseDisplay | kUseWiden};
constexpr int kCapacity = 12;

int g_mode = 0;
int g_use = 0;
ItemTraceInfo g_trace;

void Display(const TraceRecord*, const ListItem&, TraceObject*, std::int32_t, std::int64_t) {}
std::int64_t Value(const TraceRecord&, const ListItem&, TraceObject*) { return 0; }
int Compare(const TraceRecord&, const ListItem&, const ListItem&, TraceObject*, std::int32_t) { return 0; }
int Parse(ListItem& condition, const ListItem&) {
  ANA_SetConditionWord(condition, 0, 1);
  return 1;
}
int Differs(const TraceRecord&, const ListItem&, const TraceRecord&, TraceObject*) { return 0; }
ItemTraceInfo Trace() { return g_trace; }

int ListCommand(std::uintptr_t) {
  std::vector<ListItem> columns(kCapacity + 2);
  int n = ANA_ParseListItems(g_mode, g_use, columns.data(), kCapacity);
  if (n == 0 && CBF_ExecutionMode() != kCbfPreview) n = ANA_DefaultItemCount();
  // The slots used stay within the array, which stays ended by an empty slot.
  if (n < 0 || n > kCapacity + 1) __builtin_trap();
  if (columns[static_cast<std::size_t>(n)].flags != 0 || columns[static_cast<std::size_t>(n)].flagsHigh != 0)
    __builtin_trap();
  return 1;
}

CommandEntry kTable[] = {
    {kCmdCommand, "L", nullptr, "    L    ", 0, &ListCommand, nullptr},
    {kCmdCommand, "ALIST", nullptr, "  ALIST  ", 0, &ANA_CmdSetupAlist, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  for (int c = 1; c < static_cast<int>(ItemColumn::kCount); ++c)
    ANA_SetColumnOperations(static_cast<ItemColumn>(c), {&Display, &Value, &Compare, &Parse, &Differs});
  const std::uint8_t control = data[0];
  g_mode = kModes[control % 9];
  g_use = kUses[(control / 9) % 8];
  g_trace = ItemTraceInfo{};
  g_trace.kind = (control >> 5) & 7 ? ((control >> 5) & 7) + 6 : 0;
  g_trace.timestamps = (control & 0x10) != 0;
  g_trace.anyTimestamps = g_trace.timestamps;
  ANA_SetItemTraceProvider(&Trace);
  DEV_Debugger()->rootTable = kTable;
  DEV_InitAll();
  const std::string line = "L " + std::string(fuzz::Text(data + 1, size - 1));
  fuzz::Guarded([&] {
    if (control & 0x80) {
      CBF_SetTypedText(line, -1);
      CBF_PreviewTypedLine();
    } else {
      CBF_Execute(line.c_str());
    }
  });
  ANA_SetItemTraceProvider(nullptr);
  return 0;
}

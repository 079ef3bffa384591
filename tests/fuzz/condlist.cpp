// Condition lists as typed after a search or a /Mark option ("Address
// 0x100 AT 1. NOT Data 0x5 OR WITHIN 2us APPEAR CYcle write"): the first
// byte picks the exclusion mask, whether the trace has times and whether
// the text goes to the /Mark list; the rest is the text.  A list that parses
// is evaluated against every record of a small trace, from a copy that
// holds exactly its entries and the end entry, so that no evaluation may
// read past it.
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/dev.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/display/listwin.h"
#include "trace/items/columns.h"
#include "trace/items/itemops.h"
#include "trace/items/itemparse.h"

namespace {

constexpr int kCapacity = 16;
constexpr std::int32_t kRecords = 12;

std::vector<ListItem> g_list;
bool g_timestamps = false;

ItemTraceInfo Trace() {
  ItemTraceInfo info;
  info.timestamps = g_timestamps;
  info.anyTimestamps = g_timestamps;
  return info;
}

// Records with addresses, data and times from a small pool; record 5 has
// the bit of the exclusion mask set.
int Read(TraceObject*, std::int32_t n, TraceRecord* out, std::uint32_t) {
  if (n < 0 || n >= kRecords) __builtin_trap();
  TRACE_ClearRecord(*out);
  const auto u = static_cast<std::uint32_t>(n);
  out->control[0] = n == 5 ? 2 : 0;
  out->address = 0x100 + 0x100 * (u % 4);
  out->addressValue = {out->address, 0x21100000u};
  out->logicalAddress = out->addressValue;
  out->flags = (u & 1) ? 65 : 1;
  out->laneMask = 0xF;
  out->width = 4;
  out->data[0] = static_cast<std::uint8_t>(u * 3);
  out->timestamp = g_timestamps ? 1000 + 700 * static_cast<std::int64_t>(n) - (n % 3) * 300 : kTraceTimeUnset;
  return 0;
}
int State(TraceObject*, const void*) { return 0; }

void Take(const ListItem* parsed, int count) {
  if (count < 0 || count > kCapacity + 1) __builtin_trap();
  g_list.assign(parsed, parsed + count + 1);
}

int ConditionCommand(std::uintptr_t) {
  std::vector<ListItem> parsed(kCapacity + 2);
  Take(parsed.data(), ANA_ParseListItems(kItemArgsNone, kUseCondition, parsed.data(), kCapacity));
  return 1;
}

int MarkCommand(std::uintptr_t value) {
  TRACE_ParseMarkOption(value);
  const std::vector<ListItem>& mark = TRACE_PendingMarkList();
  if (mark.size() != static_cast<std::size_t>(kMarkListSlots)) __builtin_trap();
  Take(mark.data(), ANA_ItemCount());
  return 1;
}

CommandEntry kTable[] = {
    {kCmdCommand, "C", nullptr, "    C    ", 0, &ConditionCommand, nullptr},
    {kCmdCommand, "M", nullptr, "    M    ", 0, &MarkCommand, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  ANA_InstallColumnOperations();
  TRACE_InstallConditionOperations();
  const std::uint8_t control = data[0];
  g_timestamps = (control & 1) != 0;
  ANA_SetItemTraceProvider(&Trace);
  DEV_Debugger()->rootTable = kTable;
  DEV_InitAll();
  g_list.clear();
  const std::string line = std::string(control & 2 ? "M " : "C ") + std::string(fuzz::Text(data + 1, size - 1));
  fuzz::Guarded([&] { CBF_Execute(line.c_str()); });
  if (!g_list.empty()) {
    TraceObject object;
    ANA_InitObject(&object);
    object.own.first = 0;
    object.own.last = kRecords - 1;
    object.readFn = &Read;
    object.stateFn = &State;
    TRACE_RecordExclusionMask() = control & 4 ? 2 : 0;
    std::vector<TraceRecordSlot> buffer(2);
    for (std::int32_t n = 0; n < kRecords; ++n) {
      Read(&object, n, &buffer[0].record, 0);
      fuzz::Guarded([&] { TRACE_EvalRecordItems(&object, n, &buffer[0].record, g_list.data(), kTraceReadAll); });
    }
    TRACE_RecordExclusionMask() = 2;
  }
  ANA_SetItemTraceProvider(nullptr);
  return 0;
}

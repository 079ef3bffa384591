// Conditions of the trace list columns as the user types them after an
// item in a search ("CYcle rd-word", "LeVel Armed", "x.3 High", a data value
// or range, an address, a time range): the first byte selects the column,
// the rest is the text.  A condition that parses is tested against records.
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "tests/fuzz/fuzz_env.h"
#include "trace/items/channels.h"
#include "trace/items/columns.h"

namespace {

struct Parser {
  ItemParseFn parse;
  ItemCompareFn compare;
};

const Parser kParsers[] = {
    {&NAME_ParseBitCondition, &NAME_CompareBit},      {&NAME_ParseWordCondition, &NAME_CompareWord},
    {&ANA_ParseCycleCondition, &ANA_CompareCycle},    {&ANA_ParseLevelCondition, &ANA_CompareLevel},
    {&ANA_ParseDataCondition, &ANA_CompareData},      {&ANA_ParseAddressCondition, &ANA_CompareAddress},
    {&ANA_ParseTimeBackCondition, &ANA_CompareTimeBack}, {&ANA_ParseStmCondition, &ANA_CompareStm},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::StartDebugger();
  const Parser& parser = kParsers[data[0] % (sizeof kParsers / sizeof kParsers[0])];
  const std::string text(fuzz::Text(data + 1, size - 1));
  ANA_ColumnSettings().levelNames = {"", "Armed", "Fire"};
  static const std::int32_t kChannels[] = {0, 9, 0x20001, 0x30000, -1};
  ListItem item;
  item.byteIndex = kItemByChannel;
  // Word conditions read a channel list; the others a channel number.
  const bool word = parser.parse == &NAME_ParseWordCondition;
  item.channel = word ? reinterpret_cast<std::intptr_t>(kChannels) : (data[0] & 0x80 ? 3 : 0x20001);
  std::vector<TraceRecordSlot> slots(3);
  for (TraceRecordSlot& slot : slots) {
    std::memset(static_cast<void*>(&slot), 0, sizeof slot);
    slot.record.laneMask = 0x3;
    slot.record.width = 2;
    slot.record.flags = 0x41;
    slot.record.objectFlags = 10;
  }
  const int mode = CBF_ExecutionMode();
  CBF_SetExecutionMode(kCbfExecute);
  fuzz::Guarded([&] {
    CBF_SetParseText(text.c_str());
    ListItem slot;
    parser.parse(slot, item);
    parser.compare(slots[1].record, item, slot, nullptr, 1);
  });
  CBF_SetExecutionMode(mode);
  return 0;
}

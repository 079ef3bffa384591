// The integrator's script functions beyond its state and record counts:
// the REF record of the source, the level of a channel or word of a
// stopped module, and the analog slots present and enabled.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "core/par.h"
#include "core/zevfuncint.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslacmd.h"
#include "trace/items/channels.h"
#include "trace/items/itemops.h"
#include "trace/items/listitem.h"

namespace {

std::string UpperName(const void* const* args, int n) {
  std::string name(ZevArgText(args, n));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  return name;
}

}  // namespace

void HSLA_FnRef(void* result, const void* const*) {
  std::int32_t ref = TRACE_UNSET;
  if (HSLA_Runtime().present) {
    // After the upload a display would make first.
    TraceObject* o = HSLA_CurrentObject();
    if (o && o->stateFn) o->stateFn(o, nullptr);
    if (o && o->refCell) ref = o->Ref();
  }
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(ref)));
}

void HSLA_FnGet(void* result, const void* const* args) {
  const ListItem* item = HSLA_Present() ? NAME_Lookup(UpperName(args, 0).c_str()) : nullptr;
  if (!item) PAR_FunctionError("##ANA_NOSCHAN");
  std::array<TraceRecordSlot, 2> slots{};
  if (HSLA_ReadLevelsIfStopped(&slots[0].record) != 1) PAR_FunctionError("#ANA_NOTREAD");
  const TraceRecord& record = slots[0].record;
  // The item's column reads it (integrator channels through the channel
  // map of the source).
  TraceObject* source = &HSLA_Source();
  const ItemOperations& ops = ANA_ColumnOperations(item->column);
  std::int64_t value = 0;
  if (item->byteCount == 0) value = ops.value ? ops.value(record, *item, source) : NAME_GetChannelBit(record, *item, source);
  else value = NAME_GetChannelValue(record, *item, source);
  ZevResult64(result, static_cast<std::uint64_t>(value));
}

void HSLA_FnAnalog(void* result, const void* const*) {
  const HslaSettings& s = HSLA_Settings();
  std::uint64_t mask = 0;
  for (int i = 0; i < kHslaAnalogSlots; ++i)
    if ((s.analogPresent >> i & 1) && s.analogEnabled[static_cast<std::size_t>(i)] == 0xAA) mask |= 1ull << i;
  ZevResult64(result, HSLA_Present() ? mask : 0);
}

// The integrator's analog slots: their readings for the POD window, their
// items for the list columns and the energy analysis.
#include "trace/integrator/hslaanalog.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/softfloat.h"
#include "trace/core/traceobj.h"
#include "trace/eta.h"
#include "trace/integrator/hsla.h"
#include "trace/items/itemops.h"
#include "trace/pod/pod.h"
#include "window/winout.h"

namespace {

constexpr int kAnalogReads = 10;
constexpr int kAnalogLevelArea = 64;  // the levels of channel 0 on in a levels record
constexpr const char* kAnalogChannelNames[kPodAdcChannels] = {"V0", "V1", "V2", "V3", "I0", "I1",
                                                       "I2", nullptr, "P0", "P1", "P2", nullptr};

bool AnalogSlotEnabled(int slot) {
  const HslaSettings& s = HSLA_Settings();
  return slot >= 0 && slot < kHslaAnalogSlots && ((s.analogPresent >> slot) & 1) &&
         s.analogEnabled[static_cast<std::size_t>(slot)] == kPodAnalog;
}

// The pod letter of a slot: A to F, then J to O after a gap of two.
char AnalogSlotLetter(int slot) { return static_cast<char>(slot < 8 ? 'A' + slot : 'A' + slot + 1); }

int ListAnalogItems(const ListItem** items, int room, int from, int to) {
  int n = 0;
  for (int slot = 0; slot < kHslaPodSlots; ++slot) {
    if ((slot >= 6 && slot < 8) || !AnalogSlotEnabled(slot)) continue;
    const PodSetup& pod = POD_Setup(kPodIntegratorFirst + slot);
    for (int k = from; k <= to && n < room; ++k) {
      if (!kAnalogChannelNames[k] || !pod.adcEnable[static_cast<std::size_t>(k)]) continue;
      const std::string name = std::string("i.") + kAnalogChannelNames[k] + AnalogSlotLetter(slot);
      if (const ListItem* item = ANA_FindMasterItem(name.c_str())) items[n++] = item;
    }
  }
  items[n] = nullptr;
  return n;
}

}  // namespace

int HSLA_ReadAnalogLevels(int slot, std::array<std::int32_t, 8>& values) {
  values.fill(-1);
  const std::uint8_t state = HSLA_BaseState();
  if ((state != kHslaOff && state != kHslaBreak) || slot < 0 || 2 * slot + 1 >= 32) return 0;
  const PodSetup& pod = POD_Setup(kPodIntegratorFirst + slot);
  std::vector<TraceRecordSlot> buffer(1);
  TraceRecord& record = buffer[0].record;
  for (int i = 0; i < 8; ++i) {
    if (!pod.adcActive[static_cast<std::size_t>(i)]) continue;
    POD_SelectIntegratorAnalog(slot, static_cast<std::uint8_t>(1u << i));
    std::int32_t largest = 0;
    for (int n = 0; n < kAnalogReads; ++n) {
      TRACE_ClearRecord(record);
      if (!HSLA_ReadLevels(&record)) {
        POD_SelectIntegratorAnalog(slot, 0);
        values.fill(-1);
        return 0;
      }
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
      const std::uint16_t word = LoadU16LE(bytes + kAnalogLevelArea + 2 * slot);
      if (((word >> 12) & 7) == i) largest = std::max<std::int32_t>(largest, word & 0xFFF);
    }
    values[static_cast<std::size_t>(i)] = largest;
  }
  POD_SelectIntegratorAnalog(slot, 0);
  return 1;
}

int HSLA_AnalogItems(const ListItem** items, int room) { return ListAnalogItems(items, std::max(room, 0), 0, 11); }

int HSLA_EnergyItems(const ListItem** items) { return ListAnalogItems(items, kEtaChannelListRoom - 1, 8, 11); }

std::int64_t HSLA_AnalogValue(const TraceRecord& record, const ListItem& item, TraceObject* object) {
  // The code: the channel in bits 0 to 3, 16 + the pod slot above.
  const int code = static_cast<int>(item.channel);
  return POD_AnalogValue(code >> 4, code, record, object);
}

void HSLA_ShowAnalog(const TraceRecord* record, const ListItem& item, TraceObject* object, std::int32_t, std::int64_t) {
  if (!record) return;
  const std::int64_t v = HSLA_AnalogValue(*record, item, object);
  if (v < 0) return;
  // The value is in millionths of the channel's unit.
  const SoftFloat value = MATH_FloatDiv(MATH_Int64ToFloat(1000000), MATH_Int64ToFloat(v));
  char text[kFloatTextMax + 1] = {};
  const int n = MATH_FormatFloat(text, value, 6, 6);
  WIN_PutText(text, n);
}

void HSLA_RegisterAnalog() {
  ItemOperations ops = ANA_ColumnOperations(ItemColumn::kIntegratorAnalog);
  ops.display = &HSLA_ShowAnalog;
  ops.value = &HSLA_AnalogValue;
  ANA_SetColumnOperations(ItemColumn::kIntegratorAnalog, ops);
}

void HSLA_UpdateEnergySource() {
  ETA_SetAnalogSource(TraceKind::Integrator,
                      HSLA_Present() ? EtaAnalogSource{HSLA_CurrentObject(), &HSLA_EnergyItems} : EtaAnalogSource{});
}

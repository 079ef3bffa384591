// The port analyzer's script functions, its row of the trace methods and
// the services it lends the trace core.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "core/zevfunc.h"
#include "core/zevfuncint.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/items/channels.h"
#include "trace/port/portrecint.h"
#include "trace/port/portsetup.h"

// Answers script queries about the port analyzer and connects it to the trace core through one
// table of hooks. The state and record-count queries bring the live source PORT_Source() up to
// date first; the reference and tracking queries read it as it stands. The channel query and the
// live-sample hook share PORT_ReadLiveSample. PORT_RegisterRecording hands over the table, then
// the file services, the slave-mode test and the channel-map loader.
void PORT_RegisterFileServices();

namespace {

void Refresh() { PORT_UpdateRecords(&PORT_Source(), nullptr); }

}  // namespace

void PORT_FnState(void* result, const void* const*) {
  Refresh();
  ZevResult64(result, PORT_State());
}

void PORT_FnRecords(void* result, const void* const*) {
  Refresh();
  const TraceSource& s = PORT_Source();
  // Widening to 64 bits before subtracting avoids overflow at extreme record numbers. First -9 and
  // Last 0 give 10; First 0 and Last -1 give 0.
  ZevResult64(result, static_cast<std::uint64_t>(std::max<std::int64_t>(std::int64_t{s.Last()} - s.First() + 1, 0)));
}

void PORT_FnRef(void* result, const void* const*) {
  // Sign-extended first, so a negative record number -5 arrives as 0xFFFFFFFFFFFFFFFB.
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(PORT_Source().Ref())));
}

void PORT_FnTrackRecord(void* result, const void* const*) {
  const TraceSource& s = PORT_Source();
  // Without a wanted cell the result is 0, the same as for record 0.
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(s.wantedCell ? *s.wantedCell : 0)));
}

void PORT_FnGet(void* result, const void* const* arguments) {
  std::string name(ZevArgText(arguments, 0));
  // The unsigned char parameter keeps bytes above 0x7F from reaching toupper as negative values.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
  const ListItem* item = PORT_Exists() ? NAME_Lookup(name.c_str()) : nullptr;
  if (!item) PAR_FunctionError("##ANA_NOSCHAN");
  std::array<TraceRecordSlot, 2> slots;
  if (!PORT_ReadLiveSample(slots)) PAR_FunctionError("#ANA_NOTREAD");
  TraceObject* object = &PORT_Source();
  const TraceRecord& record = slots[0].record;
  // An item with a byteCount of 0 is read as a bit.
  const std::int64_t value = item->byteCount == 0 ? NAME_GetChannelBit(record, *item, object)
                                                  : NAME_GetChannelValue(record, *item, object);
  ZevResult64(result, static_cast<std::uint64_t>(value));
}

namespace {

void HookPeriodic() { PORT_Poll(); }
int HookState() { return PORT_State(); }

bool HookFillGauge(const TraceObject* object, TraceFillGauge* gauge) {
  if (object != &PORT_Source()) return false;
  return PORT_FillState(&gauge->bar, &gauge->triggerMark, &gauge->records);
}

int HookLiveSample(const TraceObject* object, TraceRecord* slots) {
  if (!object || object->kind != TraceKind::Port) return 0;
  // The caller's buffer must have room for two whole TraceRecordSlot elements.
  return PORT_ReadLiveSample(std::span<TraceRecordSlot, 2>(reinterpret_cast<TraceRecordSlot*>(slots), 2));
}

}  // namespace

void PORT_RegisterRecording() {
  TraceMethodHooks h;
  h.name = "Port";
  h.select = &PORT_SelectObjects;
  h.reset = &PORT_Reset;
  // The module list is known once the system is up: the port analyzer is
  // there or not from then on.
  h.clear = &PORT_Reset;
  h.off = &PORT_Off;
  h.init = &PORT_Init;
  h.arm = &PORT_Arm;
  h.start = &PORT_OnGo;
  h.stop = &PORT_OnStop;
  h.periodic = &HookPeriodic;
  h.state = &HookState;
  h.fillGauge = &HookFillGauge;
  h.liveSample = &HookLiveSample;
  TRACE_RegisterMethod(h);
  PORT_RegisterFileServices();
  // kPortLoaded is masked out, so slave mode is recognised with or without that bit.
  ANA_SetPortSecondMode([] { return (PORT_State() & ~kPortLoaded) == kPortSlave; });
  ANA_RegisterChannelMapLoader(&PORT_SetChannelMap);
}

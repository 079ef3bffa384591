// The analyzer's settings commands (SAMPLE, THreshold, CLOCK, ACCESS,
// FLOWSTART, XTrack, PC and the ON/OFF switches) and its script functions.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/zevfuncint.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emucores.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/flow/flowview.h"
#include "trace/items/columns.h"
#include "trace/methods/anafocus.h"
#include "trace/methods/anagroup.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"
#include "trace/port/portrec.h"
#include "window/winhost.h"

IntercomPeer& ANA_TrackPeer();

namespace {

AnalyzerTraceState& A() { return ANA_Analyzer(); }
AnalyzerSettings& S() { return ANA_Settings(); }

constexpr std::int64_t kUnitsPerSecond = 12800000000LL;
constexpr std::uint32_t kAddressType = 32;

std::uint8_t* OnOffCell(std::uintptr_t value) {
  switch (value) {
    case 0: return &S().autoArm;
    case 1: return &S().autoInit;
    case 2: return &S().selfArm;
    default: return &S().autoStart;
  }
}

SoftFloat NotSet() {
  SoftFloat f;
  f.cls = kFloatNaN;
  return f;
}
bool IsSet(const SoftFloat& f) { return f.cls != kFloatNaN; }

// An optional voltage: a float or an integer; not set when absent.
SoftFloat VoltageArg(const char* label) {
  const int type = CBF_TypedArg(kParFloat | kParIntKinds | kParEmpty, label);
  if (type == static_cast<int>(kParEmpty)) return NotSet();
  if (type == static_cast<int>(kParFloat)) return CBF_ArgResult().floatValue;
  return MATH_Int64ToFloat(static_cast<std::int64_t>(CBF_ArgResult().value));
}

int ThresholdAuto(std::uintptr_t value) {
  CBF_EndOfArgs();
  S().thresholdAuto = static_cast<int>(value);
  S().dataThreshold = S().clockThreshold = NotSet();
  ANA_StoreThresholds(static_cast<int>(value), MATH_IntToFloat(0), MATH_IntToFloat(0));
  ANA_SetThreshold();
  ANA_MarkDisplays();
  return 1;
}

CommandEntry g_thresholdTable[] = {
    {kCmdKeyword, "VCC", nullptr, "   VCC   ", 1, &ThresholdAuto, "emu:a.th"},
    {kCmdKeyword, "CLOCK", nullptr, "  CLOCK  ", 2, &ThresholdAuto, "emu:a.th"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

int ANA_CmdOnOffSetting(std::uintptr_t value) {
  std::uint8_t* cell = OnOffCell(value);
  std::uint8_t on = *cell ? 1 : 0;
  CBF_LastOnOff(&on);
  *cell = on;
  ANA_MarkDisplays();
  ANA_UpdateState();
  return 1;
}

int ANA_CmdTermination(std::uintptr_t) {
  std::uint8_t on = S().termination;
  CBF_LastOnOff(&on);
  S().termination = on;
  ANA_MarkDisplays();
  ANA_UpdateState();
  return 1;
}

int ANA_CmdSample(std::uintptr_t) {
  const int handle = ANA_SampleSetup();
  if (handle < 0) {
    CBF_EndOfArgs();
    return 1;
  }
  // An input of the pin table first (none is known without a pin table).
  const int pin = FOCUS_FindPin();
  CBF_SkipBlanks();
  // A time ends in "s" ("1.0us"); anything else is a frequency.
  const char* text = CBF_ParseText();
  std::size_t end = CBF_ParseCursor();
  while (text[end] && text[end] != ' ' && text[end] != '\t' && text[end] != ',' && text[end] != '\n') ++end;
  const bool time = end > CBF_ParseCursor() && (text[end - 1] == 's' || text[end - 1] == 'S');
  std::int64_t value = 0;
  bool given = false;
  if (time) {
    const int type = CBF_TypedArg(kParTime | kParEmpty, " <time> ");
    if (type == static_cast<int>(kParTime)) {
      const auto t = static_cast<std::int64_t>(CBF_ArgResult().value);
      value = (t * 1000000 + 6400) / 12800;
      given = true;
    }
  } else {
    std::uint64_t hz = 0;
    if (CBF_FrequencyArg(&hz) != 0) {
      if (hz == 0) CBF_ErrorAtArg("##cbf_valtoosmall");
      // The sampling period in picoseconds.
      value = MATH_FloatToI64(MATH_FloatDiv(MATH_UInt64ToFloat(hz), MATH_Int64ToFloat(1000000000000LL)));
      given = true;
    }
  }
  CBF_EndOfArgs();
  if (given && value > 1000000) CBF_ErrorAtArg("##cbf_valtoolarge");
  if (given && value < -1000000) CBF_ErrorAtArg("##cbf_valtoosmall");
  if (pin >= 0) ANA_SetSamplePoint(pin, given ? static_cast<std::int32_t>(value) : 0);
  else ANA_ApplySample(handle, value);
  ANA_MarkDisplays();
  return 1;
}

int ANA_CmdThreshold(std::uintptr_t) {
  CBF_SkipBlanks();
  if (!CBF_AtEnd() && CBF_KeywordCall(g_thresholdTable)) return 1;
  SoftFloat data = VoltageArg(" <data> ");
  SoftFloat clock = VoltageArg(" <clock> ");
  CBF_EndOfArgs();
  // A level of 0.0 is VCC; a second level of 0.0 takes the first.
  if (IsSet(data) && MATH_FloatIsZero(data)) data = NotSet();
  if (!IsSet(data)) clock = NotSet();
  S().thresholdAuto = IsSet(data) ? 0 : 1;
  if (IsSet(data) && (!IsSet(clock) || MATH_FloatIsZero(clock))) clock = data;
  S().dataThreshold = data;
  S().clockThreshold = clock;
  const SoftFloat zero = MATH_IntToFloat(0);
  ANA_StoreThresholds(S().thresholdAuto, IsSet(data) ? data : zero, IsSet(clock) ? clock : zero);
  ANA_SetThreshold();
  ANA_MarkDisplays();
  return 1;
}

int ANA_CmdThresholdAuto(std::uintptr_t value) { return ThresholdAuto(value); }

void ANA_DeriveClocks() {
  AnalyzerSettings& s = S();
  s.tickLength = 0;
  s.tickLengthCores = 0;
  s.traceClockValid = false;
  s.clockPeriod = 0;
  if (s.coreClock) {
    s.clockPeriod = kUnitsPerSecond / static_cast<std::int64_t>(s.coreClock);
    const std::uint64_t tick = 838860800000000ull / s.coreClock;
    if (tick > 0xffffffffull) WIN_Message("core frequency too low, may cause overflows");
    s.tickLength = static_cast<std::uint32_t>(tick);
    s.tickLengthCores = static_cast<std::uint64_t>(s.tickLength) * static_cast<std::uint64_t>(std::max(1, EMU_CoreSelection().coreCount));
  }
  std::uint64_t trace = s.traceClock;
  if (s.traceClockDivider > 0 && s.coreClock) trace = s.coreClock / static_cast<std::uint64_t>(s.traceClockDivider);
  else if (s.traceClockDivider < 0 && s.coreClock) trace = s.coreClock * static_cast<std::uint64_t>(-s.traceClockDivider);
  if (trace) {
    s.traceClockValid = true;
    s.tracePeriod = kUnitsPerSecond / static_cast<std::int64_t>(trace);
    std::vector<std::int64_t>& table = ANA_TimingCorrection();
    table.assign(static_cast<std::size_t>(std::max(ANA_Hardware().timingEntries, 0)), 0);
    for (std::size_t i = 0; i < table.size(); ++i)
      table[i] = s.tracePeriod * (static_cast<std::int64_t>(i) - 18) - 2368;
  }
}

int ANA_CmdClock(std::uintptr_t value) {
  std::uint64_t hz = 0;
  if (CBF_FrequencyArg(&hz) == 0) hz = 0;
  CBF_EndOfArgs();
  if (value == 0) S().coreClock = hz;
  else S().traceClock = hz;
  ANA_DeriveClocks();
  ANA_MarkDisplays();
  return 1;
}

int ANA_CmdClockDelay(std::uintptr_t) {
  const int type = CBF_ValueArg(" <clocks> ");
  const auto v = static_cast<std::int64_t>(CBF_ArgResult().value);
  CBF_EndOfArgs();
  S().traceClockDelay = type == static_cast<int>(kParEmpty) ? 0 : static_cast<std::int32_t>(v);
  ANA_MarkDisplays();
  return 1;
}

int ANA_CmdAccess(std::uintptr_t) {
  char name[16] = {};
  CBF_WordArgToBuffer(" <class> ", name, sizeof name, sizeof name - 1, nullptr);
  CBF_EndOfArgs();
  std::string text = name;
  if (!text.empty() && text.back() == ':') text.pop_back();
  std::int64_t word = 0;
  if (!text.empty()) {
    word = PAR_AccessClassFromName(text.c_str());
    if (word < 0 && text != "VM") CBF_ErrorAtArg("##cbf_serror");
  }
  S().accessVm = text == "VM" || text == "vm";
  if (S().accessVm) {
    ANA_AccessClass() = 0xe0000;
  } else if (word > 0) {
    AddressValue a{0, static_cast<AccessWord>(word)};
    EMU_ResolveDataAccess(&a);
    ANA_AccessClass() = static_cast<std::int32_t>(a.access);
  } else {
    ANA_AccessClass() = 0;
  }
  ANA_UpdateAccessMode();
  ANA_RefreshFlow();
  ANA_MarkDisplays();
  return 1;
}

int ANA_CmdFlowStart(std::uintptr_t value) {
  const int first = CBF_GetAddressArgument(kParAddress | kAdrEmpty);
  const AddressValue start = first == static_cast<int>(kParAddress) ? EMU_ResultAddress(0) : AddressValue{};
  const int second = CBF_GetAddressArgument(kParAddress | kAdrEmpty);
  const AddressValue other = second == static_cast<int>(kParAddress) ? EMU_ResultAddress(0) : AddressValue{};
  CBF_EndOfArgs();
  ANA_FlowStartAddress() = first == static_cast<int>(kParAddress) ? start : AddressValue{0xffffffffu, 0x11000000u};
  ANA_FlowSecondaryStart() = second == static_cast<int>(kParAddress) ? other.offset : 0;
  ANA_FlowProcessing(static_cast<int>(value));
  return 1;
}

int ANA_CmdXTrack(std::uintptr_t) {
  char name[81] = {};
  CBF_WordArgToBuffer(" <name>  ", name, sizeof name, 80, nullptr);
  CBF_EndOfArgs();
  if (!name[0]) {
    S().xtrack = false;
    S().xtrackPeer.clear();
    return 1;
  }
  IntercomPeer peer;
  if (IC_ParsePeer(name, peer) != 0) WIN_Error("#win_icnnf");
  ANA_TrackPeer() = peer;
  S().xtrackPeer = name;
  S().xtrack = true;
  return 1;
}

int ANA_CmdPc(std::uintptr_t) {
  CBF_SkipBlanks();
  const bool given = !CBF_AtEnd();
  std::uint8_t on = S().pc;
  if (given) {
    CBF_LastOnOff(&on);
    S().pc = on;
  } else {
    CBF_EndOfArgs();
  }
  WIN_Message(S().pc ? "analyzer PC is on" : "analyzer PC is off");
  if (given) return 1;
  AddressValue pc;
  for (int i = 0; i < 20; ++i)
    if (ANA_GetTracePC(&pc)) {
      EMU_ShowAddress(&pc);
      break;
    }
  return 1;
}

// ---- Script functions ----------------------------------------------------------------------------

namespace {

// The analyzer's current object: the recording, or the loaded file shown in
// its place; null when there is neither an analyzer nor a file.
TraceObject* CurrentObject() {
  if (A().state & 0x10) return &ANA_LoadObject();
  return ANA_Present() ? static_cast<TraceObject*>(&ANA_Source()) : nullptr;
}

bool ReadRecord(const void* const* args, TraceRecord& r) {
  TraceObject* o = CurrentObject();
  if (!o || !o->readFn || !o->firstCell || !CBF_Executing()) return false;
  if (o->stateFn && o->stateFn(o, nullptr) < 0 && !(A().state & 0x10)) return false;
  const std::int64_t n = ZevArgSigned(args, 0);
  if (n < o->First() || n > o->Last()) return false;
  TRACE_ClearRecord(r);
  return o->readFn(o, static_cast<std::int32_t>(n), &r, kTraceReadAll) == 0;
}

void Address(void* result, const AddressValue& a) {
  ParAddress out;
  out.type = kAddressType;
  out.offset = a.offset;
  out.access = a.access;
  PAR_WriteAdr(result, out);
}

}  // namespace

void ANA_FnState(void* result, const void* const*) {
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(A().state))));
}
void ANA_FnMode(void* result, const void* const*) { ZevResult64(result, static_cast<std::uint64_t>(A().mode)); }
void ANA_FnModeFlow(void* result, const void* const*) { ZevResultBool(result, ANA_Hardware().flowReplay); }

void ANA_FnRecords(void* result, const void* const*) {
  TraceObject* o = CurrentObject();
  if (!o || !o->firstCell) return ZevResult64(result, 0);
  if (o->stateFn && CBF_Executing()) o->stateFn(o, nullptr);
  const std::int64_t n = std::int64_t{o->Last()} - o->First() + 1;
  ZevResult64(result, static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0)));
}

void ANA_FnRecordOffset(void* result, const void* const* args) {
  TraceRecord r;
  ZevResult64(result, ReadRecord(args, r) ? r.logicalAddress.offset : 0);
}

void ANA_FnRecordAddress(void* result, const void* const* args) {
  TraceRecord r;
  Address(result, ReadRecord(args, r) ? r.logicalAddress : AddressValue{});
}

void ANA_FnRecordData(void* result, const void* const* args) {
  TraceRecord r;
  ZevResult64(result, ReadRecord(args, r) ? static_cast<std::uint64_t>(ANA_RecordDataValue(r)) : 0);
}

void ANA_FnRecordTime(void* result, const void* const* args) {
  TraceRecord r;
  if (!ReadRecord(args, r) || TRACE_TimeIsUnset(r.timestamp)) return ZevResult64(result, 0);
  ZevResult64(result, static_cast<std::uint64_t>(r.timestamp - TRACE_ZeroTime));
}

void ANA_FnSize(void* result, const void* const*) { ZevResult64(result, static_cast<std::uint64_t>(A().depth)); }

void ANA_FnRef(void* result, const void* const*) {
  TraceObject* o = CurrentObject();
  const std::int32_t ref = o && o->refCell ? o->Ref() : TRACE_UNSET;
  ZevResult64(result, static_cast<std::uint64_t>(static_cast<std::int64_t>(ref)));
}

void ANA_FnPc(void* result, const void* const*) {
  AddressValue pc;
  bool found = false;
  if (ANA_Present() && CBF_Executing())
    for (int i = 0; i < 20 && !found; ++i) found = ANA_GetTracePC(&pc) != 0;
  ZevResult64(result, found ? pc.offset : static_cast<std::uint64_t>(-1));
}

void ANA_FnPortAnalyzer(void* result, const void* const*) { ZevResultBool(result, PORT_Exists()); }
void ANA_FnConfig(void* result, const void* const*) { ZevResultBool(result, ANA_Present()); }
void ANA_FnConfigWez(void* result, const void* const*) { ZevResultBool(result, ANA_Present() && ANA_Hardware().wez); }
void ANA_FnConfigJoz(void* result, const void* const*) { ZevResultBool(result, ANA_Present() && ANA_Hardware().joz); }
void ANA_FnConfigVuk5(void* result, const void* const*) { ZevResultBool(result, ANA_Present() && ANA_Hardware().vuk5); }
void ANA_FnConfigXik(void* result, const void* const*) { ZevResultBool(result, ANA_Present() && ANA_Hardware().xik); }
void ANA_FnConfigZq480(void* result, const void* const*) {
  ZevResultBool(result, ANA_Present() && ANA_Hardware().zq480);
}
void ANA_FnConfigJq480(void* result, const void* const*) {
  ZevResultBool(result, ANA_Present() && ANA_Hardware().jq480);
}

// The integrator's recording: the trace objects, the reset with its default
// set-up, the sampling configuration derived from the settings, the arm
// with its clock selection, the stop, the periodic state follow-up, the
// hooks of run control (auto-arm, self-arm) and the module function table
// of the timing-analyser compiler.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/host/os.h"
#include "core/message.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emupoll.h"
#include "emu/emutrbus.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/disconfig.h"
#include "trace/core/tracemethod.h"
#include "trace/display/names.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslaanalog.h"
#include "trace/integrator/hslacmd.h"
#include "trace/integrator/hslaint.h"
#include "trace/items/channels.h"
#include "trace/items/listitem.h"
#include "trace/methods/anahw.h"
#include "trace/pod/pod.h"
#include "trace/tracecore.h"
#include "trace/trigger/zhta.h"

namespace {

struct Recording {
  TraceSource source;
  TraceObject flowObject;  // the program flow of the recorded bus cycles (FlowTrace)
  TraceObject fileObject;
  TraceObject loadObject;
  // The cells of the trace slots while the integrator is the method.
  TraceObject* busCell = nullptr;
  TraceObject* flowCell = nullptr;
  TraceObject* fileCell = nullptr;
  TraceObject* currentCell = nullptr;
  HslaCells cells;
  std::int32_t depthCell = kHslaMaxDepth;
  std::array<HslaChannelMap, 3> maps{};
  std::uint64_t lastStatePoll = 0;
  std::vector<std::int32_t> lastTsync;  // the TSYNC condition of the last download
};
Recording g_rec;

using hslalive::C;
using hslalive::R;
using hslalive::S;
std::uint8_t Base() { return HSLA_BaseState(); }

void SetState(std::uint8_t state) {
  R().state = state;
  HSLA_MarkChanged();
}

// ---- Trace objects -----------------------------------------------------------------------------------

int SourceState(TraceObject* object, const void* argument) {
  const HslaUploadSide& side = HSLA_UploadSide();
  return side.upload ? side.upload(object, argument) : -1;
}
int SourceRead(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask) {
  const HslaUploadSide& side = HSLA_UploadSide();
  return side.readRecord ? side.readRecord(object, record, out, mask) : 1;
}
int FileState(TraceObject* object, const void* argument) {
  const HslaUploadSide& side = HSLA_UploadSide();
  return side.fileState ? side.fileState(object, argument) : -1;
}
int FileRead(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask) {
  const HslaUploadSide& side = HSLA_UploadSide();
  return side.readFileRecord ? side.readFileRecord(object, record, out, mask) : 1;
}

void MakeObjects() {
  Recording& r = g_rec;
  TraceSource& s = r.source;
  if (s.firstCell) ANA_FreeObjectBuffers(&s);
  s = TraceSource{};
  s.kind = TraceKind::Integrator;
  s.name = "Integrator";
  s.hasTimestamps = 1;
  r.cells = HslaCells{};
  s.firstCell = &r.cells.first;
  s.lastCell = &r.cells.last;
  s.refCell = &r.cells.ref;
  s.depthCell = &r.depthCell;
  ANA_InitObject(&s);
  s.timeFormatShort = "  <0.004us";
  s.timeFormatLong = "       <0.000000004s";
  s.stateFn = &SourceState;
  s.readFn = &SourceRead;
  s.recordFormat = kHslaFormatSingle;
  s.options = 0x00200000;
  s.channelMap = &r.maps[0];
  for (TraceObject* f : {&r.fileObject, &r.loadObject}) {
    if (f->firstCell) ANA_FreeObjectBuffers(f);
    *f = TraceObject{};
    ANA_InitFromDescriptor(f, &s, f == &r.loadObject ? 1 : 0);
    f->readFn = &FileRead;
    f->stateFn = &FileState;
    f->channelMap = f == &r.loadObject ? &r.maps[1] : &r.maps[2];
  }
  // The flow object reads the source's records (the bus cycles of its
  // decoding) and shares its cells; the flow displays reconstruct the
  // program between them.
  r.flowObject = TraceObject{};
  ANA_InitView(&r.flowObject, &s, &ANA_ViewStateFn, &ANA_ViewForwardRead);
  r.flowObject.channelMap = s.channelMap;
  ANA_ClearObject(&s);
}

// The cells of the trace slots: the recording (the loaded file while one
// stands in), its flow object, the FILE object and the current object.
// True when the current object changed.
bool FillCells() {
  Recording& r = g_rec;
  TraceObject* const current = HSLA_CurrentObject();
  const bool changed = r.currentCell != current;
  const bool loaded = (HSLA_StateByte() & kHslaLoaded) != 0;
  r.currentCell = current;
  r.busCell = loaded ? &r.loadObject : static_cast<TraceObject*>(&r.source);
  r.flowCell = loaded ? nullptr : &r.flowObject;
  r.fileCell = &r.fileObject;
  return changed;
}

// A changed current object reaches the trace core's copies of the slots
// while the integrator is the method.
void PointCells() {
  if (FillCells() && TRACE_MethodIndex == kTraceMethodIntegrator) TRACE_SelectMethod(-1);
}

// ---- Name lists ----------------------------------------------------------------------------------------

constexpr const char* kConditionNames[] = {"LOW", "HIGH", "FALLING", "RISING"};

std::string ChannelName(std::int32_t bit) {
  char buffer[64] = {};
  NAME_FindByBit(bit, buffer);
  return buffer;
}

std::string ConditionList(const std::array<std::int32_t, kHslaChannels + 1>& list,
                          const std::array<std::int32_t, kHslaChannels>& cond) {
  std::string out;
  for (std::size_t i = 0; i < kHslaChannels && list[i] != -1; ++i) {
    const std::int32_t c = cond[i];
    out += ChannelName(list[i]) + " " + (c >= 0 && c <= 3 ? kConditionNames[c] : "LOW") + ",";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string OtherChannels(const std::array<std::uint8_t, kHslaChannels>& member) {
  std::string out;
  for (int i = 0; i < kHslaChannels; ++i) {
    if (member[static_cast<std::size_t>(i)] || C().channelMap[static_cast<std::size_t>(i)] == kHslaUnmapped) continue;
    const std::string name = ChannelName(kHslaChannelBit + i);
    if (!name.empty()) out += name + ",";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string WordNames() {
  std::string out = " ,BUSA,";
  if (const CommandEntry* words = NAME_WordTable()) {
    for (int i = 0; i < kNameTableRows && words[i].flags; ++i)
      if (words[i].shortName && *words[i].shortName) out += std::string(words[i].shortName) + ",";
  }
  out.pop_back();
  return out;
}

// The count channel holds the module-bus notification: another component
// that takes it drops the channel (0), the counter asks for the count mode
// (1 or 2); either applies the configuration again.
struct CountHook {
  bool claiming = false;
  char label[64] = {};
};
CountHook g_countHook;

void CountHookCalled(std::uintptr_t value) {
  if (g_countHook.claiming) return;
  HslaSettings& s = HSLA_Settings();
  if (value == 0) {
    if (s.cselChannel == -1) return;
    s.cselChannel = -1;
  } else {
    s.countMode = value == 2 ? 1 : 0;
  }
  HSLA_ApplyConfig();
}

// The count channel's code for the setup block.
void CountChannel(HslaConfig& c, const HslaSettings& s) {
  const std::int32_t bit = s.cselChannel;
  c.countSelected = bit != -1;
  c.countName = " ";
  if (bit == -1) {
    c.countCode = 0;
  } else if (bit == kHslaWordBit) {
    c.countCode = 0;
    c.countName = "BUSA";
  } else if (bit < kHslaAnalogItemBit) {
    c.countCode = static_cast<std::uint16_t>(((bit - kHslaChannelBit) >> 4) << 8 | (bit & 0xF));
  } else if (bit < kHslaWordBit) {
    c.countCode = static_cast<std::uint16_t>((bit - kHslaAnalogItemBit) * 256 + 16);
  } else {
    c.countCode = static_cast<std::uint16_t>(bit - 0x1F000);
  }
  if (bit != -1 && bit != kHslaWordBit) c.countName = ChannelName(bit);
  if (bit == -1) return;
  std::snprintf(g_countHook.label, sizeof g_countHook.label, "%s", c.countName.c_str());
  g_countHook.claiming = true;
  DEV_SetTorvixHook(&CountHookCalled, s.countMode ? 16 : 1, g_countHook.label);
  g_countHook.claiming = false;
}

// The item tables learn the pods the sampling mode records (A-F are pods
// 0-5, J-O pods 8-13) and their analog probes; the "I." channels, their
// list columns and the NAME prefix follow.
void TellItems(const HslaConfig& c) {
  ItemConfig& items = ANA_ItemConfig();
  const bool present = HSLA_Present() || (HSLA_NoHardware() && R().present);
  std::uint32_t pods = 0;
  for (int pod : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13})
    if (present && c.channelMap[static_cast<std::size_t>(16 * pod)] != kHslaUnmapped) pods |= 1u << pod;
  std::uint8_t types[kHslaAnalogSlots] = {};
  for (int i = 0; i < kHslaAnalogSlots; ++i) types[i] = present ? HSLA_Settings().analogEnabled[static_cast<std::size_t>(i)] : 0;
  if (items.integrator == present && items.integratorPods == pods &&
      std::equal(std::begin(types), std::end(types), std::begin(items.integratorProbeType)))
    return;
  items.integrator = present;
  items.integratorPods = pods;
  std::copy(std::begin(types), std::end(types), std::begin(items.integratorProbeType));
  ANA_BuildIntegratorTable();
  ANA_SetupListColumns();
}

}  // namespace

// ---- Objects ---------------------------------------------------------------------------------------------

TraceSource& HSLA_Source() { return g_rec.source; }
TraceObject& HSLA_FileObject() { return g_rec.fileObject; }
TraceObject& HSLA_LoadObject() { return g_rec.loadObject; }
HslaCells& HSLA_Cells() { return g_rec.cells; }
std::array<HslaChannelMap, 3>& HSLA_ChannelMaps() { return g_rec.maps; }

TraceObject& HSLA_FlowObject() { return g_rec.flowObject; }

TraceObject* HSLA_CurrentObject() {
  if (R().state & kHslaLoaded) return &g_rec.loadObject;
  if (S().flowTrace) return &g_rec.flowObject;
  return &g_rec.source;
}

// ---- Configuration ---------------------------------------------------------------------------------------

int HSLA_ApplyConfig() {
  HslaSettings& s = S();
  HslaConfig& c = C();
  TraceSource& source = g_rec.source;
  // Sampling.
  if (s.mode[0] & kHsla2Ghz) {
    c.sampleMode = kHslaSample2G;
    c.samplesPerRecord = kHslaSubSamples;
    c.readRecord = HslaReader::Read2G;
    c.timeUnitText = "    <0.5ns";
    c.timeUnitLong = "       <0.000000001s";
    for (int i = 0; i < kHslaSubSamples; ++i)
      c.subSampleOffset[static_cast<std::size_t>(i)] = (std::int64_t{i} * 500000 + 39062) / 78125;
  } else if ((s.mode[0] & (kHsla500Mhz | kHslaFixed500Mhz)) || (s.mode[0] == kHslaStatePll && s.edge[0] == kHslaDdr)) {
    c.sampleMode = kHslaSample500;
    c.samplesPerRecord = 2;
    c.readRecord = HslaReader::Read500;
    c.timeUnitText = "  <0.002us";
    c.timeUnitLong = "       <0.000000002s";
  } else {
    c.sampleMode = kHslaSample250;
    c.samplesPerRecord = 1;
    c.readRecord = HslaReader::Read250;
    c.timeUnitText = "  <0.004us";
    c.timeUnitLong = "       <0.000000004s";
  }
  // The second sample of a record: half a clock period in the PLL modes (as
  // measured), else that of the sampling mode.
  if (c.sampleMode == kHslaSample2G)
    s.ddrOffset = 6;
  else if (!(s.mode[0] & kHslaPllModes))
    s.ddrOffset = 26;
  c.totalSamples = std::int64_t{s.size} * c.samplesPerRecord;
  c.samplePeriod = std::int64_t{12800} / 250;
  c.recordFormat = c.samplesPerRecord < 2 ? kHslaFormatSingle : kHslaFormatMulti;
  for (int i = 0; i < kHslaChannels; ++i) {
    const bool unmapped = (c.sampleMode == kHslaSample2G && i >= 4) ||
                          (c.sampleMode == kHslaSample500 && ((i >= 128 && i <= 255) || i >= 264));
    c.channelMap[static_cast<std::size_t>(i)] = unmapped ? kHslaUnmapped : HSLA_MapEntry(i);
  }
  // Channel kinds.
  c.lowMask.fill(0xFF);
  c.highMask.fill(0xFF);
  for (int i = 0; i < kHslaChannels; ++i) {
    const auto byte = static_cast<std::size_t>(i >> 3);
    const auto bit = static_cast<std::uint8_t>(1 << (i & 7));
    switch (HSLA_ChannelKind(kHslaChannelBit + i)) {
      case 3: c.lowMask[byte] &= static_cast<std::uint8_t>(~bit); c.highMask[byte] &= static_cast<std::uint8_t>(~bit); break;
      case 4: c.highMask[byte] &= static_cast<std::uint8_t>(~bit); break;
      case 5: c.lowMask[byte] &= static_cast<std::uint8_t>(~bit); break;
      default: break;
    }
  }
  // The TSYNC and DSEL tables of the compiler.
  c.tsyncMember.fill(0);
  c.tsyncMask.fill(0xFF);
  c.tsyncCond0.fill(0);
  c.tsyncCond1.fill(0);
  c.dselMember.fill(0);
  for (std::size_t n = 0; n < kHslaChannels && s.tsyncList[n] != -1; ++n) {
    const std::int32_t ch = s.tsyncList[n] - kHslaChannelBit;
    if (ch < 0 || ch >= kHslaChannels) continue;
    const auto byte = static_cast<std::size_t>(ch >> 3);
    const auto bit = static_cast<std::uint8_t>(1 << (ch & 7));
    c.tsyncMember[static_cast<std::size_t>(ch)] = 1;
    c.tsyncMask[byte] &= static_cast<std::uint8_t>(~bit);
    if (s.tsyncCond[n] & 1) c.tsyncCond0[byte] |= bit;
    if (s.tsyncCond[n] & 2) c.tsyncCond1[byte] |= bit;
  }
  for (std::size_t n = 0; n < kHslaChannels && s.dselList[n] != -1; ++n) {
    const std::int32_t ch = s.dselList[n] - kHslaChannelBit;
    if (ch >= 0 && ch < kHslaChannels) c.dselMember[static_cast<std::size_t>(ch)] = 1;
  }
  c.tsyncNames = ConditionList(s.tsyncList, s.tsyncCond);
  c.dselNames = ConditionList(s.dselList, s.dselCond);
  c.dialogNames = OtherChannels(c.tsyncMember);
  c.dselDialogNames = OtherChannels(c.dselMember);
  c.busaNames = WordNames();
  CountChannel(c, s);
  c.analogMask = 0;
  for (int i = 0; i < kHslaAnalogSlots; ++i)
    if (((s.analogPresent >> i) & 1) && s.analogEnabled[static_cast<std::size_t>(i)] == 0xAA)
      c.analogMask |= static_cast<std::uint16_t>(1 << i);
  TellItems(c);
  // The source shows the configuration.
  source.recordFormat = c.recordFormat;
  source.timeFormatShort = c.timeUnitText;
  source.timeFormatLong = c.timeUnitLong;
  TraceObject& flow = g_rec.flowObject;
  flow.recordFormat = c.recordFormat;
  flow.timeFormatShort = c.timeUnitText;
  flow.timeFormatLong = c.timeUnitLong;
  PointCells();
  g_rec.maps[0] = c.channelMap;
  g_rec.depthCell = s.depth;
  HSLA_UpdateStateGroups();
  HSLA_UpdateEnergySource();
  if (!HSLA_Present()) return 0;
  const int result = HSLA_SendControl(0);
  HSLA_MarkChanged();
  return result;
}

void HSLA_SetSize(std::int32_t records) {
  S().size = records;
  HSLA_MarkChanged();
}

void HSLA_CloseFile() {
  const HslaUploadSide& side = HSLA_UploadSide();
  if (side.closeFile) side.closeFile(&g_rec.loadObject);
  if (R().state & kHslaLoaded) {
    R().state = static_cast<std::uint8_t>(R().state & ~kHslaLoaded);
    HSLA_ApplyConfig();
    TRACE_SelectMethod(-1);
  }
}

// ---- Recording control ------------------------------------------------------------------------------------

void HSLA_Prepare() {
  if (!HSLA_Present()) return;
  if (Base() != kHslaOff) HSLA_Off();
  HSLA_MarkChanged();
  ANA_ClearObject(&g_rec.source);
  const HslaSettings& s = S();
  C().stackOffset = !R().newInterface && s.stack ? std::max(0, s.depth - s.size - 1024) : 0;
  R().uploadDone = false;
  R().uploadNeeded = true;
  HSLA_SendSetup(kHslaSetupPrepare);
}

void HSLA_Off() {
  HSLA_CloseFile();
  if (!HSLA_Present()) return;
  SetState(kHslaOff);
  HSLA_SendSetup(kHslaSetupOff);
}

void HSLA_Disable() {
  HSLA_CloseFile();
  if (!HSLA_Present()) return;
  SetState(kHslaDisable);
  HSLA_SendSetup(kHslaSetupOff);
}

void HSLA_Break() {
  if (!HSLA_Present()) return;
  SetState(kHslaBreak);
  R().uploadNeeded = true;
  HSLA_SendSetup(kHslaSetupBreak);
}

void HSLA_Trigger() {
  if (!HSLA_Present()) return;
  SetState(kHslaTrigger);
  R().uploadNeeded = true;
  HSLA_SendSetup(kHslaSetupTrigger);
}

namespace {

// The trigger program goes to the module again when the compiler has a
// program, and the module or the TSYNC condition changed since.
void DownloadProgram(bool reloaded) {
  const HslaSettings& s = S();
  std::vector<std::int32_t> tsync;
  for (std::size_t n = 0; n < kHslaChannels && s.tsyncList[n] != -1; ++n) {
    tsync.push_back(s.tsyncList[n]);
    tsync.push_back(s.tsyncCond[n]);
  }
  const bool changed = tsync != g_rec.lastTsync;
  if (!ZHTA_HvTableRead() || !(R().programDownload || changed || reloaded)) return;
  g_rec.lastTsync = tsync;
  R().programDownload = false;
  // The selection images of the trigger conditions (the simple and the
  // transient lines) with the program's selectors.
  ZHTA_HV_Generate_SimpleTrigger_DSEL_BufferContent();
  ZHTA_HV_Generate_Transient_DSEL_BufferCont();
  ZHTA_HV_Combine_And_Write_DSELs();
}

}  // namespace

void HSLA_Arm(int fromGo) {
  if (!HSLA_Present()) return;
  if (Base() != kHslaOff) HSLA_Off();
  const bool reloaded = HSLA_LoadFpga() == 1;
  if (reloaded) {
    HSLA_Prepare();
    R().programDownload = true;
  }
  DownloadProgram(reloaded);
  if (R().pllPending) {
    R().pllPending = false;
    HSLA_SelectPllClocks();
  }
  NAME_RefreshChannelLists();
  COUNT_ReadHardware();
  R().uploadDone = false;
  R().uploadNeeded = true;
  ANA_TakeStartSnapshot(&g_rec.source, S().flowTrace ? 1 : 0);
  int mode = (S().mode[0] & kHslaPllModes) ? kHslaSetupArmPll : kHslaSetupArm;
  // The go of the target triggers the recording when the trigger bus is
  // to be driven at go.
  if (fromGo && EMU_TrBus().signals[static_cast<int>(TrBusSignal::OutGo)]) mode += kHslaSetupTriggerOnGo;
  if (HSLA_SendSetup(mode) != 1) {
    // No clock on a pod group: measure the clocks again and retry once.
    HSLA_SelectPllClocks();
    const int status = HSLA_SendSetup(mode);
    if (status != 1) {
      HSLA_ReportReply(status);
      HSLA_SendSetup(kHslaSetupArm);
    }
  }
  SetState(kHslaArm);
}

int HSLA_IsArmed() { return Base() == kHslaArm ? 1 : 0; }

void HSLA_CheckState() {
  const std::uint8_t state = Base();
  if (state == kHslaAbsent || state == kHslaDisable || (R().state & kHslaLoaded)) return;
  // A stopped module is asked once a second, a recording one at the
  // polling period of the debug system (every call when it is 0).
  const std::uint64_t now = OS_GetTimeMs();
  const bool running = state == kHslaArm || state == kHslaTrigger;
  const std::uint64_t interval = running ? EMU_PollPeriod() : 1000;
  if (g_rec.lastStatePoll != 0 && now - g_rec.lastStatePoll < interval) return;
  HSLA_QueryState();
}

void HSLA_QueryState() {
  const std::uint8_t state = Base();
  if (state == kHslaAbsent || state == kHslaDisable || (R().state & kHslaLoaded)) return;
  g_rec.lastStatePoll = OS_GetTimeMs();
  int full = 0;
  const int module = HSLA_PollState(nullptr, nullptr, &full, kHslaStatusState);
  if (S().stack && full && (module == kHslaArm || module == kHslaTrigger)) {
    HSLA_Off();
    return;
  }
  if (module == state) return;
  R().state = static_cast<std::uint8_t>(module | (R().state & kHslaLoaded));
  if (module == kHslaBreak) HSLA_SendSetup(kHslaSetupBreak);
  if (module == kHslaBreak || module == kHslaOff) R().uploadNeeded = true;
  HSLA_MarkChanged();
  if (S().selfArm == 0 && module != kHslaOff)
    WIN_Message(module == kHslaTrigger ? "integrator triggered" : "integrator stopped");
}

void HSLA_GetModes(int* sampleMode, int* abcMode, int* jklMode, int* abcClock, int* jklClock) {
  const HslaSettings& s = S();
  *sampleMode = C().sampleMode;
  switch (s.mode[0]) {
    case kHsla250Mhz: *abcMode = 1; break;
    case kHsla500Mhz: *abcMode = 2; break;
    case kHslaFixed500Mhz: *abcMode = 3; break;
    case kHslaStatePll: *abcMode = s.edge[0] == kHslaDdr ? 5 : 4; break;
    case kHslaStatePllBoth: *abcMode = 6; break;
    case kHsla2Ghz: *abcMode = 7; break;
    default: *abcMode = 0; break;
  }
  *jklMode = s.mode[1] == kHslaState ? 3 : s.mode[1] == kHslaStatePll ? 4 : 0;
  *abcClock = s.clock[0] == kHslaClockA ? 10 : 11;
  *jklClock = s.clock[1] == kHslaClockA ? 12 : 13;
}

// ---- Run-control hooks ------------------------------------------------------------------------------------

void HSLA_OnGo() {
  if (!S().autoArm) return;
  const std::uint8_t state = Base();
  if (state == kHslaOff || state == kHslaBreak || (R().state & kHslaLoaded)) HSLA_Arm(1);
}

int HSLA_OffIfArmed(int value) {
  if (Base() == kHslaArm && S().autoArm) {
    HSLA_Off();
    return 0;
  }
  return value;
}

void HSLA_RearmStep() {
  // The displays' tracking of the record a seek asked for waits while the
  // source's cell is not negative.
  if (std::int32_t* seek = g_rec.source.seekCell) --*seek;
  const std::uint8_t state = Base();
  if (state == kHslaDisable || state == kHslaAbsent) return;
  HSLA_CheckState();
  // A triggered module still records the part after the trigger: it is
  // re-armed once it stopped.
  if (S().selfArm == 1 && TRACE_DisplaysReading() == 0 && Base() != kHslaArm && Base() != kHslaTrigger) {
    if (S().autoInit) HSLA_Prepare();
    HSLA_Arm(0);
  }
}

void HSLA_ReadHold() {
  HslaSettings& s = S();
  if (s.selfArm == 1 && Base() != kHslaDisable) {
    // The trace core keeps the recording stopped until the last reading
    // display is done.
    TRACE_NoteSelfArmStopped();
    HSLA_Off();
  }
  if (s.selfArm != 0) s.selfArm = 2;
}

void HSLA_ReadRelease() {
  if (S().selfArm != 0) S().selfArm = 1;
}

void HSLA_SnapShot() {
  if (!HSLA_Present()) return;
  if (Base() != kHslaOff) HSLA_Off();
  HSLA_Prepare();
  HSLA_Arm(0);
  const std::uint64_t start = OS_GetTimeMs();
  int full = 0;
  while (OS_GetTimeMs() - start < 1000) {
    const int state = HSLA_PollState(nullptr, nullptr, &full, kHslaStatusState | kHslaStatusCounters);
    if (state != kHslaArm || full) break;
    OS_SleepMs(1);
  }
  HSLA_Off();
}

void HSLA_FillLevel(int* level, int* triggerMark, int* state) {
  *level = 0;
  *triggerMark = 0;
  *state = Base();
  if (Base() == kHslaDisable || Base() == kHslaAbsent || (R().state & kHslaLoaded)) {
    *state = 3;
    return;
  }
  const HslaStatus& st = HSLA_LastStatus();
  const std::int64_t size = std::max(1, S().size);
  const std::int64_t records = st.full ? size : std::min<std::int64_t>(st.recordCounter, size);
  if (records > 0) {
    *level = static_cast<int>(std::max<std::int64_t>(1, records * 200 / size));
    if (records < size) *level = std::min(*level, 199);
  }
  if ((Base() == kHslaArm || Base() == kHslaTrigger) && st.full)
    *triggerMark = std::min(200, static_cast<int>(std::int64_t{st.recordCounter % size} * 200 / size + 1));
}

std::uint32_t HSLA_GetStateWindowMask() { return S().tselProgram ? 11 : 7; }

// ---- Compiler table ---------------------------------------------------------------------------------------

namespace {

std::string NameAt(const char* p) {
  std::string name;
  while (*p && (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '.'))
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
  return name;
}

const ListItem* ItemAt(const char** cursor, std::string* name) {
  *name = NameAt(*cursor);
  if (name->empty()) return nullptr;
  if (const ListItem* item = NAME_Lookup(("I." + *name).c_str())) return item;
  return NAME_Lookup(name->c_str());
}

int ParseChannel(const char** cursor, int) {
  std::string name;
  const ListItem* item = ItemAt(cursor, &name);
  if (!item || item->byteCount != 0 || item->channel < kHslaChannelBit || item->channel >= kHslaWordBit) return -1;
  *cursor += name.size();
  return static_cast<int>(item->channel);
}

int ParseGroup(const char** cursor, int) {
  std::string name;
  const ListItem* item = ItemAt(cursor, &name);
  if (!item || item->flags >= 16) return 0;
  *cursor += name.size();
  return 1;
}

const std::int32_t* ParseWord(const char** cursor, int) {
  std::string name;
  const ListItem* item = ItemAt(cursor, &name);
  if (!item || item->byteCount == 0 || item->channel == 0) return nullptr;
  *cursor += name.size();
  return reinterpret_cast<const std::int32_t*>(item->channel);
}

int PrepareLookup() {
  NAME_RefreshChannelLists();
  return 0;
}

int DownloadRam(const std::uint8_t* image, std::size_t length) {
  std::vector<std::uint8_t> ram(4096, 0);
  std::copy(image, image + std::min<std::size_t>(length, ram.size()), ram.begin());
  return HSLA_WriteTriggerRam(ram.data());
}

int DownloadBmux(const std::uint8_t* image, std::size_t length) {
  std::vector<std::uint8_t> ram(14688, 0);
  std::copy(image, image + std::min<std::size_t>(length, ram.size()), ram.begin());
  return HSLA_WriteBmuxRam(ram.data());
}

int ProgramCounters(int k0, int k1, int k2, std::uint32_t l0, std::uint32_t h0, std::uint32_t l1, std::uint32_t h1,
                    std::uint32_t l2, std::uint32_t h2, int usage, int a, int b, int c) {
  std::uint8_t p[32] = {};
  p[0] = static_cast<std::uint8_t>(k0);
  p[1] = static_cast<std::uint8_t>(k1);
  StoreU16LE(p + 2, static_cast<std::uint16_t>(k2));
  const std::uint32_t words[6] = {l0, h0, l1, h1, l2, h2};
  for (std::size_t i = 0; i < 6; ++i) StoreU32LE(p + 4 + 4 * i, words[i]);
  p[28] = static_cast<std::uint8_t>(usage);
  p[29] = static_cast<std::uint8_t>(a);
  p[30] = static_cast<std::uint8_t>(b);
  p[31] = static_cast<std::uint8_t>(c);
  return HSLA_WriteCounters(p);
}

// The address breaks of the trigger program are breakpoints of the
// slot's kind (Alpha to Echo) in run control's table: the old ones are
// deleted and the new ones set without planning, then all are planned at
// once.  An address break or selector range reaches the trigger unit on
// the trigger event of its kind (Alpha 513 to Echo 517); the kinds above
// Echo have none (-1).
int SourceLine(int type, int* line) {
  *line = EMU_EventOfNamedType(static_cast<std::uint32_t>(type));
  return 1;
}
int CommitComparators() {
  EMU_PlanBreakpoints(kBpPlanNoTrigger);
  EMU_CommitBreakpointChange();
  return 1;
}
int SetComparator(const ZhtaComparator& c) {
  const BreakpointRange range{AddressValue{static_cast<std::uint32_t>(c.start), c.accessClass},
                              AddressValue{static_cast<std::uint32_t>(c.end), c.accessClass}, c.start != c.end};
  EMU_SetBreakpointWithOptions(c.breakOptions, range, c.types, c.options | kBpArgNoPlan);
  return 1;
}
int DeleteComparators(std::uint32_t accessClass, std::uint64_t start, std::uint64_t end, std::uint32_t types,
                      int noPlan) {
  const AddressValue from{static_cast<std::uint32_t>(start), accessClass};
  const AddressValue to{static_cast<std::uint32_t>(end), accessClass};
  EMU_DeleteBreakpoint(from, &to, types, noPlan ? kBpDelNoPlan : 0);
  return 1;
}
// The selector ranges become address selectors of the debug-hardware
// layer (range code = selector kind); its compiled tables go to the module.
int ProgramSelectorRanges(const ZhtaSelectorRange* const* list, int kindLetter, int) {
  std::vector<AddressSelector> selectors;
  for (int i = 0; i < zhta::kMaxSelectorRanges; ++i) {
    if (!list[i]) continue;
    AddressSelector a;
    a.start = static_cast<std::uint32_t>(list[i]->start);
    a.end = static_cast<std::uint32_t>(list[i]->end);
    a.kind = list[i]->code;
    selectors.push_back(a);
  }
  return EMU_CompileAddressSelectors(selectors, static_cast<char>(kindLetter));
}

}  // namespace

const HvExternalFunctionTable& HSLA_CompilerTable() {
  static HvExternalFunctionTable table = [] {
    HvExternalFunctionTable t{};
    t.switchOff = [] {
      HSLA_Off();
      return 1;
    };
    t.takeOver = [] {
      HSLA_Prepare();
      return 1;
    };
    t.arm = [](int fromGo) {
      HSLA_Arm(fromGo);
      return 1;
    };
    t.isArmed = &HSLA_IsArmed;
    t.readSettings = &HSLA_GetModes;
    t.prepareMuxLookup = &PrepareLookup;
    t.prepareNameLookup = &PrepareLookup;
    t.parseChannel = &ParseChannel;
    t.parseGroup = &ParseGroup;
    t.parseWord = &ParseWord;
    t.softkeyLists[0] = NAME_PrefixTable('i');
    t.softkeyLists[1] = NAME_WordTable();
    t.softkeyLists[2] = NAME_GroupTable();
    t.downloadRam = &DownloadRam;
    t.programCounters = &ProgramCounters;
    t.writeDselBank = [](const std::uint8_t* bank, int kind) { return HSLA_WriteDselBank(bank, kind); };
    t.classifyTransient = [](int channel) { return HSLA_ChannelKind(channel); };
    t.downloadBmux = &DownloadBmux;
    t.sourceLine = &SourceLine;
    t.commitComparators = &CommitComparators;
    t.setComparator = &SetComparator;
    t.deleteComparators = &DeleteComparators;
    // The addresses of the program are in the debugger's program class.
    t.comparatorContext = &EMU_CoreState().programAccessDefault;
    t.addressClass = &EMU_CoreState().programAccessDefault;
    t.programSelectorRanges = &ProgramSelectorRanges;
    return t;
  }();
  table.simpleLines = S().tsyncList.data();
  table.simpleModes = S().tsyncCond.data();
  table.presenceMask = ANA_Hardware().integratorMask == 0xFFFF ? 1u : ANA_Hardware().integratorMask;
  return table;
}

// ---- Reset -------------------------------------------------------------------------------------------------

namespace {

void DiagnosticsHook(std::uint32_t selector, std::uint32_t, std::uint32_t, std::uint32_t) {
  const HslaUploadSide& side = HSLA_UploadSide();
  if (side.diagnostics && R().present) side.diagnostics(static_cast<int>(selector));
}

// The newer interface tells the depth of its trace memory.
void ReadDepth() {
  auto m = HSLA_NewRequest(kHslaMsgTestStart);
  if (HSLA_Send(*m, 16) != 1 || m->ReplyLength() < 4) return;
  const std::uint32_t depth = LoadU32LE(m->Payload());
  if (depth > 0 && depth <= 0x1000000) S().depth = static_cast<std::int32_t>(depth);
}

}  // namespace

void HSLA_Reset(int selftest) {
  MakeObjects();
  // The reset's default program leaves the module without a TSYNC condition.
  g_rec.lastTsync.clear();
  g_rec.lastStatePoll = 0;
  HslaRuntime& r = R();
  const std::int32_t loadedConfig = r.fpgaConfig;
  const bool userPld = r.userPld;
  const bool offline = r.offline && HSLA_NoHardware();
  S() = HslaSettings{};
  C() = HslaConfig{};
  r = HslaRuntime{};
  r.fpgaConfig = loadedConfig;
  r.userPld = userPld;
  r.offline = offline;
  C().samplePeriod = 12800;
  const AnalyzerHardware& hw = ANA_Hardware();
  r.present = hw.integrator != 0 || offline;
  r.newInterface = hw.integrator == 2 || hw.newInterface;
  TRACE_Hardware().integrator = r.present;
  if (r.present) {
    DIAG_AddCallback(&DiagnosticsHook);
    if (HSLA_NoHardware()) {
      S().analogPresent = 0xFFFF;
      S().depth = kHslaMaxDepth;
      HSLA_SetCommandsPresent(true);
    } else {
      r.state = kHslaOff;
      if (r.newInterface) ReadDepth();
      if (selftest > 0) HSLA_SelfTest(selftest - 1);
    }
  }
  HSLA_SetSize(S().depth);
  HSLA_ApplyConfig();
  HSLA_CloseFile();
  HSLA_Prepare();
  r.activity = 0;
  if (!HSLA_Present()) {
    // Its group stays locked until a module is found (or a file is read
    // without debug hardware).
    if (!(r.present && HSLA_NoHardware())) HSLA_SetCommandsPresent(false);
    POD_UpdatePresence();
    return;
  }
  HSLA_SetCommandsPresent(true);
  POD_UpdatePresence();
  const HslaUploadSide& side = HSLA_UploadSide();
  if (side.allocBuffers) side.allocBuffers();
  HSLA_Off();
  ZHTA_HV_Reset(&HSLA_CompilerTable());
  HSLA_PollState(nullptr, nullptr, nullptr, kHslaStatusAll);
}

// ---- Method selection ---------------------------------------------------------------------------------------

void HSLA_SelectMethod(int) {
  // Flow trace needs the flow mode of the bus-cycle decoding.
  const bool flow = DISCONFIG_Setup().flowMode != 0;
  HSLA_LockFlowTrace(!flow);
  if (!flow) S().flowTrace = 0;
  Recording& r = g_rec;
  FillCells();
  TRACE_BusSlot = &r.busCell;
  TRACE_HtSlot = nullptr;
  TRACE_FlowSlot = r.flowCell ? &r.flowCell : nullptr;
  TRACE_CtsSlot = &r.fileCell;
  TRACE_CurrentSlot = &r.currentCell;
}

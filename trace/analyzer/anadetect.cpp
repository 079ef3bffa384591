// The detection of the analyzer hardware at bring-up, the start-up at the
// first analyzer reset, and the small control messages of the Glandover
// module (see trace/analyzer/anacontrol.h).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/host/diag.h"
#include "core/host/os.h"
#include "core/message.h"
#include "core/zevfuncint.h"
#include "drivers/drvtorvix.h"
#include "drivers/link.h"
#include "emu/emubox.h"
#include "emu/emumsg.h"
#include "emu/emusysfunc.h"
#include "emu/verlist.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/anadownload.h"
#include "trace/analyzer/anaoq2.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracefile.h"
#include "trace/core/tracemethod.h"
#include "trace/methods/anahw.h"

namespace {

AnalyzerHardware& H() { return ANA_Hardware(); }
AnalyzerControl& C() { return ANA_Control(); }

// The feature bit of an analyzer that the simulator provides.
constexpr std::uint32_t kSimulatedAnalyzer = 0x10;

constexpr std::uint32_t kHostBackEnds = kAnaFlagMdi | kAnaFlagGdi24 | kAnaFlagGdi9 | kAnaFlagVast | kAnaFlagBit22;

// The instance serves a further core of a multicore set-up ("CORE=" above 1).
bool FurtherCore() { return DRV_TorvixCoreNumber() > 1; }

bool GlandoverModuleId(int id) { return id >= 19 && id <= 23; }

std::int32_t GlandoverDepth(int id) {
  switch (id) {
    case 21: return 0x20000;
    case 22: return 0x40000;
    case 23: return 0x80000;
    default: return 0x10000;  // 19 and 20
  }
}

// The module select mask of position i: all ones but bit 15 - i.
std::uint16_t SelectMask(int position) { return static_cast<std::uint16_t>(EMU_ModuleSelector(position) & 0xFFFF); }

// The positions of the module list the bring-up uses.
bool Selected(int position) { return (EMU_ModuleInventory().positionMask >> position) & 1u; }

// The Jaxtel probe: the free type of the analyzer modules' range (80 the
// probe, 82 and 83 the integrator; 81 and 84 are never valid).  It answers
// on the box's message channel, with or without analyzer hardware.
constexpr std::uint8_t kJaxtelModuleType = 85;

bool JaxtelOnBus() {
  if (!LINK_Started()) return false;
  for (int i = 0; i < 8 && EMU_ModuleTypeAt(i) != kModuleNone; ++i)
    if (Selected(i) && EMU_ModuleTypeAt(i) == kJaxtelModuleType) return true;
  return false;
}

// The hardware-analyzer flag: the debug box carries analyzer hardware, a
// QORN or Ombrelquin trace unit by the flag word, or a Glandover module on
// the module bus of a box whose link is up and that the debugger runs on
// (not a host back-end).
bool HardwareAnalyzer(std::uint32_t flags) {
  if (flags & (kAnaFlagQorn | kAnaFlagOmbrelquin)) return true;
  if (flags & (kAnaFlagSimulator | kHostBackEnds | kEmuModeGdb)) return false;
  if (!LINK_Started()) return false;
  for (int i = 0; i < 8; ++i)
    if (Selected(i) && GlandoverModuleId(EMU_ModuleTypeAt(i))) return true;
  return false;
}

void SetDepth(std::int32_t depth) {
  H().maxDepth = depth;
  C().hardwareDepth = depth;
}

void TakeModule(int position) {
  AnalyzerHardware& h = H();
  const std::uint8_t id = EMU_ModuleTypeAt(position);
  const std::uint16_t mask = SelectMask(position);
  if (GlandoverModuleId(id)) {
    if (h.glandoverId == 0) {
      h.unitMask[0] = mask;
      h.sampleSize = 16;
    } else {
      h.unitMask[1] = mask;
      h.sampleSize = 32;
      h.secondGlandover = 2;
    }
    h.present = true;
    h.wez = true;
    h.glandoverFlag = true;
    h.glandoverId = id;
    SetDepth(GlandoverDepth(id));
    h.readMode = 7;
    h.portCode = 3;
    return;
  }
  switch (id) {
    case 82:
      h.integrator = 1;
      h.integratorMask = mask;
      break;
    case 80: h.probe = true; break;
    case 83:
      h.integrator = 2;
      h.newInterface = true;
      h.integratorMask = mask;
      break;
    case 37: {
      const std::int32_t own = EMU_ModuleInventory().debugModule;
      if (mask != static_cast<std::uint16_t>(own & 0xFFFF) && !h.secondOmbrelquin && FurtherCore()) {
        h.secondUnitSelect = mask;
        h.ombrelquin = true;
        h.secondOmbrelquin = true;
      }
      break;
    }
    case 24:
      if (h.flagWord & 0x800020u) {
        ++h.oq2Modules;
        h.oq2Present = true;
      }
      break;
    default: break;
  }
}

void ReadModuleList() {
  if (EMU_ModuleTypeAt(0) == kModuleNone) return;
  for (int i = 0; i < 8 && EMU_ModuleTypeAt(i) != kModuleNone; ++i)
    if (Selected(i)) TakeModule(i);
}

void SetTexts(const char* shortText, const char* longText) {
  ANA_Source().timeFormatShort = shortText;
  ANA_Source().timeFormatLong = longText;
}

void ReinitFileObjects() {
  ANA_InitFromDescriptor(&ANA_FileObject(), &ANA_Source(), 0);
  ANA_InitFromDescriptor(&ANA_LoadObject(), &ANA_Source(), 1);
}

void DiagHandler(std::uint32_t code, std::uint32_t argument, std::uint32_t, std::uint32_t) {
  ANA_DiagSwitch(code, argument);
}

// Message 9 to one unit.
int SendControlBit(int unit, int bit, int value) {
  EmuMessage* m = EMU_NewAnalyzerMessage();
  m->SetCode(kAnaMsgControlBit);
  m->SetSub(static_cast<std::uint8_t>(bit));
  m->bytes[10] = static_cast<std::uint8_t>(value);
  return ANA_ExecuteUnit(unit, m, 16, kEmuHeaderSize);
}


// ---- Self test -------------------------------------------------------------------------------------

constexpr std::uint8_t kPatternHead[12] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x0F, 0x00, 0xFF};
constexpr std::uint8_t kPatternTail[64] = {
    0xAA, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0xFF, 0x00, 0xFF, 0x05, 0xAA, 0x55,
    0x55, 0xAA, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0xFF, 0x00, 0xFF, 0x55, 0xAA,
    0xAA, 0x55, 0xAA, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0xFF, 0x00, 0xFF, 0x55,
    0x55, 0xAA, 0x55, 0xAA, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0xFF, 0x00, 0xFF};
constexpr std::size_t kPatternSize = 80;  // 16 units of 5 bytes

enum class CompareRule { Full, LowNibbleOfFifth, FirstByte };

void Pattern(std::uint32_t address, std::uint8_t* out) {
  std::memcpy(out, kPatternHead, sizeof kPatternHead);
  for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<std::uint8_t>(address >> (8 * i));
  std::memcpy(out + 16, kPatternTail, sizeof kPatternTail);
}

bool SameUnits(const std::uint8_t* a, const std::uint8_t* b, CompareRule rule) {
  for (std::size_t unit = 0; unit < kPatternSize / 5; ++unit) {
    for (std::size_t k = 0; k < 5; ++k) {
      const std::size_t i = unit * 5 + k;
      if (rule == CompareRule::FirstByte && k != 0) continue;
      const std::uint8_t mask = (rule == CompareRule::LowNibbleOfFifth && k == 4) ? 0x0F : 0xFF;
      if ((a[i] & mask) != (b[i] & mask)) return false;
    }
  }
  return true;
}

// The offsets of a bank the test writes: 0, 16, 32, 64 ... below the depth.
std::vector<std::uint32_t> BankOffsets() {
  std::vector<std::uint32_t> offsets{0};
  const auto depth = static_cast<std::uint32_t>(std::max(C().hardwareDepth, 0));
  for (std::uint32_t f = 16; f < depth; f *= 2) offsets.push_back(f);
  return offsets;
}

bool TestBank(int unit, std::uint32_t base, CompareRule rule) {
  const std::uint32_t a = base + ANA_WideAddressMark();
  const std::vector<std::uint32_t> offsets = BankOffsets();
  std::uint8_t pattern[kPatternSize];
  for (std::uint32_t f : offsets) {
    EmuMessage* m = EMU_NewAnalyzerMessage();
    m->SetCode(kAnaMsgWriteRam);
    m->SetWord(kEmuParam0, a + f);
    m->SetWord(kEmuParam1, 16);
    Pattern(a + f, m->Payload());
    if (ANA_ExecuteUnit(unit, m, kEmuHeaderSize + kPatternSize, kEmuHeaderSize) != 1) return false;
  }
  for (std::uint32_t f : offsets) {
    EmuMessage* m = EMU_NewAnalyzerMessage();
    m->SetCode(kAnaMsgReadRam);
    m->SetWord(kEmuParam0, a + f);
    m->SetWord(kEmuParam1, 16);
    if (ANA_ExecuteUnit(unit, m, 32, kEmuHeaderSize + kPatternSize) != 1) return false;
    if (ANA_ReplyPayload(m) < kPatternSize) return false;
    Pattern(a + f, pattern);
    if (!SameUnits(m->Payload(), pattern, rule)) return false;
  }
  return true;
}

bool CounterFollows(int unit, std::uint32_t i) {
  ANA_SetWriteAndStopPointer(i);
  if (ANA_ReadCounter(unit) < 0) return false;
  return C().counter[unit].writeCounter == i;
}

}  // namespace

// ---- Detection -------------------------------------------------------------------------------------

void ANA_DetectModules() {
  AnalyzerHardware& h = H();
  AnalyzerControl& c = C();
  // 1. What an earlier detection found goes.
  h.secondUnitSelect = -1;
  h.unitMask[0] = h.unitMask[1] = 0xFFFF;
  h.integratorMask = 0xFFFF;
  c.halfRecords = false;
  h.glandoverId = 0;
  h.secondGlandover = 0;
  h.secondOmbrelquin = false;
  h.integrator = 0;
  h.probe = false;
  h.jaxtel = false;
  h.oq2Present = false;
  h.oq2Modules = 0;
  h.glandoverFlag = false;
  h.newInterface = false;
  h.flagWord = EMU_HardwareFlags();
  h.features &= ~kSimulatedAnalyzer;
  h.hardwareAnalyzer = HardwareAnalyzer(h.flagWord);
  h.jaxtel = JaxtelOnBus();
  h.qorn = h.hardwareAnalyzer && (h.flagWord & kAnaFlagQorn);

  if (h.qorn) {
    // 2. The QORN analyzer (its option list is not reported here: short
    // records).
    h.ombrelquin = false;
    h.longRecords = false;
    h.present = true;
    h.wez = h.joz = true;
    SetDepth(0x10000);
    ANA_QueryQornDepth();
    for (int i = 0; i < 8 && EMU_ModuleTypeAt(i) != kModuleNone; ++i) {
      if (Selected(i) && EMU_ModuleTypeAt(i) == 82) {
        h.integrator = 1;
        h.integratorMask = SelectMask(i);
      }
    }
  } else if (h.hardwareAnalyzer) {
    // 3. The modules on the bus.
    h.present = true;
    h.wez = h.joz = false;
    h.longRecords = false;
    h.ombrelquin = (h.flagWord & kAnaFlagOmbrelquin) != 0;
    ReadModuleList();
    // 5. The Ombrelquin trace unit.
    if (h.ombrelquin) {
      h.present = true;
      SetDepth(0x1000000);
      h.wez = h.joz = true;
      h.glandoverFlag = true;
      ANA_StartOq2();
    } else if (h.oq2Present) {
      ANA_LoadFpgaCode(207);
    }
  } else {
    // 6. The host back-ends (the simulator first).  The GDI back-ends of
    // this build report no trace support.
    h.joz = false;
    h.ombrelquin = false;
    h.present = false;
    h.wez = false;
    if (h.flagWord & kAnaFlagSimulator) {
      // The simulator's trace lives in host memory: its depth goes as far
      // as the host holds the records.
      h.present = true;
      h.features |= kSimulatedAnalyzer;
      h.wez = true;
      h.longRecords = true;
      if (h.maxDepth == 0) h.maxDepth = 0x20000;
      c.hardwareDepth = h.maxDepth;
    } else if (h.flagWord & (kAnaFlagMdi | kAnaFlagVast | kAnaFlagBit22)) {
      h.present = true;
      h.wez = (h.flagWord & kAnaFlagMdi) == 0;
      SetDepth(0x100000);
      h.longRecords = false;
    }
  }
  // The trigger unit of the trace analyzer (none answers: 4 levels).
  h.triggerRevision = 0;
  if (h.hardwareAnalyzer) ANA_QueryTriggerRevision();
  // Unit 0 is reached through the second analyzer address, unit 1 through the first.
  LINK_ModuleAddresses().analyzerB = h.glandoverId ? h.unitMask[0] : -1;
  LINK_ModuleAddresses().analyzer = h.secondGlandover ? h.unitMask[1] : -1;
  EMU_HardwareFacts().analyzerDepthKiB = h.glandoverId ? static_cast<std::uint32_t>(c.hardwareDepth / 1024) : 0;
  if (h.present) {
    // The analyzer's records carry times when it has a timestamp unit; the
    // method list offers the analyzer (and makes it the default).
    ANA_Source().hasTimestamps = h.wez ? 1 : 0;
    TRACE_Hardware().analyzer = true;
    // An analyzer found after the start-up (the simulator's, once the
    // system is up) takes the diagnostic switches as well (added once).
    DIAG_AddCallback(&DiagHandler);
  }
}

// ---- Start-up --------------------------------------------------------------------------------------

int ANA_StartAnalyzer() {
  AnalyzerHardware& h = H();
  AnalyzerControl& c = C();
  // 1. The analyzer source.
  ANA_InstallSourceCallbacks();
  SetTexts("  <0.100us", "       <0.000000100s");
  ReinitFileObjects();
  c.adapterMode = -1;
  // 2. The Gray decode table.
  ANA_BuildGrayTable();
  // 3.
  if (!h.present) return 0;
  // 4.
  c.hardwareSwitched = (h.flagWord & kEmuModeQueueMask) && !h.secondOmbrelquin;
  DIAG_AddCallback(&DiagHandler);
  TraceSource& s = ANA_Source();
  if (!h.hardwareAnalyzer) {
    // 5. The host back-ends.
    if (h.flagWord & kHostBackEnds) {
      s.stateFn = &ANA_VariantState;
      s.readFn = &ANA_SourceRead;
      h.variantByte = 3;
    } else {
      h.variantByte = 2;
    }
    SetTexts("  <0.001us", "       <0.000000001s");
  } else if (h.qorn) {
    // 6.
    h.variantByte = 1;
    h.clusterSize = 8;
    s.stateFn = &ANA_QornStateCallback;
    s.readFn = &ANA_QornRead;
    SetTexts("  <0.020us", "       <0.000000020s");
    ANA_AllocQornCache();
  } else if (h.ombrelquin) {
    // 7.
    h.variantByte = 7;
    h.clusterSize = 4;
    s.stateFn = &ANA_OmbrelquinStateCallback;
    s.readFn = c.recordsPerSample == 1 ? &ANA_Oq2RawRead : &ANA_Oq2Read;
    SetTexts("  <0.020us", "       <0.000000020s");
    ANA_AllocOq2Buffers();
  } else {
    // 8. The Glandover path.
    c.adapterClock = 50000000;
    h.clusterSize = 2;
    ANA_AllocSampleCache();
    if (h.secondGlandover) {
      h.variantByte = 5;
      s.stateFn = &ANA_RiscPairStateCallback;
      s.readFn = &ANA_RiscReadPair;
    } else {
      h.variantByte = 4;
      s.stateFn = &ANA_RiscStateCallback;
      s.readFn = &ANA_RiscReadSingle;
    }
    if (c.hardwareDepth <= 65536) {
      SetTexts("  <0.100us", "       <0.000000100s");
      c.samplePeriod = 1280;
    } else {
      SetTexts("  <0.025us", "       <0.000000025s");
      c.samplePeriod = 320;
    }
    c.periodHalf = c.samplePeriod / 2;
    c.periodQuarter = c.samplePeriod / 4;
    c.periodEighth = c.samplePeriod / 8;
    ANA_ConfigureAdapter(0, 0);
    ANA_UpdateState();
    if (!FurtherCore()) {
      bool failed = ANA_SelfTest(0);
      if (!failed && h.secondGlandover) failed = ANA_SelfTest(1);
      if (failed) WIN_Warning("#met_selffail");
    }
    ANA_ConfigureAdapter(0, 0);
    ANA_UpdateState();
    ANA_ReinitTraceDepth();
    ANA_SendTriggerDelay(0);
    ANA_RefreshConfiguration();
  }
  // 9.
  ANA_ReinitTraceDepth();
  ReinitFileObjects();
  ANA_ClearObject(&ANA_Source());
  if ((h.flagWord & (kAnaFlagVast | kAnaFlagBit22)) || FurtherCore()) {
    ANA_EnsureOff();
  } else {
    ANA_Off();
    ANA_Init();
  }
  // 10. Fewer blocks are read ahead over the parallel port.
  if (!LINK_IsParallelPort()) return 0;
  if (h.clusterSize > 1) {
    h.clusterSize /= 2;
    return h.clusterSize;
  }
  return 1;
}

// ---- Control messages ------------------------------------------------------------------------------

int ANA_SetControlBit(int bit, int value) {
  int status = SendControlBit(0, bit, value);
  if (H().secondGlandover) status = SendControlBit(1, bit, value);
  return status;
}

void ANA_SetWritePointer(std::uint32_t pointer) {
  EmuMessage* m = EMU_NewAnalyzerMessage();
  m->SetCode(H().glandoverId ? kAnaMsgWritePointer19 : kAnaMsgWritePointerV0);
  m->SetWord(kEmuParam0, pointer);
  ANA_ExecuteUnit(0, m, 20, kEmuHeaderSize);
}

void ANA_SetWriteAndStopPointer(std::uint32_t pointer) {
  const std::uint32_t p0 = pointer + ANA_WideAddressMark();
  const std::uint32_t p1 = ((pointer + 1) & 2u) ? pointer + 5 : pointer + 1;
  for (int unit = 0; unit < ANA_UnitCount(); ++unit) {
    EmuMessage* m = EMU_NewAnalyzerMessage();
    m->SetCode(kAnaMsgWriteStopPointer);
    m->SetWord(kEmuParam0, p0);
    m->SetWord(kEmuParam1, p1);
    ANA_ExecuteUnit(unit, m, 24, kEmuHeaderSize);
  }
}

std::intptr_t ANA_EnableTimeOrigin(std::intptr_t value) {
  AnalyzerHardware& h = H();
  AnalyzerControl& c = C();
  if (!h.present || c.firstArmDone) return value;
  c.firstArmDone = true;
  if (h.hardwareAnalyzer && !h.qorn && !h.ombrelquin) {
    ANA_SetControlBit(13, 1);
    c.timeOrigin = static_cast<std::int32_t>(OS_GetTimeMs());
  }
  return value;
}

void ANA_ReconfigurePreprocessor() {
  if (H().glandoverId) ANA_SetControlBit(12, 1);
}

void ANA_AdapterOn() { ANA_SetControlBit(7, 1); }
void ANA_AdapterOff() { ANA_SetControlBit(7, 0); }

bool ANA_SelfTest(int unit) {
  const bool module19 = H().glandoverId == 19;
  const CompareRule rule = module19 ? CompareRule::LowNibbleOfFifth : CompareRule::Full;
  for (std::uint32_t base : {0x11000000u, 0x12000000u, 0x13000000u})
    if (!TestBank(unit, base, rule)) return true;
  if (module19) return false;
  if (!TestBank(unit, 0x16000000u, CompareRule::FirstByte)) return true;
  for (std::uint32_t i = 0; i < 16; ++i)
    if (!CounterFollows(unit, i)) return true;
  for (std::uint32_t i = 1; i < 0xFFFF; i *= 2)
    if (!CounterFollows(unit, i)) return true;
  return false;
}

void ANA_PrintPreprocessor() {
  if (!H().glandoverId) return;
  const int id = C().preprocessorId;
  char line[32];
  if (id >= 0)
    std::snprintf(line, sizeof line, "   OCDTRACE (%02x)", static_cast<unsigned>(id & 0xFF));
  else
    std::snprintf(line, sizeof line, "   OCDTRACE");
  COM_AddListLine(line);
}

void ANA_FnGlandover(void* result, const void* const*) {
  ZevResultBool(result, H().glandoverFlag && !H().ombrelquin);
}

void ANA_FnOmbrelquin2(void* result, const void* const*) { ZevResultBool(result, H().secondOmbrelquin); }

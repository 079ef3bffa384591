// The streaming analyzer's state and recording control: the set-up, the
// control items (message 106), the status (message 107), the states with
// the hooks of run control and the reset.
#include "trace/stream/systrace.h"

#include <algorithm>
#include <cstring>

#include "core/cbf.h"
#include "core/host/bytes.h"
#include "core/host/diag.h"
#include "core/host/state.h"
#include "core/message.h"
#include "drivers/link.h"
#include "emu/emubox.h"
#include "emu/emucmd.h"
#include "emu/emudev.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emuvalue.h"
#include "tools/store.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/tracemethod.h"
#include "trace/flow/flowview.h"
#include "trace/stm.h"
#include "trace/stream/systracepipe.h"
#include "trace/tracecore.h"
#include "window/scr.h"

namespace {

struct ControlState {
  WexlantorSetup setup;
  WexlantorRecording recording;
  WexlantorDecodeConfig config;
  WexlantorMemoryImage image;
  bool diagRegistered = false;
  bool resetDone = false;
};
ControlState g_control;

void ResetState() { g_control = ControlState{}; }
KvnResetRegistration g_reset(&ResetState);

WexlantorSetup& S() { return g_control.setup; }
WexlantorRecording& R() { return g_control.recording; }

constexpr std::uint8_t kModuleNibble = 0xD;
// The largest memory a module may report: the host image is allocated from
// it, so a geometry reply beyond it is not taken.
constexpr std::uint32_t kMaxMemoryWords = 1u << 24;
constexpr int kWarpBlockRequest = 16;

bool OnSimulator() { return (EMU_ModeFlags() & kEmuModeSimulator) != 0; }

WexlantorState BaseState() { return static_cast<WexlantorState>(R().state & ~kWexlantorFileView); }

bool Absent() { return !S().present || BaseState() == kWexlantorAbsent; }

void MarkWindows() { WIN_InvalidateAll(); }

// The module is on the bus: a module type with 0xD in its high nibble.
bool ModuleOnBus() {
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t type = EMU_ModuleTypeAt(i);
    if (type == kModuleNone) break;
    if ((type >> 4) == kModuleNibble) return true;
  }
  return false;
}

void SetThresholdVolts(int millivolts) {
  S().threshold = MATH_FloatDiv(MATH_IntToFloat(1000), MATH_IntToFloat(millivolts));
}

std::uint32_t SizeWords() { return static_cast<std::uint32_t>(S().size) >> R().wordShift; }

std::int32_t PayloadWord(WexlantorControl selector) {
  switch (selector) {
    case WexlantorControl::Threshold: {
      if (S().threshold.cls == kThresholdNotSet) return 0;
      const SoftFloat mv = MATH_FloatMul(S().threshold, MATH_IntToFloat(1000));
      return static_cast<std::int32_t>(MATH_FloatRoundToInt64(mv));
    }
    case WexlantorControl::UartRate: return static_cast<std::int32_t>(S().uartRate);
    case WexlantorControl::ExportClock: return S().exportClock;
    default: return 0;
  }
}

bool HasPayloadWord(WexlantorControl selector) {
  switch (selector) {
    case WexlantorControl::Threshold:
    case WexlantorControl::UartRate:
    case WexlantorControl::UartBreak:
    case WexlantorControl::ClockDetectStart:
    case WexlantorControl::ClockDetectResult:
    case WexlantorControl::ExportClock: return true;
    default: return false;
  }
}

// The configuration payload of item 32.
std::array<std::uint8_t, kWexlantorConfigLength> ConfigPayload() {
  std::array<std::uint8_t, kWexlantorConfigLength> p{};
  p[0] = S().mode == kWexlantorStack ? 1 : 0;
  p[1] = S().mode == kWexlantorPipe ? 1 : 0;
  p[4] = static_cast<std::uint8_t>(SYSTRACE_EffectiveMode());
  p[5] = static_cast<std::uint8_t>(SYSTRACE_Settings().sampleWidth);
  p[6] = 0;  // trace connector MIPI34: this processor has no other
  p[7] = g_control.config.bigEndian ? 1 : 0;
  StoreU32LE(p.data() + 8, static_cast<std::uint32_t>(S().traceClock));
  return p;
}

// The arm flags of the source: the start snapshot and the trace core's
// view of the data.
void Cleared() {
  R().dataChanged = true;
}

}  // namespace

// ---- Access ----------------------------------------------------------------------------------

WexlantorSetup& SYSTRACE_Setup() { return g_control.setup; }
WexlantorRecording& SYSTRACE_Recording() { return g_control.recording; }
WexlantorDecodeConfig& SYSTRACE_DecodeConfig() { return g_control.config; }
WexlantorMemoryImage& SYSTRACE_MemoryImage() { return g_control.image; }
WexlantorState SYSTRACE_State() { return R().state; }
bool SYSTRACE_Present() { return S().present && BaseState() != kWexlantorAbsent; }
int SYSTRACE_EffectiveMode() { return SYSTRACE_DecodeMode(); }
// The NIOS II has no Serial Wire Viewer.
bool SYSTRACE_HasSerialWireViewer() { return false; }

// ---- Messages ----------------------------------------------------------------------------------

int SYSTRACE_ControlMessage(std::uint8_t selector, const std::array<std::uint32_t, 4>& parameters,
                            const std::uint8_t* payload, std::size_t length, std::uint8_t* reply,
                            std::size_t replyLength) {
  length = std::min(length, kEmuSlotPayload);
  replyLength = std::min(replyLength, kEmuSlotPayload);
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kWexlantorMsgControl);
  m->SetSub(selector);
  m->SetWord(kEmuParam0, parameters[0]);
  m->SetWord(kEmuParam1, parameters[1]);
  m->SetWord(kEmuParam2, parameters[2]);
  m->SetWord(kEmuParam3, parameters[3]);
  if (length) std::memcpy(m->Payload(), payload, length);
  const std::uint32_t request = length ? static_cast<std::uint32_t>(kEmuHeaderSize + length) : 32;
  EMU_ExecuteMessage(m, EMU_LengthWord(request, static_cast<std::uint32_t>(kEmuHeaderSize + replyLength)), 16);
  if (reply && replyLength) {
    std::memset(reply, 0, replyLength);
    const std::size_t got = std::min<std::size_t>(m->ReplyLength(), replyLength);
    if (m->Status() == 1) std::memcpy(reply, m->Payload(), got);
  }
  return m->Status();
}

int SYSTRACE_SendControl(WexlantorControl selector) {
  if (!S().present || OnSimulator()) return 1;
  std::array<std::uint32_t, 4> words{};
  std::vector<std::uint8_t> payload;
  if (selector == WexlantorControl::PortVariant) {
    const std::uint32_t variant = R().portVariant;
    const bool port6 = false;  // the processor's trace-port setting 6 does not exist on this processor
    words[2] = (variant == 2 || (variant == 3 && port6)) ? 1 : 0;
  } else {
    words[3] = SizeWords();
  }
  if (selector == WexlantorControl::Config) {
    const auto p = ConfigPayload();
    payload.assign(p.begin(), p.end());
  } else if (HasPayloadWord(selector)) {
    payload.resize(4);
    StoreU32LE(payload.data(), static_cast<std::uint32_t>(PayloadWord(selector)));
  }
  std::uint8_t reply[4] = {};
  const bool result = selector == WexlantorControl::ClockDetectResult;
  const int status = SYSTRACE_ControlMessage(static_cast<std::uint8_t>(selector), words, payload.data(),
                                             payload.size(), result ? reply : nullptr, result ? 4 : 0);
  if (result) {
    S().exportClock = status == 1 ? static_cast<std::int32_t>(LoadU32LE(reply)) : -1;
  } else if (status != 1) {
    EMU_ShowLastError();
  }
  return 1;
}

int SYSTRACE_ReadStatus(std::int32_t* count, std::int32_t* writePosition, std::int32_t* pending) {
  *count = *writePosition = *pending = 0;
  if (OnSimulator() || Absent() || BaseState() == kWexlantorDisable) return 0;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kWexlantorMsgStatus);
  m->SetSub(kWexlantorStatusSub);
  EMU_ExecuteMessage(m, EMU_LengthWord(16, kEmuHeaderSize + kWexlantorStatusLength), 16);
  // A reply that is short, or that reports more words than the memory holds,
  // is not taken: the counts stay as they were.
  if (m->Status() != 1 || m->ReplyLength() < 10 || m->ReplyLength() > kEmuSlotPayload) return BaseState();
  const std::uint8_t* p = m->Payload();
  const std::uint8_t state = p[0];
  const std::uint32_t written = LoadU32LE(p + 1);
  const bool wrapped = p[5] != 0;
  const std::uint32_t waiting = LoadU32LE(p + 6);
  if (waiting > R().memoryWords) return BaseState();
  const std::int64_t records = std::int64_t{written} << R().wordShift;
  const std::int64_t size = std::max<std::int32_t>(S().size, 1);
  *writePosition = static_cast<std::int32_t>(records % size);
  *count = static_cast<std::int32_t>(wrapped || records > size ? size : records);
  *pending = static_cast<std::int32_t>(std::int64_t{waiting} << R().wordShift);
  if (wrapped) ANA_InvalidateStartSnapshot(&SYSTRACE_Source());
  if (S().mode == kWexlantorPipe) {
    if (*pending > 0) R().dataFlowing = true;
  } else if (state <= kWexlantorDisable) {
    R().state = static_cast<WexlantorState>(state | (R().state & kWexlantorFileView));
  }
  return BaseState();
}

std::uint32_t SYSTRACE_ReadGeometry(std::uint32_t* portVariant) {
  *portVariant = 0;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(kWexlantorMsgStatus);
  m->SetSub(kWexlantorGeometrySub);
  EMU_ExecuteMessage(m, EMU_LengthWord(16, kEmuHeaderSize + kWexlantorStatusLength), 16);
  if (m->Status() != 1 || m->ReplyLength() < 4 || m->ReplyLength() > kEmuSlotPayload) return 0;
  const std::uint32_t words = LoadU32LE(m->Payload());
  if (words > kMaxMemoryWords) return 0;
  if (m->ReplyLength() >= 8) *portVariant = LoadU32LE(m->Payload() + 4);
  return words;
}

// ---- Decode configuration and clock ------------------------------------------------------------------

void SYSTRACE_ApplyDecodeConfig() {
  SystraceSettings& s = SYSTRACE_Settings();
  WexlantorDecodeConfig& c = g_control.config;
  if (s.decodeMode >= 0) {
    s.detectedMode = -1;
    s.sampleWidth = S().portSize;
    c.bigEndian = S().portBigEndian != 0;
  } else {
    const int kind = STM_AnalyzerState().decoderType;
    if (kind <= 0 || kind > kDecodeStp) {
      s.detectedMode = kDecodeRaw;
      s.sampleWidth = 4;
      c.bigEndian = false;
    } else if (kind == kDecodeSdti) {
      s.detectedMode = kDecodeSdti;
      s.sampleWidth = STM_AnalyzerState().portWidth;
      c.bigEndian = true;
    } else {
      s.detectedMode = kind;
      s.sampleWidth = 4;
      c.bigEndian = false;
    }
  }
  ANA_SetRecordFormat(&SYSTRACE_Source());
  SYSTRACE_SendControl(WexlantorControl::Config);
  const int mode = SYSTRACE_EffectiveMode();
  c.csEtm = mode == kDecodeCsEtm;
  c.itmClass = mode == kDecodeSwv || mode == kDecodeCsItm;
  c.coreSight = mode >= kDecodeSwv && mode <= kDecodeCsEtm;
  c.stp = mode == kDecodeStp;
}

void SYSTRACE_SetTraceClock(std::int32_t hz) {
  S().traceClock = std::max(hz, 0);
  SYSTRACE_Settings().traceClock = static_cast<std::uint32_t>(S().traceClock);
  if (S().traceClock != 0) {
    R().cycleTime = kWexlantorUnitsPerSecond / S().traceClock;
    for (int i = 0; i < kWexlantorLanes; ++i) R().sampleOffset[static_cast<std::size_t>(i)] = i * R().cycleTime;
    if (SYSTRACE_HasSerialWireViewer() && SYSTRACE_EffectiveMode() == kDecodeSwv) {
      S().exportClock = S().traceClock;
      SYSTRACE_SendControl(WexlantorControl::ExportClock);
    }
  }
  SYSTRACE_SendControl(WexlantorControl::Config);
}

void SYSTRACE_RefreshConfig() {
  if (!S().present) return;
  const int mode = SYSTRACE_EffectiveMode();
  const int width = SYSTRACE_Settings().sampleWidth;
  const bool big = g_control.config.bigEndian;
  SYSTRACE_ApplyDecodeConfig();
  const bool changed = mode != SYSTRACE_EffectiveMode() || width != SYSTRACE_Settings().sampleWidth ||
                       big != g_control.config.bigEndian;
  if (changed && BaseState() != kWexlantorDisable && BaseState() != kWexlantorAbsent) SYSTRACE_Init(0);
}

// ---- States ---------------------------------------------------------------------------------------------

void SYSTRACE_Disable() {
  SYSTRACE_CloseFile();
  if (Absent()) return;
  R().state = kWexlantorDisable;
  SYSTRACE_SendControl(WexlantorControl::Disable);
  MarkWindows();
}

void SYSTRACE_Off(int fromHook) {
  SYSTRACE_CloseFile();
  if (Absent()) return;
  if (BaseState() == kWexlantorDisable) {
    R().state = kWexlantorOff;
    SYSTRACE_SendControl(WexlantorControl::Stop);
    SYSTRACE_ApplyDecodeConfig();
    SYSTRACE_Init(0);
  } else {
    if (!fromHook) EMU_TraceControlOff();
    R().state = kWexlantorOff;
    SYSTRACE_SendControl(WexlantorControl::Stop);
  }
  MarkWindows();
}

void SYSTRACE_Init(int fromHook) {
  if (Absent()) return;
  SYSTRACE_CloseFile();
  if (BaseState() != kWexlantorOff) SYSTRACE_Off(0);
  Cleared();
  if (S().mode == kWexlantorPipe) {
    PipeContexts& pipes = SYSTRACE_PipeContexts();
    for (StreamContext* c : {pipes.send.get(), pipes.receive.get()})
      if (c) SYSTRACE_ClearChannels(*c);
  }
  SYSTRACE_SendControl(WexlantorControl::Init);
  ANA_ClearObject(&SYSTRACE_Source());
  (void)fromHook;
  MarkWindows();
}

void SYSTRACE_Arm(int fromHook) {
  SYSTRACE_CloseFile();
  if (Absent()) return;
  if (BaseState() != kWexlantorOff) SYSTRACE_Off(0);
  if (S().autoInit) SYSTRACE_Init(fromHook);
  COUNT_ReadHardware();
  Cleared();
  ANA_TakeStartSnapshot(&SYSTRACE_Source(), SYSTRACE_EffectiveMode() == kDecodeCsEtm ? 1 : 0);
  if (SYSTRACE_HasSerialWireViewer() && SYSTRACE_EffectiveMode() == kDecodeSwv && S().exportClock < 0)
    WIN_Warning("!!SerialWireViewer ExportClock not set.");
  SYSTRACE_SendControl(WexlantorControl::Arm);
  R().state = kWexlantorArm;
  R().triggerRecord = TRACE_UNSET;
  R().trackRecord = TRACE_UNSET;
  if (!fromHook) EMU_TraceControlOn();
  MarkWindows();
}

// ---- Hooks ----------------------------------------------------------------------------------------------

void SYSTRACE_AutoArmAtGo() {
  if (!S().autoArm) return;
  if (BaseState() == kWexlantorOff || BaseState() == kWexlantorBreak) SYSTRACE_Arm(1);
}

void SYSTRACE_AutoStopAtBreak() {
  if (!S().autoArm) return;
  if (BaseState() == kWexlantorArm || BaseState() == kWexlantorTrigger) SYSTRACE_Off(1);
}

void SYSTRACE_AutoInitAtInit() {
  if (!S().autoInit) return;
  if (BaseState() == kWexlantorOff || BaseState() == kWexlantorBreak) SYSTRACE_Init(1);
}

void SYSTRACE_SelfArmPoll() {
  const WexlantorState state = BaseState();
  if (state == kWexlantorDisable || state == kWexlantorAbsent || !S().selfArm) return;
  if (TRACE_DisplaysReading() != 0 || state == kWexlantorArm) return;
  if (S().autoInit) SYSTRACE_Init(0);
  SYSTRACE_Arm(0);
}

void SYSTRACE_UpdateState(int status) {
  const WexlantorState state = BaseState();
  if (state != kWexlantorArm && state != kWexlantorTrigger) return;
  static constexpr WexlantorState kMapped[] = {kWexlantorOff, kWexlantorArm, kWexlantorTrigger, kWexlantorBreak};
  const WexlantorState next = kMapped[status & 3];
  if (next == state) return;
  R().state = static_cast<WexlantorState>(next | (R().state & kWexlantorFileView));
  MarkWindows();
  if (!S().selfArm) WIN_Message(next == kWexlantorTrigger ? "wexlantor triggered" : "wexlantor stopped");
}

int SYSTRACE_GetState(TraceObject* object, const void*) {
  WexlantorRecording& r = R();
  if (r.state & kWexlantorFileView) return 0;
  const WexlantorState state = BaseState();
  std::int32_t count = 0, position = 0, pending = 0;
  auto take = [&] {
    r.recordCount = count;
    r.firstRecord = -count;
    r.lastRecord = -1;
    r.writePosition = position;
    r.pendingRecords = pending;
  };
  if (!S().present || state == kWexlantorDisable || state == kWexlantorAbsent) {
    take();
    return -1;
  }
  if (state == kWexlantorArm || state == kWexlantorTrigger) {
    SYSTRACE_ReadStatus(&count, &position, &pending);
    take();
    return -1;
  }
  if (!r.dataChanged) return 0;
  r.dataChanged = false;
  SYSTRACE_ReadStatus(&count, &position, &pending);
  SYSTRACE_InvalidateCache();
  take();
  ANA_RecordsChanged(object ? object : &SYSTRACE_Source());
  return 1;
}

// ---- Diagnostics ------------------------------------------------------------------------------------------

namespace {
void Diag(std::uint32_t code, std::uint32_t argument, std::uint32_t, std::uint32_t) {
  SYSTRACE_DiagCallback(code, argument);
}

void EnableWarp() {
  S().warpBlocks = LINK_PipelineDepth(kWarpBlockRequest);
}
}  // namespace

int SYSTRACE_DiagCallback(std::uint32_t code, std::uint32_t) {
  switch (code) {
    case 0: S().diag = false; break;
    case 1:
      DIAG_PrintAreaLine("0x1501 Wexlantor raw trace data");
      DIAG_PrintAreaLine("0x1502 Enable SystemTrace commands");
      DIAG_PrintAreaLine("0x1503 Enable kestowrand WARPs");
      break;
    case 0x1501: S().diag = true; break;
    case 0x1502:
      S().present = true;
      SYSTRACE_Reset(0);
      break;
    case 0x1503: {
      EnableWarp();
      if (S().warpBlocks == 0) {
        DIAG_PrintAreaLine("Kestowrand: it is not possible to enable WARP Transfers");
      } else {
        const std::string line =
            "Kestowrand: enabled WARP Transfers with " + std::to_string(S().warpBlocks) + " blocks";
        DIAG_PrintAreaLine(line.c_str());
      }
      break;
    }
    default: break;
  }
  return 0;
}

// ---- Reset --------------------------------------------------------------------------------------------

void SYSTRACE_Reset(int full) {
  ControlState& g = g_control;
  WexlantorSetup& s = S();
  WexlantorRecording& r = R();
  // 1. The diagnostic codes.
  if (!g.diagRegistered) {
    DIAG_AddCallback(&Diag);
    g.diagRegistered = true;
  }
  // 2. The trace objects.
  SYSTRACE_MakeObjects();
  // 3. The decode settings.
  SystraceSettings& settings = SYSTRACE_Settings();
  settings.decodeMode = kDecodeAuto;
  s.portSize = 4;
  s.portBigEndian = 0;
  s.exportClock = -1;
  s.traceClock = 0;
  // 4. Presence.
  if (ModuleOnBus()) s.present = true;
  // 5. Samples per word.
  r.wordShift = 2;
  if (s.diag) {
    DIAG_PrintAreaLine("Wexlantor Diag enabled!");
    r.wordShift = 0;
  }
  // 6. The arming options and the mode.
  s.selfArm = false;
  s.autoArm = true;
  s.autoInit = false;
  s.mode = kWexlantorFifo;
  // 7. The threshold.
  SetThresholdVolts(STM_AnalyzerState().decoderType > 0 ? 1000 : 1650);
  // 8. State and memory.
  if (s.present) {
    r.state = kWexlantorDisable;
    if (full) s.warpBlocks = LINK_PipelineDepth(kWarpBlockRequest);
    r.memoryWords = OnSimulator() ? kWexlantorSimulatorWords : SYSTRACE_ReadGeometry(&r.portVariant);
  } else {
    r.state = kWexlantorAbsent;
  }
  // 9. A module without memory is not there.
  if (r.memoryWords == 0) {
    s.present = false;
    r.state = kWexlantorAbsent;
  }
  r.maxRecords = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{r.memoryWords} << r.wordShift,
                                                                    0x7FFFFFF8));
  // 10. Size, clock, buffers, threshold, files, the first initialise.
  s.size = r.maxRecords;
  SYSTRACE_SetTraceClock(0);
  SYSTRACE_SetupBuffers();
  SYSTRACE_SendControl(WexlantorControl::Threshold);
  SYSTRACE_CloseFile();
  SYSTRACE_ClosePipeFiles(&SYSTRACE_Source());
  SYSTRACE_Init(0);
  g.resetDone = true;
  SYSTRACE_SetCommandsPresent(s.present);
  TRACE_Hardware().wexlantor = s.present;
  STM_AnalyzerState().object = s.present ? &SYSTRACE_Source() : nullptr;
  // 11. The rest only with the module.
  if (!s.present) return;
  if (g.image.words.size() != r.memoryWords) {
    g.image.words.assign(r.memoryWords, 0);
    g.image.loaded.assign((r.memoryWords + kWexlantorBlockWords - 1) / kWexlantorBlockWords, 0);
  }
  SYSTRACE_AllocPageCache();
  SYSTRACE_Disable();
  std::int32_t count = 0, position = 0, pending = 0;
  SYSTRACE_ReadStatus(&count, &position, &pending);
}

void SYSTRACE_EnableAndReset() {
  S().present = true;
  SYSTRACE_Reset(0);
}

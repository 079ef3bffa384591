#include "tools/count.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "core/message.h"
#include "core/par.h"
#include "core/storewrite.h"
#include "core/winstatus.h"
#include "core/zevfuncint.h"
#include "drivers/drvtorvix.h"
#include "drivers/link.h"
#include "drivers/linkstats.h"
#include "emu/emucmd.h"
#include "emu/emumsg.h"
#include "emu/emustatus.h"
#include "emu/emusystem.h"
#include "emu/emutrbus.h"
#include "tools/jex.h"
#include "tools/profwin.h"
#include "trace/methods/anahw.h"

namespace {

constexpr std::uint8_t kMsgRead = 4;
constexpr std::uint8_t kMsgStart = 5;
constexpr std::uint8_t kMsgInit = 6;
constexpr std::uint8_t kMsgRun = 7;
constexpr std::uint8_t kMsgHold = 8;
constexpr std::uint8_t kMsgTime = 11;
constexpr std::uint8_t kMsgSelectInput = 22;

constexpr std::int64_t kDefaultGate = 100 * kCountTicksPerMs;
constexpr std::int64_t kSecond = 1000 * kCountTicksPerMs;
constexpr std::uint32_t kAbsentModeBits = 0xF7F7294;
constexpr std::uint32_t kEmulatorClass = 0x40;

struct Counter {
  CounterState s;
  std::uint8_t savedMode = 0;
  std::uint32_t startTime = 0;
  std::int64_t startReading = 0;
  std::uint32_t timeStamp = 0;
  CounterState snapshot;
  bool collected = false;
  std::int32_t continuous = 0;
  std::array<std::uint8_t, 32> boxInfo{};
};

struct Shared {
  std::uint8_t bnc = 0;
  bool present = false;
  bool initialised = false;
  std::uint32_t nextSync = 0;
  std::string jexPinLine;
};

std::array<Counter, 3> g_counters;
Shared g_shared;
CounterInstance g_current = CounterInstance::Debugger;

Counter& C(CounterInstance i) { return g_counters[static_cast<std::size_t>(i)]; }

// ---- Messages -------------------------------------------------------------------------------------

std::unique_ptr<EmuMessage> NewMessage(std::uint8_t code) {
  auto m = std::make_unique<EmuMessage>();
  m->SetCode(code);
  return m;
}

int Send(EmuMessage& m, std::uint32_t length) {
  return LINK_SendChannel0(m, LINK_LengthWord(length, kEmuHeaderSize));
}

std::int64_t Reading(const EmuMessage& m) {
  const auto w = [&](std::size_t at) { return static_cast<std::uint16_t>(m.bytes[at] | (m.bytes[at + 1] << 8)); };
  const auto high = static_cast<std::int16_t>(static_cast<std::uint16_t>(w(20) - 1));
  const std::uint64_t mid = static_cast<std::uint16_t>(w(18) - 1);
  const std::uint64_t low = static_cast<std::uint16_t>(w(16) - 1);
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::int64_t>(high)) << 32) | (mid << 16) |
                                   low);
}

// ---- Inputs of the debugger ------------------------------------------------------------------------

struct Input {
  const char* keyword;
  const char* longForm;
  const char* label;
  std::uint8_t prescale;
};
constexpr Input kEmulatorInputs[] = {
    {"TORVIX", nullptr, " TORVIX  ", 1}, {"CC", "CPUCLOCK", "CpuClock ", 16}, {"BC", "CLOCK", "BusClock ", 16},
    {"CY", "CYCLE", "  CYcle  ", 16},    {"T", "TRIGGER", " Trigger ", 1},    {"EA", "EXTA", "  ExtA   ", 1},
    {"EB", "EXTB", "  ExtB   ", 1},      {"P", "PULSE", "  Pulse  ", 1},      {"VCO", nullptr, "   VCO   ", 16},
};
constexpr Input kOtherInputs[] = {{"TORVIX", nullptr, " TORVIX  ", 8}, {"CLOCK", nullptr, "  CLOCK  ", 8}};

bool EmulatorClass() { return (EMU_ModeFlags() & kEmulatorClass) != 0; }

CommandEntry g_emulatorInputTable[] = {
    {kCmdKeyword, "TORVIX", nullptr, " TORVIX  ", 0, nullptr, nullptr},
    {kCmdKeyword, "CC", "CPUCLOCK", "CpuClock ", 1, nullptr, nullptr},
    {kCmdKeyword, "BC", "CLOCK", "BusClock ", 2, nullptr, nullptr},
    {kCmdKeyword, "CY", "CYCLE", "  CYcle  ", 3, nullptr, nullptr},
    {kCmdKeyword, "T", "TRIGGER", " Trigger ", 4, nullptr, nullptr},
    {kCmdKeyword, "EA", "EXTA", "  ExtA   ", 5, nullptr, nullptr},
    {kCmdKeyword, "EB", "EXTB", "  ExtB   ", 6, nullptr, nullptr},
    {kCmdKeyword, "P", "PULSE", "  Pulse  ", 7, nullptr, nullptr},
    {kCmdKeyword, "VCO", nullptr, "   VCO   ", 8, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_otherInputTable[] = {
    {kCmdKeyword, "TORVIX", nullptr, " TORVIX  ", 0, nullptr, nullptr},
    {kCmdKeyword, "CLOCK", nullptr, "  CLOCK  ", 1, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

const Input& InputAt(int index) {
  if (EmulatorClass()) return kEmulatorInputs[index >= 0 && index < 9 ? index : 0];
  return kOtherInputs[index >= 0 && index < 2 ? index : 0];
}

// The hook's callbacks: told 0 when another component takes the module bus.
void EmulatorInputReleased(std::uintptr_t value) {
  if (value != 0) return;
  C(CounterInstance::Debugger).s.input = 0;
  auto m = NewMessage(kMsgSelectInput);
  m->SetSub(0);
  m->bytes[kEmuCore] = 1;
  EMU_ExecuteMessage(m.get(), EMU_LengthWord(16, 16), 0);
}
// Other systems count the clock that the polling settings select: the
// input, and the input limited to 2 in the second field.
void SendCounterClock(int index) {
  C(CounterInstance::Debugger).s.input = static_cast<std::uint8_t>(index);
  EmuCounterClock& clock = EMU_CounterClock();
  clock.input = static_cast<std::uint8_t>(index);
  ANA_UpdateState();
  clock.limited = static_cast<std::uint8_t>(index < 2 ? index : 2);
  EMU_SendPollingSettings();
}
void OtherInputReleased(std::uintptr_t value) {
  if (value != 0) return;
  SendCounterClock(0);
  COUNT_Reconfigure(CounterInstance::Debugger);
}

// A failed selection on an emulator-class system is reported; a command
// is then abandoned (raise), a reset goes on.
void ApplyInput(int index, bool raise) {
  Counter& c = C(CounterInstance::Debugger);
  const Input& in = InputAt(index);
  if (EmulatorClass()) {
    DEV_SetTorvixHook(&EmulatorInputReleased, in.prescale, in.label);
    c.s.input = static_cast<std::uint8_t>(index);
    auto m = NewMessage(kMsgSelectInput);
    m->SetSub(static_cast<std::uint8_t>(index));
    m->bytes[kEmuCore] = in.prescale;
    const int status = EMU_ExecuteMessage(m.get(), EMU_LengthWord(16, 16), 0);
    if (status != 1) {
      EMU_ReportError(status);
      if (raise) EMU_RaiseLastError();
      EMU_ShowLastError();
      return;
    }
  } else {
    DEV_SetTorvixHook(&OtherInputReleased, in.prescale, in.label);
    SendCounterClock(index);
  }
  COUNT_Reconfigure(CounterInstance::Debugger);
}

// ---- Presence --------------------------------------------------------------------------------------

// A box on Ethernet of controller kind 3 has no counter; on the
// parallel-port adapter only a box of protocol generation 2 has one.
bool PresenceTest(CounterInstance i) {
  if (!LINK_Started()) return false;
  if (LINK_GetLinkType() == LinkType::Ethernet && DRV_TorvixControllerKind() == 3) return false;
  if (i == CounterInstance::Debugger && (EMU_ModeFlags() & kAbsentModeBits) != 0) return false;
  return !LINK_IsParallelPort() || LINK_BoxGeneration() == 2;
}

// ---- Gate encoding and factor ------------------------------------------------------------------------

// The hardware gate: mantissa x prescale x 200 ns, both 16-bit words.
struct GateCode {
  std::int64_t mantissa = 0, prescale = 2;
};
GateCode GateEncoding(std::int64_t gate) {
  GateCode g;
  g.mantissa = (gate / 2560) >> 1;
  while (g.mantissa > 65535) {
    g.mantissa /= 10;
    g.prescale *= 10;
  }
  return g;
}
// Gates from 0 up to what the two words hold (about 262 s).
bool GateEncodable(std::int64_t gate) { return gate >= 0 && GateEncoding(gate).prescale <= 65535; }

void EncodeGate(CounterState& s) {
  const GateCode g = GateEncoding(s.gate);
  s.gateMantissa = static_cast<std::uint16_t>(g.mantissa);
  s.gatePrescale = static_cast<std::uint16_t>(g.prescale);
}

bool EndlessTimeMode(const CounterState& s) { return COUNT_IsTimeMode(s.mode) && s.gateMantissa == 0; }

void Start(Counter& c) {
  auto m = NewMessage(kMsgStart);
  m->bytes[kEmuSub] = c.s.mode;
  m->bytes[kEmuCore] = g_shared.bnc;
  m->bytes[16] = static_cast<std::uint8_t>(c.s.gateMantissa);
  m->bytes[17] = static_cast<std::uint8_t>(c.s.gateMantissa >> 8);
  m->bytes[18] = static_cast<std::uint8_t>(c.s.gatePrescale);
  m->bytes[19] = static_cast<std::uint8_t>(c.s.gatePrescale >> 8);
  Send(*m, 20);
  c.startReading = Reading(*m);
  if (COUNT_IsEventMode(c.s.mode)) {
    auto next = NewMessage(c.s.mode == kCountEventHold ? kMsgHold : kMsgRun);
    Send(*next, 16);
  }
  c.startTime = OS_GetTimeMs();
}

std::uint8_t ReadCounter(Counter& c, bool wait) {
  auto m = NewMessage(kMsgRead);
  m->bytes[kEmuSub] = wait ? 1 : 0;
  Send(*m, 16);
  const std::uint8_t state = m->bytes[22];
  if (wait && (state & 1) == 0) return state;
  c.s.value = c.startReading - Reading(*m);
  // The box stamps its readings only over USB, Ethernet and the
  // remote-desktop channel.
  c.timeStamp = LINK_GetLinkType() != LinkType::None ? m->Word(24) : OS_GetTimeUs();
  return state;
}

void TakeSnapshot(Counter& c) {
  c.snapshot = c.s;
  c.collected = true;
}

}  // namespace

// ---- State ---------------------------------------------------------------------------------------------

CounterState& COUNT_State(CounterInstance instance) { return C(instance).s; }
bool COUNT_Present() { return g_shared.present; }
bool COUNT_BncOutput() { return g_shared.bnc != 0; }
bool COUNT_IsContinuous(CounterInstance instance) { return C(instance).continuous != 0; }
const CounterState& COUNT_Snapshot(CounterInstance instance) { return C(instance).snapshot; }

void COUNT_SetJexPinLine(std::string line) { g_shared.jexPinLine = std::move(line); }

// ---- The measurement -------------------------------------------------------------------------------------

void COUNT_Reset(CounterInstance instance) {
  Counter& c = C(instance);
  g_shared.present = PresenceTest(instance);
  c = Counter{};
  c.s.mode = kCountFrequency;
  c.s.input = 0;
  c.s.gate = kDefaultGate;
  // No input label is remembered: an open state window applies the mode
  // again at its next draw, which encodes the gate and sets the factor.
  c.s.inputLabel = nullptr;
  if (!g_shared.present) return;
  if (!g_shared.initialised) {
    auto m = NewMessage(kMsgInit);
    Send(*m, 16);
    const int status = m->Status();
    if (status != 1) LINK_FatalAdapterError(status == 2 ? 3 : 2, nullptr);
    g_shared.initialised = true;
  }
  if (instance == CounterInstance::Debugger) ApplyInput(EmulatorClass() ? 1 : 0, false);
  LINK_GetBoxInfo(c.boxInfo.data());
}

void COUNT_Configure(CounterInstance instance, std::uint8_t mode) {
  Counter& c = C(instance);
  CounterState& s = c.s;
  bool restart = true;
  if (mode == kCountEventHold && COUNT_IsEventMode(s.mode) && s.mode != kCountEventHold) {
    c.savedMode = s.mode;
    s.mode = kCountEventHold;
    auto m = NewMessage(kMsgHold);
    Send(*m, 16);
    restart = false;
  } else if (s.mode == kCountEventHold && COUNT_IsEventMode(mode) && mode != kCountEventHold) {
    s.mode = mode;
    if (mode == c.savedMode) {
      auto m = NewMessage(kMsgRun);
      Send(*m, 16);
      restart = false;
    }
  }
  if (restart) {
    c.savedMode = 0;
    s.measureState = 0;
    s.displayState = 2;
    if ((mode & kCountFrequency) && s.gate == 0) s.gate = 10 * kCountTicksPerMs;
    DEV_CallTorvixHook((mode & kCountFrequency) ? 2 : 1);
    EncodeGate(s);
    s.mode = mode;
    if (COUNT_IsEventMode(mode) || EndlessTimeMode(s)) {
      s.displayState = 2;
      s.measureState = 3;
      if (COUNT_IsEventMode(mode)) {
        Start(c);
        s.displayState = 0;
        s.measureState = 1;
      }
      c.continuous = 1;
    } else {
      c.continuous = 0;
    }
  }
  s.decimalShift = 0;
  s.markerTime = 0;
  const std::int64_t ms = s.gate / kCountTicksPerMs;
  if (s.gate == 0) {
    s.gateChoice = 1;
  } else {
    switch (ms) {
      case 10: s.gateChoice = 2; break;
      case 100: s.gateChoice = 3; break;
      case 1000: s.gateChoice = 4; break;
      case 10000: s.gateChoice = 5; break;
      default: s.gateChoice = 0; break;
    }
  }
  s.gateMs = static_cast<std::int32_t>(ms);
  if (s.mode & kCountFrequency) {
    std::int64_t k = 2 * 12800000000LL;
    s.fine = 0;
    if (s.gate >= kSecond * 1) {
      k = 2000 * 12800000000LL;
      s.fine = 0xFFFF;
    }
    const std::int64_t f = s.gate != 0 ? k / s.gate : 0;
    s.factor = static_cast<std::int32_t>(f);
    s.inexact = f * s.gate != k ? 1 : 0;
  } else {
    s.inexact = 0;
    s.fine = 0;
    s.factor = COUNT_IsTimeMode(s.mode) ? 100 : 1;
  }
  s.repaint = 1;
}

void COUNT_Reconfigure(CounterInstance instance) { COUNT_Configure(instance, C(instance).s.mode); }

std::int32_t COUNT_GetFactor(CounterInstance instance) {
  CounterState& s = C(instance).s;
  // The hook's value word is the prescale of whoever installed it (none:
  // the module-bus line itself, undivided).
  auto prescale = static_cast<std::int32_t>(DEV_TorvixValue());
  if (prescale <= 0) prescale = 1;
  if (s.mode & 0x09) return s.factor * prescale;
  if (s.factor % prescale != 0) s.inexact = 1;
  return s.factor / prescale;
}

void COUNT_Arm(CounterInstance instance) {
  CounterState& s = C(instance).s;
  if (COUNT_IsEventMode(s.mode) || EndlessTimeMode(s)) return;
  s.measureState = 1;
}

void COUNT_Poll(CounterInstance instance) {
  Counter& c = C(instance);
  CounterState& s = c.s;
  if (c.continuous) return;
  if (s.measureState == 1) {
    Start(c);
    s.measureState = 2;
    return;
  }
  if (s.measureState != 2) return;
  const std::uint8_t r = ReadCounter(c, true);
  if (r & 1) {
    s.displayState = 1;
  } else if (COUNT_IsTimeMode(s.mode) &&
             static_cast<std::int32_t>(OS_GetTimeMs() - c.startTime) >= s.gateMs) {
    s.displayState = 2;
  } else {
    return;
  }
  s.measureState = 3;
  s.level = (r >> 1) & 1;
}

int COUNT_CheckDone(CounterInstance instance) {
  Counter& c = C(instance);
  CounterState& s = c.s;
  if (COUNT_IsEventMode(s.mode)) {
    const std::uint8_t r = ReadCounter(c, false);
    s.level = (r >> 1) & 1;
    s.displayState = 1;
    return 1;
  }
  if (c.continuous) {
    const std::uint8_t r = ReadCounter(c, true);
    if ((r & 1) == 0) return 0;
    s.level = (r >> 1) & 1;
    s.displayState = 1;
    s.measureState = 0;
    return 1;
  }
  if (s.measureState == 3) {
    s.measureState = 0;
    return 1;
  }
  return 0;
}

void COUNT_SelectInput(int index) { ApplyInput(index, true); }

void COUNT_OnGo() {
  Counter& c = C(CounterInstance::Debugger);
  if (c.continuous && c.s.autoinit) COUNT_Reconfigure(CounterInstance::Debugger);
}

std::int64_t COUNT_GetSample(CounterInstance instance, std::uint32_t* timeStamp) {
  Counter& c = C(instance);
  if (!c.continuous) return 0;
  c.s.measureState = 0;
  COUNT_Arm(instance);
  COUNT_Poll(instance);
  if (!COUNT_CheckDone(instance)) return 0;
  TakeSnapshot(c);
  if (timeStamp) *timeStamp = c.timeStamp;
  return c.s.value * COUNT_GetFactor(instance);
}

CounterReading COUNT_Reading(CounterInstance instance) {
  Counter& c = C(instance);
  CounterReading r;
  r.events = COUNT_IsEventMode(c.s.mode);
  r.plottable = c.continuous != 0;
  r.valid = c.collected;
  r.timeStamp = c.timeStamp;
  if (c.collected) r.value = c.snapshot.value * COUNT_GetFactor(instance);
  return r;
}

void COUNT_SyncTimebase() {
  Shared& sh = g_shared;
  const std::uint32_t now = OS_GetTimeMs();
  if (sh.nextSync != 0 && static_cast<std::int32_t>(now - sh.nextSync) < 0) return;
  sh.nextSync = now + 100000;
  if (sh.nextSync == 0) sh.nextSync = 1;
  std::uint32_t v = 0;
  if (sh.present) {
    const Counter& c = C(CounterInstance::Debugger);
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < c.boxInfo.size() && i < 32 && c.boxInfo[i] != 0xFF; ++i) {
      const char ch = static_cast<char>(c.boxInfo[i]);
      if (ch == '0' || ch == '"' || ch == '#' || ch == '$' || ch == '%' || ch == '&') mask |= 1u << i;
    }
    auto m = NewMessage(kMsgTime);
    m->SetWord(16, mask);
    Send(*m, 20);
    v = m->Word(16);
  }
  OS_SetTimeMs(v);
}

// ---- Commands --------------------------------------------------------------------------------------------

namespace {

CommandEntry g_modeTable[] = {
    {kCmdKeyword, "F", "FREQUENCY", "Frequency", kCountFrequency, nullptr, nullptr},
    {kCmdKeyword, "P", "PERIOD", " Period  ", kCountPeriod, nullptr, nullptr},
    {kCmdKeyword, "PL", "PULSLOW", " PulsLow ", kCountPulsLow, nullptr, nullptr},
    {kCmdKeyword, "PH", "PULSHIGH", "PulsHigh ", kCountPulsHigh, nullptr, nullptr},
    {kCmdKeyword, "EL", "EVENTLOW", "EventLow ", kCountEventLow, nullptr, nullptr},
    {kCmdKeyword, "EH", "EVENTHIGH", "EventHigh", kCountEventHigh, nullptr, nullptr},
    {kCmdKeyword, "EHO", "EVENTHOLD", "EventHOld", kCountEventHold, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

const char* ModeKeyword(std::uint8_t mode) {
  for (const CommandEntry* r = g_modeTable; r->flags; ++r)
    if (r->value == mode) return r->longName;
  return "";
}

CounterState& Cur() { return C(g_current).s; }

int View(std::uintptr_t) {
  CBF_EndOfArgs();
  COUNT_Reconfigure(g_current);
  return COUNT_OpenStateWindow(g_current);
}

int Select(std::uintptr_t) {
  if (g_current == CounterInstance::Zov) {
    CBF_EndOfArgs();
    return 1;
  }
  if (g_current == CounterInstance::Jex) {
    // The stimuli generator's pins are its own: one of them, or none.
    const int pin = JEX_ParseCounterPin();
    CBF_EndOfArgs();
    JEX_SelectCounterPin(pin < 0 ? kJexNoCounterPin : pin);
    return 1;
  }
  const Input& in = InputAt(Cur().input);
  WIN_StateMessage(std::string("select: ") + (in.longForm ? in.longForm : in.keyword));
  CommandEntry* table = EmulatorClass() ? g_emulatorInputTable : g_otherInputTable;
  if (!CBF_TryKeyword(table)) {
    CBF_EndOfArgs();
    return 1;
  }
  const int index = static_cast<int>(CBF_FoundEntry()->value);
  CBF_EndOfArgs();
  if (index != Cur().input) COUNT_SelectInput(index);
  const Input& now = InputAt(Cur().input);
  WIN_StateMessage(std::string("select: ") + (now.longForm ? now.longForm : now.keyword));
  return 1;
}

int Mode(std::uintptr_t) {
  WIN_StateMessage(std::string("mode: ") + ModeKeyword(Cur().mode));
  if (!CBF_TryKeyword(g_modeTable)) {
    CBF_EndOfArgs();
    return 1;
  }
  const auto mode = static_cast<std::uint8_t>(CBF_FoundEntry()->value);
  CBF_EndOfArgs();
  COUNT_Configure(g_current, mode);
  WIN_StateMessage(std::string("mode: ") + ModeKeyword(Cur().mode));
  return 1;
}

int Gate(std::uintptr_t) {
  const auto type = static_cast<std::uint32_t>(CBF_RangeArg(0x8400));
  if (type == 0x8000) {
    CBF_EndOfArgs();
    return 1;
  }
  const auto gate = static_cast<std::int64_t>(CBF_ArgResult().value);
  // A negative gate, or one longer than the hardware's gate words hold,
  // would reach the counter as some other gate.
  if (gate < 0) CBF_ErrValueTooSmall();
  if (!GateEncodable(gate)) CBF_ErrValueTooLarge();
  CBF_EndOfArgs();
  Cur().gate = gate;
  COUNT_Reconfigure(g_current);
  return 1;
}

int Go(std::uintptr_t) {
  CBF_EndOfArgs();
  CounterState& s = Cur();
  s.measureState = 0;
  COUNT_Arm(g_current);
  for (;;) {
    COUNT_Poll(g_current);
    if (COUNT_CheckDone(g_current)) break;
    if (s.gateChoice == 1 && COUNT_IsTimeMode(s.mode)) return 1;
    if (WIN_CheckBreak()) return 1;
  }
  Counter& c = C(g_current);
  TakeSnapshot(c);
  const auto v = static_cast<std::uint64_t>(c.s.value * COUNT_GetFactor(g_current));
  char text[32] = {};
  FMT_Dec15(text, static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32));
  WIN_Info(std::string(text) + ".");
  return 1;
}

int Init(std::uintptr_t) {
  CBF_EndOfArgs();
  COUNT_Reconfigure(g_current);
  return 1;
}

int AutoInit(std::uintptr_t) {
  CounterState& s = Cur();
  WIN_StateMessage(s.autoinit ? "autoinit is ON" : "autoinit is OFF");
  CBF_OnOffToggleArg(&s.autoinit);
  CBF_EndOfArgs();
  WIN_StateMessage(s.autoinit ? "autoinit is ON" : "autoinit is OFF");
  return 1;
}

}  // namespace

int COUNT_OutCommand(std::uintptr_t) {
  WIN_StateMessage(g_shared.bnc ? "BNC is COUNTER" : "BNC is TRIGGER");
  CBF_OnOffToggleArg(&g_shared.bnc);
  CBF_EndOfArgs();
  WIN_StateMessage(g_shared.bnc ? "BNC is COUNTER" : "BNC is TRIGGER");
  COUNT_Reconfigure(g_current);
  return 1;
}

namespace {

// COUNT.PROfile: the profile window plots the counter of the instance whose
// group runs.
int ProfileSample(void* instance, std::uint64_t* value, std::uint32_t* stamp) {
  *value = static_cast<std::uint64_t>(
      COUNT_GetSample(static_cast<CounterInstance>(reinterpret_cast<std::uintptr_t>(instance)), stamp));
  return 1;
}
bool ProfileContinuous(void* instance) {
  return COUNT_IsContinuous(static_cast<CounterInstance>(reinterpret_cast<std::uintptr_t>(instance)));
}
int Profile(std::uintptr_t) {
  return PROF_CmdCounter(
      {&ProfileSample, &ProfileContinuous, reinterpret_cast<void*>(static_cast<std::uintptr_t>(g_current))});
}

int ResetCommand(std::uintptr_t) {
  CBF_EndOfArgs();
  COUNT_Reset(g_current);
  return 1;
}

constexpr std::uint32_t kLocked = kCmdLocked;

#define COUNT_ROWS(prefix)                                                                            \
  {kCmdSubCommand | kLocked, "VIEW", "STATE", "  state  ", 0, &View, "emu:c."},                      \
      {kCmdSubCommand, "S", "SELECT", " Select  ", 0, &Select, "emu:c.s"},                           \
      {kCmdSubCommand | kLocked, "M", "MODE", "  Mode   ", 0, &Mode, "emu:c.m"},                     \
      {kCmdSubCommand | kLocked, "G", "GATE", "  Gate   ", 0, &Gate, "emu:c.g"},                     \
      {kCmdSubCommand | kLocked, "GO", nullptr, "   GO    ", 0, &Go, "emu:c.go"},                    \
      {kCmdSubCommand | kLocked, "I", "INIT", "  Init   ", 0, &Init, "emu:c.i"},                     \
      {kCmdSubCommand | kLocked, "AI", "AUTOINIT", "AutoInit ", 0, &AutoInit, "emu:c.ai"},           \
      {kCmdSubCommand | kLocked, "OUT", nullptr, "   OUT   ", 0, &COUNT_OutCommand, "emu:c.out"}

CommandEntry g_debuggerTable[] = {
    COUNT_ROWS(d),
    {kCmdSubCommand | kLocked, "PRO", "PROFILE", " PROfile ", 0, &Profile, "emu:c.pro"},
    {kCmdSubCommand | kLocked, "RES", "RESET", "  RESet  ", 0, &ResetCommand, "emu:c.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_zovTable[] = {
    COUNT_ROWS(z),
    {kCmdSubCommand | kLocked, "RES", "RESET", "  RESet  ", 0, &ResetCommand, "emu:c.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_jexTable[] = {
    COUNT_ROWS(j),
    {kCmdSubCommand | kLocked, "PRO", "PROFILE", " PROfile ", 0, &Profile, "emu:c.pro"},
    {kCmdSubCommand | kLocked, "RES", "RESET", "  RESet  ", 0, &ResetCommand, "emu:c.res"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

#undef COUNT_ROWS

}  // namespace

CommandEntry* COUNT_CommandTable(CounterInstance instance) {
  switch (instance) {
    case CounterInstance::Zov: return g_zovTable;
    case CounterInstance::Jex: return g_jexTable;
    default: return g_debuggerTable;
  }
}

int COUNT_Group(std::uintptr_t value) {
  CommandEntry* table = CBF_ValueTable(value);
  if (table == g_zovTable) g_current = CounterInstance::Zov;
  else if (table == g_jexTable) g_current = CounterInstance::Jex;
  else g_current = CounterInstance::Debugger;
  if (g_shared.present) CBF_UnlockTable(table);
  else CBF_LockTable(table);
  // Without a counter the rows are locked: the counter is the debug box's.
  CBF_SetLockReason(table, [](const CommandEntry&) -> const char* {
    return (EMU_ModeFlags() & kEmuModeSimulator) != 0 ? "##emu_lockbox" : nullptr;
  });
  return CBF_SubCommand(value);
}

// ---- Script functions --------------------------------------------------------------------------------------

std::uint64_t COUNT_ValueFunction(CounterInstance instance) {
  Counter& c = C(instance);
  if (c.s.gateChoice == 1 && COUNT_IsTimeMode(c.s.mode)) {
    COUNT_Poll(instance);
    if (!COUNT_CheckDone(instance)) return 0;
    TakeSnapshot(c);
  }
  // The factor of the snapshot's mode with the current input.
  const CounterState keep = c.s;
  c.s.mode = c.snapshot.mode;
  c.s.factor = c.snapshot.factor;
  const std::int64_t factor = COUNT_GetFactor(instance);
  c.s = keep;
  return static_cast<std::uint64_t>(c.snapshot.value * factor);
}

std::uint64_t COUNT_LevelFunction(CounterInstance instance) { return C(instance).snapshot.level; }

void COUNT_FnValue(void* result, const void* const*) {
  ZevResult64(result, COUNT_ValueFunction(CounterInstance::Debugger));
}
void COUNT_FnLevel(void* result, const void* const*) {
  ZevResult64(result, COUNT_LevelFunction(CounterInstance::Debugger));
}

namespace {
void ZovValue(void* result, const void* const*) { ZevResult64(result, COUNT_ValueFunction(CounterInstance::Zov)); }
void ZovLevel(void* result, const void* const*) { ZevResult64(result, COUNT_LevelFunction(CounterInstance::Zov)); }
void JexValue(void* result, const void* const*) { ZevResult64(result, COUNT_ValueFunction(CounterInstance::Jex)); }
void JexLevel(void* result, const void* const*) { ZevResult64(result, COUNT_LevelFunction(CounterInstance::Jex)); }
}  // namespace

// ---- STOre -----------------------------------------------------------------------------------------------------

void COUNT_StoreInstance(CounterInstance instance) {
  if (!g_shared.present) return;
  const CounterState& s = C(instance).s;
  if (instance == CounterInstance::Jex && !g_shared.jexPinLine.empty()) {
    COM_StoreLine(("COUNT.SELECT " + g_shared.jexPinLine).c_str());
    COM_StoreNewline();
  }
  COM_StoreOnOff("COUNT.AUTOINIT", s.autoinit);
  COM_StoreOnOff("COUNT.OUT", g_shared.bnc);
  char time[32] = {};
  FMT_Time(time, s.gate);
  COM_StoreLine((std::string("COUNT.GATE ") + time).c_str());
  COM_StoreArg("COUNT.MODE ", g_modeTable, s.mode);
  COM_StoreNewline();
}

int COUNT_StoreWriter(std::uintptr_t) {
  const SystemDevice* d = DEV_Current();
  CounterInstance i = CounterInstance::Debugger;
  if (d == DEV_Zov()) i = CounterInstance::Zov;
  else if (d == DEV_Jex()) i = CounterInstance::Jex;
  COUNT_StoreInstance(i);
  return 1;
}

// ---- Registration ------------------------------------------------------------------------------------------------

namespace {
CommandEntry g_debuggerRootRows[] = {
    {kCmdGroup, "C", "COUNT", "  Count  ", CBF_TableValue(g_debuggerTable), &COUNT_Group, "emu:c"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
}  // namespace

namespace {
// TrBus.COUNTER: the BNC output flag of the debugger's instance.
int TrBusCounter(std::uintptr_t value) {
  if (!g_shared.present) CBF_ErrLocked();
  g_current = CounterInstance::Debugger;
  return COUNT_OutCommand(value);
}
}  // namespace

void COUNT_Register() {
  EMU_RegisterRootRows(g_debuggerRootRows);
  EMU_FillRow(EMU_TrBusTable, "COUNTER", 0, &TrBusCounter);
  CBF_LockKeyword(EMU_TrBusTable, "COUNTER", 0);
  COUNT_RegisterStore(&COUNT_StoreWriter);
  DEV_ProvideFunction(DEV_ZovFunctions, "COUNT.VALUE", &ZovValue, kParTHex);
  DEV_ProvideFunction(DEV_ZovFunctions, "COUNT.LEVEL", &ZovLevel, kParTHex);
  DEV_ProvideFunction(DEV_JexFunctions, "COUNT.VALUE", &JexValue, kParTHex);
  DEV_ProvideFunction(DEV_JexFunctions, "COUNT.LEVEL", &JexLevel, kParTHex);
}

// The VCO clock generator, the run-time counter and the target-resident
// monitor.
#include "emu/emuvco.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/host/bytes.h"
#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/zevfuncint.h"
#include "drivers/drvgdb.h"
#include "core/host/os.h"
#include "emu/emubreak.h"
#include "emu/emuhooks.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emuquery.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusystem.h"
#include "core/host/fmt.h"
#include "core/storewrite.h"
#include "emu/verlist.h"
#include "simul/simtime.h"

namespace {

struct VcoModule {
  EmuVcoState vco;
  RunTimePoints points;
  RunTimeHostTimes host;
  bool tickOffered = false;
  EmuMonitorState monitor;
};
VcoModule g;
void Reset() {
  g = VcoModule{};
  // The simulator's own rows, which its first VCO command opened, close.
  CBF_DisableKeyword(EMU_VcoTable, "BUSFREQUENCY", 1);
  CBF_DisableKeyword(EMU_VcoTable, "RATIO", 1);
}
KvnResetRegistration g_reset(Reset);

constexpr std::uint32_t kDefaultSimulatorClock = 10000000;
constexpr std::int64_t kTickUnits = 163840;            // one tick: 12.8 us in 1/12.8 ns
constexpr std::int64_t kWrapUnits = 10737418240;       // 65536 ticks
constexpr std::uint64_t kUnitsPerMs = 12800000;

bool Simulator() { return (EMU_ModeFlags() & kEmuModeSimulator) != 0; }

void ShowVcoState() { WIN_StateMessage(EMU_VcoStateText()); }

// A frequency argument; 0 when none was given.
std::uint64_t FrequencyArg(bool limited) {
  std::uint64_t f = 0;
  const int given = limited ? CBF_FrequencyArgIn(&f, g.vco.lowest, g.vco.highest) : CBF_FrequencyArg(&f);
  return given == 0 ? 0 : f;
}

int CmdFrequency(std::uintptr_t value) {
  const std::uint64_t f = FrequencyArg(true);
  CBF_EndOfArgs();
  ShowVcoState();
  if (f == 0) return 1;
  std::uint64_t hz = f;
  if (value == 1) hz *= g.vco.ratio;
  if (hz > 0xFFFFFFFFu) CBF_ErrValueTooLarge();
  EMU_SetVcoFrequency(static_cast<std::uint32_t>(hz));
  ShowVcoState();
  return 1;
}

int CmdStep(std::uintptr_t value) {
  std::uint64_t step = FrequencyArg(false);
  CBF_EndOfArgs();
  ShowVcoState();
  if (step == 0) step = 1000000;
  const std::int64_t delta = value == 1 ? -static_cast<std::int64_t>(step) : static_cast<std::int64_t>(step);
  const std::int64_t sum = static_cast<std::int64_t>(g.vco.frequency) + delta;
  if (sum > 0 && sum <= 0xFFFFFFFFll) EMU_SetVcoFrequency(static_cast<std::uint32_t>(sum));
  ShowVcoState();
  return 1;
}

int CmdRatio(std::uintptr_t) {
  const int type = CBF_LastValue(" <ratio>  ");
  std::int64_t ratio = 1;
  if (type != static_cast<int>(kParEmpty)) ratio = static_cast<std::int64_t>(CBF_ArgResult().value);
  if (ratio <= 0) CBF_ErrValueTooSmall();
  if (ratio > 256) CBF_ErrValueTooLarge();
  g.vco.ratio = static_cast<std::uint32_t>(ratio);
  EMU_SetVcoFrequency(g.vco.frequency);
  return 1;
}

int CmdVcoReset(std::uintptr_t) {
  CBF_EndOfArgs();
  ShowVcoState();
  EMU_SetVcoFrequency(0);
  ShowVcoState();
  return 1;
}

int CmdVcoState(std::uintptr_t) {
  CBF_EndOfArgs();
  ShowVcoState();
  return 1;
}

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// Reads a 64-bit little-endian value.
std::int64_t Load64(const std::uint8_t* p) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(LoadU32LE(p)) |
                                   static_cast<std::uint64_t>(LoadU32LE(p + 4)) << 32);
}

// Picoseconds of simulated time in time units: times 0.0128, the factor
// scaled by 2^64 (rounded up, so that whole seconds come out exact).
constexpr std::uint64_t kPicosecondsToUnits = 236118324143482261ull;
std::int64_t SimulatedTimeUnits(std::int64_t picoseconds) {
  const auto ps = static_cast<unsigned __int128>(static_cast<std::uint64_t>(std::max<std::int64_t>(picoseconds, 0)));
  return static_cast<std::int64_t>((ps * kPicosecondsToUnits) >> 64);
}

void ApplyMask(int mask) {
  RunTimePoints& p = g.points;
  if (mask & 1) p.zero = p.actual;
  if (mask & 2) p.refA = p.actual;
  if (mask & 4) p.refB = p.actual;
}

}  // namespace

CommandEntry EMU_VcoTable[] = {
    {kCmdSubCommand, "VIEW", "STATE", "  state  ", 0, &CmdVcoState, "emu:vco."},
    {kCmdSubCommand, "F", "FREQUENCY", "Frequency", 0, &CmdFrequency, "emu:vco.f"},
    {kCmdSubCommand, "C", "CLOCK", nullptr, 0, &CmdFrequency, "emu:vco.f"},
    {kCmdSubCommand | kCmdDisabled, "BF", "BUSFREQUENCY", "BusFrequency", 1, &CmdFrequency, "emu:vco.bf"},
    {kCmdSubCommand, "U", "UP", "   Up    ", 0, &CmdStep, "emu:vco.u"},
    {kCmdSubCommand, "D", "DOWN", "  Down   ", 1, &CmdStep, "emu:vco.d"},
    {kCmdSubCommand | kCmdDisabled, "R", "RATIO", "  Ratio  ", 0, &CmdRatio, "emu:vco.r"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 0, &CmdVcoReset, "emu:vco.res"},
    kEnd,
};

EmuVcoState& EMU_Vco() { return g.vco; }

void EMU_InitVco() {
  // Only the simulator and the alternate system have a clock generator.
  CBF_LockKeyword(EMU_SystemRootRows, "VCO", (EMU_ModeFlags() & 0x50u) ? 0 : 1);
  if (Simulator()) {
    g.vco.lowest = 1000;
    g.vco.highest = 2000000000;
  } else {
    g.vco.lowest = 225000;
    g.vco.highest = 160000000;
  }
}

void EMU_SetVcoFrequency(std::uint32_t hz) {
  if (Simulator()) {
    // Minimal for now: the simulator keeps no separate core and bus clocks.
    g.vco.frequency = hz == 0 ? kDefaultSimulatorClock : hz;
    return;
  }
  // The clock generator of the debug hardware: message 7 with the frequency
  // (0 asks for its default); the hardware answers the frequency it set.
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(7);
  m->SetWord(kEmuPayload, hz);
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(148, 148), 16);
  if (status != 1) {
    EMU_ReportError(status);
    EMU_RaiseLastError();
  }
  if (m->ReplyLength() >= 4)
    g.vco.frequency = m->Word(kEmuPayload);
  else
    g.vco.frequency = hz == 0 ? kDefaultSimulatorClock : hz;
}

int EMU_CmdVco(std::uintptr_t) {
  EMU_InitVco();
  if (Simulator()) CBF_EnableTable(EMU_VcoTable);
  return CBF_SubCommand(CBF_TableValue(EMU_VcoTable));
}

void EMU_VcoFunction(void* result, const void* const*) { ZevResult64(result, g.vco.frequency); }

std::string EMU_VcoStateText() {
  char text[32] = {};
  FMT_Frequency(text, g.vco.frequency, 0);
  return std::string("vco frequency: ") + text;
}

int EMU_StoreVco(std::uintptr_t) {
  if (!(EMU_ModeFlags() & 0x440u)) return 1;
  COM_StoreDec("VCO.FREQUENCY", static_cast<std::int32_t>(g.vco.frequency));
  COM_StoreNewline();
  return 1;
}

// ---- Run-time counter -------------------------------------------------------------------------------------

RunTimePoints& EMU_RunTimePoints() { return g.points; }
RunTimeHostTimes& EMU_RunTimeHostTimes() { return g.host; }
bool RunTimePointSet(std::int64_t point) {
  return (static_cast<std::uint64_t>(point) >> 32) != 0x80000000u;
}
void EMU_SetRunTimeTickOffered(bool offered) { g.tickOffered = offered; }

std::int64_t EMU_HostRunTime(std::uint64_t start, std::uint64_t stop, std::uint16_t startTick,
                             std::uint16_t stopTick, bool withTick) {
  std::int64_t w = static_cast<std::int64_t>(stop - start);
  if (!withTick) return w;
  std::int64_t d = static_cast<std::int64_t>(startTick) - static_cast<std::int64_t>(stopTick);
  if (d < 0) d += 65536;
  const std::int64_t ms = w / static_cast<std::int64_t>(kUnitsPerMs);
  std::int64_t m = ms / 839;
  const std::int64_t r = ms % 839;
  const std::int64_t t = d / 78;
  if (r <= 208 && t > 629) {
    m -= 1;
  } else if (r > 629 && t <= 208) {
    m += 1;
  }
  return m * kWrapUnits + d * kTickUnits;
}

std::int64_t EMU_UpdateRunTime(int mask) {
  RunTimePoints& p = g.points;
  p.accuracy = kRunTimeNotSet;
  const std::uint32_t flags = EMU_ModeFlags();
  if (flags & kEmuModeQueueMask) {
    if (mask == 8) {
      p.lastStart = kRunTimeNotSet;
      p.actual = kRunTimeNotSet;
      return p.actual;
    }
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(4);
    if (EMU_ExecuteMessage(m, EMU_LengthWord(16, 176), 16) == 1 && m->ReplyLength() >= 16) {
      const std::int64_t v = Load64(m->Payload());
      const std::int64_t u = Load64(m->Payload() + 8);
      if (RunTimePointSet(p.lastStart) || p.actual != -v) p.lastStart = -u;
      p.actual = -v;
      if (m->ReplyLength() > 23) p.accuracy = Load64(m->Payload() + 16);
    }
    ApplyMask(mask);
    if (mask & 8) p.lastStart = kRunTimeNotSet;
    return p.actual;
  }
  if (flags & 0x2000000u) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(4);
    if (EMU_ExecuteMessage(m, EMU_LengthWord(16, 176), 16) == 1 && m->ReplyLength() >= 8) {
      // The counter scaled by the trace core's 16.16 factor (1.0 here).
      p.actual = -Load64(m->Payload());
    }
    ApplyMask(mask);
    if (mask & 8) {
      p.lastStart = kRunTimeNotSet;
      if (mask == 8) p.lastStart = p.actual;
    }
    return p.actual;
  }
  if (Simulator()) {
    p.actual = -SimulatedTimeUnits(SIMUL_Now());
    ApplyMask(mask);
    if (mask & 8) {
      p.lastStart = kRunTimeNotSet;
      if (mask == 8) p.lastStart = p.actual;
    }
    return p.actual;
  }
  // Host-timed back-ends.
  if (g.host.start != 0) {
    std::int64_t w;
    if (g.host.stop != 0) {
      w = EMU_HostRunTime(g.host.start, g.host.stop, g.host.startTick, g.host.stopTick, g.tickOffered);
      g.host.startTick = g.host.stopTick;
      g.host.start = 0;
      g.host.stop = 0;
    } else {
      w = static_cast<std::int64_t>(OS_GetTimebaseTicks() - g.host.start);
    }
    const std::int64_t base = RunTimePointSet(p.lastStart) ? p.lastStart : 0;
    p.actual = base - w;
  }
  if (mask & 1) p.zero = p.actual;
  if (mask & 2) p.refA = p.actual;
  if (mask & 4) p.refB = p.actual;
  if (mask & 8) p.lastStart = p.actual;
  return p.actual;
}

std::int64_t EMU_GetRunTime() {
  EMU_UpdateRunTime(0);
  EMU_RunTimeCounterHook();
  return g.points.actual;
}

std::int64_t EMU_RunTimeOfLastRun() {
  EMU_UpdateRunTime(0);
  EMU_RunTimeCounterHook();
  return g.points.lastStart - g.points.actual;
}

void EMU_ResetRunTime() {
  EMU_UpdateRunTime(0);
  EMU_UpdateRunTime(31);
}

void EMU_RecordStartTime() {
  EMU_UpdateRunTime(8);
  g.host.start = OS_GetTimebaseTicks();
  if (g.host.start == 0) g.host.start = 1;
  g.host.stop = 0;
}

void EMU_RecordStopTime(std::uint16_t tick) {
  g.host.stop = OS_GetTimebaseTicks();
  if (g.host.stop == 0) g.host.stop = 1;
  g.host.stopTick = static_cast<std::uint16_t>(tick - 1);
}

void EMU_ReadRunTimeTick() {
  if (!g.tickOffered) return;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(9);
  EmuMessageExecutor link = EMU_RegisteredBackEnd(EmuBackEnd::DirectLink);
  if (!link) return;
  link(*m, EMU_LengthWord(16, 18), -1);
  g.host.startTick = static_cast<std::uint16_t>(LoadU16LE(m->bytes + 16) - 1);
  g.host.start = 0;
  g.host.stop = 0;
}

// ---- Monitor ----------------------------------------------------------------------------------------------

EmuMonitorState& EMU_Monitor() { return g.monitor; }
bool EMU_MonitorActive() { return EMU_StateBit(3); }

void EMU_HandleMonitorEvents(const std::uint8_t* data, std::size_t length) {
  EmuMonitorState& mon = g.monitor;
  mon.autoloadAddresses.clear();
  mon.endedProcess = -1;
  mon.messages.clear();
  std::int32_t newest = 0;
  std::int32_t newestSpace = 0;
  std::string newestName;
  bool parametersRequested = false;
  auto text = [&](std::size_t from, std::size_t end) {
    std::string t;
    for (std::size_t i = from; i < end && data[i] != 0; ++i) t.push_back(static_cast<char>(data[i]));
    return t;
  };
  // Each record: a length byte n, then n bytes; every field is read only
  // inside both the record and the reply.
  std::size_t at = 0;
  while (at < length) {
    const std::size_t n = data[at];
    const std::size_t end = std::min(length, at + n + 1);
    const std::uint8_t type = at + 1 < end ? data[at + 1] : 0;
    auto word = [&](std::size_t offset, std::uint32_t* out) {
      if (at + offset + 4 > end) return false;
      *out = LoadU32LE(data + at + offset);
      return true;
    };
    switch (type) {
      case 1:
      case 2: {
        std::uint32_t id = 0, space = 0, address = 0, size = 0;
        if (word(2, &id) && word(6, &space) && word(10, &address) && word(14, &size)) {
          mon.autoloadAddresses.push_back(address);
          if (type == 1) {
            newest = static_cast<std::int32_t>(id);
            newestSpace = static_cast<std::int32_t>(space);
            newestName = text(at + 18, end);
          }
        }
        if (type == 1) EMU_Tasks().invalidateTaskList();
        break;
      }
      case 3:
      case 4:
        EMU_Tasks().invalidateTaskList();
        break;
      case 5: {
        EMU_Tasks().invalidateTaskList();
        std::uint32_t value = 0, id = 0;
        if (word(2, &value) && word(6, &id)) {
          char line[96];
          std::snprintf(line, sizeof line, "Monitor: Process %d died, return value %d", static_cast<int>(id),
                        static_cast<int>(value));
          WIN_Message(line);
          mon.messages.push_back(line);
          mon.endedProcess = static_cast<std::int32_t>(id);
        }
        break;
      }
      case 7: {
        const std::string line = "Monitor: " + text(at + 2, end);
        WIN_Message(line);
        mon.messages.push_back(line);
        break;
      }
      case 8:
        mon.name = text(at + 2, end);
        break;
      case 9:
        parametersRequested = true;
        break;
      default:
        break;
    }
    at += n + 1;
  }
  if (mon.endedProcess != -1) EMU_DisableBreakpointsOfSpace(static_cast<AccessWord>(mon.endedProcess) & 0xFFFF);
  if (newest != 0 && newest != mon.currentProcess) {
    mon.currentProcess = newest;
    EMU_Tasks().selectProcess(newest, newestSpace, newestName);
  }
  if (parametersRequested) {
    EmuMessage* m = EMU_NewMessage();
    m->SetCode(53);
    m->SetStatus(0);
    GDBRSP_DriverCommand(*m, EMU_LengthWord(16, 16), -1);
    EMU_SendMonitorParameters(m->Status() == 1 ? 1 : 0);
  }
}

void EMU_PollMonitorEvents() {
  EmuHardwareStatus& hw = EMU_HardwareStatus();
  if (!(hw.flagWord & 1u)) return;
  hw.flagWord &= ~1u;
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(34);
  m->SetSub(249);
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(16, 16 + 0x3C00), 16);
  if (status != 1) {
    EMU_ReportError(status);
    EMU_ShowLastError();
  }
  const std::size_t length = std::min<std::size_t>(m->ReplyLength(), kEmuSlotPayload);
  EMU_HandleMonitorEvents(m->Payload(), length);
}

void EMU_SendMonitorParameters(int withBlock) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(34);
  m->SetSub(248);
  m->Payload()[0] = 9;
  m->Payload()[1] = withBlock ? 1 : 0;
  std::uint32_t length = 147;
  if (withBlock) {
    for (int i = 0; i < 66; ++i) StoreU32LE(m->Payload() + 2 + 4 * i, g.monitor.parameters[i]);
    length = 411;
  }
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(length, 16), 16);
  if (status != 1) {
    EMU_ReportError(status);
    EMU_ShowLastError();
  }
  EMU_PollStatus(0);
}

void EMU_MonitorListLine() {
  if (g.monitor.name.empty()) return;
  COM_AddListLineIndented(("   " + g.monitor.name + "   Target resident monitor").c_str());
}

void EMU_SendMonitorControl(std::uint8_t sub) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(34);
  m->SetSub(sub);
  const int status = EMU_ExecuteMessage(m, EMU_LengthWord(24, 24), 24);
  if (status != 1) {
    EMU_ReportError(status);
    EMU_RaiseLastError();
  }
  EMU_ApplySystemSettings();
  EMU_PollStatus(0);
  EMU_CheckBreakpoints();
  EMU_SetRegisterCacheValid(false);
}

namespace {

// Message 1 to the GDB back-end with the monitor port text as payload.
int GdbPortMessage(std::uint8_t sub) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(1);
  m->SetSub(sub);
  const std::string& port = EMU_SystemConfig().port;
  const std::size_t n = std::min<std::size_t>(port.size(), 1023);
  std::memcpy(m->Payload(), port.data(), n);
  m->Payload()[n] = 0;
  m->SetStatus(0);
  GDBRSP_DriverCommand(*m, EMU_LengthWord(static_cast<std::uint32_t>(sub == 0 ? 16 : 145 + n), 200), -1);
  return m->Status();
}

bool Running() { return EMU_RunState() != 0; }

}  // namespace

int EMU_CmdGoMonitor(std::uintptr_t) {
  CBF_EndOfArgs();
  EMU_Views().flushRegisters();
  if (!EMU_MonitorActive()) {
    if (Running()) {
      EMU_SendMonitorControl(254);
    } else {
      g.monitor.stopMode = 1;
      EMU_ApplySystemSettings();
      EMU_CheckBreakpoints();
      EMU_UpdateBreakpointsInTarget(0x4400);
    }
  }
  if (GdbPortMessage(4) != 1) EMU_SendMonitorControl(253);
  EMU_ApplySystemSettings();
  EMU_SendPollingSettings();
  return 1;
}

int EMU_CmdBreakMonitor(std::uintptr_t) {
  CBF_EndOfArgs();
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(54);
  GDBRSP_DriverCommand(*m, EMU_LengthWord(16, 16), -1);
  g.monitor.currentProcess = -1;
  if (EMU_MonitorActive()) {
    EMU_SendMonitorControl(255);
  } else if (Running()) {
    EMU_Break(0);
  }
  EMU_ApplySystemSettings();
  EMU_SendPollingSettings();
  return 1;
}

int EMU_CmdBreakSetMonitor(std::uintptr_t) {
  std::uint8_t on = g.monitor.stopMode;
  CBF_LastOnOff(&on);
  EMU_SendMonitorControl(on ? 254 : 253);
  g.monitor.stopMode = on;
  EMU_ApplySystemSettings();
  EMU_SendPollingSettings();
  return 1;
}

int EMU_CmdBreakKillMonitor(std::uintptr_t) {
  CBF_EndOfArgs();
  const bool active = EMU_MonitorActive();
  if (!Running() && !active) {
    WIN_Warning("!!Cannot kill monitor while target is stopped.");
    return 1;
  }
  if (active) EMU_SendMonitorControl(253);
  GdbPortMessage(0);
  if (active) {
    g.monitor.currentProcess = -1;
    EMU_ApplySystemSettings();
    EMU_SendPollingSettings();
  }
  return 1;
}

CommandEntry EMU_MonitorGoRows[] = {
    {kCmdSubCommand | kCmdLocked, "MON", "MONITOR", "MONitor ", 0, &EMU_CmdGoMonitor, "emu:go.mon"},
    kEnd,
};

CommandEntry EMU_MonitorBreakRows[] = {
    {kCmdSubCommand | kCmdLocked, "MON", "MONITOR", "MONitor ", 0, &EMU_CmdBreakMonitor, "emu:break.mon"},
    {kCmdSubCommand | kCmdLocked, "SMON", "SETMONITOR", "SetMONitor", 0, &EMU_CmdBreakSetMonitor,
     "emu:break.smon"},
    {kCmdSubCommand | kCmdLocked, "KMON", "KILLMONITOR", "KillMONitor", 0, &EMU_CmdBreakKillMonitor,
     "emu:break.kmon"},
    kEnd,
};

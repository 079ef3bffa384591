// Stop evaluation: the conditions of the breakpoint that stopped the target
// decide whether the stop stands, and the hit identification that finds that
// breakpoint.
#include <algorithm>
#include <vector>

#include "core/host/state.h"
#include "core/sys.h"
#include "core/host/os.h"
#include "emu/emubreak.h"
#include "emu/emuhooks.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emunios.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustep.h"
#include "emu/emusys.h"

namespace {

EmuStopEvaluation g_stop;
void StopReset() { g_stop = EmuStopEvaluation{}; }
KvnResetRegistration g_stopReset(StopReset);

struct StopService {
  EmuStopServe serve = nullptr;
  EmuBreakTake takeBreak = nullptr;
};
std::vector<StopService> g_services;
void ServicesReset() { g_services.clear(); }
KvnResetRegistration g_servicesReset(ServicesReset);

// "Resume": the target is to go on.
int Resume() {
  EMU_ReadRegisters();
  EMU_RemoveSoftwareBreakpoints(1);
  return 0;
}

// The stop is not the end of the step that placed the temporary breakpoint:
// the target goes on with the step's temporaries kept.
int RunOnWithStep() {
  EMU_RemoveSoftwareBreakpoints(0);
  return 0;
}

bool Enabled(const BreakpointEntry& e) { return !(e.options & kBpOptDisable) && e.types != 0; }

bool Holds(const BreakpointEntry& e, std::uint32_t address) {
  return address >= e.start.offset && address <= e.end.offset;
}

// A breakpoint of the table (not a temporary one) that stops the program at the address.
bool TableBreakpointAt(std::uint32_t address) {
  for (const BreakpointEntry& e : EMU_Breakpoints())
    if (Enabled(e) && (e.types & kBpProgramKinds) && !(e.options & kBpOptTemporary) && Holds(e, address)) return true;
  return false;
}

bool Searching() { return !g_stop.stopRequested && !g_stop.stepFlag && !EMU_BreakState().stepFlag; }

// Marks the hit and records the kind of stop.
void Hit(BreakpointEntry& e, bool program) {
  g_stop.hitEntry = EMU_ResolveHitEntry(&e);
  g_stop.hitMark = true;
  if (e.options & kBpOptSpot) {
    g_stop.spotHit = true;
    return;
  }
  StopReason& r = EMU_CoreState().stopReason;
  if (program) {
    // The end of a step is no breakpoint of the user's, unless one of the
    // table stands at the same place.
    if ((e.options & kBpOptStep) && !TableBreakpointAt(e.start.offset)) return;
    r.breakpointStop = 1;
  } else {
    r.accessStop = 1;
  }
}

BreakpointEntry* FindProgram(std::uint32_t address, std::uint16_t states) {
  for (BreakpointEntry& e : EMU_Breakpoints()) {
    if (Enabled(e) && (e.types & kBpProgramKinds) && (e.state & states) && Holds(e, address)) return &e;
  }
  return nullptr;
}

}  // namespace

EmuStopEvaluation& EMU_StopEvaluation() { return g_stop; }

void EMU_ResetStopEvaluation() {
  g_stop.hitEntry = nullptr;
  g_stop.hitMark = false;
  g_stop.spotHit = false;
}

// ---- Conditions ---------------------------------------------------------------------------------

int EMU_CheckDataCondition(const BreakpointEntry& entry) {
  std::uint32_t width = entry.data.width;
  if (width == 0) width = std::min<std::uint32_t>(entry.end.offset - entry.start.offset + 1, 4);
  if (width == 0 || width > 4) width = 4;
  AddressValue a = entry.start;
  EMU_ResolveDataAccess(&a);
  std::uint8_t bytes[4] = {};
  // A value that cannot be read lets the stop stand.
  if (EMU_ReadMemoryWidth(&a, width, static_cast<int>(width), bytes) != 1) return 1;
  const auto value = static_cast<std::uint32_t>(EMU_DecodeTargetValue(bytes, static_cast<int>(width), EMU_IsLittleEndian()));
  for (const BreakpointDataTerm& t : entry.data.terms) {
    const auto a32 = static_cast<std::uint32_t>(t.a);
    const auto b32 = static_cast<std::uint32_t>(t.b);
    if (t.kind != 0) {
      if (a32 <= value && value <= b32) return 1;
    } else if (((value ^ a32) & ~b32) == 0) {
      return 1;
    }
  }
  return 0;
}

int EMU_CheckTaskCondition(const BreakpointEntry& entry) {
  return EMU_RegisterImage().regs[kRegWordOwner] == entry.task ? 1 : 0;
}

void EMU_RegisterStopService(EmuStopServe serve, EmuBreakTake takeBreak) {
  for (const StopService& s : g_services)
    if (s.serve == serve && s.takeBreak == takeBreak) return;
  g_services.push_back(StopService{serve, takeBreak});
}

int EMU_StopServicesTakeBreak() {
  for (const StopService& s : g_services)
    if (s.takeBreak)
      if (const int r = s.takeBreak()) return r;
  return 0;
}

int EMU_EvaluateStop() {
  bool served = false;
  for (const StopService& s : g_services)
    if (s.serve && s.serve()) served = true;
  if (served && !g_stop.stopRequested && !g_stop.stepFlag) return Resume();
  if (g_stop.stopRequested) {
    g_stop.stopRequested = false;
    g_stop.spotHit = false;
    g_stop.commandIndex = -1;
    return 1;
  }
  if (BreakpointEntry* e = g_stop.hitEntry) {
    // A deeper frame of a recursion at the place where a step ends in its
    // own frame; a breakpoint of the table there stops it all the same.
    if ((e->options & kBpOptStep) && (e->options & kBpOptTemporary) && EMU_StepStopInDeeperFrame() &&
        !TableBreakpointAt(EMU_RegisterImage().regs[kRegWordPc]))
      return RunOnWithStep();
    if ((e->options & kBpOptData) && !e->data.placed && !EMU_CheckDataCondition(*e)) return Resume();
    // The GDB back-end and the process debugger keep the task selection
    // themselves.
    const bool taskTested = !(EMU_ModeFlags() & (kEmuModeGdb | 0x8000000u));
    if ((e->options & kBpOptTask) && taskTested && !EMU_CheckTaskCondition(*e)) return Resume();
    if ((e->options & kBpOptCondition) && EMU_ConditionIsFalse(*e)) return Resume();
    if (e->options & kBpOptCount) {
      if (e->countFlag || e->count + 1 >= e->countLimit) {
        e->count = 0;
      } else {
        ++e->count;
        return Resume();
      }
    }
    if (e->options & kBpOptCommand) {
      g_stop.commandIndex = e->commandIndex >= 0 ? e->commandIndex : 0;
      g_stop.commandResume = e->commandResume;
      g_stop.commandText = e->commands.substr(0, kEmuCommandTextMax);
    }
    if (e->options & kBpOptDisableHit) {
      EMU_ReadRegisters();
      EMU_RemoveSoftwareBreakpoints(1);
      EMU_DisableBreakpointNow(*e);
    }
  }
  if (g_stop.spotHit) {
    EMU_System().spotMarker = 1;
    EMU_System().spotDeadline = OS_GetTimeMs() + 1000;
    SYS_SetInputHandled(true);
  }
  if (g_stop.hitEntry) EMU_NoteBreakpointStop();
  return 1;
}

void EMU_ResumeAfterStop() {
  EMU_Views().runEpilogSequence();
  EMU_ResetStopEvaluation();
  EMU_EvaluateStopReason();
  EMU_Views().eventLog(kEmuEventStopping);
  if (EMU_EvaluateStop()) {
    EMU_RemoveSoftwareBreakpoints(1);
    EMU_Views().eventLog(kEmuEventAtRest);
    return;
  }
  EMU_System().spotMarker = 1;
  EMU_System().spotDeadline = OS_GetTimeMs() + 1000;
  if (EMU_RunState() == 0) EMU_UpdateBreakpointsInTarget(12);
}

// ---- Hit identification -----------------------------------------------------------------------------

int EMU_FindHitByComparator(std::uint32_t code, std::uint32_t address) {
  if (!Searching()) return 0;
  for (BreakpointEntry& e : EMU_Breakpoints()) {
    if (!Enabled(e) || !(e.state & kBpStateOnchip)) continue;
    bool match;
    if (code != 0) {
      match = e.comparatorCode != 0 ? e.comparatorCode == code : (e.comparatorMask & code) != 0;
    } else {
      match = e.comparatorCode == 0 && (e.types & kBpDataKinds) && !(e.options & 0x7E00C000u) && Holds(e, address);
    }
    if (!match) continue;
    Hit(e, (e.types & kBpProgramKinds) != 0);
    return 1;
  }
  return 0;
}

int EMU_FindDataHit(std::uint32_t address, std::uint32_t kinds) {
  if (!Searching()) return 0;
  for (BreakpointEntry& e : EMU_Breakpoints()) {
    if (!Enabled(e) || !(e.types & kinds & kBpDataKinds) || !Holds(e, address)) continue;
    Hit(e, false);
    return 1;
  }
  return 0;
}

int EMU_FindHitAtAddresses(std::uint32_t address1, std::uint32_t address2) {
  if (!Searching()) return 0;
  BreakpointEntry* e = FindProgram(address1, kBpStateSoft);
  if (!e) e = FindProgram(address2, kBpStateOnchip | kBpStateHard);
  if (!e) return 0;
  Hit(*e, true);
  return 1;
}

int EMU_FindHitAtPc(std::int32_t offset1, std::int32_t offset2) {
  const std::uint32_t pc = EMU_RegisterImage().regs[kRegWordPc];
  return EMU_FindHitAtAddresses(pc + static_cast<std::uint32_t>(offset1), pc + static_cast<std::uint32_t>(offset2));
}

int EMU_FindHitNearPc(std::int32_t offset1, std::int32_t offset2) { return EMU_FindHitAtPc(offset1, offset2); }

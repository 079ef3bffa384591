// Breakpoint planning: after every change of the table, decide how each
// entry is realised, build the on-chip plan for the processor layer, check
// that software breakpoints can be placed (falling back to on-chip
// comparators where they cannot) and rebuild the breakpoint map.
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "core/message.h"
#include "core/host/state.h"
#include "core/host/trap.h"
#include "core/winstatus.h"
#include "cpu/mmu.h"
#include "core/host/os.h"
#include "drivers/rapi.h"
#include "emu/emubpmap.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emucore.h"
#include "emu/emuflag.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusymhooks.h"
#include "emu/emusys.h"
#include "emu/emusystem.h"
#include "emu/emuhooks.h"
#include "emu/map.h"

namespace {

struct AdvancedState {
  bool set = false;
  std::uint32_t spot = 0;
  int commands = -1;
  int condition = -1;
  int counter = -1;
  std::int64_t task = -1;
};

struct PlanState {
  int result = 0;
  std::uint32_t generation = 1;
  BreakpointTable onchip;
  BreakpointTable comparator;
  BreakpointHooks hooks;
  bool hooksFixed = false;
  std::uint32_t hooksFor = 0xFFFFFFFFu;
  bool softwareOnly = false;
  std::uint32_t softTypes = 0;
  std::uint32_t eventTypes = 0;
  std::uint32_t columns = 0;
  bool exist = false;
  bool functionMarks = false;
  AdvancedState advanced;
  bool plannerStopped = false;
  int retries = 0;
  BreakSelectMasks masks;
};
PlanState g_plan;
void PlanReset() { g_plan = PlanState{}; }
KvnResetRegistration g_planReset(PlanReset);

enum class Outcome { Done, Failed, ReturnNow, Restart };

BreakpointTable& Main() { return EMU_MainBreakpointTable(); }

bool Running() { return EMU_RunState() != 0; }

BreakpointHooks& Hooks() {
  if (!g_plan.hooksFixed &&
      (g_plan.hooksFor != EMU_ModeFlags() || g_plan.softwareOnly != EMU_SystemConfig().softwareOnlyBreakpoints))
    EMU_InstallBreakpointHooks(EMU_ModeFlags());
  return g_plan.hooks;
}

Outcome Fail(const char* key, int result = -1) {
  g_plan.result = result;
  if (key) WIN_ShowError(key);
  return Outcome::Failed;
}

// Memory that can be written while the target runs.
bool WritableWhileRunning(const AddressValue& address) {
  const int mode = EMU_System().memAccessDenied ? 1 : 0;
  if (mode == 1) return false;
  AddressValue a = address;
  std::uint32_t n = 0;
  return (MAP_GetAttributes(&a, &n, nullptr) & 0x80400u) != 0;
}


// ---- Classification ---------------------------------------------------------------------------

void Classify(BreakpointEntry& e) {
  if (e.types & kBpNamedKinds || e.options & kBpActions) g_plan.columns |= 0x1;
  if (e.options & kBpOptCount) g_plan.columns |= 0x4;
  if (e.options & kBpOptTask) g_plan.columns |= 0x8;
  if (e.options & 0x50026u) g_plan.columns |= 0x2;
  if (e.options & kBpOptData) {
    g_plan.columns |= 0x10;
    e.data.used = true;
    if (e.options & kBpOptDisable) e.data.placed = true;
  }
  if (e.options & kBpOptCondition) g_plan.columns |= 0x20;
  if (e.options & kBpOptCommand) g_plan.columns |= 0x40;
  if (Running() && (e.state & kBpStateImplMask)) return;
  e.state &= static_cast<std::uint16_t>(~(kBpStateImplMask | kBpStateAuto));
  if (e.options & kBpOptDisable) return;
  const std::uint32_t all = e.types | e.qualifiers;
  const bool program = (all & kBpProgramKinds) != 0;
  auto soft = [&] { e.state |= program ? kBpStateSoft : kBpStateEvent; };
  if (e.options & kBpOptOnchip) {
    e.state |= kBpStateOnchip;
  } else if (e.options & kBpOptHard) {
    e.state |= kBpStateHard;
  } else if (e.options & kBpOptSoft) {
    soft();
  } else if (e.types & g_plan.masks.onchip) {
    e.state |= kBpStateOnchip;
  } else if (e.types & g_plan.masks.hard) {
    e.state |= kBpStateHard;
  } else if (e.types & g_plan.masks.soft) {
    soft();
  } else {
    // Automatic choice.
    bool onchip = false;
    if (!(e.types & kBpNamedKinds)) {
      AddressValue physical;
      std::uint32_t n = 0;
      MMU_TranslateLogical(&e.start, &physical, &n, nullptr, 0);
      if (physical.access != 0 || physical.offset != 0) {
        std::uint32_t count = 0;
        if (MAP_GetAttributes(&physical, &count, nullptr) & 0x100u) onchip = true;
      }
    }
    if (onchip) {
      e.state |= kBpStateOnchip;
    } else if (!program) {
      if (e.types & kBpNamedKinds) {
        e.state |= (EMU_ModeFlags() & 0x40) ? kBpStateHard : kBpStateEvent;
      } else {
        e.state |= kBpStateOnchip;
      }
    } else if (e.range || ((e.options & kBpOptStep) && EMU_Flash().programmingState() == 2) ||
               (EMU_ModeFlags() & 0x2500000u)) {
      e.state |= kBpStateOnchip;
    } else if (e.state & kBpStateFallback) {
      e.state |= kBpStateOnchip | kBpStateAuto;
    } else {
      e.state |= kBpStateSoft | kBpStateAuto;
    }
  }
  if (e.state & kBpStateSoft) g_plan.softTypes |= e.types;
  if (e.state & kBpStateEvent) g_plan.eventTypes |= e.types;
}

// ---- Duplicates ---------------------------------------------------------------------------------

bool Duplicate(const BreakpointEntry& a, const BreakpointEntry& b) {
  if (a.start.offset != b.start.offset || a.end.offset != b.end.offset ||
      EMU_SpaceId(a.start) != EMU_SpaceId(b.start) || a.types != b.types || a.options != b.options ||
      a.qualifiers != b.qualifiers || a.range != b.range)
    return false;
  if ((a.options & kBpOptData) && !EMU_SameDataCondition(a.data, b.data)) return false;
  return true;
}

void MergeDuplicates() {
  BreakpointTable& t = Main();
  bool found = false;
  for (std::size_t p = 1; p < t.sorted.size(); ++p) {
    const std::uint32_t earlierSlot = t.sorted[p - 1];
    const std::uint32_t laterSlot = t.sorted[p];
    BreakpointEntry& earlier = t.entries[earlierSlot];
    BreakpointEntry& later = t.entries[laterSlot];
    if (earlier.state == 0 || later.state == 0 || !Duplicate(earlier, later)) continue;
    found = true;
    const bool textsDiffer = (later.options & kBpOptCondition) &&
                             (earlier.condition != later.condition || earlier.conditionKind != later.conditionKind);
    const bool blocksDiffer = (later.options & kBpOptCommand) && earlier.commands != later.commands;
    if (textsDiffer || blocksDiffer) {
      // The newer record wins.
      if (later.state & kBpStateChanged) EMU_FreeBreakpointEntry(t, earlierSlot);
      else EMU_FreeBreakpointEntry(t, laterSlot);
      continue;
    }
    // A location of a breakpoint on a function stays one.
    if (later.function.empty()) later.function = earlier.function;
    if (earlier.function.empty()) earlier.function = later.function;
    if (later.addressText.empty()) later.addressText = earlier.addressText;
    if (earlier.addressText.empty()) earlier.addressText = later.addressText;
    if (!(earlier.state & kBpStateInTarget)) {
      EMU_FreeBreakpointEntry(t, earlierSlot);
    } else if (!(later.state & kBpStateInTarget)) {
      EMU_FreeBreakpointEntry(t, laterSlot);
    }
  }
  if (found) EMU_SortBreakpointTable(t, &EMU_CompareBreakpoints);
}

// ---- Exclusion groups -----------------------------------------------------------------------------

struct GroupKey {
  std::uint32_t types;
  std::uint32_t options;
  std::uint32_t qualifiers;
  bool operator<(const GroupKey& o) const {
    return std::tie(types, options, qualifiers) < std::tie(o.types, o.options, o.qualifiers);
  }
};

// The complement ranges of an exclusion group: every gap between the
// group's entries (in list order) and the rest up to the end of the space.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Complement(const GroupKey& g, std::uint16_t stateBit,
                                                                bool matchQualifiers) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  std::uint64_t f = 0;
  const BreakpointTable& t = Main();
  for (const std::uint32_t slot : t.sorted) {
    const BreakpointEntry& e = t.entries[slot];
    if (!(e.state & stateBit) || e.types != g.types || (e.options & ~kBpOptExclude) != (g.options & ~kBpOptExclude) ||
        !(e.options & kBpOptExclude) || (matchQualifiers && e.qualifiers != g.qualifiers))
      continue;
    if (e.start.offset != f && e.start.offset > f) out.emplace_back(static_cast<std::uint32_t>(f), e.start.offset - 1);
    f = static_cast<std::uint64_t>(e.end.offset) + 1;
  }
  if (f != 0 && f <= 0xFFFFFFFFull) out.emplace_back(static_cast<std::uint32_t>(f), 0xFFFFFFFFu);
  return out;
}

void AppendInterned(BreakpointEntry copy, BreakpointTable& plan, bool physical, bool perType) {
  copy.dataIndex = -1;
  if (copy.options & kBpOptData) {
    copy.dataIndex = EMU_InternDataCondition(plan, copy.data);
  }
  if (!perType) EMU_AppendPhysical(copy, plan);
  else if (physical) EMU_AppendPhysicalPerType(copy, plan);
  else EMU_AppendPerType(copy, plan);
}

// Builds a plan from the main entries with the state bit; fails with the
// key when more than ten exclusion groups exist.
}  // namespace

bool EMU_BuildBreakpointPlan(BreakpointTable& plan, std::uint16_t stateBit, bool physical, bool singleExclusionOk,
                             bool perType) {
  plan = BreakpointTable{};
  BreakpointTable& t = Main();
  std::map<GroupKey, std::vector<std::uint32_t>> groups;
  for (const std::uint32_t slot : t.sorted) {
    BreakpointEntry& e = t.entries[slot];
    if (!(e.state & stateBit)) continue;
    if (!(e.options & kBpOptExclude)) {
      if (e.options & kBpOptData) e.data.placed = true;
      BreakpointEntry copy = e;
      copy.source = static_cast<int>(slot);
      AppendInterned(copy, plan, physical, perType);
      continue;
    }
    groups[GroupKey{e.types, e.options, e.qualifiers}].push_back(slot);
    if (groups.size() > 10) return false;
  }
  for (const auto& [key, slots] : groups) {
    BreakpointEntry& first = t.entries[slots.front()];
    if (first.options & kBpOptData) first.data.placed = true;
    if (slots.size() == 1 && singleExclusionOk) {
      BreakpointEntry copy = first;
      copy.source = static_cast<int>(slots.front());
      AppendInterned(copy, plan, physical, perType);
      continue;
    }
    for (const auto& [lo, hi] : Complement(key, stateBit, true)) {
      BreakpointEntry copy = first;
      copy.options &= ~kBpOptExclude;
      copy.start.offset = lo;
      copy.end.offset = hi;
      copy.range = 1;
      copy.source = -1;
      AppendInterned(copy, plan, physical, perType);
    }
  }
  return true;
}

namespace {

// ---- On-chip allocation ------------------------------------------------------------------------------

// Copies the comparator assignment of the plan back to the main entries
// that the hit identification searches.
void NoteComparators() {
  BreakpointTable& t = Main();
  for (const std::uint32_t slot : t.sorted) {
    BreakpointEntry& e = t.entries[slot];
    e.comparator = 0;
    e.comparatorCode = 0;
    e.comparatorMask = 0;
  }
  for (const BreakpointEntry& p : g_plan.onchip.entries) {
    if (p.state == 0 || p.source < 0 || static_cast<std::size_t>(p.source) >= t.entries.size()) continue;
    BreakpointEntry& e = t.entries[static_cast<std::size_t>(p.source)];
    if (p.comparator && !e.comparator) e.comparator = p.comparator;
    if (p.comparatorCode && !e.comparatorCode) e.comparatorCode = p.comparatorCode;
    e.comparatorMask |= p.comparatorMask;
  }
}

Outcome AllocateOnchip(int flags) {
  BreakpointHooks& hooks = Hooks();
  BreakpointTable& plan = g_plan.onchip;
  if (!hooks.onchip) {
    g_plan.result = plan.sorted.empty() ? 0 : -6;
    if (g_plan.result < 0) {
      if (flags & (kBpPlanQuiet | kBpPlanKeepDuplicates)) return Outcome::ReturnNow;
      return Fail(EMU_OnchipHookKey(-6), -6);
    }
    return Outcome::Done;
  }
  int result = 2;
  while (result == 2) {
    for (BreakpointEntry& p : plan.entries) {
      p.comparator = 0;
      p.comparatorCode = 0;
      p.comparatorMask = 0;
    }
    int mode = Running() && !g_plan.plannerStopped ? 3 : 1;
    result = hooks.onchip(plan, 0, &mode);
    if (result == 2 && ++g_plan.retries >= 10) result = -1;
  }
  g_plan.result = result;
  if (result < 0) {
    if (flags & (kBpPlanQuiet | kBpPlanKeepDuplicates)) return Outcome::ReturnNow;
    return Fail(EMU_OnchipHookKey(result), result);
  }
  NoteComparators();
  if (g_plan.plannerStopped) {
    int mode = 2;
    hooks.onchip(plan, 1, &mode);
  } else if (Running()) {
    int mode = 3;
    hooks.onchip(plan, 1, &mode);
  }
  return Outcome::Done;
}

// ---- Software placement -------------------------------------------------------------------------------

bool IsNewSoft(const BreakpointEntry& e) {
  return (e.state & (kBpStateSoft | kBpStateChanged)) == (kBpStateSoft | kBpStateChanged);
}

// Notes an automatic entry's fallback; true when a restart can follow.
bool FallBack(BreakpointEntry& e) {
  if (!(e.state & kBpStateAuto)) return false;
  e.state |= kBpStateFallback;
  return true;
}

Outcome PlaceSoftwareStopped(int flags) {
  BreakpointTable& t = Main();
  bool restart = false;
  bool failed = false;
  int noted = 0;
  AddressValue notedAddress;
  std::vector<BpBatchItem> batch;
  auto flush = [&]() -> bool {
    if (batch.empty()) return true;
    const int status = EMU_RunBreakpointBatch(1, batch);
    if (status != 1) return false;
    for (BpBatchItem& item : batch) {
      BreakpointEntry& e = t.entries[item.slot];
      if (item.record[1] != 1) {
        if (FallBack(e)) restart = true;
        else failed = true;
        if (!noted) {
          noted = 15;
          notedAddress = e.start;
        }
      }
      e.state &= static_cast<std::uint16_t>(~kBpStateChanged);
      std::memcpy(e.breakCode, item.record + 20, 4);
      std::memcpy(e.savedCode, item.record + 24, 4);
    }
    batch.clear();
    return true;
  };
  for (const std::uint32_t slot : t.sorted) {
    BreakpointEntry& e = t.entries[slot];
    if (!IsNewSoft(e) || e.range) continue;
    EMU_LoadBreakpointCode(e);
    BpBatchItem item{slot, {}};
    const int r = EMU_PrepareBatchEntry(e.start, item.record, e.codeLength, (e.options & kBpOptHardwareFlag) ? 1 : 0);
    if (r == -1) {
      e.state = static_cast<std::uint16_t>((e.state | kBpStateNoTranslation) & ~kBpStateChanged);
    } else if (r == -2) {
      if (FallBack(e)) restart = true;
      else failed = true;
      if (!noted) {
        noted = 116;
        notedAddress = e.start;
      }
    } else if (r > 0) {
      std::memcpy(item.record + 20, e.breakCode, 4);
      batch.push_back(item);
      if (batch.size() >= EMU_BatchEntryLimit() && !flush()) return Outcome::Failed;
    }
  }
  if (!flush()) {
    if (flags & (kBpPlanQuiet | kBpPlanKeepDuplicates)) return Outcome::ReturnNow;
    EMU_ShowLastError();
    return Outcome::Failed;
  }
  if (noted) {
    EMU_SetFailingAddress(notedAddress, 0);
    EMU_ReportError(noted);
  }
  if (restart && Hooks().onchip) {
    if (noted) EMU_ShowLastError();
    return Outcome::Restart;
  }
  if (noted || failed) {
    if (flags & (kBpPlanQuiet | kBpPlanKeepDuplicates)) return Outcome::ReturnNow;
    EMU_ShowLastError();
    return Outcome::Failed;
  }
  // Test placement of what the batch did not cover.
  for (const std::uint32_t slot : t.sorted) {
    BreakpointEntry& e = t.entries[slot];
    if (!IsNewSoft(e)) continue;
    EMU_LoadBreakpointCode(e);
    const std::uint32_t code = EMU_BreakCodeValue(e);
    bool ok = EMU_PatchBreakpointCode(&e.start, e.savedCode, code, 4, e.codeLength) == 1;
    if (ok) {
      e.state |= kBpStateInTarget;
      ok = EMU_PatchBreakpointCode(&e.start, e.savedCode, code, 3, e.codeLength) == 1;
      if (EMU_PatchBreakpointCode(&e.start, e.savedCode, code, 1, e.codeLength) != 1) {
        e.state &= static_cast<std::uint16_t>(~(kBpStateInTarget | kBpStateChanged));
        if (flags & (kBpPlanQuiet | kBpPlanKeepDuplicates)) return Outcome::ReturnNow;
        EMU_ShowLastError();
        return Outcome::Failed;
      }
    }
    e.state &= static_cast<std::uint16_t>(~(kBpStateInTarget | kBpStateChanged));
    if (!ok) {
      if (FallBack(e) && Hooks().onchip) return Outcome::Restart;
      if (flags & (kBpPlanQuiet | kBpPlanKeepDuplicates)) return Outcome::ReturnNow;
      EMU_ShowLastError();
      return Outcome::Failed;
    }
  }
  return Outcome::Done;
}

Outcome PlaceSoftwareRunning() {
  BreakpointTable& t = Main();
  for (std::size_t p = 0; p < t.sorted.size(); ++p) {
    BreakpointEntry& e = t.Listed(p);
    if (!IsNewSoft(e)) continue;
    EMU_LoadBreakpointCode(e);
    if (p + 1 < t.sorted.size()) {
      BreakpointEntry& next = t.Listed(p + 1);
      if ((next.state & (kBpStateSoft | kBpStateInTarget)) == (kBpStateSoft | kBpStateInTarget) &&
          next.start.offset == e.start.offset && EMU_SpaceId(next.start) == EMU_SpaceId(e.start)) {
        std::memcpy(e.savedCode, next.savedCode, kBpCodeMax);
        std::memcpy(e.breakCode, next.breakCode, kBpCodeMax);
        std::memcpy(next.savedCode, next.breakCode, kBpCodeMax);
        e.state = static_cast<std::uint16_t>((e.state | kBpStateInTarget) & ~kBpStateChanged);
        continue;
      }
    }
    AddressValue at = e.start;
    if (WritableWhileRunning(at)) {
      at.access |= 0x80000000u;
    } else if (!EMU_StopTargetForPlanning()) {
      if (FallBack(e) && Hooks().onchip && EMU_System().cpuAccess == kCpuAccessEnable) return Outcome::Restart;
      return Fail(nullptr);
    }
    const std::uint32_t code = EMU_BreakCodeValue(e);
    if (EMU_PatchBreakpointCode(&at, e.savedCode, code, 4, e.codeLength) != 1 ||
        EMU_PatchBreakpointCode(&at, e.savedCode, code, 3, e.codeLength) != 1) {
      EMU_ShowLastError();
      return Fail(nullptr);
    }
    e.state = static_cast<std::uint16_t>((e.state | kBpStateInTarget) & ~kBpStateChanged);
  }
  return Outcome::Done;
}

Outcome PlaceSoftwareByHook() {
  BreakpointTable& t = Main();
  BreakpointHooks& hooks = Hooks();
  const bool running = Running() && !g_plan.plannerStopped;
  if (running) {
    const bool anyNew = std::any_of(t.sorted.begin(), t.sorted.end(),
                                    [&](std::uint32_t s) { return IsNewSoft(t.entries[s]); });
    if (anyNew && !EMU_StopTargetForPlanning()) return Fail(nullptr);
  }
  int mode = Running() && !g_plan.plannerStopped ? 3 : 1;
  const int result = hooks.software(t, 0, &mode);
  if (result < 0) return Fail(EMU_OnchipHookKey(result), result);
  if (Running() && result > 0) {
    int applyMode = 2;
    hooks.software(t, 1, &applyMode);
  }
  for (const std::uint32_t slot : t.sorted) {
    BreakpointEntry& e = t.entries[slot];
    if ((e.state & kBpStateSoft) && (e.types & kBpProgramKinds) && Running()) e.state |= kBpStateInTarget;
  }
  return Outcome::Done;
}

// ---- The run ------------------------------------------------------------------------------------------

Outcome PlanOnce(int flags) {
  BreakpointTable& t = Main();
  // 2: restart point.
  t.listCursor = 0;
  EMU_BreakpointMap().listCursor = 0;
  for (BreakpointEntry& e : t.entries) {
    e.data.used = false;
    e.data.placed = false;
  }
  EMU_SortBreakpointTable(t, &EMU_CompareBreakpoints);
  if (!(flags & kBpPlanKeepDuplicates)) MergeDuplicates();
  g_plan.columns = 0;
  g_plan.softTypes = 0;
  g_plan.eventTypes = 0;
  g_plan.advanced = AdvancedState{};
  for (const std::uint32_t slot : t.sorted) Classify(t.entries[slot]);
  if (t.sorted.size() > 10) WIN_Service();
  if (EMU_StopBreakpointsInNonstop()) return Fail("#emu_nonstop");
  // 8: the on-chip plan.
  if (!EMU_BuildBreakpointPlan(g_plan.onchip, kBpStateOnchip, false, (EMU_OnchipCapabilities() & 0x4) != 0))
    return Fail("#emu_toomonchip", -2);
  EMU_SortBreakpointTable(g_plan.onchip, &EMU_CompareByTypes);
  if (EMU_MergeAdjacentOnchip(g_plan.onchip, false)) EMU_SortBreakpointTable(g_plan.onchip, &EMU_CompareByTypes);
  g_plan.result = 1;
  // 9: software checks.
  for (const std::uint32_t slot : t.sorted) {
    const BreakpointEntry& e = t.entries[slot];
    if ((e.state & kBpStateSoft) && e.range) return Fail("#emu_norsoft");
    if ((e.state & (kBpStateSoft | kBpStateEvent)) && (e.options & kBpNoSoftActions)) return Fail("#emu_nocsoft");
  }
  // 10: on-chip allocation.
  if (!Running() || g_plan.plannerStopped || EMU_System().cpuAccess == kCpuAccessNonstop) {
    const Outcome o = AllocateOnchip(flags);
    if (o != Outcome::Done) return o;
  } else {
    const bool newOnchip = std::any_of(t.sorted.begin(), t.sorted.end(), [&](std::uint32_t s) {
      return (t.entries[s].state & (kBpStateOnchip | kBpStateChanged)) == (kBpStateOnchip | kBpStateChanged);
    });
    if (newOnchip) {
      if (!EMU_StopTargetForPlanning()) return Fail(nullptr);
      const Outcome o = AllocateOnchip(flags);
      if (o != Outcome::Done) return o;
    } else {
      g_plan.result = 0;
    }
  }
  if (t.sorted.size() > 10) WIN_Service();
  // 11: advanced data breakpoints.
  for (const BreakpointEntry& p : g_plan.onchip.entries) {
    if (p.state == 0 || !(p.types & kBpAllDataKinds) || p.comparatorCode || p.comparatorMask) continue;
    if (EMU_CheckAdvancedBreakpoint(p) != 0) return Fail("#emu_onlyoneadvbp");
  }
  // 12: hardware.
  if (EMU_ModeFlags() & 0x40) {
    if (!EMU_PlanFlagMemory(flags)) return Outcome::Failed;
  } else if (!Hooks().hardware) {
    const int r = EMU_PlanHardComparators(Main(), g_plan.comparator);
    if (r < 0) return Outcome::Failed;
    if (!g_plan.comparator.sorted.empty()) return Fail("#emu_nohard");
  } else if (!EMU_AllocateHardComparators(flags)) {
    return Outcome::Failed;
  }
  // 13: software placement.
  g_plan.result = -1;
  Outcome placed = Outcome::Done;
  if (Hooks().software) {
    placed = PlaceSoftwareByHook();
  } else if (!Running() || g_plan.plannerStopped) {
    placed = PlaceSoftwareStopped(flags);
  } else {
    placed = PlaceSoftwareRunning();
  }
  if (placed != Outcome::Done) return placed;
  // 14: end of a successful run.
  if (EMU_FlagMemoryCodesChanged() && !(flags & kBpPlanNoTrigger)) {
    // Trigger programs name the breakpoint kinds by their flag memory codes.
    try {
      EMU_Trace().rebuildTriggerProgram();
    } catch (const TrapJump& trap) {
      if (!trap.key.empty()) WIN_ShowError(trap.key.c_str());
      EMU_ResetFlagMemoryCodes();
      return Fail(nullptr);
    }
  }
  g_plan.result = 0;
  for (const std::uint32_t slot : t.sorted) {
    const BreakpointEntry& e = t.entries[slot];
    if ((e.options & kBpOptData) && e.data.used && !e.data.placed && !(e.state & (kBpStateSoft | kBpStateEvent)))
      return Fail("#emu_noshard");
  }
  if (g_plan.plannerStopped) {
    if (EMU_WritePendingBreakpoints() != 1) EMU_ShowLastError();
    EMU_System().spotMarker = 2;
    EMU_System().spotDeadline = OS_GetTimeMs() + 1000;
    g_plan.plannerStopped = false;
    EMU_StartTarget(12);
  }
  return Outcome::Done;
}

// The kinds of the breakpoints that mark function entries and exits (with
// their odd-address forms).
constexpr std::uint32_t kFunctionMarkKinds = kBpAlpha | kBpBeta | kBpDelta | kBpEcho;

bool FunctionMarksRemain() {
  for (const BreakpointEntry& e : Main().entries)
    if (e.state != 0 && (e.types & kFunctionMarkKinds)) return true;
  return false;
}

void RebuildMap() {
  BreakpointTable& map = EMU_BreakpointMap();
  map = BreakpointTable{};
  EMU_AddToBreakpointMap(g_plan.onchip, map, kBpStateOnchip, 0);
  EMU_AddToBreakpointMap(g_plan.comparator, map, kBpStateHard, 0);
  if (EMU_ModeFlags() & 0x40) EMU_AddToBreakpointMap(Main(), map, kBpStateHard, 0);
  EMU_AddToBreakpointMap(Main(), map, kBpStateSoft | kBpStateEvent, kBpOptDisable);
  EMU_MergeOverlaps(map, 0xFFFFFFFFu, 2, &EMU_CompareByAddress);
  if (Main().sorted.empty()) g_plan.exist = false;
}

}  // namespace

// ---- Hooks and settings ----------------------------------------------------------------------------

BreakpointHooks& EMU_BreakpointHooks() { return Hooks(); }

void EMU_InstallBreakpointHooks(std::uint32_t modeFlags) {
  g_plan.hooksFor = modeFlags;
  g_plan.softwareOnly = EMU_SystemConfig().softwareOnlyBreakpoints;
  g_plan.hooks = BreakpointHooks{};
  if (modeFlags & kEmuModeSimulator) {
    g_plan.hooks.onchip = &EMU_PlanSimulatorComparators;
  } else if ((modeFlags & (0x20000u | 0x8002000u)) || g_plan.softwareOnly) {
    g_plan.hooks.software = &EMU_PlanSoftwareOnly;
  } else if (!(modeFlags & 0x4000u)) {
    g_plan.hooks.onchip = &EMU_PlanOnchipComparators;
  }
}

void EMU_FixBreakpointHooks(const BreakpointHooks& hooks) {
  g_plan.hooks = hooks;
  g_plan.hooksFixed = true;
}

std::uint32_t& EMU_OnchipCapabilities() { return EMU_SystemConfig().onchipCapabilities; }
BreakpointTable& EMU_OnchipPlan() { return g_plan.onchip; }
BreakpointTable& EMU_ComparatorPlan() { return g_plan.comparator; }
BreakSelectMasks& EMU_BreakSelectMasks() { return g_plan.masks; }
void EMU_ResetBreakSelectMasks() { g_plan.masks = BreakSelectMasks{}; }
int EMU_PlanResult() { return g_plan.result; }
void EMU_SetPlanResult(int result) { g_plan.result = result; }
std::uint32_t EMU_SoftwareBreakpointTypes() { return g_plan.softTypes; }
std::uint32_t EMU_AnalyzerBreakpointTypes() { return g_plan.eventTypes; }
bool EMU_BreakpointsExist() { return g_plan.exist; }
void EMU_NoteFunctionMarks() { g_plan.functionMarks = true; }
bool EMU_FunctionMarksPlanned() { return g_plan.functionMarks; }
std::uint32_t EMU_PlanningGeneration() { return g_plan.generation; }
int& EMU_HookRetryCounter() { return g_plan.retries; }
bool& EMU_PlannerStopMark() { return g_plan.plannerStopped; }

bool EMU_StopTargetForPlanning() {
  if (g_plan.plannerStopped) return true;
  if (EMU_System().cpuAccess != kCpuAccessEnable) {
    EMU_ReportError(6);
    return false;
  }
  EMU_Break(0);
  if (EMU_WaitWhileRunning(100, 13) != 0) {
    EMU_ReportError(6);
    return false;
  }
  g_plan.plannerStopped = true;
  return true;
}

const char* EMU_OnchipHookKey(int result) {
  switch (result) {
    case -1: return nullptr;
    case -2: return "#emu_toomonchip";
    case -3: return "#emu_nodonchip";
    case -4: return "#emu_confonchip";
    case -5: return "#emu_notyponchip";
    case -6: return "#emu_noonchip";
    case -7: return "#emu_nconvaonchip";
    case -8: return "#emu_nconvdonchip";
    case -9: return "#emu_ilaonchip";
    default: return "#emu_nosonchip";
  }
}

// ---- Planning ---------------------------------------------------------------------------------------

void EMU_PlanBreakpoints(int flags) {
  EMU_CoreState().updateFlags |= kUpdBreakpoints;
  // Breakpoints in overlay pages count only while their page is loaded.
  EMU_Symbols().detectActiveOverlays();
  ++g_plan.generation;
  EMU_ForgetBreakpointReferences();
  g_plan.plannerStopped = false;
  g_plan.retries = 0;
  if (!Main().entries.empty()) g_plan.exist = true;
  if (g_plan.functionMarks && !FunctionMarksRemain()) g_plan.functionMarks = false;
  for (;;) {
    const Outcome o = PlanOnce(flags);
    if (o == Outcome::Restart) continue;
    if (o == Outcome::ReturnNow) return;
    if (o == Outcome::Failed && g_plan.result >= 0) g_plan.result = -1;
    break;
  }
  if (g_plan.plannerStopped && EMU_RunState() == 0 && g_plan.result < 0) {
    // The target was stopped for the change that failed: it goes on as before.
    g_plan.plannerStopped = false;
    EMU_System().spotMarker = 2;
    EMU_System().spotDeadline = OS_GetTimeMs() + 1000;
    EMU_StartTarget(12);
  }
  RebuildMap();
  RAPI_NotifyBreakpointsChanged();  // IDE clients that take breakpoints re-read them
}

void EMU_CheckBreakpoints() { EMU_PlanBreakpoints(0); }
void EMU_PlanBreakpointsQuiet() { EMU_PlanBreakpoints(kBpPlanNoTrigger); }

int EMU_StopBreakpointsInNonstop() {
  if (EMU_System().cpuAccess != kCpuAccessNonstop) return 0;
  for (const BreakpointEntry& e : Main().entries) {
    if (e.state == 0 || (e.options & kBpOptDisable)) continue;
    if ((e.types & kBpStopKinds) && !(e.options & kBpNoSoftActions)) return 1;
  }
  return 0;
}

int EMU_CheckAdvancedBreakpoint(const BreakpointEntry& e) {
  AdvancedState now;
  now.set = true;
  now.spot = e.options & kBpOptSpot;
  now.commands = (e.options & kBpOptCommand) ? static_cast<int>(std::hash<std::string>{}(e.commands) & 0x7FFFFFFF) : -1;
  now.condition = (e.options & kBpOptCondition) ? static_cast<int>(std::hash<std::string>{}(e.condition) & 0x7FFFFFFF) : -1;
  now.counter = (e.options & kBpOptCount) ? static_cast<int>(e.countLimit) : -1;
  now.task = (e.options & kBpOptTask) ? static_cast<std::int64_t>(e.task) : -1;
  AdvancedState& a = g_plan.advanced;
  if (!a.set) {
    a = now;
    return 0;
  }
  if (a.spot != now.spot || a.commands != now.commands || a.condition != now.condition || a.counter != now.counter ||
      a.task != now.task)
    return -1;
  return 0;
}

bool EMU_MergeAdjacentOnchip(BreakpointTable& plan, bool mergeAll) {
  bool joined = false;
  for (std::size_t p = 0; p + 1 < plan.sorted.size(); ++p) {
    BreakpointEntry& q = plan.Listed(p);
    BreakpointEntry& r = plan.Listed(p + 1);
    if (q.state == 0 || r.state == 0) continue;
    if (q.types != r.types || (q.options & kBpActions) != (r.options & kBpActions) || q.dataIndex != r.dataIndex ||
        q.commands != r.commands || q.countLimit != r.countLimit || EMU_SpaceId(q.start) != EMU_SpaceId(r.start))
      continue;
    if (static_cast<std::uint64_t>(r.start.offset) > static_cast<std::uint64_t>(q.end.offset) + 1) continue;
    if (!mergeAll && !(q.range && r.range)) continue;
    r.start.offset = q.start.offset;
    if (q.end.offset > r.end.offset) r.end.offset = q.end.offset;
    r.range = 1;
    if (r.source < 0) r.source = q.source;
    q = BreakpointEntry{};
    joined = true;
  }
  if (joined) EMU_SortBreakpointTable(plan, &EMU_CompareByTypes);
  return joined;
}

void EMU_AppendPerType(const BreakpointEntry& entry, BreakpointTable& table) {
  for (std::uint32_t bit = 1; bit <= 0x8000; bit <<= 1) {
    if (!(entry.types & bit)) continue;
    BreakpointEntry copy = entry;
    copy.types = (entry.types & 0xFFFF0000u) | bit;
    if (copy.state == 0) copy.state = kBpStateOnchip;
    EMU_AppendBreakpointEntry(table, copy);
  }
}

namespace {
template <typename Fn>
void ForPhysicalPieces(const BreakpointEntry& entry, Fn fn) {
  if (!MMU_TranslationOn()) {
    fn(entry);
    return;
  }
  std::uint64_t at = entry.start.offset;
  const std::uint64_t end = entry.end.offset;
  while (at <= end) {
    const AddressValue logical{static_cast<std::uint32_t>(at), entry.start.access};
    AddressValue physical;
    std::uint32_t count = 0;
    MMU_TranslateLogical(&logical, &physical, &count, nullptr, 0);
    if (count == 0) count = 1;
    const std::uint64_t pieceEnd = std::min<std::uint64_t>(end, at + count - 1);
    BreakpointEntry piece = entry;
    piece.start = physical;
    piece.end = AddressValue{physical.offset + static_cast<std::uint32_t>(pieceEnd - at), physical.access};
    fn(piece);
    at = pieceEnd + 1;
  }
}
}  // namespace

int EMU_AppendPhysical(const BreakpointEntry& entry, BreakpointTable& table) {
  ForPhysicalPieces(entry, [&](const BreakpointEntry& piece) {
    BreakpointEntry copy = piece;
    if (copy.state == 0) copy.state = kBpStateHard;
    EMU_AppendBreakpointEntry(table, copy);
  });
  return 1;
}

void EMU_AppendPhysicalPerType(const BreakpointEntry& entry, BreakpointTable& table) {
  ForPhysicalPieces(entry, [&](const BreakpointEntry& piece) { EMU_AppendPerType(piece, table); });
}

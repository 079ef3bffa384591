// Breakpoints in the target: software breakpoints are written into target
// memory just before the target starts and taken out as soon as it stops;
// the on-chip comparators are programmed through the processor layer's hook
// at the same moment; changes while the target runs are applied to it or
// undone.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/message.h"
#include "core/host/state.h"
#include "cpu/mmu.h"
#include "core/host/os.h"
#include "emu/emubpmap.h"
#include "emu/emubpnios.h"
#include "emu/emubreak.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "emu/emumem.h"
#include "emu/emumsg.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusys.h"
#include "emu/emuhooks.h"
#include "emu/map.h"

namespace {

// The software breakpoints planted since start-up: address, breakpoint
// word and the program bytes it replaced.
struct Planted {
  std::uint32_t breakWord = 0;
  std::uint8_t saved[4] = {};
};
std::map<std::uint32_t, Planted>& PlantedTable() {
  static std::map<std::uint32_t, Planted> table;
  return table;
}
void NotePlanted(std::uint32_t address, std::uint32_t breakWord, const std::uint8_t* saved) {
  Planted& p = PlantedTable()[address];
  p.breakWord = breakWord;
  std::memcpy(p.saved, saved, sizeof p.saved);
}

}  // namespace

bool EMU_PlantedBreakpointCode(std::uint32_t address, std::uint32_t breakWord, std::uint8_t* saved) {
  const auto it = PlantedTable().find(address);
  if (it == PlantedTable().end() || it->second.breakWord != breakWord) return false;
  std::memcpy(saved, it->second.saved, sizeof it->second.saved);
  return true;
}

namespace {

BreakpointTable& Main() { return EMU_MainBreakpointTable(); }
int ReadPagerHeaderAndTable();

// An address of the Java byte-code class (J:).  Byte code is data that the
// virtual machine's interpreter reads, not instructions: a breakpoint there
// is never patched into memory (the Java stepping stops at it by the VM IP).
bool InByteCode(const AddressValue& a) { return (a.access & 0x3FFF0000u) == 0x000B0000u; }

bool SameAddress(const BreakpointEntry& a, const BreakpointEntry& b) {
  return a.start.offset == b.start.offset && EMU_SpaceId(a.start) == EMU_SpaceId(b.start);
}

// A software entry whose predecessor in the list is a software entry at the
// same address shares that one's instruction in memory.
bool SharesPredecessor(const BreakpointTable& t, std::size_t position) {
  if (position == 0) return false;
  const BreakpointEntry& before = t.Listed(position - 1);
  return (before.state & kBpStateSoft) && SameAddress(before, t.Listed(position));
}

bool ProgramBreakpointAt(std::uint32_t pc, std::uint16_t states) {
  for (const BreakpointEntry& e : Main().entries) {
    if (e.state == 0 || (e.options & kBpOptDisable) || !(e.types & kBpProgramKinds) || !(e.state & states)) continue;
    if (e.start.offset <= pc && pc <= e.end.offset) return true;
  }
  return false;
}

std::uint32_t Pc() { return EMU_RegisterImage().regs[kRegWordPc]; }

bool WritableWhileRunning(const AddressValue& address) {
  if (EMU_System().memAccessDenied) return false;
  AddressValue a = address;
  std::uint32_t n = 0;
  return (MAP_GetAttributes(&a, &n, nullptr) & 0x80400u) != 0;
}

}  // namespace

std::size_t EMU_BatchEntryLimit() {
  const std::size_t byPayload = EMU_PayloadLimit() / kBpBatchEntrySize;
  return std::max<std::size_t>(1, std::min(kBpBatchEntries, byPayload));
}

int EMU_PrepareBatchEntry(const AddressValue& address, std::uint8_t* entry, int codeLength, int hardwareBit) {
  AddressValue a = address;
  EMU_ResolveProgramAccess(&a);
  if (MMU_TranslationOn()) {
    if (!(a.access & 0x40000000u)) {
      AddressValue logical;
      std::uint32_t n = 0;
      MMU_TranslateLogical(&a, &logical, &n, nullptr, 0);
      if (logical.access == 0) return -1;
    }
    AddressValue physical;
    MMU_TranslateAddress(&a, &physical);
    if (physical.offset == 0) return -2;
    a = physical;
  }
  const std::uint32_t flags = EMU_ModeFlags();
  if (!(flags & kEmuModeQueueMask) || (flags & 0x1) || EMU_Flash().programmingState() == 2) return 0;
  std::uint32_t n = 0;
  AddressValue m = a;
  if (MAP_GetAttributes(&m, &n, nullptr) & 0x80400u) a.access |= 0x80000000u;
  if (entry) {
    std::memset(entry, 0, kBpBatchEntrySize);
    entry[0] = static_cast<std::uint8_t>(codeLength);
    entry[3] = static_cast<std::uint8_t>(hardwareBit ? 1 : 0);
    const std::uint32_t access = a.access & ~0x20000000u;
    StoreU32LE(entry + 4, a.offset);
    StoreU32LE(entry + 8, access);
    StoreU32LE(entry + 12, a.offset);
    StoreU32LE(entry + 16, access);
  }
  return codeLength;
}

// ---- The go ------------------------------------------------------------------------------------------

int EMU_UpdateBreakpointsInTarget(std::uint32_t goWord) {
  if (EMU_RunState() != 0) {
    EMU_ReportError(2);
    EMU_RaiseLastError();
  }
  if (EMU_System().systemState == kSysDown) {
    EMU_ReportError(4);
    EMU_RaiseLastError();
  }
  EMU_Views().flushRegisters();
  if (EMU_PlanResult() < 0) WIN_Error("#emu_bpinvalid");
  const int kind = static_cast<int>(goWord & 0xF);
  // Collected flash writes are programmed before the target runs; the run
  // modes 7 to 9 are those of the flash routine itself.
  if (kind < 7 || kind > 9) EMU_Flash().update();
  if (kind == 0) EMU_PrepareSoftwareRun();
  // Inside the Java virtual machine a program breakpoint at the VM IP is
  // left by one byte code first (a byte-code step starts with 0x400 itself).
  if (!(goWord & 0x40400u) && kind != 8 && kind != 9 && EMU_Views().javaFrameInVm() &&
      EMU_Views().javaBreakpointAtIp()) {
    if (EMU_Views().javaStep(kEmuJavaStepBytecode, 0) != 0 || EMU_RunState() != 0) return 0;
  }
  int stepped = (goWord & 0x40000) ? 1 : 0;
  if (!(goWord & 0x40000) && EMU_Setup().stepBreak) {
    if (EMU_GetBreakpointAt(AddressValue{Pc(), EMU_CoreState().programAccessDefault}) & kBpProgram) {
      EMU_StepOffBreakpoint();
      if (EMU_GetBreakpointAt(AddressValue{Pc(), EMU_CoreState().programAccessDefault}) & kBpProgram) return 0;
    }
    stepped = 1;
  }
  BreakpointHooks& hooks = EMU_BreakpointHooks();
  BreakpointTable& t = Main();
  if (kind != 8 && kind != 9) {
    if (!hooks.software) {
      if (!stepped && ProgramBreakpointAt(Pc(), kBpStateSoft | kBpStateHard)) {
        EMU_StepOffBreakpoint();
        stepped = 1;
      }
      EMU_SortBreakpointTable(t, &EMU_CompareBreakpoints);
      std::vector<BpBatchItem> batch;
      auto flush = [&]() {
        if (batch.empty()) return;
        const int status = EMU_RunBreakpointBatch(2, batch);
        if (status != 1) EMU_RaiseLastError();
        for (BpBatchItem& item : batch) {
          BreakpointEntry& e = t.entries[item.slot];
          e.state |= kBpStateInTarget;
          if (item.record[1] != 1) {
            EMU_SetFailingAddress(e.start, 0);
            EMU_ReportError(15);
            EMU_RaiseLastError();
          }
          std::memcpy(e.breakCode, item.record + 20, 4);
          std::memcpy(e.savedCode, item.record + 24, 4);
        }
        batch.clear();
      };
      for (std::size_t p = 0; p < t.sorted.size(); ++p) {
        BreakpointEntry& e = t.Listed(p);
        if (!(e.state & kBpStateSoft) || (e.state & kBpStateInTarget) || InByteCode(e.start) ||
            SharesPredecessor(t, p))
          continue;
        if (e.codeLength == 0) EMU_LoadBreakpointCode(e);
        BpBatchItem item{t.sorted[p], {}};
        const int r = EMU_PrepareBatchEntry(e.start, item.record, e.codeLength, (e.options & kBpOptHardwareFlag) ? 1 : 0);
        if (r == -1) {
          e.state |= kBpStateInTarget | kBpStateNoTranslation;
        } else if (r == -2) {
          e.state |= kBpStateInvalid;
        } else if (r > 0 && (e.state & kBpStateNoTranslation) && EMU_PagerHeader().valid) {
          e.state |= kBpStateInTarget;  // the pager takes care of it
        } else if (r > 0) {
          e.state &= static_cast<std::uint16_t>(~kBpStateInvalid);
          std::memcpy(item.record + 20, e.breakCode, 4);
          std::memcpy(item.record + 24, e.savedCode, 4);
          EMU_Views().accessBegin(&e.start, e.codeLength, e.codeLength, 6);
          batch.push_back(item);
          if (batch.size() >= EMU_BatchEntryLimit()) flush();
        }
      }
      flush();
      for (std::size_t p = 0; p < t.sorted.size(); ++p) {
        BreakpointEntry& e = t.Listed(p);
        if (!(e.state & kBpStateSoft) || (e.state & (kBpStateInTarget | kBpStateInvalid)) || InByteCode(e.start))
          continue;
        if (SharesPredecessor(t, p)) {
          // The instruction is in memory already: keep the program's bytes
          // that the first entry saved, so that removal restores them.
          const BreakpointEntry& before = t.Listed(p - 1);
          if (before.state & kBpStateInTarget) {
            std::memcpy(e.savedCode, before.breakCode, kBpCodeMax);
            std::memcpy(e.breakCode, before.breakCode, kBpCodeMax);
            e.codeLength = before.codeLength;
            e.state |= kBpStateInTarget;
          }
          continue;
        }
        if (e.codeLength == 0) EMU_LoadBreakpointCode(e);
        const std::uint32_t code = EMU_BreakCodeValue(e);
        if (EMU_PatchBreakpointCode(&e.start, e.savedCode, code, 4, e.codeLength) != 1) EMU_RaiseLastError();
        e.state |= kBpStateInTarget;
        if (EMU_PatchBreakpointCode(&e.start, e.savedCode, code, 2, e.codeLength) != 1) EMU_RaiseLastError();
        NotePlanted(e.start.offset, code, e.savedCode);
      }
    } else {
      int mode = stepped;
      hooks.software(t, 1, &mode);
      if (mode != stepped) {
        stepped = mode;
        hooks.software(t, 1, &mode);
      }
      for (BreakpointEntry& e : t.entries)
        if ((e.state & kBpStateSoft) && (e.types & kBpProgramKinds)) e.state |= kBpStateInTarget;
    }
    if (EMU_PagerMode() && EMU_WritePagerTable() != 1) EMU_RaiseLastError();
  }
  BreakpointTable& plan = EMU_OnchipPlan();
  if (!hooks.onchip) {
    if (!plan.sorted.empty()) WIN_Error("#emu_nosonchip");
  } else if (kind == 8 || kind == 9) {
    int mode = 4;
    hooks.onchip(plan, 2, &mode);
  } else {
    int mode = stepped;
    hooks.onchip(plan, 1, &mode);
  }
  // The PROLOG access sequence runs before every go of the target; when its
  // target code ran, the on-chip breakpoints are loaded again.
  if ((kind == 0 || kind == 1 || kind == 12) && EMU_RunState() == 0 && EMU_Views().runPrologSequence())
    EMU_ApplyOnchipPlan();
  return EMU_StartTarget(goWord);
}

// ---- The stop ----------------------------------------------------------------------------------------

void EMU_RemoveSoftwareBreakpoints(int drop) {
  if (EMU_System().systemState <= 4) return;
  BreakpointTable& t = Main();
  if (!EMU_BreakpointHooks().software) {
    if (EMU_PagerMode() && EMU_PagerTableWritten()) {
      if (ReadPagerHeaderAndTable() != 1) EMU_ShowLastError();
      else EMU_SetPagerTableWritten(false);
    }
    EMU_SortBreakpointTable(t, &EMU_CompareBreakpoints);
    std::vector<BpBatchItem> batch;
    auto flush = [&]() -> bool {
      if (batch.empty()) return true;
      const int status = EMU_RunBreakpointBatch(3, batch);
      if (status != 1) {
        EMU_ShowLastError();
        return false;
      }
      for (BpBatchItem& item : batch) {
        BreakpointEntry& e = t.entries[item.slot];
        e.state &= static_cast<std::uint16_t>(~kBpStateInTarget);
        if (item.record[1] != 1) {
          EMU_SetFailingAddress(e.start, 0);
          EMU_ReportError(42);
          EMU_ShowLastError();
        }
      }
      batch.clear();
      return true;
    };
    constexpr std::uint16_t kInTarget = kBpStateSoft | kBpStateInTarget;
    for (std::size_t p = t.sorted.size(); p-- > 0;) {
      BreakpointEntry& e = t.Listed(p);
      if ((e.state & kInTarget) != kInTarget) continue;
      if (e.codeLength == 0) EMU_LoadBreakpointCode(e);
      BpBatchItem item{t.sorted[p], {}};
      const int r = EMU_PrepareBatchEntry(e.start, item.record, e.codeLength, (e.options & kBpOptHardwareFlag) ? 1 : 0);
      if (r == -1) {
        e.state = static_cast<std::uint16_t>((e.state & ~kBpStateInTarget) | kBpStateNoTranslation);
      } else if (r == -2) {
        e.state |= kBpStateInvalid;
      } else if (r > 0) {
        if (e.state & kBpStateNoTranslation) {
          // The pager took care of it while its header is valid.
          if (EMU_PagerHeader().valid) e.state &= static_cast<std::uint16_t>(~(kBpStateNoTranslation | kBpStateInvalid));
          else e.state &= static_cast<std::uint16_t>(~(kBpStateInTarget | kBpStateInvalid));
          continue;
        }
        e.state &= static_cast<std::uint16_t>(~kBpStateInvalid);
        std::memcpy(item.record + 20, e.breakCode, 4);
        std::memcpy(item.record + 24, e.savedCode, 4);
        EMU_Views().accessBegin(&e.start, e.codeLength, e.codeLength, 7);
        batch.push_back(item);
        if (batch.size() >= EMU_BatchEntryLimit() && !flush()) return;
      }
    }
    if (!flush()) return;
    for (std::size_t p = t.sorted.size(); p-- > 0;) {
      BreakpointEntry& e = t.Listed(p);
      if ((e.state & kInTarget) != kInTarget || (e.state & kBpStateInvalid)) continue;
      const std::uint32_t code = EMU_BreakCodeValue(e);
      if (EMU_PatchBreakpointCode(&e.start, e.savedCode, code, 8, e.codeLength) == 1) {
        if (EMU_PatchBreakpointCode(&e.start, e.savedCode, code, 0, e.codeLength) != 1) {
          e.state &= static_cast<std::uint16_t>(~kBpStateInTarget);
          EMU_ShowLastError();
          return;
        }
      } else {
        EMU_ShowLastError();
      }
      e.state &= static_cast<std::uint16_t>(~kBpStateInTarget);
    }
  } else {
    for (BreakpointEntry& e : t.entries)
      if ((e.state & kBpStateSoft) && (e.types & kBpProgramKinds)) e.state &= static_cast<std::uint16_t>(~kBpStateInTarget);
  }
  if (drop) EMU_DropTemporaryBreakpoints(0);
}

// ---- Changes while the target runs -------------------------------------------------------------------------

void EMU_CommitBreakpointChange() {
  BreakpointTable& t = Main();
  auto clearChanged = [&]() {
    for (BreakpointEntry& e : t.entries)
      if (e.state != 0) e.state &= static_cast<std::uint16_t>(~kBpStateChanged);
  };
  if (EMU_RunState() == 0) {
    clearChanged();
    return;
  }
  bool& stoppedHere = EMU_PlannerStopMark();
  auto stopOnce = [] { return EMU_RunState() == 0 || EMU_StopTargetForPlanning(); };
  bool ok = EMU_PlanResult() >= 0;
  BreakpointTable& log = EMU_BreakpointChangeLog();
  BreakpointHooks& hooks = EMU_BreakpointHooks();
  if (ok && !hooks.software) {
    bool onchipChange = false;
    constexpr std::uint16_t kInTarget = kBpStateSoft | kBpStateInTarget;
    for (std::size_t i = log.entries.size(); ok && i-- > 0;) {
      BreakpointEntry& e = log.entries[i];
      if (e.state & kBpStateOnchip) onchipChange = true;
      if ((e.state & kInTarget) != kInTarget) continue;
      AddressValue at = e.start;
      if (WritableWhileRunning(at)) {
        at.access |= 0x80000000u;
      } else {
        if (!stopOnce()) {
          ok = false;
          break;
        }
        if (EMU_PrepareBatchEntry(at, nullptr, e.codeLength, 0) < 0) continue;
      }
      EMU_PatchBreakpointCode(&at, e.savedCode, EMU_BreakCodeValue(e), 0, e.codeLength);
    }
    if (ok && onchipChange && hooks.onchip) {
      if (EMU_System().cpuAccess == kCpuAccessNonstop || stopOnce()) {
        int result = 2;
        for (int attempt = 0; result == 2 && attempt < 10; ++attempt) {
          int mode = 1;
          result = hooks.onchip(EMU_OnchipPlan(), 0, &mode);
        }
        if (result > 0) {
          int mode = stoppedHere ? 2 : 3;
          hooks.onchip(EMU_OnchipPlan(), 1, &mode);
        } else {
          ok = false;
        }
      } else {
        ok = false;
      }
    }
  } else if (ok) {
    bool cleared = false;
    for (BreakpointEntry& e : log.entries) {
      if ((e.state & kBpStateSoft) && (e.types & kBpProgramKinds) && (e.state & kBpStateInTarget)) {
        e.state &= static_cast<std::uint16_t>(~kBpStateInTarget);
        cleared = true;
      }
    }
    if (cleared && !EMU_CanAccessWhileRunning() && !stopOnce()) ok = false;
    if (ok) {
      int mode = 3;
      if (hooks.software(t, 0, &mode) > 0) {
        mode = 2;
        hooks.software(t, 1, &mode);
      }
    }
  }
  if (ok) {
    if (stoppedHere && EMU_RunState() == 0) {
      if (EMU_WritePendingBreakpoints() != 1) EMU_ShowLastError();
      EMU_System().spotMarker = 2;
      EMU_System().spotDeadline = OS_GetTimeMs() + 1000;
      stoppedHere = false;
      EMU_StartTarget(12);
    }
    clearChanged();
    return;
  }
  // Undo: the entries of this change go, the logged ones come back.
  EMU_ShowLastError();
  for (std::size_t i = 0; i < t.entries.size(); ++i)
    if (t.entries[i].state & kBpStateChanged) EMU_FreeBreakpointEntry(t, i);
  for (const BreakpointEntry& e : log.entries) {
    const std::size_t slot = EMU_AllocBreakpointEntry(t);
    t.entries[slot] = e;
    t.entries[slot].state &= static_cast<std::uint16_t>(~kBpStateChanged);
  }
  EMU_ClearBreakpointTable(log);
  EMU_PlanBreakpoints(kBpPlanQuiet);
  EMU_SetPlanResult(-1);
  if (stoppedHere && EMU_RunState() == 0) {
    stoppedHere = false;
    EMU_StartTarget(12);
  }
}

// ---- Pager table ------------------------------------------------------------------------------------------

namespace {

struct PagerSlot {
  std::uint8_t state = 0;  // 0 end, 1 free, 2 unchanged, 3 new, 4 to be removed
  std::uint8_t flag = 0;
  std::uint8_t codeLength = 0;
  std::uint32_t space = 0;
  std::uint32_t address = 0;
  std::uint8_t breakCode[kBpCodeMax] = {};
  std::uint8_t savedCode[kBpCodeMax] = {};
};

struct PagerState {
  bool mode = false;
  bool written = false;
  std::vector<PagerSlot> slots;
  std::vector<std::uint8_t> lastTable;
};
PagerState g_pager;
void PagerReset() { g_pager = PagerState{}; }
KvnResetRegistration g_pagerReset(PagerReset);

constexpr std::size_t kPagerRecord = 20;

void StoreTarget(std::uint8_t* out, std::uint32_t value) {
  if (EMU_IsLittleEndian()) StoreU32LE(out, value);
  else StoreU32BE(out, value);
}

}  // namespace

void EMU_SetPagerMode(bool on) { g_pager.mode = on; }
void EMU_ForgetPagerTable() { g_pager.lastTable.clear(); }
bool EMU_PagerMode() { return g_pager.mode; }

int EMU_WritePagerTable() {
  EmuPagerHeader& header = EMU_PagerHeader();
  if (!header.valid) {
    const int status = EMU_ReadPagerHeader(nullptr);
    if (status != 1 || !header.valid) return status;
  }
  std::vector<PagerSlot>& slots = g_pager.slots;
  slots.resize(header.slots);
  // Age the slots: those to be removed become free, the others to be removed.
  std::size_t used = 0;
  for (; used < slots.size() && slots[used].state != 0; ++used) {
    PagerSlot& slot = slots[used];
    if (slot.state == 4) slot.state = 1;
    else if (slot.state == 2 || slot.state == 3) slot.state = 4;
  }
  while (used > 0 && slots[used - 1].state == 1) slots[--used].state = 0;
  BreakpointTable& t = Main();
  EMU_SortBreakpointTable(t, &EMU_CompareBreakpoints);
  constexpr std::uint16_t kInTarget = kBpStateSoft | kBpStateInTarget;
  for (const std::uint32_t index : t.sorted) {
    const BreakpointEntry& e = t.entries[index];
    if ((e.state & kInTarget) != kInTarget) continue;
    const std::uint32_t space = EMU_SpaceId(e.start);
    const std::uint8_t flag = (e.state & kBpStateNoTranslation) ? 1 : 0;
    PagerSlot* chosen = nullptr;
    PagerSlot* open = nullptr;
    for (std::size_t i = 0; i + 1 < slots.size(); ++i) {
      PagerSlot& slot = slots[i];
      if (slot.state == 4 && slot.space == space && slot.address == e.start.offset && slot.codeLength == e.codeLength) {
        slot.state = 2;
        slot.flag = flag;
        chosen = &slot;
        break;
      }
      if (!open && (slot.state == 1 || slot.state == 0)) open = &slot;
    }
    if (chosen) continue;
    if (!open) WIN_Error("!!too many software breakpoints for pager");
    open->state = 3;
    open->flag = flag;
    open->codeLength = e.codeLength;
    open->space = space;
    open->address = e.start.offset;
    std::memcpy(open->breakCode, e.breakCode, kBpCodeMax);
    std::memcpy(open->savedCode, e.savedCode, kBpCodeMax);
  }
  std::vector<std::uint8_t> table;
  for (const PagerSlot& slot : slots) {
    if (slot.state == 0) break;
    std::uint8_t r[kPagerRecord] = {};
    r[0] = slot.state;
    r[1] = slot.codeLength;
    r[2] = slot.flag;
    StoreTarget(r + 4, slot.space);
    StoreTarget(r + 8, slot.address);
    std::memcpy(r + 12, slot.breakCode, 4);
    std::memcpy(r + 16, slot.savedCode, 4);
    table.insert(table.end(), r, r + kPagerRecord);
  }
  table.insert(table.end(), 4, 0);
  const EmuTaskHooks& tasks = EMU_Tasks();
  if (tasks.handlesMemoryModifications()) {
    // The RTOS extension keeps the table: it is given every table.
    if (tasks.memoryModify(table.data(), static_cast<std::uint32_t>(table.size())) != 0) return EMU_ReportError(22);
  } else if (table != g_pager.lastTable) {
    AddressValue at{header.table, EMU_CoreState().dataAccessDefault};
    EMU_ResolveDataAccess(&at);
    const int status = EMU_WriteBytes(&at, static_cast<std::uint32_t>(table.size()), table.data());
    if (status != 1) return status;
    g_pager.lastTable = table;
  }
  g_pager.written = true;
  return 1;
}

int EMU_ReadBackPagerTable() {
  const EmuPagerHeader& header = EMU_PagerHeader();
  if (!header.valid || header.slots == 0) return 1;
  const std::uint32_t slots = header.slots;  // at most 256, limited by the header read
  std::vector<std::uint8_t> table(static_cast<std::size_t>(slots) * kPagerRecord);
  const EmuTaskHooks& tasks = EMU_Tasks();
  if (tasks.handlesMemoryModifications()) {
    if (tasks.memoryModifyRead(table.data(), static_cast<std::uint32_t>(table.size())) != 0)
      return EMU_ReportError(22);
  } else {
    AddressValue at{header.table, EMU_CoreState().dataAccessDefault};
    EMU_ResolveDataAccess(&at);
    const int status = EMU_ReadMemoryInBlocks(&at, table.data(), static_cast<std::uint32_t>(table.size()), 0);
    if (status != 1) return status;
  }
  // The pager may have replaced the code under a breakpoint: the saved code
  // of each record is what the debugger must restore.
  std::vector<PagerSlot>& shadow = g_pager.slots;
  for (std::size_t i = 0; i < shadow.size() && i < slots && shadow[i].state != 0; ++i)
    std::memcpy(shadow[i].savedCode, &table[i * kPagerRecord + 16], 4);
  BreakpointTable& t = Main();
  constexpr std::uint16_t kInTarget = kBpStateSoft | kBpStateInTarget;
  for (BreakpointEntry& e : t.entries) {
    if ((e.state & kInTarget) != kInTarget) continue;
    const std::uint32_t space = EMU_SpaceId(e.start);
    for (const PagerSlot& slot : shadow) {
      if (slot.state == 0) break;
      if (slot.state == 1) continue;
      if (slot.space == space && slot.address == e.start.offset && slot.codeLength == e.codeLength) {
        std::memcpy(e.savedCode, slot.savedCode, kBpCodeMax);
        break;
      }
    }
  }
  return 1;
}

namespace {
// Reads the pager header and, when it changed, the table back.
int ReadPagerHeaderAndTable() {
  int changed = 0;
  const int status = EMU_ReadPagerHeader(&changed);
  if (status != 1) return status;
  return changed ? EMU_ReadBackPagerTable() : 1;
}
}  // namespace

bool EMU_PagerTableWritten() { return g_pager.written; }
void EMU_SetPagerTableWritten(bool written) { g_pager.written = written; }

int EMU_WritePendingBreakpoints() {
  if (!g_pager.mode) return 1;
  const int status = ReadPagerHeaderAndTable();
  if (status != 1) return status;
  return EMU_WritePagerTable();
}

bool EMU_BreakpointChangesPending() { return g_pager.mode && !g_pager.written; }
int EMU_WriteBreakpointChanges() { return EMU_WritePendingBreakpoints(); }

// ---- On-chip plan services --------------------------------------------------------------------------------

void EMU_ApplyOnchipPlan() {
  if (BreakpointHook hook = EMU_BreakpointHooks().onchip) {
    int mode = 1;
    hook(EMU_OnchipPlan(), 1, &mode);
  }
}

int EMU_RefreshOnchipPlan(int value) {
  BreakpointHook hook = EMU_BreakpointHooks().onchip;
  if (!hook) return value;
  int mode = 1;
  return hook(EMU_OnchipPlan(), 2, &mode);
}

void EMU_ReleaseOnchipComparators() {
  if (BreakpointHook hook = EMU_BreakpointHooks().onchip) {
    BreakpointTable none;
    int mode = 1;
    hook(none, 1, &mode);
  }
}

void EMU_AllocateOnchipPlan() {
  BreakpointHook hook = EMU_BreakpointHooks().onchip;
  if (!hook) return;
  int mode = 2;
  EMU_SetPlanResult(hook(EMU_OnchipPlan(), 0, &mode));
  if (EMU_PlanResult() >= 0) EMU_SetPlanResult(hook(EMU_OnchipPlan(), 1, &mode));
}

int EMU_RunBreakpointBatch(int kind, std::vector<BpBatchItem>& items) {
  EmuMessage* m = EMU_NewMessage();
  m->SetCode(64);
  m->SetSub(static_cast<std::uint8_t>(kind));
  m->bytes[16] = static_cast<std::uint8_t>(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    std::memcpy(m->Payload() + kBpBatchEntrySize * i, items[i].record, kBpBatchEntrySize);
  const auto length = static_cast<std::uint32_t>(144 + kBpBatchEntrySize * items.size());
  EMU_ExecuteMessage(m, EMU_LengthWord(length, length), 0x11);
  const int status = EMU_CompleteMessage(m);
  if (status == 1) {
    for (std::size_t i = 0; i < items.size(); ++i)
      std::memcpy(items[i].record, m->Payload() + kBpBatchEntrySize * i, kBpBatchEntrySize);
  }
  return status;
}

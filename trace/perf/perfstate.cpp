// The analyser's settings and state: the switch between modes and methods,
// the command locks, RESet and the entry table.
#include <algorithm>
#include <cstring>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "core/sys.h"
#include "emu/emucore.h"
#include "emu/emufeature.h"
#include "emu/emumsg.h"
#include "emu/emusys.h"
#include "emu/emuvco.h"
#include "rtos/task.h"
#include "symbols/symindex.h"
#include "trace/flow/flowengine.h"
#include "trace/methods/anahw.h"
#include "trace/stat/statstatus.h"
#include "trace/perf/perf.h"
#include "trace/perf/perfistat.h"
#include "trace/trigger.h"

namespace {

// Settings last as long as the program, but g_state comes and goes: PERF_SetModeAndMethod creates
// it when a mode is switched on and frees it when the mode becomes Off. Functions that work on
// entries therefore test g_state first and do nothing without it.
PerfSettings g_settings;
std::unique_ptr<PerfState> g_state;
PerfHooks g_hooks;
PerfCommandTables g_tables;

// The program's reset: the settings of start-up and no state.  The hooks
// and the command tables stay as start-up registered them.
void PerfModuleReset() {
  g_state.reset();
  g_settings = PerfSettings{};
}
KvnResetRegistration g_perfReset(PerfModuleReset);

// Back-ends that can read the program counter while the target runs.
constexpr std::uint32_t kPcSnoopBackEnds = 0x808070u;

// The mark codes: a 6-bit Gray code, read as 64 values (or 32 pairs).
constexpr std::int32_t Gray(int i) { return i ^ (i >> 1); }

bool HasSnooper() { return (PERF_FeatureFlags() & kPerfFeatureBusSnooper) != 0; }

// Only the kCmdLocked bit changes. The table walks below stop at the first row whose flags are 0,
// so a row needs some other flag besides the lock; otherwise unlocking it would turn it into the
// end of its table.
void SetLock(CommandEntry* row, bool locked) {
  if (!row) return;
  if (locked)
    row->flags |= kCmdLocked;
  else
    row->flags &= ~kCmdLocked;
}

bool SameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Every row of a table with that short or long name.
template <typename F>
void ForRows(CommandEntry* table, const char* name, F f) {
  if (!table) return;
  for (CommandEntry* row = table; row->flags != 0; ++row)
    if (SameName(row->shortName, name) || SameName(row->longName, name)) f(row);
}

// Matches rows by their value instead of their name. Accept rows and rows named _ok_ are passed
// over even if the number fits, so locking method 0, for instance, cannot catch such a row that
// also carries 0.
template <typename F>
void ForValue(CommandEntry* table, std::uintptr_t value, F f) {
  if (!table) return;
  for (CommandEntry* row = table; row->flags != 0; ++row)
    if (CBF_Kind(*row) != kCmdAccept && !SameName(row->shortName, "_ok_") && row->value == value) f(row);
}

void ClearTableLocks(CommandEntry* table) {
  if (!table) return;
  for (CommandEntry* row = table; row->flags != 0; ++row) row->flags &= ~kCmdLocked;
}

// Picks the address and size that the value modes sample. The snoop address is the default; Task
// mode replaces it with the location of the current task's magic, but only if a positive size
// comes back, so a failed lookup leaves the snoop address in place. The access is resolved last,
// for whichever address was chosen.
void SetupValueAddress() {
  PerfSettings& s = g_settings;
  s.valueAddress = s.snoopAddress;
  s.valueSize = s.snoopSize;
  if (s.mode == PerfMode::Task) {
    AddressValue magic{};
    const int size = TASK_GetCurrentMagic(magic);
    if (size > 0) {
      s.valueAddress = magic;
      s.valueSize = static_cast<std::uint32_t>(size);
    }
  }
  EMU_ResolveDataAccess(&s.valueAddress);
}

void UpdateIstatRegistration() {
  PerfSettings& s = g_settings;
  // A negative slot means the sampler is not on the idle list. Looking it up first keeps a
  // repeated call in Istat mode from adding it a second time, and makes the call harmless in other
  // modes when it was never added.
  const int slot = SYS_FindIdle(&PERF_IstatSampler);
  if (s.mode == PerfMode::Istat) {
    PERF_IstatOpen();
    if (slot < 0) SYS_AddIdle(&PERF_IstatSampler);
    s.istatRegistered = 1;
  } else if (slot >= 0) {
    // The sampler leaves the idle list before it is closed, so the list never holds a closed one.
    SYS_RemoveIdle(slot);
    PERF_IstatClose();
    s.istatRegistered = 0;
  }
}

}  // namespace

PerfSettings& PERF_Settings() { return g_settings; }

// Null while no state exists. The pointer must not be kept across a mode change, because switching
// to Off destroys the object; fetch it again instead.
PerfState* PERF_GetState() { return g_state.get(); }

void PERF_SetHooks(const PerfHooks& hooks) { g_hooks = hooks; }

void PERF_SetCommandTables(const PerfCommandTables& tables) { g_tables = tables; }

std::uint32_t PERF_FeatureFlags() { return EMU_FeatureFlags(); }

bool PERF_AnalyzerFitted() { return ANA_Present(); }

bool PERF_AnalyzerReportsLevels() {
  // The levels come with a trigger program that names them.
  if (!ANA_Present()) return false;
  const TriggerProgramInfo& info = ANA_TriggerProgramInfo();
  if (!info.known) return false;
  for (const char* name : info.levelNames)
    if (name) return true;
  return false;
}

// One matching bit is enough: mode flags of 0x10 qualify, 0x08 do not.
bool PERF_CanSnoopPc() { return (EMU_ModeFlags() & kPcSnoopBackEnds) != 0; }

// ---- Mode and method -----------------------------------------------------------------------

void PERF_SetModeAndMethod(PerfMode mode, PerfMethod method) {
  PerfSettings& s = g_settings;
  EMU_SetPendingUpdateFlags(kUpdTrace);
  const std::uint32_t features = PERF_FeatureFlags();
  PERF_UsesTrace() = static_cast<std::uint8_t>(mode != PerfMode::Off &&
                (method == PerfMethod::Trace ||
                 (method == PerfMethod::BusSnoop && !(features & (kPerfFeatureBusSnooper | kPerfFeatureSnoopTrace)))));
  // The combinations that cannot measure take the method that can.
  if (mode == PerfMode::Level) {
    // At most one branch of this chain runs, so a method substituted here is not checked against
    // the later branches.
    method = PerfMethod::Snoop;
  } else if (PERF_IsValueMode(mode) && (method == PerfMethod::Hardware || method == PerfMethod::BusSnoop)) {
    method = PerfMethod::Snoop;
  } else if (mode == PerfMode::Tree && method == PerfMethod::Hardware) {
    method = PerfMethod::BusSnoop;
  } else if ((mode == PerfMode::Program || PERF_IsSymbolic(mode)) &&
             ((method == PerfMethod::Snoop && !PERF_CanSnoopPc()) || method == PerfMethod::Dcc)) {
    // Without a way to read the program counter on the fly, or with Dcc requested, program and
    // symbolic modes use the trace if an analyser is present and otherwise stop the target for
    // each sample.
    method = PERF_AnalyzerFitted() ? PerfMethod::Trace : PerfMethod::StopAndGo;
  }
  if (g_state) {
    g_state->treeModel = ListModel{};
    g_state->treeFilled = 0;
  }
  if (mode != PerfMode::Off) {
    s.method = method;
    if (!g_state) PERF_CreateState();
    PerfState& st = *g_state;
    const bool variant = (ANA_Hardware().variantFlags & 0x40) != 0;
    // There are 64 mark codes. When entries also carry an entry mark, each takes a pair, which
    // leaves room for 32. A capacity of 256 thus gives a limit of 64, or 32 with s.entry set; a
    // smaller capacity wins over both.
    st.limit = std::min(st.capacity, (variant || s.entry) ? 32 : 64);
    s.mode = mode;
    switch (mode) {
      case PerfMode::S10: s.segmentSize = 0x10; break;
      case PerfMode::S100: s.segmentSize = 0x100; break;
      case PerfMode::S1000: s.segmentSize = 0x1000; break;
      case PerfMode::S10000: s.segmentSize = 0x10000; break;
      default: s.segmentSize = 1; break;
    }
    // Counts the segments that cover the 32-bit address space. With a segment size of 0x1000,
    // 0xffffffff / 0x1000 + 1 is 0x100000; with size 1 the result is 0x100000000, which no longer
    // fits 32 bits, hence the 64-bit literal.
    s.segmentCount = 0xffffffffull / s.segmentSize + 1;
    switch (mode) {
      case PerfMode::Level: case PerfMode::Flags: case PerfMode::Module: case PerfMode::FuncMod:
      case PerfMode::S10: case PerfMode::S100: case PerfMode::S1000: case PerfMode::S10000:
      case PerfMode::Distribution: case PerfMode::Task:
        s.entry = 0;
        break;
      default: break;
    }
    if (mode == PerfMode::Tree) {
      s.sort = PerfSortOrder::Off;
    } else if (PERF_IsSymbolic(mode) && s.sort != PerfSortOrder::Ratio) {
      s.sort = PerfSortOrder::Off;
    }
    // Program and all symbolic modes share class 1, which PERF_ClearEntries and PERF_AssignCodes
    // test to reserve the "(other)" entry and to hand out Gray codes. It must be set before the
    // clearing below.
    s.modeClass = (mode == PerfMode::Program || PERF_IsSymbolic(mode)) ? 1 : static_cast<std::uint8_t>(mode);
    s.valueType = nullptr;
    SetupValueAddress();
    // Needed even for a state just created: PERF_CreateState cleared it while the previous mode
    // and class were still in the settings, so the reserved entry and the codes may not suit the
    // new mode.
    PERF_ClearEntries();
    PERF_ClearMeasurement();
    st.treeModel = ListModel{};
    st.symbolGeneration = static_cast<std::int32_t>(SYM_SymbolGeneration());
    // The lock is mirrored in bit 0x400 of updateFlags, which PERF_ViewTick reads to choose a full
    // redraw. Both have to change together.
    s.sortAddressLocked = (mode == PerfMode::Level || mode == PerfMode::Flags) ? 1 : 0;
    s.updateFlags = s.sortAddressLocked ? (s.updateFlags | 0x400u) : (s.updateFlags & ~0x400u);
    if (mode == PerfMode::Program) {
      if (g_hooks.reloadProgram) g_hooks.reloadProgram();
    } else {
      st.programFile.clear();
      if (g_hooks.freeProgramText) g_hooks.freeProgramText();
      PERF_BuildEntries();
    }
    // One slot is taken by "(other)", so a limit of 64 leaves 63 for symbols. A scanTotal of 63
    // needs no scanning, 64 does. Since the sort order was reduced above, this can apply only when
    // sorting by ratio.
    s.scan = (PERF_IsSymbolic(mode) && s.sort != PerfSortOrder::Off && st.scanTotal > st.limit - 1) ? 1 : 0;
  } else {
    // Saved only when leaving a real mode, so switching Off twice does not overwrite the
    // remembered mode with Off.
    if (s.mode != PerfMode::Off) s.previousMode = s.mode;
    s.mode = PerfMode::Off;
    s.modeClass = 0;
    if (g_hooks.freeProgramText) g_hooks.freeProgramText();
    // The snooper is stopped while the state still exists; the state is released only afterwards.
    PERF_StopSnooper();
    g_state.reset();
    TRACE_FreeFlowBuffer();
    s.method = method;
  }
  UpdateIstatRegistration();
}

int PERF_Rebuild() {
  if (!g_state) return 0;
  // Runs the full switch with the stored mode and method, so entries are built anew and the values
  // measured so far are lost.
  PERF_SetModeAndMethod(g_settings.mode, g_settings.method);
  return 1;
}

// Works out the locks from the settings and the hardware without touching a command table;
// PERF_UpdateCommandLocks applies the result.
PerfLocks PERF_ComputeLocks() {
  const PerfSettings& s = g_settings;
  PerfLocks l;
  const std::uint32_t features = PERF_FeatureFlags();
  const bool symbolic = PERF_IsSymbolic(s.mode);
  const bool value = PERF_IsValueMode(s.mode);
  const bool pcSnoop = PERF_CanSnoopPc();
  auto lock = [&](PerfMethod m) { l.method[static_cast<int>(m)] = true; };
  if (EMU_System().cpuAccess == kCpuAccessNonstop) lock(PerfMethod::StopAndGo);
  l.modeFlags = true;
  l.modeLevel = !PERF_AnalyzerReportsLevels();
  lock(PerfMethod::Hardware);
  const bool snooper = (features & kPerfFeatureBusSnooper) ||
                       ((features & kPerfFeatureSnoopTrace) && PERF_AnalyzerFitted());
  if (!snooper) lock(PerfMethod::BusSnoop);
  if (s.mode == PerfMode::Level) {
    lock(PerfMethod::BusSnoop);
    lock(PerfMethod::StopAndGo);
    lock(PerfMethod::Trace);
  }
  if (s.mode == PerfMode::Tree) lock(PerfMethod::Hardware);
  if (value) {
    lock(PerfMethod::Hardware);
    lock(PerfMethod::BusSnoop);
  }
  if ((symbolic || s.mode == PerfMode::Istat) && !pcSnoop) lock(PerfMethod::Snoop);
  l.method[static_cast<int>(PerfMethod::Dcc)] = false;
  if (value || s.mode == PerfMode::Level) l.anyAccess = l.preFetch = true;
  if (s.mode != PerfMode::Off) {
    // Compares enum positions, so the order of PerfMethod matters: a method placed after BusSnoop
    // locks preFetch automatically.
    if (static_cast<int>(s.method) > static_cast<int>(PerfMethod::BusSnoop)) l.preFetch = true;
    if (s.method != PerfMethod::Hardware) l.anyAccess = true;
    // Leaves toProgram open only for symbolic modes other than Tree, and while the mode is Off.
    if (!(symbolic && s.mode != PerfMode::Tree)) l.toProgram = true;
  }
  l.entry = true;
  if (symbolic) l.sortAddress = l.sortSymbol = true;
  if (s.mode == PerfMode::Tree || s.mode == PerfMode::Istat) l.sortAddress = l.sortSymbol = l.sortRatio = true;
  if (s.sortAddressLocked) l.sortAddress = true;
  l.scan = !(s.mode == PerfMode::Off || s.mode == PerfMode::Program || (symbolic && s.mode != PerfMode::Tree));
  return l;
}

void PERF_UpdateCommandLocks() {
  const PerfLocks l = PERF_ComputeLocks();
  // The method loop below only ever sets locks. Without this clearing, a method locked under an
  // earlier mode would stay locked after the reason had gone.
  ClearTableLocks(g_tables.method);
  ClearTableLocks(g_tables.sort);
  ForRows(g_tables.perf, "TP", [](CommandEntry* r) { SetLock(r, false); });
  ForRows(g_tables.perf, "AA", [](CommandEntry* r) { SetLock(r, false); });
  ForRows(g_tables.perf, "PF", [](CommandEntry* r) { SetLock(r, false); });
  // The bound has to match the size of PerfLocks::method and the values used in the method table,
  // so a new method needs a change here too.
  for (int m = 0; m < 6; ++m)
    if (l.method[m]) ForValue(g_tables.method, static_cast<std::uintptr_t>(m), [](CommandEntry* r) { SetLock(r, true); });
  ForValue(g_tables.mode, static_cast<std::uintptr_t>(PerfMode::Flags), [&](CommandEntry* r) { SetLock(r, l.modeFlags); });
  ForValue(g_tables.mode, static_cast<std::uintptr_t>(PerfMode::Level), [&](CommandEntry* r) { SetLock(r, l.modeLevel); });
  ForRows(g_tables.perf, "TP", [&](CommandEntry* r) { SetLock(r, l.toProgram); });
  ForRows(g_tables.perf, "AA", [&](CommandEntry* r) { SetLock(r, l.anyAccess); });
  ForRows(g_tables.perf, "PF", [&](CommandEntry* r) { SetLock(r, l.preFetch); });
  ForRows(g_tables.perf, "E", [&](CommandEntry* r) { SetLock(r, l.entry); });
  ForRows(g_tables.perf, "SCAN", [&](CommandEntry* r) { SetLock(r, l.scan); });
  ForValue(g_tables.sort, static_cast<std::uintptr_t>(PerfSortOrder::Address), [&](CommandEntry* r) { SetLock(r, l.sortAddress); });
  ForValue(g_tables.sort, static_cast<std::uintptr_t>(PerfSortOrder::Symbol), [&](CommandEntry* r) { SetLock(r, l.sortSymbol); });
  ForValue(g_tables.sort, static_cast<std::uintptr_t>(PerfSortOrder::Ratio), [&](CommandEntry* r) { SetLock(r, l.sortRatio); });
}

void PERF_LockListItems() {
  for (const char* name : {"AVERAGE", "DAVERAGE", "PASSES", "ENTRYS"})
    ForRows(g_tables.listItems, name, [](CommandEntry* r) { SetLock(r, true); });
  const bool breakLocked = !(PERF_FeatureFlags() & kPerfFeatureSnoopTrace);
  ForRows(g_tables.listItems, "BREAK", [&](CommandEntry* r) { SetLock(r, breakLocked); });
}

void PERF_Reset() {
  PerfSettings& s = g_settings;
  s.entry = 0;
  s.modeClass = 0;
  // Set before PERF_SetModeAndMethod is called, so that its Off branch sees no active mode and
  // leaves previousMode as it was.
  s.mode = PerfMode::Off;
  const std::uint32_t features = PERF_FeatureFlags();
  PerfMethod method = PerfMethod::StopAndGo;
  // Order of preference: bus snooping, then reading the program counter on the fly, and
  // stop-and-go when neither is available.
  if ((features & kPerfFeatureBusSnooper) || ((features & kPerfFeatureSnoopTrace) && PERF_AnalyzerFitted()))
    method = PerfMethod::BusSnoop;
  else if (PERF_CanSnoopPc())
    method = PerfMethod::Snoop;
  s.mmuSpaces = 0;
  s.entrySize = 12;
  s.gate = 1000;
  s.rangeStart = AddressValue{0, kPerfDefaultAccess};
  s.rangeEnd = AddressValue{0xffffffffu, kPerfDefaultAccess};
  s.sort = PerfSortOrder::Off;
  s.scan = 0;
  s.anyAccess = 0;
  s.preFetch = 1;
  s.rangeHasSpace = 0;
  PERF_SetModeAndMethod(PerfMode::Off, method);
  PERF_LockListItems();
  // Comes last because the locks are derived from the mode and method just stored.
  PERF_UpdateCommandLocks();
}

void PERF_SystemReset() { PERF_Reset(); }

// ---- The entry table -----------------------------------------------------------------------

void PERF_CreateState() {
  g_state = std::make_unique<PerfState>();
  // The slots must exist before the clearing, which runs over limit and capacity. The new state
  // has capacity 0, so the restrictions for a table already in use do not apply to this first
  // growth.
  PERF_GrowEntries(kPerfInitialSlots);
  PERF_ClearEntries();
  PERF_ClearMeasurement();
  g_state->programFile.clear();
}

// Makes n slots usable and returns 1, or returns 0 and leaves the table as it was. Capacity is
// what is allocated, limit is what may be used; storage never shrinks on success. A table that
// already has slots cannot be resized under the Hardware method.
int PERF_GrowEntries(int n) {
  if (!g_state || n < 0) return 0;
  PerfState& st = *g_state;
  const PerfSettings& s = g_settings;
  if (st.capacity > 0) {
    if (s.method == PerfMethod::Hardware) return 0;
    if (n > st.capacity) {
      // Doubles until n fits: capacity 64 with n = 100 gives 128. The count is 64 bits wide so
      // doubling cannot overflow, and the cap of one above the maximum still fails the size check
      // further down.
      std::int64_t c = st.capacity;
      while (c < n) c *= 2;
      n = static_cast<int>(std::min<std::int64_t>(c, kPerfMaxSlots + 1LL));
    }
    if (s.method == PerfMethod::BusSnoop && HasSnooper() && n > kPerfMaxSnooperSlots) return 0;
  }
  // Enough is allocated already, so only the usable part changes.
  if (st.capacity >= n) {
    st.limit = n;
    return 1;
  }
  if (n > kPerfMaxSlots) return 0;
  try {
    st.entries.resize(static_cast<std::size_t>(n));
    st.displayOrder.resize(static_cast<std::size_t>(n), 0);
    st.addressOrder.resize(static_cast<std::size_t>(n), 0);
    st.counters.resize(static_cast<std::size_t>(n), 0);
    st.secondCounters.resize(static_cast<std::size_t>(n), 0);
  } catch (const std::bad_alloc&) {
    // Keep the table consistent at its old capacity.
    const auto c = static_cast<std::size_t>(st.capacity);
    // Some vectors may have grown before the failure. Cutting them back allocates nothing, so this
    // cannot fail in the same way.
    st.entries.resize(c);
    st.displayOrder.resize(c);
    st.addressOrder.resize(c);
    st.counters.resize(c);
    st.secondCounters.resize(c);
    return 0;
  }
  st.capacity = st.limit = n;
  return 1;
}

void PERF_ClearEntries() {
  if (!g_state) return;
  PerfState& st = *g_state;
  const PerfSettings& s = g_settings;
  st.count = 0;
  st.programmed = 0;
  for (int i = 0; i < st.limit; ++i) {
    PerfEntry& e = st.entries[static_cast<std::size_t>(i)];
    e.displayName[0] = 0;
    e.fullName[0] = 0;
    e.nameLength = 0;
    e.markCode = e.entryMarkCode = 0;
    e.entrySize = 0;
  }
  if (st.limit > 0 && (s.modeClass == 1 || s.mode == PerfMode::Distribution || s.mode == PerfMode::Task ||
                       s.mode == PerfMode::VarState)) {
    // Slot 0 is reserved for whatever no other entry covers. It has no range of its own and is
    // marked as not programmed, and count starts at 1 so that real entries follow it.
    PerfEntry& other = st.entries[0];
    std::strcpy(other.displayName, "(other)");
    other.nameLength = 7;
    other.start = other.end = 0;
    other.startAccess = other.endAccess = 0;
    other.programmedStart = kPerfNotProgrammed;
    other.programmedEnd = 0;
    st.count = 1;
  }
  st.scanFirst = st.windowFirst = st.scanNext = 0;
  PERF_AssignCodes();
}

void PERF_AssignCodes() {
  if (!g_state) return;
  PerfState& st = *g_state;
  const PerfSettings& s = g_settings;
  for (int i = 0; i < st.capacity; ++i) {
    PerfEntry& e = st.entries[static_cast<std::size_t>(i)];
    if (s.modeClass != 1) {
      e.markCode = i;
      e.entryMarkCode = 0;
    } else if (i < 64) {
      // With entry marks, slot i takes the neighbouring codes 2i and 2i+1, which differ in one
      // bit: slot 3 gets Gray(6) = 5 as entry mark and Gray(7) = 4 as mark. Slot 0 has no entry
      // mark and keeps Gray(0) = 0.
      if (s.entry && i > 0 && i < 32) {
        e.entryMarkCode = Gray(2 * i);
        e.markCode = Gray(2 * i + 1);
      } else {
        e.markCode = Gray(i);
        e.entryMarkCode = 0;
      }
    }
  }
}

void PERF_ResetEntryValues(int index) {
  if (!g_state || index < 0 || index >= g_state->capacity) return;
  PerfEntry& e = g_state->entries[static_cast<std::size_t>(index)];
  e.gateCredit = 0;
  e.accumulatedTime = e.time = 0;
  e.daverage = 0;
  e.average = 0;
  e.gateSamples = 0;
  e.hits = 0;
  e.gateEntries = 0;
  e.entrys = 0;
  e.dratio = e.ratio = 0;
  e.watchTime = 0;
  // PERF_DrawView shows values only for kPerfMeasured, so a reset entry appears blank until it is
  // measured again.
  e.state = kPerfNew;
}

void PERF_ResetValues() {
  PerfSettings& s = g_settings;
  // Set before the test for a state, so the interval returns to its default even when nothing is
  // being measured.
  s.sampleInterval = kPerfDefaultInterval;
  if (!g_state) return;
  PerfState& st = *g_state;
  st.nextDeadline = 0;
  st.readoutError = 0;
  st.errorAddress = 0;
  st.scansDone = 0;
  st.totalTime = 0;
  st.gateMicros = 0;
  st.totalSamples = 0;
  st.gateSamples = 0;
  for (int i = 0; i < st.capacity; ++i) {
    const auto u = static_cast<std::size_t>(i);
    // Display order starts as slot order, and covers the whole capacity so that slots beyond the
    // current limit are valid if it rises later.
    st.displayOrder[u] = i;
    st.counters[u] = st.secondCounters[u] = 0;
    PERF_ResetEntryValues(i);
  }
}

void PERF_StartTimeBases() {
  PerfSettings& s = g_settings;
  // Takes new reference points from all three clocks and zeroes the totals with them, so that no
  // time from before the clearing enters the next measurement.
  s.lastEvaluationMs = OS_GetTimeMs();
  s.lastRunTime = EMU_GetRunTime();
  s.lastHostTicks = OS_GetTimebaseTicks();
  s.runTime = s.hostTime = 0;
  s.samples = 0;
  s.fails = 0;
}

void PERF_ClearMeasurement() {
  PERF_ResetValues();
  PERF_StartTimeBases();
  if (g_settings.mode == PerfMode::Istat) {
    // Closing and reopening makes the sampler start afresh too, in step with the cleared values.
    PERF_IstatClose();
    PERF_IstatOpen();
  }
}

// Breakpoints: the main table, its change operations and the services of the
// stop handling.
#include "emu/emubreak.h"

#include "emu/emubreakcmd.h"
#include "emu/emustep.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "emu/emuaddr.h"
#include "emu/emubpmap.h"
#include "emu/emucore.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emuflag.h"
#include "emu/emusymhooks.h"

namespace {

// State shared by the operations below. Most of them empty the change log, edit the main table,
// then plan and commit. The cleanup flag tells EMU_DropTemporaryBreakpoints that there may be
// temporaries to drop or suspended entries to restore, so code that creates either must set it.
struct BreakState {
  BreakpointTable main;
  BreakpointTable changeLog;
  std::uint32_t lastId = 0;
  bool cleanup = false;
  int dataLevel = 0;
  int lastData = -1;  // slot of the last data breakpoint noted
  std::vector<StepExit> stepExits;
  // Offset 0xFFFFFFFF marks the fallback as unset, which lets EMU_CollectStepExit fill it with the
  // first pair it is given.
  StepExit stepFallback{0xFFFFFFFFu, 0};
};
BreakState g_bp;
// Assigning a fresh value restores the member initialisers in one step. A field added to
// BreakState is covered without further work, while g_mergeMask lies outside it and keeps its
// value.
void BreakReset() { g_bp = BreakState{}; }
KvnResetRegistration g_bpReset(BreakReset);

std::uint32_t g_mergeMask = 0xFFFFFFFFu;

// Callers widen unsigned 32-bit words to 64 bits before subtracting, so the difference cannot wrap
// and its sign is the true order.
int Sign(std::int64_t d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

bool Running() { return EMU_RunState() != 0; }

// Must run before the entry is altered or freed, because the log is to hold the old contents.
// While the target is stopped nothing is logged.
void LogChange(const BreakpointEntry& e) {
  if (Running()) EMU_AppendBreakpointEntry(g_bp.changeLog, e);
}

// The commit acts on what planning has just decided, so the two must stay in this order.
void PlanAndCommit(int flags) {
  EMU_PlanBreakpoints(flags);
  EMU_CommitBreakpointChange();
}

// Both ranges include their end address: 0x100 to 0x10F and 0x10F to 0x120 overlap by one address.
bool Overlaps(const BreakpointEntry& e, std::uint32_t s, std::uint32_t end) {
  return e.start.offset <= end && s <= e.end.offset;
}

// The implementation filter of the delete and enable operations.
bool PassesFilter(const BreakpointEntry& e, std::uint32_t flags) {
  // 0x1C00 is the sum of the Onchip, Soft and Hard option bits (0x400, 0x800, 0x1000), which the
  // flags word reuses. With none of them given, every entry passes. With several, one match is
  // enough, either with the implementation requested in the options or with the one planning chose
  // in the state.
  if (!(flags & 0x1C00)) return true;
  if ((flags & 0x1000) && ((e.options & kBpOptHard) || (e.state & kBpStateHard))) return true;
  if ((flags & 0x400) && ((e.options & kBpOptOnchip) || (e.state & kBpStateOnchip))) return true;
  // Entries realised only as analyzer events count as software here, so a Soft filter catches them
  // too.
  if ((flags & 0x800) && ((e.options & kBpOptSoft) || (e.state & (kBpStateSoft | kBpStateEvent)))) return true;
  return false;
}

// The space is compared only when the caller asks for it and space ids are in use; otherwise equal
// offsets in different spaces are treated alike.
bool SameSpaceFilter(const BreakpointEntry& e, const AddressValue& s, std::uint32_t flags) {
  return !(flags & kBpDelSameSpace) || !EMU_SpaceIdsInUse() || EMU_SpaceId(e.start) == EMU_SpaceId(s);
}

}  // namespace

// ---- Tables -----------------------------------------------------------------------------------

BreakpointTable& EMU_MainBreakpointTable() { return g_bp.main; }
std::vector<BreakpointEntry>& EMU_Breakpoints() { return g_bp.main.entries; }
BreakpointTable& EMU_BreakpointChangeLog() { return g_bp.changeLog; }
std::uint32_t EMU_LastBreakpointId() { return g_bp.lastId; }

// Terms are compared position by position, so the same terms in another order count as different.
// The used and placed marks are bookkeeping and are left out of the comparison.
bool EMU_SameDataCondition(const BreakpointDataCondition& a, const BreakpointDataCondition& b) {
  if (a.terms.size() != b.terms.size() || a.width != b.width || a.flags != b.flags) return false;
  for (std::size_t i = 0; i < a.terms.size(); ++i) {
    const BreakpointDataTerm& x = a.terms[i];
    const BreakpointDataTerm& y = b.terms[i];
    if (x.kind != y.kind || x.a != y.a || x.b != y.b) return false;
  }
  return true;
}

bool EMU_SpaceIdsInUse() { return EMU_Symbols().spaceMode() != 0; }
// The space id is the low 16 bits of the access word; the upper bits play no part in space
// comparisons.
std::uint32_t EMU_SpaceId(const AddressValue& address) { return address.access & 0xFFFFu; }

// The search starts at freeCursor, below which no slot is free. The returned slot still has state
// 0 and counts as free until the caller stores an entry with a non-zero state. Appending may
// reallocate the vector, which invalidates references and pointers into it.
std::size_t EMU_AllocBreakpointEntry(BreakpointTable& t) {
  for (std::size_t i = t.freeCursor; i < t.entries.size(); ++i) {
    if (t.entries[i].state == 0) {
      t.freeCursor = i + 1;
      return i;
    }
  }
  // Set before the append, so the +1 makes the cursor equal to the new size. The next search then
  // finds nothing to scan and appends at once, unless a slot has been freed meanwhile.
  t.freeCursor = t.entries.size() + 1;
  if (t.entries.size() == t.entries.capacity()) t.entries.reserve(2 * t.entries.size() + 16);
  t.entries.emplace_back();
  return t.entries.size() - 1;
}

// Appends without looking for a free slot, so existing slot numbers keep their meaning during a
// walk. The entry must not be an element of the same table, because the reserve can move the
// storage before the copy is made.
std::size_t EMU_AppendBreakpointEntry(BreakpointTable& t, const BreakpointEntry& entry) {
  if (t.entries.size() == t.entries.capacity()) t.entries.reserve(2 * t.entries.size() + 16);
  t.entries.push_back(entry);
  return t.entries.size() - 1;
}

void EMU_FreeBreakpointEntry(BreakpointTable& t, std::size_t slot) {
  if (slot >= t.entries.size()) return;
  // The default entry has state 0, which is what marks the slot free. Slots are not erased, so the
  // indexes of other entries stay valid, but the sorted list may still name this slot until the
  // next sort.
  t.entries[slot] = BreakpointEntry{};
  t.freeCursor = std::min(t.freeCursor, slot);
}

// Rebuilds the list from the used slots and leaves the entries where they are. Entries that
// compare equal come out in no particular order, as std::sort is not stable. The list is a
// snapshot: later additions and removals do not show in it.
void EMU_SortBreakpointTable(BreakpointTable& t, BreakpointComparator compare) {
  t.sorted.clear();
  for (std::size_t i = 0; i < t.entries.size(); ++i)
    if (t.entries[i].state != 0) t.sorted.push_back(static_cast<std::uint32_t>(i));
  std::sort(t.sorted.begin(), t.sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
    return compare(t.entries[a], t.entries[b]) < 0;
  });
  t.listCursor = 0;
}

void EMU_ClearBreakpointTable(BreakpointTable& t) { t = BreakpointTable{}; }

// A condition without terms marks a reusable place, so a stored condition needs at least one term
// to keep its index. Indexes stay stable because places are reused and not erased.
int EMU_StoreDataCondition(BreakpointTable& t, const BreakpointDataCondition& c) {
  for (std::size_t i = 0; i < t.conditions.size(); ++i) {
    if (t.conditions[i].terms.empty()) {
      t.conditions[i] = c;
      return static_cast<int>(i);
    }
  }
  t.conditions.push_back(c);
  return static_cast<int>(t.conditions.size() - 1);
}

// Equal conditions share one index, so altering a stored condition affects each entry that refers
// to it. Use EMU_StoreDataCondition when a private copy is needed.
int EMU_InternDataCondition(BreakpointTable& t, const BreakpointDataCondition& c) {
  for (std::size_t i = 0; i < t.conditions.size(); ++i)
    if (!t.conditions[i].terms.empty() && EMU_SameDataCondition(t.conditions[i], c)) return static_cast<int>(i);
  return EMU_StoreDataCondition(t, c);
}

void EMU_NormalizeBreakpointRange(AddressValue* start, AddressValue* end, std::uint32_t types) {
  for (AddressValue* a : {start, end}) {
    if (!a) continue;
    // One program bit decides for the whole word: Program together with Read (0x9) is resolved as
    // a program access. Either pointer may be null and is then skipped.
    if (types & kBpProgramKinds) {
      EMU_ResolveProgramAccess(a);
    } else {
      EMU_ResolveDataAccess(a);
    }
  }
}

// ---- Comparators --------------------------------------------------------------------------------

int EMU_CompareBreakpoints(const BreakpointEntry& a, const BreakpointEntry& b) {
  if (EMU_SpaceIdsInUse() && EMU_SpaceId(a.start) != EMU_SpaceId(b.start))
    return EMU_SpaceId(a.start) < EMU_SpaceId(b.start) ? -1 : 1;
  if (a.start.offset != b.start.offset) return a.start.offset < b.start.offset ? -1 : 1;
  if (a.types != b.types) return Sign(static_cast<std::int64_t>(a.types) - static_cast<std::int64_t>(b.types));
  if (a.options != b.options)
    return Sign(static_cast<std::int64_t>(a.options) - static_cast<std::int64_t>(b.options));
  if (a.end.offset != b.end.offset) return a.end.offset < b.end.offset ? -1 : 1;
  return 0;
}

int EMU_CompareByAddress(const BreakpointEntry& a, const BreakpointEntry& b) {
  if (EMU_SpaceIdsInUse() && EMU_SpaceId(a.start) != EMU_SpaceId(b.start))
    return EMU_SpaceId(a.start) < EMU_SpaceId(b.start) ? -1 : 1;
  if (a.start.offset != b.start.offset) return a.start.offset < b.start.offset ? -1 : 1;
  return 0;
}

// Groups equal type words together, then orders by address. Unlike EMU_CompareBreakpoints it
// compares the space id even when space ids are not in use.
int EMU_CompareByTypes(const BreakpointEntry& a, const BreakpointEntry& b) {
  if (a.types != b.types) return Sign(static_cast<std::int64_t>(a.types) - static_cast<std::int64_t>(b.types));
  if (EMU_SpaceId(a.start) != EMU_SpaceId(b.start)) return EMU_SpaceId(a.start) < EMU_SpaceId(b.start) ? -1 : 1;
  if (a.start.offset != b.start.offset) return a.start.offset < b.start.offset ? -1 : 1;
  if (a.end.offset != b.end.offset) return a.end.offset < b.end.offset ? -1 : 1;
  return 0;
}

void EMU_SetMergeMask(std::uint32_t mask) { g_mergeMask = mask; }

// The result depends on g_mergeMask, so EMU_SetMergeMask must be called before a sort with this
// comparator, and the mask must not change during the sort.
int EMU_CompareMaskedFirst(const BreakpointEntry& a, const BreakpointEntry& b) {
  const bool ma = (a.types & g_mergeMask) != 0;
  const bool mb = (b.types & g_mergeMask) != 0;
  if (ma != mb) return ma ? -1 : 1;
  if (EMU_SpaceId(a.start) != EMU_SpaceId(b.start)) return EMU_SpaceId(a.start) < EMU_SpaceId(b.start) ? -1 : 1;
  if (a.start.offset != b.start.offset) return a.start.offset < b.start.offset ? -1 : 1;
  return 0;
}

// ---- Setting --------------------------------------------------------------------------------------

void EMU_SetBreakpoint(const BreakpointSetArgs& args) {
  EMU_ClearBreakpointTable(g_bp.changeLog);
  BreakpointEntry e;
  e.start = args.start;
  e.end = args.hasEnd ? args.end : args.start;
  e.range = args.hasEnd ? 1 : 0;
  // These two bits steer this call only and must not reach the table; args.options is consulted
  // for them below.
  e.options = args.options & ~(kBpArgNoPlan | kBpArgUndoOnFailure);
  e.state = kBpStateNew;
  e.identifier = EMU_PlanningGeneration();
  g_bp.lastId = e.identifier;
  std::uint32_t types = args.types;
  // A named kind takes over the access bits as qualifiers. Alpha with Program, 0x21, becomes types
  // 0x20 and qualifiers 0x1, so the entry counts as Alpha and not as a program breakpoint.
  if ((types & kBpNamedKinds) && (types & kBpQualifierKinds)) {
    e.qualifiers = types & kBpQualifierKinds;
    types &= ~kBpQualifierKinds;
  }
  // A spot bit beside an access kind turns into an option: 0x5 becomes types 0x1 plus kBpOptSpot.
  // A spot bit alone stays a type, as it does beside a named kind, whose qualifiers have already
  // left the word.
  if ((types & kBpSpotType) && (types & kBpQualifierKinds)) {
    types &= ~kBpSpotType;
    e.options |= kBpOptSpot;
  }
  e.types = types;
  // The qualifiers are included because a named kind has no program bit of its own; without them
  // Alpha with Program would be resolved as a data access.
  EMU_NormalizeBreakpointRange(&e.start, &e.end, types | e.qualifiers);
  if ((e.options & kBpOptData) && args.data) e.data = *args.data;
  if ((e.options & kBpOptCondition) && args.condition) {
    e.condition = std::string(args.condition).substr(0, kBpConditionTextMax);
    e.conditionKind = args.conditionKind;
  }
  if ((e.options & kBpOptCommand) && args.commands) {
    e.commands = std::string(args.commands).substr(0, kBpCommandBlockMax);
    e.commandResume = args.commandResume;
  }
  if (e.options & kBpOptCount) {
    e.count = 0;
    e.countFlag = false;
    e.countLimit = args.count;
    if (args.countExpression) e.countExpression = args.countExpression;
  }
  if (e.options & kBpOptTask) e.task = args.task;
  if (args.function) e.function = args.function;
  if (args.addressText) e.addressText = args.addressText;
  if (e.types & kBpValueKinds) {
    // A single value fills both ends, so the pair always forms a valid range of one value;
    // valueRange is set only when a second value is given.
    if (args.dataValue) e.dataValue = e.dataValue2 = *args.dataValue;
    if (args.dataValue2) {
      e.dataValue2 = *args.dataValue2;
      e.valueRange = 1;
    }
  }
  if (e.options & kBpOptTemporary) g_bp.cleanup = true;
  const std::size_t slot = EMU_AllocBreakpointEntry(g_bp.main);
  g_bp.main.entries[slot] = e;
  // The entry stays marked as new and changed, so a caller that sets several breakpoints can plan
  // once at the end.
  if (args.options & kBpArgNoPlan) return;
  int flags = (e.options & kBpOptStep) ? kBpPlanQuiet : 0;
  // Keeping duplicates prevents the failed entry from being folded into an equal older one, which
  // the undo could then remove in its place.
  if (args.options & kBpArgUndoOnFailure) flags |= kBpPlanKeepDuplicates;
  EMU_PlanBreakpoints(flags);
  if ((args.options & kBpArgUndoOnFailure) && EMU_PlanResult() < 0) {
    // The slot may have moved by merging; find the entry by its contents.
    for (std::size_t i = 0; i < g_bp.main.entries.size(); ++i) {
      BreakpointEntry& x = g_bp.main.entries[i];
      if (x.state != 0 && x.identifier == e.identifier && x.start.offset == e.start.offset &&
          x.end.offset == e.end.offset && x.types == e.types && x.options == e.options && (x.state & kBpStateChanged)) {
        EMU_FreeBreakpointEntry(g_bp.main, i);
        break;
      }
    }
    // The remaining entries must be planned again, since the failed plan was built with the
    // removed entry. This run may succeed, so the failure is put back afterwards for callers that
    // read EMU_PlanResult.
    EMU_PlanBreakpoints(flags);
    EMU_SetPlanResult(-1);
  }
  EMU_CommitBreakpointChange();
}

void EMU_SetBreakpointSimple(const AddressValue& start, const AddressValue* end, std::uint32_t types) {
  BreakpointSetArgs a;
  a.start = start;
  if (end) {
    a.end = *end;
    a.hasEnd = true;
  }
  a.types = types;
  EMU_SetBreakpoint(a);
}

// The step option makes planning quiet, so the caller has to test the returned value to learn of a
// failure.
std::uint32_t EMU_SetTemporaryBreakpoint(const AddressValue& address) {
  BreakpointSetArgs a;
  a.start = address;
  a.types = kBpProgram;
  a.options = kBpOptTemporary | kBpOptStep;
  EMU_SetBreakpoint(a);
  return EMU_PlanResult() < 0 ? 0xFFFFFFFFu : 0;
}

void EMU_SetTemporaryBreakpointOfType(std::uint32_t types, const AddressValue& address) {
  BreakpointSetArgs a;
  a.start = address;
  a.types = types;
  a.options = kBpOptTemporary;
  EMU_SetBreakpoint(a);
}

// Sets a temporary program breakpoint and starts the update of the target at once. Without the
// step option, planning is not quiet, unlike in EMU_SetTemporaryBreakpoint.
void EMU_RunToAddress(const AddressValue& address) {
  BreakpointSetArgs a;
  a.start = address;
  a.types = kBpProgram;
  a.options = kBpOptTemporary;
  EMU_SetBreakpoint(a);
  EMU_UpdateBreakpointsInTarget(0x400);
}

void EMU_SetBreakpointEntry(std::uint32_t types, int kind, const SymbolRecord& record) {
  const EmuSymbol s = EMU_Symbols().symbolOf(&record);
  const AddressValue start{s.start, s.access};
  const AddressValue end{s.end, s.access};
  EMU_SetBreakpointSimple(start, kind == kBpEntryRange ? &end : nullptr, types);
}

// ---- Deleting ------------------------------------------------------------------------------------------

void EMU_DeleteBreakpoint(const AddressValue& start, const AddressValue* end, std::uint32_t types,
                          std::uint32_t flags) {
  EMU_ClearBreakpointTable(g_bp.changeLog);
  AddressValue s = start;
  AddressValue e = end ? *end : start;
  EMU_NormalizeBreakpointRange(&s, &e, types);
  BreakpointTable& t = g_bp.main;
  EMU_SortBreakpointTable(t, &EMU_CompareBreakpoints);
  // The walk covers the entries as listed when it begins; pieces appended
  // on the way are not visited.  Slots are addressed by index, so growing
  // the table does not disturb the walk.
  const std::vector<std::uint32_t> list = t.sorted;
  for (const std::uint32_t slot : list) {
    {
      // The reference lives only in this block, because the appends below may move the table and
      // leave it dangling.
      const BreakpointEntry& x = t.entries[slot];
      if (!(x.types & types) || !Overlaps(x, s.offset, e.offset) || !SameSpaceFilter(x, s, flags) ||
          !PassesFilter(x, flags))
        continue;
      LogChange(x);
    }
    if (t.entries[slot].start.offset < s.offset) {
      BreakpointEntry piece = t.entries[slot];
      // The entry starts below s.offset, so s.offset is at least 1 and the subtraction cannot
      // wrap. The same reasoning covers the addition for the upper piece.
      piece.end = AddressValue{s.offset - 1, s.access};
      piece.range = 1;
      piece.state |= kBpStateChanged;
      // The piece is a new entry that has not been written itself, so it must not inherit the mark
      // of being in the target.
      piece.state &= static_cast<std::uint16_t>(~kBpStateInTarget);
      EMU_AppendBreakpointEntry(t, piece);
      t.entries[slot].start.offset = s.offset;
    }
    if (t.entries[slot].end.offset > e.offset) {
      BreakpointEntry piece = t.entries[slot];
      piece.start = AddressValue{e.offset + 1, e.access};
      piece.range = 1;
      piece.state |= kBpStateChanged;
      piece.state &= static_cast<std::uint16_t>(~kBpStateInTarget);
      EMU_AppendBreakpointEntry(t, piece);
      t.entries[slot].end.offset = e.offset;
    }
    BreakpointEntry& x = t.entries[slot];
    x.types &= ~(types & 0xFFFFu);
    // Only the low 16 bits hold kinds that keep an entry alive; once they are gone the slot is
    // freed.
    if (!(x.types & 0xFFFFu)) {
      EMU_FreeBreakpointEntry(t, slot);
    } else {
      x.state |= kBpStateChanged;
    }
  }
  if (!(flags & kBpDelNoPlan)) PlanAndCommit(0);
}

void EMU_DeleteBreakpointTypes(const AddressValue& start, const AddressValue& end, std::uint32_t types) {
  EMU_DeleteBreakpoint(start, &end, types, 0);
}

void EMU_DeleteBreakpointEntry(std::uint32_t types, int kind, const SymbolRecord& record) {
  const EmuSymbol s = EMU_Symbols().symbolOf(&record);
  const AddressValue start{s.start, s.access};
  const AddressValue end{s.end, s.access};
  EMU_DeleteBreakpoint(start, kind == kBpEntryRange ? &end : nullptr, types, 0);
}

// Adds to the change log without emptying it, so the caller clears it first when the log should
// hold this deletion alone. The reference denotes a free slot, or something else, after the call.
void EMU_DeleteBreakpointNow(BreakpointEntry& entry) {
  LogChange(entry);
  entry.types &= ~0xFFFFu;
  entry.state = 0;
  const std::ptrdiff_t slot = &entry - g_bp.main.entries.data();
  if (slot >= 0 && static_cast<std::size_t>(slot) < g_bp.main.entries.size())
    EMU_FreeBreakpointEntry(g_bp.main, static_cast<std::size_t>(slot));
  PlanAndCommit(0);
}

int EMU_DeleteBreakpointById(std::uint32_t identifier) {
  BreakpointTable& t = g_bp.main;
  EMU_SortBreakpointTable(t, &EMU_CompareBreakpoints);
  for (const std::uint32_t slot : t.sorted) {
    if (t.entries[slot].identifier == identifier) {
      EMU_ClearBreakpointTable(g_bp.changeLog);
      EMU_DeleteBreakpointNow(t.entries[slot]);
      // Leaving at once is required: the planning run may have re-sorted the list this loop walks.
      // Only the first entry in table order with this identifier is deleted.
      return 0;
    }
  }
  return -1;
}

void EMU_DeleteBreakpointsWithOptions(std::uint32_t bits) {
  EMU_ClearBreakpointTable(g_bp.changeLog);
  BreakpointTable& t = g_bp.main;
  for (std::size_t i = 0; i < t.entries.size(); ++i) {
    BreakpointEntry& e = t.entries[i];
    if (e.state == 0 || !(e.options & bits)) continue;
    LogChange(e);
    if (e.options & kBpOptDisable) {
      e.options &= ~(kBpOptDisable | bits);
    } else {
      EMU_FreeBreakpointEntry(t, i);
    }
  }
  PlanAndCommit(kBpPlanQuiet);
}

// ---- Enabling and disabling ------------------------------------------------------------------------------

void EMU_SetBreakpointDisabled(BreakpointEntry& e, bool disable) {
  const bool is = (e.options & kBpOptDisable) != 0;
  if (is == disable) return;
  LogChange(e);
  if (disable) {
    e.options |= kBpOptDisable;
    // A disabled entry has no implementation. The in-target bit is kept, as it tells what is in
    // target memory at this moment.
    e.state &= static_cast<std::uint16_t>(~kBpStateImplMask);
  } else {
    e.options &= ~kBpOptDisable;
  }
  e.state |= kBpStateChanged;
}

// Works on whole entries: one that overlaps the range by a single address is switched completely,
// whereas EMU_DeleteBreakpoint would split it.
void EMU_EnableBreakpoints(const AddressValue& start, const AddressValue* end, std::uint32_t types,
                           std::uint32_t flags, bool disable) {
  EMU_ClearBreakpointTable(g_bp.changeLog);
  AddressValue s = start;
  AddressValue e = end ? *end : start;
  EMU_NormalizeBreakpointRange(&s, &e, types);
  for (BreakpointEntry& x : g_bp.main.entries) {
    if (x.state == 0 || !(x.types & types) || !Overlaps(x, s.offset, e.offset) || !SameSpaceFilter(x, s, flags) ||
        !PassesFilter(x, flags))
      continue;
    EMU_SetBreakpointDisabled(x, disable);
  }
  if (!(flags & kBpDelNoPlan)) PlanAndCommit(0);
}

void EMU_DisableBreakpointNow(BreakpointEntry& entry) {
  EMU_ClearBreakpointTable(g_bp.changeLog);
  EMU_SetBreakpointDisabled(entry, true);
  PlanAndCommit(0);
}

void EMU_DisableStopBreakpoints() {
  if (Running()) WIN_Error("#emu_nonstop");
  EMU_ClearBreakpointTable(g_bp.changeLog);
  for (BreakpointEntry& e : g_bp.main.entries) {
    if (e.state == 0 || (e.options & kBpOptDisable)) continue;
    // Entries with bus or trace actions are passed over, although their types may be stop kinds.
    if ((e.types & kBpStopKinds) && !(e.options & kBpNoSoftActions)) EMU_SetBreakpointDisabled(e, true);
  }
  PlanAndCommit(0);
}

void EMU_DisableBreakpointsOfSpace(AccessWord access) {
  EMU_ClearBreakpointTable(g_bp.changeLog);
  for (BreakpointEntry& e : g_bp.main.entries) {
    // Compares the full access word, not just the space id in its low half.
    if (e.state == 0 || (e.options & kBpOptDisable) || e.start.access != access) continue;
    EMU_SetBreakpointDisabled(e, true);
  }
  g_bp.cleanup = true;
  PlanAndCommit(0);
}

namespace {
void Suspend(bool spotOnly) {
  EMU_ClearBreakpointTable(g_bp.changeLog);
  for (BreakpointEntry& e : g_bp.main.entries) {
    // Entries that are already disabled must be skipped. Were they marked suspended,
    // EMU_DropTemporaryBreakpoints would enable them later against the user's setting.
    if (e.state == 0 || (e.options & kBpOptDisable)) continue;
    if (spotOnly && !(e.options & kBpOptSpot)) continue;
    LogChange(e);
    e.options |= kBpOptSuspended | kBpOptDisable;
    e.state = static_cast<std::uint16_t>((e.state & ~kBpStateImplMask) | kBpStateChanged);
    g_bp.cleanup = true;
  }
  PlanAndCommit(0);
}
}  // namespace

void EMU_SuspendForByteCodeRun(const AddressValue& start) {
  EMU_ClearBreakpointTable(g_bp.changeLog);
  for (BreakpointEntry& e : g_bp.main.entries) {
    if (e.state == 0 || (e.options & kBpOptDisable)) continue;
    // The program breakpoint at the start counts only when planning has given it an
    // implementation; otherwise it could not stop the run.
    const bool atStart = (e.types & kBpProgram) && e.start.offset == start.offset && (e.state & kBpStateImplMask);
    if (!(e.options & kBpOptTemporary) && !atStart) continue;
    LogChange(e);
    e.options |= kBpOptSuspended | kBpOptDisable;
    e.state = static_cast<std::uint16_t>((e.state & ~kBpStateImplMask) | kBpStateChanged);
    g_bp.cleanup = true;
  }
}

void EMU_SuspendSpotBreakpoints() { Suspend(true); }
void EMU_SuspendAllBreakpoints() { Suspend(false); }

// Passes value through unchanged so that it can end a return statement. Temporaries are removed
// and suspended entries are enabled again, after which the table is planned quietly.
int EMU_DropTemporaryBreakpoints(int value) {
  EMU_ClearStepStackFloor();  // it belongs to the temporaries
  if (!g_bp.cleanup) return value;
  // Cleared before the walk because the walk may set it again for a temporary that was suspended.
  g_bp.cleanup = false;
  EMU_ClearBreakpointTable(g_bp.changeLog);
  BreakpointTable& t = g_bp.main;
  EMU_SortBreakpointTable(t, &EMU_CompareBreakpoints);
  for (const std::uint32_t slot : std::vector<std::uint32_t>(t.sorted)) {
    BreakpointEntry& e = t.entries[slot];
    // A suspended temporary is also disabled, so it escapes this test and is restored below. It
    // gets its own run and is dropped by a later call.
    if ((e.options & kBpOptTemporary) && !(e.options & kBpOptDisable)) {
      LogChange(e);
      EMU_FreeBreakpointEntry(t, slot);
      continue;
    }
    if (e.options & kBpOptSuspended) {
      e.options &= ~(kBpOptSuspended | kBpOptDisable);
      e.state |= kBpStateChanged;
      if (e.options & kBpOptTemporary) g_bp.cleanup = true;
    }
  }
  PlanAndCommit(kBpPlanQuiet);
  return value;
}

void EMU_ReplanAll() {
  for (BreakpointEntry& e : g_bp.main.entries) {
    if (e.state == 0) continue;
    // Hit counters start again from zero, for disabled entries as well.
    e.count = 0;
    e.state = static_cast<std::uint16_t>((e.state & ~kBpStateFallback) | kBpStateChanged);
  }
  EMU_CheckBreakpoints();
}

void EMU_ResetBreakpoints() {
  const bool any = std::any_of(g_bp.main.entries.begin(), g_bp.main.entries.end(),
                               [](const BreakpointEntry& e) { return e.state != 0; });
  if (Running() && any) {
    EMU_ReportError(6);
    EMU_RaiseLastError();
  }
  // The pointer may lead into the table emptied next and would dangle.
  EMU_StopEvaluation().hitEntry = nullptr;
  g_bp.main = BreakpointTable{};
  g_bp.changeLog = BreakpointTable{};
  g_bp.cleanup = false;
  g_bp.lastData = -1;
  EMU_BreakpointMap() = BreakpointTable{};
  EMU_OnchipPlan() = BreakpointTable{};
  EMU_ComparatorPlan() = BreakpointTable{};
  EMU_ResetBreakSelectMasks();
  EMU_PlanBreakpoints(0);
}

void EMU_ResetBreakpointsAndFlagMemory() {
  EMU_ForgetFlagMemoryPlan();
  EMU_ResetBreakpoints();
}

// ---- Queries -------------------------------------------------------------------------------------------

BreakpointEntry* EMU_FindEnabledBreakpoint(const AddressValue& address, std::uint32_t types) {
  BreakpointTable& t = g_bp.main;
  EMU_SortBreakpointTable(t, &EMU_CompareBreakpoints);
  const bool spaces = EMU_SpaceIdsInUse();
  const std::uint32_t key = EMU_SpaceId(address);
  auto holds = [&](const BreakpointEntry& e) {
    return (!spaces || EMU_SpaceId(e.start) == key) && e.start.offset <= address.offset &&
           address.offset <= e.end.offset;
  };
  // Entries starting at or before the address; ranges may hold it from further back.
  for (std::size_t p = 0; p < t.sorted.size(); ++p) {
    BreakpointEntry& e = t.Listed(p);
    if (spaces && EMU_SpaceId(e.start) != key) continue;
    // Starts rise within a space, so no later entry of this space can hold the address. Entries of
    // other spaces have been skipped before this test and do not end the search.
    if (e.start.offset > address.offset) break;
    if (holds(e) && (e.types & types) && !(e.options & kBpOptDisable)) {
      t.listCursor = p;
      return &e;
    }
  }
  return nullptr;
}

// The lowest named bit decides: Charly with Delta, 0x180, gives 515. Without a named bit the
// result is -1.
int EMU_EventOfNamedType(std::uint32_t types) {
  static constexpr std::uint32_t kBits[] = {kBpAlpha, kBpBeta, kBpCharly, kBpDelta, kBpEcho};
  for (int i = 0; i < 5; ++i)
    if (types & kBits[i]) return 513 + i;
  return -1;
}

// Returns the position of the first matching bit in the list, Read being 0 and Echo 6, and not the
// event number. That goes to event, and is -1 when the flag memory code of the position is none of
// the four handled here. Both pointers may be null.
int EMU_EventOfDataType(std::uint32_t types, int* event, int* second) {
  static constexpr std::uint32_t kBits[] = {kBpRead, kBpWrite, kBpAlpha, kBpBeta, kBpCharly, kBpDelta, kBpEcho};
  for (int i = 0; i < 7; ++i) {
    if (!(types & kBits[i])) continue;
    int number = -1;
    switch (EMU_FlagMemoryCode(i)) {
      case 1: number = 526; break;
      case 2: number = 532; break;
      case 4: number = 539; break;
      case 8: number = 545; break;
      default: break;
    }
    if (event) *event = number;
    if (second) *second = -1;
    return i;
  }
  return -1;
}

// ---- Services of the hit handling -----------------------------------------------------------------------

BreakpointEntry* EMU_ResolveHitEntry(BreakpointEntry* entry) {
  if (!entry) return nullptr;
  std::vector<BreakpointEntry>& main = g_bp.main.entries;
  if (entry >= main.data() && entry < main.data() + main.size()) return entry;
  if (entry->state & (kBpStateSoft | kBpStateEvent)) return entry;
  if (entry->source >= 0 && static_cast<std::size_t>(entry->source) < main.size() && main[entry->source].state != 0)
    return &main[static_cast<std::size_t>(entry->source)];
  auto sameSpace = [&](const BreakpointEntry& e) { return EMU_SpaceId(e.start) == EMU_SpaceId(entry->start); };
  for (BreakpointEntry& e : main) {
    if (e.state != 0 && e.start.offset == entry->start.offset && e.end.offset == entry->end.offset && sameSpace(e) &&
        e.types == entry->types && e.qualifiers == entry->qualifiers && e.options == entry->options)
      return &e;
  }
  // A plan entry can span more than the breakpoint it stands for, so an enabled or disabled main
  // entry inside its range that shares a type is accepted. The options must still be equal.
  for (BreakpointEntry& e : main) {
    if (e.state != 0 && e.start.offset >= entry->start.offset && e.end.offset <= entry->end.offset && sameSpace(e) &&
        (e.types & entry->types) && (e.qualifiers == entry->qualifiers || (e.qualifiers & entry->qualifiers)) &&
        e.options == entry->options)
      return &e;
  }
  return nullptr;
}

int EMU_ConditionIsFalse(const BreakpointEntry& entry) {
  if (!(entry.options & kBpOptCondition) || entry.condition.empty()) return 0;
  // A VarCONDition is an expression of the program's language; a
  // condition that cannot be evaluated stops.
  if (entry.conditionKind == 1) {
    const BreakpointHllServices& hll = EMU_BreakpointHllServices();
    std::int32_t value = 0;
    // Only a successful evaluation that yields 0 counts as false. If no evaluator is installed,
    // the text is evaluated as an ordinary condition below.
    if (hll.evalInt32) return hll.evalInt32(entry.condition.c_str(), &value) == 1 && value == 0 ? 1 : 0;
  }
  if (CBF_EvaluateAddressText(entry.condition.c_str(), 1) == 0) return 0;
  return PAR_Result().I() == 0 ? 1 : 0;
}

int EMU_RunCommandBlock(const char* text, int value) {
  std::string_view rest = text ? text : "";
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // A line longer than 279 characters is cut, and its remainder is dropped rather than run as a
    // command, since rest continues after the line break.
    std::string line(rest.substr(0, std::min(end, kBpCommandLineMax)));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.empty()) continue;
    if (CBF_Execute(line.c_str()) == 0) return 0;
  }
  return value;
}

// The level is 2 if a data breakpoint has a comparator and 1 otherwise. It only rises here, so a
// level reached earlier remains after such breakpoints are gone.
int EMU_NoteDataBreakpoints() {
  int several = 0;
  g_bp.lastData = -1;
  const std::vector<BreakpointEntry>& t = g_bp.main.entries;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const BreakpointEntry& e = t[i];
    if (e.state == 0 || (e.options & kBpOptDisable) || !(e.types & kBpAllDataKinds)) continue;
    if (g_bp.lastData >= 0) several = 1;
    g_bp.lastData = static_cast<int>(i);
    g_bp.dataLevel = std::max(g_bp.dataLevel, e.comparator ? 2 : 1);
  }
  return several;
}

int EMU_DataBreakpointLevel() { return g_bp.dataLevel; }

// Call this before the main table may be rearranged, as both a slot number and a pointer lose
// their meaning then.
void EMU_ForgetBreakpointReferences() {
  g_bp.lastData = -1;
  EMU_StopEvaluation().hitEntry = nullptr;
}

bool EMU_BreakpointCleanupPending() { return g_bp.cleanup; }

void EMU_CollectStepExit(std::uint32_t offset, AccessWord access) {
  // Done before the limit and duplicate tests, so the fallback is recorded whatever happens to the
  // list.
  if (g_bp.stepFallback.offset == 0xFFFFFFFFu) g_bp.stepFallback = StepExit{offset, access};
  std::vector<StepExit>& list = g_bp.stepExits;
  if (list.size() >= kStepExitMax) return;
  // Only offsets are compared, so a second exit at the same offset with another access word is
  // dropped.
  if (std::any_of(list.begin(), list.end(), [&](const StepExit& x) { return x.offset == offset; })) return;
  list.push_back(StepExit{offset, access});
}

// Takes the same arguments as EMU_CollectStepExit, so it can be passed where a collector is
// required but the exits are of no interest.
void EMU_IgnoreStepExit(std::uint32_t, AccessWord) {}
std::vector<StepExit>& EMU_StepExitList() { return g_bp.stepExits; }
StepExit& EMU_StepFallbackAddress() { return g_bp.stepFallback; }
